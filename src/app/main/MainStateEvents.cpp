#include "app/main/MainComponent.h"

#include "app/main/PageEvents.h"
#include "app/main/PageViews.h"
#include "app/main/ParamLists.h"
#include "app/main/PluginDescriptions.h"
#include "document/Edits.h"
#include "document/SongDocument.h"
#include "engine/AudioEngine.h"
#include "plugins/core/Plugin.h"
#include "plugins/library/BrowserLibrary.h"

#include <cmath>

namespace velmor
{
namespace
{
juce::var textArray (const juce::StringArray& texts)
{
    juce::Array<juce::var> result;
    for (const auto& text : texts)
        result.add (text);
    return result;
}

juce::var finiteOr (double value, double fallback) { return std::isfinite (value) ? value : fallback; }

juce::String colourText (uint32_t colour)
{
    return "#" + juce::String::toHexString ((int) (colour & 0xffffffu)).paddedLeft ('0', 6).toUpperCase();
}

// The file's name without its extension: after the last backslash or slash,
// up to the last dot after that point.
juce::String nameWithoutExtension (const juce::String& path)
{
    const auto name = PluginDescriptions::fileNameOf (path);
    const int dot = name.lastIndexOfChar ('.');
    return dot >= 0 ? name.substring (0, dot) : name;
}

// Devices a DAWproject import kept that can't play here.
juce::var keptToVar (const juce::var& kept)
{
    juce::Array<juce::var> result;
    if (const auto* list = kept.getArray())
    {
        for (const auto& element : *list)
        {
            auto name = element.getProperty ("name", {}).toString();
            auto format = element.getProperty ("format", {}).toString();
            if (! juce::StringArray { "VST3", "VST2", "CLAP", "AU" }.contains (format))
                format = "built-in device";
            auto* object = new juce::DynamicObject();
            object->setProperty ("name", name.isNotEmpty() ? name : juce::String ("Device"));
            object->setProperty ("format", format);
            result.add (juce::var (object));
        }
    }
    return result;
}

juce::var pointsToPage (const std::vector<LanePoint>& points)
{
    juce::Array<juce::var> result;
    for (const auto& point : points)
        if (std::isfinite (point.time) && std::isfinite (point.value))
            result.add (juce::var (juce::Array<juce::var> { point.time, point.value }));
    return result;
}

bool samePoints (const std::vector<LanePoint>& a, const std::vector<LanePoint>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].time != b[i].time || a[i].value != b[i].value)
            return false;
    return true;
}

double numberOr (const juce::var& value, double fallback)
{
    if (! (value.isInt() || value.isInt64() || value.isDouble() || value.isBool()))
        return fallback;
    const double n = (double) value;
    return std::isfinite (n) ? n : fallback;
}
} // namespace

//==============================================================================
bool MainComponent::pageCanReceive() const
{
    if (! emitter)
        return false;
    // The handlers alone (tests) have the emitter as their page.
    return hubPageView == nullptr || (hubPageView->isVisible() && pageStarted);
}

bool MainComponent::emitToPage (const juce::String& id, const juce::var& payload)
{
    if (! pageCanReceive())
        return false;
    emit (id, payload);
    return true;
}

bool MainComponent::isTracksRefreshDue() const
{
    const double now = pageTimeouts.clock ? (double) pageTimeouts.clock() : juce::Time::getMillisecondCounterHiRes();
    return stateMemory.tracksRefreshPending
           && now - stateMemory.lastTracksSentMs >= StateEventsMemory::tracksRefreshGapMs;
}

void MainComponent::forgetSentParamLists() { ParamLists::cache().forgetSentLists(); }

//==============================================================================
// Plugins and clips.

juce::var MainComponent::describePlugin (Plugin& plugin)
{
    auto description = PluginDescriptions::describe (plugin);
    ParamLists::cache().addPluginParams (plugin, *description);
    addContainerState (plugin, *description);
    return juce::var (description.get());
}

juce::var MainComponent::controlPointsToVar (const std::vector<ControlPoint>& points)
{
    juce::Array<juce::var> result;
    for (const auto& point : points)
        result.add (juce::var (juce::Array<juce::var> { finiteOr (point.time, 0.0), point.value }));
    return result;
}

juce::var MainComponent::clipsToVar (const Track& track) const
{
    const auto& takes = engine.midiRecording();
    juce::Array<juce::var> result;

    for (const auto& clip : track.clips)
    {
        juce::Array<juce::var> notes;
        for (const auto& note : clip.notes)
            notes.add (note.toVar());

        auto* object = new juce::DynamicObject();
        object->setProperty ("id", clip.id);
        object->setProperty ("start", finiteOr (clip.start, 0.0));
        object->setProperty ("length", finiteOr (clip.length, 0.0));
        object->setProperty ("offset", finiteOr (clip.offset, 0.0));
        object->setProperty ("recording", takes.isRecording() && engine.isRecordingInto (track.id, clip.id));
        object->setProperty ("notes", notes);
        if (clip.muted)
            object->setProperty ("muted", true);
        if (clip.seed != 0)
            object->setProperty ("seed", (juce::int64) clip.seed);
        if (! clip.pitchBend.empty())
            object->setProperty ("pitchBend", controlPointsToVar (clip.pitchBend));
        if (! clip.aftertouch.empty())
            object->setProperty ("aftertouch", controlPointsToVar (clip.aftertouch));
        if (! clip.envelopes.empty())
            object->setProperty ("envelopes", envelopesToVar (clip.envelopes));

        if (clip.isAudio())
        {
            object->setProperty ("audioFile", clip.audioFile);
            object->setProperty ("fileName", nameWithoutExtension (clip.audioFile));
            object->setProperty ("audioOffset", finiteOr (clip.audioOffset, 0.0));
            object->setProperty ("audioLength", finiteOr (clip.audioLength, 0.0));
            object->setProperty ("gain", finiteOr (clip.gain, 0.0));
            object->setProperty ("fadeIn", finiteOr (clip.fadeIn, 0.0));
            object->setProperty ("fadeOut", finiteOr (clip.fadeOut, 0.0));
            object->setProperty ("missing", ! (juce::File::isAbsolutePath (clip.audioFile)
                                               && juce::File (clip.audioFile).existsAsFile()));
            if (! clip.warp.empty())
            {
                juce::Array<juce::var> warp;
                for (const auto& point : clip.warp)
                    warp.add (juce::var (juce::Array<juce::var> { finiteOr (point.x, 0.0), finiteOr (point.y, 0.0) }));
                object->setProperty ("warp", warp);
            }
            if (clip.silence.on)
                object->setProperty ("silence", clip.silence.toVar());

            if (clip.effect != nullptr)
            {
                auto* effect = new juce::DynamicObject();
                effect->setProperty ("name", clip.effect->name);
                effect->setProperty ("format", clip.effect->format);
                effect->setProperty ("uid", clip.effect->serial);

                // The slot that runs it, on the engine's track of the same id.
                const Track::ClipEffectSlot* slot = nullptr;
                if (const auto* engineTrack = engine.findTrack (track.id))
                    for (const auto& candidate : engineTrack->clipEffects.live())
                        if (candidate != nullptr && candidate->clipId == clip.id)
                        {
                            slot = candidate.get();
                            break;
                        }

                effect->setProperty ("slot", slot != nullptr ? slot->id : 0);
                if (slot != nullptr)
                {
                    if (const auto error = slot->message(); error.isNotEmpty())
                        effect->setProperty ("error", error);
                    if (slot->id > 0 && slot->plugin != nullptr)
                        ParamLists::cache().addPluginParams (*slot->plugin, *effect);
                }
                object->setProperty ("effect", juce::var (effect));
            }

            if (clip.sourceFile.isNotEmpty())
            {
                object->setProperty ("sourceFile", clip.sourceFile);
                object->setProperty ("sourceName", nameWithoutExtension (clip.sourceFile));
                object->setProperty ("sourceOffset", finiteOr (clip.sourceOffset, 0.0));
                object->setProperty ("sourceLength", finiteOr (clip.sourceLength, 0.0));
                object->setProperty ("sourceTempo", finiteOr (clip.sourceTempo, 0.0));
                object->setProperty ("pitch", finiteOr (clip.pitch, 0.0));
                object->setProperty ("reversed", clip.reversed);
                object->setProperty ("followTempo", clip.followTempo);
            }
        }
        result.add (juce::var (object));
    }
    return result;
}

//==============================================================================
// The tracks event.

juce::var MainComponent::sendsToVar (const Track& track) const
{
    juce::Array<juce::var> result;
    for (const auto& send : track.sends)
    {
        juce::String name;
        if (send.sidechain)
        {
            const auto* target = engine.findPlugin (send.target, (int) send.slot);
            const juce::String channelName = send.target == 0 ? juce::String ("Main")
                                             : engine.findTrack (send.target) != nullptr
                                                 ? engine.findTrack (send.target)->name
                                                 : juce::String();
            if (target != nullptr && target->hasSidechain() && (send.target == 0 || engine.findTrack (send.target) != nullptr))
                name = target->info().name + juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 ")) + channelName;
        }
        else if (const auto* fx = engine.findTrack (send.target); fx != nullptr && fx->kind == TrackKind::fx)
        {
            name = fx->name;
        }
        if (name.isEmpty())
            continue;

        auto* object = new juce::DynamicObject();
        object->setProperty ("id", send.id);
        object->setProperty ("sidechain", send.sidechain);
        object->setProperty ("target", send.target);
        object->setProperty ("slot", (juce::int64) send.slot);
        object->setProperty ("level", finiteOr (send.level, 0.0));
        object->setProperty ("on", send.on);
        object->setProperty ("name", name);
        result.add (juce::var (object));
    }
    return result;
}

juce::var MainComponent::channelToVar (Track& track, int number)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("id", track.id);
    object->setProperty ("number", number);
    object->setProperty ("name", track.name);
    object->setProperty ("colour", colourText (track.colour));
    object->setProperty ("volume", finiteOr (track.volume.load(), 0.0));
    object->setProperty ("pan", finiteOr (track.pan.load(), 0.0));
    object->setProperty ("mute", track.mute.load());
    object->setProperty ("solo", track.solo.load());
    object->setProperty ("polarity", track.polarity.load());
    if (track.drumMap.isObject())
        object->setProperty ("drumMap", track.drumMap);
    object->setProperty ("monitor", track.monitor.load());
    object->setProperty ("recordArm", track.recordArm.load());
    object->setProperty ("kind", Track::kindName (track.kind));
    object->setProperty ("input", track.input);
    object->setProperty ("output", track.output);
    if (track.isAudioTrack())
    {
        object->setProperty ("mono", track.mono.load());
        object->setProperty ("sources", textArray (engine.trackInputIds (track.id)));
        if (const auto choir = engine.choirSettingsOf (track.id))
            object->setProperty ("choir", choir->toVar());
    }
    object->setProperty ("frozen", track.isFrozen());
    if (engine.isFreezing (track.id))
        object->setProperty ("rendering", true);
    object->setProperty ("bus", engine.busOf (track.id));
    object->setProperty ("sends", sendsToVar (track));
    object->setProperty ("height", juce::jlimit (0, 1000, track.height));
    object->setProperty ("midiInputs", textArray (track.midiInputs));
    object->setProperty ("autoMode", automationModeName ((int) track.autoMode.load()));
    object->setProperty ("automation", ParamLists::describeAutomation (track.automation));
    object->setProperty ("clips", clipsToVar (track));
    // What a pending plugin load or a refused one says about the channel
    // comes with the inserts' handlers.
    object->setProperty ("loading", juce::String());
    object->setProperty ("message", juce::String());

    if (track.instrument != nullptr)
    {
        auto instrument = describePlugin (*track.instrument);
        instrument.getDynamicObject()->setProperty ("bypass", track.instrumentOff.load());
        object->setProperty ("instrument", instrument);
    }
    else
    {
        object->setProperty ("instrument", juce::var());
    }

    juce::Array<juce::var> inserts;
    for (const auto& slot : track.inserts.slots)
    {
        if (slot == nullptr || slot->plugin == nullptr)
            continue;
        auto insert = describePlugin (*slot->plugin);
        insert.getDynamicObject()->setProperty ("insertId", slot->id);
        insert.getDynamicObject()->setProperty ("bypass", slot->bypassed.load());
        inserts.add (insert);
    }
    object->setProperty ("inserts", inserts);
    if (track.kept.isArray() && track.kept.size() > 0)
        object->setProperty ("kept", keptToVar (track.kept));
    if (track.isInstrumentTrack())
        object->setProperty ("midiFx", engine.midiFxState (track.id));
    return juce::var (object);
}

void MainComponent::sendTracks (const juce::String& notice)
{
    if (! pageCanReceive())
        return;

    // The states that depend on the tracks go first.
    sendSongChannel (false);
    sendSongBlocks (false);
    if (boardPageShown || masteringPageShown)
        sendBoardState();
    setLiveMode();

    auto& lists = ParamLists::cache();
    lists.beginPass();

    juce::Array<juce::var> tracks, fxChannels, buses;
    int number = 0;
    for (const auto& track : engine.tracks())
    {
        if (track == nullptr)
            continue;
        if (track->kind == TrackKind::fx)
            fxChannels.add (channelToVar (*track, 0));
        else if (track->kind == TrackKind::bus)
            buses.add (channelToVar (*track, 0));
        else
            tracks.add (channelToVar (*track, ++number));
    }

    juce::Array<juce::var> sidechainTargets;
    for (const auto& target : engine.sidechainTargets())
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("channel", target.channel);
        object->setProperty ("slot", target.slot);
        object->setProperty ("name", target.name);
        object->setProperty ("channelName", target.channelName);
        sidechainTargets.add (juce::var (object));
    }

    const auto& io = engine.ioRouting();
    auto* ioDefaults = new juce::DynamicObject();
    ioDefaults->setProperty ("inputs", inputsToVar (io.studioInputs()));
    ioDefaults->setProperty ("outputs", outputsToVar (io.studioOutputs()));
    ioDefaults->setProperty ("audition", io.studioAuditionOutput());

    auto* master = new juce::DynamicObject();
    master->setProperty ("volume", finiteOr (engine.mainVolumeDb(), 0.0));
    master->setProperty ("mute", engine.isMainMuted());
    juce::Array<juce::var> mainInserts;
    for (const auto& slot : engine.mainInserts().slots)
    {
        if (slot == nullptr || slot->plugin == nullptr)
            continue;
        auto insert = describePlugin (*slot->plugin);
        insert.getDynamicObject()->setProperty ("insertId", slot->id);
        insert.getDynamicObject()->setProperty ("bypass", slot->bypassed.load());
        mainInserts.add (insert);
    }
    master->setProperty ("inserts", mainInserts);
    if (const auto& kept = engine.songState().mainKept(); kept.isArray() && kept.size() > 0)
        master->setProperty ("kept", keptToVar (kept));
    master->setProperty ("loading", juce::String());
    master->setProperty ("message", juce::String());

    auto* payload = new juce::DynamicObject();
    payload->setProperty ("selected", engine.selectedTrackId());
    payload->setProperty ("tracks", tracks);
    payload->setProperty ("fxChannels", fxChannels);
    payload->setProperty ("busChannels", buses);
    payload->setProperty ("sidechainTargets", sidechainTargets);
    payload->setProperty ("inputs", inputsToVar (io.inputs()));
    payload->setProperty ("inputChannels", textArray (engine.inputChannelNames()));
    payload->setProperty ("outputs", outputsToVar (io.outputs()));
    payload->setProperty ("outputChannels", textArray (engine.outputChannelNames()));
    payload->setProperty ("audition", io.auditionOutput());
    payload->setProperty ("ioDefaults", juce::var (ioDefaults));
    payload->setProperty ("recordBits", io.recordBits());
    payload->setProperty ("master", juce::var (master));
    payload->setProperty ("boardMixing", engine.isBoardMixing());
    payload->setProperty ("masteringOn",
                          engine.boardSections().mastering().get (AnalogBoard::masteringIndex ("on")) >= 0.5f);
    payload->setProperty ("notice", notice);

    // The lists the page lacks go right before the event that names them;
    // the page is taken to hold them only when they really reached it.
    lists.endPass (pageCanReceive(), [this] (const juce::var& params) { return emitToPage ("pluginParams", params); });

    emitToPage ("tracks", juce::var (payload));
    stateMemory.tracksRefreshPending = false;
    stateMemory.lastTracksSentMs = pageTimeouts.clock ? (double) pageTimeouts.clock()
                                                      : juce::Time::getMillisecondCounterHiRes();
}

//==============================================================================
// The plugin library.

void MainComponent::sendLibrary (const juce::String& notice)
{
    if (! pageCanReceive())
        return;

    auto& plugins = library();
    plugins.publishAllowedPlugins();
    // The scan's progress joins once the library's scans report here.
    const PluginDescriptions::ScanProgress scan;
    emitToPage ("library", PluginDescriptions::libraryToVar (plugins, scan, notice, stateMemory.pictures));
}

//==============================================================================
// The song channel and Main's volume automation.

void MainComponent::sendSongChannel (bool force)
{
    if (! pageCanReceive())
        return;

    const auto& transport = engine.transport();
    const int generation = transport.songChannelVersion.load();
    const auto& points = engine.mainVolumeAutomation().points();

    if (! force && stateMemory.songChannelSent && generation == stateMemory.songChannelGeneration
        && samePoints (points, stateMemory.mainAutomationSent))
        return;

    stateMemory.songChannelSent = true;
    stateMemory.songChannelGeneration = generation;
    stateMemory.mainAutomationSent = points;

    auto* payload = new juce::DynamicObject();
    payload->setProperty ("map", transport.getTempoMap().toVar());
    payload->setProperty ("mainAutomation", pointsToPage (points));
    payload->setProperty ("scales", textArray (TempoMap::scaleNames()));
    emitToPage ("songChannel", juce::var (payload));
}

void MainComponent::setSongChannel (const juce::var& payload)
{
    const auto before = engine.transport().getTempoMap();
    const auto after = TempoMap::fromVar (payload.getProperty ("map", {}));

    if (after.equals (before))
    {
        sendSongChannel (true);
        return;
    }

    const bool recording = engine.transport().recordOn.load() || engine.midiRecording().isRecording()
                           || engine.isRecorderActive();
    if (recording || engine.mixdownInProgress())
    {
        sendSongChannel (true);
        return;
    }

    engine.setTempoMap (after);
    engine.updateClipsForTempo();

    auto name = payload.getProperty ("name", {}).toString();
    if (name.isEmpty())
        name = "Edit Master Song Channel";
    performEdit (name, std::make_unique<Edits::TempoChanged> (engine, before, engine.transport().getTempoMap()), false);
    sendTracks ({});
}

void MainComponent::setMainAutomation (const juce::var& payload)
{
    if (engine.mixdownInProgress())
    {
        sendSongChannel (true);
        return;
    }

    const auto before = engine.mainVolumeAutomation().points();

    std::vector<LanePoint> points;
    if (const auto* list = payload.getProperty ("points", {}).getArray())
    {
        for (const auto& element : *list)
        {
            const auto* pair = element.getArray();
            if (pair == nullptr || pair->size() != 2)
                continue;
            const double position = numberOr (pair->getReference (0), std::nan (""));
            const double level = numberOr (pair->getReference (1), std::nan (""));
            // Points without a usable position or level are dropped by the engine.
            points.push_back ({ position, std::isfinite (level) ? juce::jlimit (-72.0, 10.0, level) : level });
        }
    }

    engine.setMainVolumeAutomation (std::move (points));
    const auto& after = engine.mainVolumeAutomation().points();

    if (! samePoints (before, after))
        performEdit ("Edit Main Volume", std::make_unique<Edits::MainAutomationChanged> (engine, before, after), false);

    sendSongChannel (false);
    sendTracks ({});
}

//==============================================================================
// The page events of the page's state events.
PageBridge::Options MainComponent::withStateEvents (PageBridge::Options options)
{
    options = listen (options, "setSongChannel",
                      [] (MainComponent& main, const juce::var& payload) { main.setSongChannel (payload); });
    options = listen (options, "setMainAutomation",
                      [] (MainComponent& main, const juce::var& payload) { main.setMainAutomation (payload); });
    options = listen (options, "songChannelState",
                      [] (MainComponent& main, const juce::var&) { main.sendSongChannel (true); });
    return options;
}
} // namespace velmor

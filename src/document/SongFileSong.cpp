#include "document/SongDocument.h"

#include "devices/Devices.h"
#include "engine/AudioEngine.h"
#include "song/AutomationLane.h"
#include "song/ParameterSets.h"

#include <cmath>
#include <limits>
#include <set>

namespace
{
using SongFile::numberOr;

int toInt (double value)
{
    return SongFile::truncatedInt (value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
}

// A value's integer form, as the toolkit gives it (a number truncated, a
// text's leading digits, true as 1), clamped so nothing overflows.
int integerOf (const juce::var& value, int fallback)
{
    if (value.isInt() || value.isInt64() || value.isDouble())
        return toInt (numberOr (value, (double) fallback));
    if (value.isBool())
        return (bool) value ? 1 : 0;
    if (value.isString())
        return (int) juce::jlimit ((juce::int64) std::numeric_limits<int>::min(),
                                   (juce::int64) std::numeric_limits<int>::max(),
                                   value.toString().getLargeIntValue());
    return fallback;
}

bool hasMembers (const juce::var& object)
{
    auto* o = object.getDynamicObject();
    return o != nullptr && o->getProperties().size() > 0;
}

juce::var finiteOr (double value, double fallback = 0.0)
{
    return std::isfinite (value) ? value : fallback;
}
} // namespace

namespace SongFile
{
juce::var write (AudioEngine& engine, const juce::String& name, const juce::var& view, const juce::String& songFile,
                 bool keepIds)
{
    engine.capturePluginStates();

    auto root = juce::DynamicObject::Ptr (new juce::DynamicObject());
    root->setProperty ("format", formatName);
    root->setProperty ("version", formatVersion);
    root->setProperty ("name", name);
    if (keepIds)
        root->setProperty ("ids", true);

    const auto& transport = engine.transport();
    const auto state = transport.getState();
    const auto& map = transport.getTempoMap();
    auto t = juce::DynamicObject::Ptr (new juce::DynamicObject());
    const auto& tempos = map.getTempos();
    const auto& signatures = map.getSignatures();
    t->setProperty ("bpm", finiteOr (tempos.empty() ? 120.0 : tempos.front().bpm, 120.0));
    t->setProperty ("numerator", signatures.empty() ? 4 : signatures.front().numerator);
    t->setProperty ("denominator", signatures.empty() ? 4 : signatures.front().denominator);
    t->setProperty ("tempoMap", map.toVar());
    t->setProperty ("loop", state.loop);
    t->setProperty ("loopStart", finiteOr (state.loopStart));
    t->setProperty ("loopEnd", finiteOr (state.loopEnd, 16.0));
    t->setProperty ("metronome", state.metronome);
    t->setProperty ("metronomeVolume", finiteOr (state.metronomeVolume, 0.6));
    t->setProperty ("recordOptions", transport.recordOptions().toVar());
    t->setProperty ("position", finiteOr (state.ppq));
    root->setProperty ("transport", juce::var (t.get()));

    const auto& io = engine.ioRouting();
    root->setProperty ("inputs", inputsToVar (io.inputs()));
    root->setProperty ("outputs", outputsToVar (io.outputs()));
    root->setProperty ("nextOutputId", io.nextOutputId());
    root->setProperty ("audition", io.auditionOutput());
    root->setProperty ("recordBits", io.recordBits());

    auto m = juce::DynamicObject::Ptr (new juce::DynamicObject());
    m->setProperty ("volume", finiteOr (engine.mainVolumeDb()));
    m->setProperty ("mute", engine.isMainMuted());
    m->setProperty ("inserts", writeInserts (engine.mainInserts(), keepIds));
    if (const auto kept = engine.songState().mainKept(); kept.isArray() && kept.size() > 0)
        m->setProperty ("kept", writeKept (kept, songFile));
    m->setProperty ("automation", writeAutomationPoints (engine.mainVolumeAutomation().points()));
    root->setProperty ("main", juce::var (m.get()));

    juce::Array<juce::var> tracks;
    std::map<int, int> positions;
    int selected = 0;

    for (const auto& track : engine.tracks())
    {
        positions[track->id] = tracks.size();
        if (track->id == engine.selectedTrackId())
            selected = tracks.size();
        tracks.add (writeTrack (engine, *track, songFile, keepIds));
    }

    root->setProperty ("tracks", tracks);
    root->setProperty ("selectedTrack", selected);

    juce::Array<juce::var> devices;
    std::set<juce::String> seen;

    for (const auto& track : tracks)
    {
        if (const auto* midiFx = track.getProperty ("midiFx", {}).getArray())
        {
            for (const auto& entry : *midiFx)
            {
                if (entry.getProperty ("type", {}).toString() != "device")
                    continue;

                const auto device = entry.getProperty ("device", {});
                const auto hash = device.getProperty ("hash", {}).toString();
                const auto deviceId = device.getProperty ("deviceId", {}).toString();

                if (hash.isEmpty() || seen.count (deviceId + "/" + hash) > 0)
                    continue;

                if (const auto copy = Devices::songCopyFor (hash, deviceId); copy.isObject())
                {
                    seen.insert (deviceId + "/" + hash);
                    devices.add (copy);
                }
            }
        }
    }

    if (! devices.isEmpty())
        root->setProperty ("devices", devices);

    if (! engine.songState().blocks().blocks.empty())
        root->setProperty ("songBlocks", SongBlocks::toVar (engine.songState().blocks(), positions, songFile));

    if (engine.songState().aiMemory().isNotEmpty())
        root->setProperty ("aiMemory", engine.songState().aiMemory());

    const auto& board = engine.boardSections();
    const auto master = AnalogBoard::toVar (board.master(), false);
    if (engine.isBoardMixing() || hasMembers (master))
    {
        auto b = juce::DynamicObject::Ptr (new juce::DynamicObject());
        b->setProperty ("mixing", engine.isBoardMixing());
        b->setProperty ("master", master);
        root->setProperty ("board", juce::var (b.get()));
    }

    if (const auto mastering = AnalogBoard::toVar (board.mastering(), false); hasMembers (mastering))
        root->setProperty ("mastering", mastering);

    // The Live Show.
    const auto& mixer = engine.liveShow();
    const auto mixerValues = AnalogBoard::toVar (mixer.values, false);
    bool setSoFar = hasMembers (mixerValues);
    juce::Array<juce::var> decks;

    for (int d = 0; d < LiveShow::Mixer::numDecks; ++d)
    {
        auto values = mixer.deckValues[(size_t) d] != nullptr ? AnalogBoard::toVar (*mixer.deckValues[(size_t) d], false)
                                                              : juce::var (new juce::DynamicObject());
        if (auto* v = values.getDynamicObject(); v->hasProperty ("assign"))
        {
            const int assign = (int) std::lround ((double) v->getProperty ("assign"));
            if (assign == (d % 2 == 0 ? 0 : 2))
                v->removeProperty ("assign");
        }

        auto deck = juce::DynamicObject::Ptr (new juce::DynamicObject());
        deck->setProperty ("values", values);
        const auto loaded = engine.liveDeck (d);
        if (loaded != nullptr)
            deck->setProperty ("file", storedPath (loaded->file, songFile));
        setSoFar = setSoFar || hasMembers (values) || loaded != nullptr;
        decks.add (juce::var (deck.get()));
    }

    juce::Array<juce::var> pads;
    bool anyPad = false;
    for (int p = 0; p < 8; ++p)
    {
        const auto pad = engine.livePad (p);
        anyPad = anyPad || pad != nullptr;
        pads.add (pad != nullptr ? storedPath (pad->file, songFile) : juce::String());
    }

    const int phones = io.phonesOutput();
    const auto& show = engine.songState().liveShow();

    if (setSoFar || anyPad || phones != 0 || show.isObject())
    {
        auto live = juce::DynamicObject::Ptr (new juce::DynamicObject());
        live->setProperty ("master", mixerValues);
        live->setProperty ("decks", decks);
        if (show.isObject())
            live->setProperty ("show", juce::JSON::parse (juce::JSON::toString (show, true)));
        if (anyPad)
            live->setProperty ("pads", pads);
        if (phones != 0)
            live->setProperty ("phones", phones);
        root->setProperty ("live", juce::var (live.get()));
    }

    if (engine.songState().videoFile().isNotEmpty())
    {
        auto video = juce::DynamicObject::Ptr (new juce::DynamicObject());
        video->setProperty ("file", storedPath (engine.songState().videoFile(), songFile));
        video->setProperty ("start", finiteOr (engine.songState().videoStart()));
        root->setProperty ("video", juce::var (video.get()));
    }

    root->setProperty ("view", view);
    return juce::var (root.get());
}

juce::String read (AudioEngine& engine, const juce::var& root, juce::StringArray& problems,
                   const juce::String& songFile)
{
    if (! root.isObject() || root.getProperty ("format", {}).toString() != formatName)
        return "That file isn't a Velmor song.";

    if (integerOf (root.getProperty ("version", {}), 0) > formatVersion)
        return "That song was saved by a newer version of Velmor.";

    const bool keepIds = (bool) root.getProperty ("ids", false);
    engine.clearSong (keepIds);

    // Audio files start decoding while the rest of the song loads.
    juce::StringArray audioFiles;
    if (const auto* tracks = root.getProperty ("tracks", {}).getArray())
        for (const auto& track : *tracks)
            if (const auto* clips = track.getProperty ("clips", {}).getArray())
                for (const auto& clip : *clips)
                    if (const auto file = clip.getProperty ("audioFile", {}).toString(); file.isNotEmpty())
                        if (const auto path = resolvePath (file, songFile); path.startsWithChar ('/'))
                            audioFiles.add (path);  // a path from another system is never opened here
    if (! audioFiles.isEmpty())
    {
        auto* device = engine.deviceManager().getCurrentAudioDevice();
        const double rate = device != nullptr && device->getCurrentSampleRate() > 0.0 ? device->getCurrentSampleRate()
                                                                                       : 48000.0;
        engine.audioMedia().prefetch (audioFiles, rate);
    }

    // Transport and song channel.
    auto& transport = engine.transport();
    const auto t = root.getProperty ("transport", {});
    const auto state = transport.getState();

    if (t.hasProperty ("tempoMap"))
    {
        engine.setTempoMap (TempoMap::fromVar (t.getProperty ("tempoMap", {})));
    }
    else
    {
        TempoMap map;
        map.setTempos ({ { 0.0, numberOr (t.getProperty ("bpm", {}), 120.0), false } });
        const int numerator = truncatedInt (numberOr (t.getProperty ("numerator", {}), 4.0), 1, 32);
        const int denominator = truncatedInt (numberOr (t.getProperty ("denominator", {}), 4.0), 0, 1 << 20);
        map.setSignatures ({ { 0, numerator, TempoMap::isValidDenominator (denominator) ? denominator : 4 } });
        engine.setTempoMap (map);
    }

    transport.setLoop ((bool) t.getProperty ("loop", false), numberOr (t.getProperty ("loopStart", {}), 0.0),
                       numberOr (t.getProperty ("loopEnd", {}), 16.0));
    transport.setMetronome ((bool) t.getProperty ("metronome", false),
                            (float) numberOr (t.getProperty ("metronomeVolume", {}), state.metronomeVolume));
    transport.setRecordOptions (RecordOptions::fromVar (t.getProperty ("recordOptions", {}), RecordOptions()));
    transport.locate (std::max (0.0, numberOr (t.getProperty ("position", {}), 0.0)));

    if (const auto inputs = root.getProperty ("inputs", {}); inputs.isArray())
        engine.setInputs (inputsFromVar (inputs));

    if (const auto outputs = root.getProperty ("outputs", {}); outputs.isArray())
    {
        engine.setNextOutputId (std::max (1, toInt (numberOr (root.getProperty ("nextOutputId", {}), 1.0))));
        engine.setOutputs (outputsFromVar (outputs), toInt (numberOr (root.getProperty ("audition", {}), 0.0)));
    }

    engine.setRecordBits (toInt (numberOr (root.getProperty ("recordBits", {}), 24.0)));

    // Main.
    const auto m = root.getProperty ("main", {});
    engine.setMainVolume ((float) juce::jlimit (-72.0, 10.0, numberOr (m.getProperty ("volume", {}), 0.0)));
    engine.setMainMute ((bool) m.getProperty ("mute", false));
    engine.songState().setMainKept (readKept (m.getProperty ("kept", {}), songFile, &problems));

    std::vector<LanePoint> mainPoints;
    if (const auto* points = m.getProperty ("automation", {}).getArray())
        for (const auto& point : *points)
            if (const auto* pair = point.getArray(); pair != nullptr && pair->size() == 2)
                mainPoints.push_back ({ numberOr (pair->getReference (0), -1.0), numberOr (pair->getReference (1), 0.0) });
    engine.setMainVolumeAutomation (std::move (mainPoints));

    InsertIds insertIds;
    insertIds[0] = readInserts (engine, 0, m.getProperty ("inserts", {}), problems, keepIds);

    // The song's device copies.
    if (const auto* devices = root.getProperty ("devices", {}).getArray())
    {
        for (const auto& copy : *devices)
        {
            juce::String reason;
            if (Devices::fromSongCopy (copy, reason) == nullptr)
            {
                Devices::keepSongCopy (copy);
                const auto name = copy.hasProperty ("name") ? copy.getProperty ("name", {}).toString()
                                                            : juce::String ("Device");
                problems.add ("The device \"" + name + "\" can't play here: " + reason);
            }
        }
    }

    // Tracks in two passes.
    std::vector<int> ids;
    std::vector<bool> monitors;
    const auto* trackObjects = root.getProperty ("tracks", {}).getArray();

    if (trackObjects != nullptr)
    {
        for (const auto& object : *trackObjects)
        {
            bool monitor = false;
            std::vector<int> inserts;
            const int id = readTrack (engine, object, problems, songFile, monitor, keepIds, &inserts);
            ids.push_back (id);
            monitors.push_back (monitor);
            insertIds[id] = std::move (inserts);
        }

        for (size_t i = 0; i < ids.size(); ++i)
            readTrackLinks (engine, ids[i], trackObjects->getReference ((int) i), ids, &insertIds, keepIds);
    }

    if (! ids.empty())
    {
        const int selected = juce::jlimit (0, (int) ids.size() - 1,
                                           integerOf (root.getProperty ("selectedTrack", {}), 0));
        engine.selectTrack (ids[(size_t) selected]);

        for (size_t i = 0; i < ids.size(); ++i)
            engine.setMonitor (ids[i], monitors[i], false);
    }

    if (root.hasProperty ("songBlocks"))
    {
        auto blocks = SongBlocks::fromVar (root.getProperty ("songBlocks", {}), ids, songFile);
        engine.setSongBlocks (std::move (blocks));
    }

    engine.setAiMemory (root.getProperty ("aiMemory", {}).toString());

    if (const auto board = root.getProperty ("board", {}); board.isObject())
    {
        AnalogBoard::applyVar (engine.boardSections().master(), board.getProperty ("master", {}), true);
        engine.setBoardMixing ((bool) board.getProperty ("mixing", false));
    }

    if (const auto mastering = root.getProperty ("mastering", {}); mastering.isObject())
        AnalogBoard::applyVar (engine.boardSections().mastering(), mastering, true);

    if (const auto live = root.getProperty ("live", {}); live.isObject() && ! keepIds)
    {
        auto& mixer = engine.liveShow();
        const auto master = live.getProperty ("master", {});
        AnalogBoard::applyVar (mixer.values, master, false);

        for (int k = 1; k <= 2; ++k)
        {
            const auto legacy = "b" + juce::String (k) + "Depth";
            const auto duck = "b" + juce::String (k) + "Duck";

            if (master.hasProperty (legacy) && ! master.hasProperty (duck))
            {
                const double depth = juce::jlimit (0.0, 24.0, numberOr (master.getProperty (legacy, {}), 0.0));
                auto value = juce::DynamicObject::Ptr (new juce::DynamicObject());
                value->setProperty (duck, 0.5 * std::pow (10.0, -depth / 40.0));
                AnalogBoard::applyVar (mixer.values, juce::var (value.get()), false);
            }
        }

        LiveDeckFiles deckFiles;
        if (const auto* decks = live.getProperty ("decks", {}).getArray())
        {
            for (int d = 0; d < std::min (decks->size(), (int) LiveShow::Mixer::numDecks); ++d)
            {
                const auto& deck = decks->getReference (d);
                if (mixer.deckValues[(size_t) d] != nullptr)
                    AnalogBoard::applyVar (*mixer.deckValues[(size_t) d], deck.getProperty ("values", {}), false);
                if (const auto file = deck.getProperty ("file", {}).toString(); file.isNotEmpty())
                    deckFiles.set (d, resolvePath (file, songFile));
            }
        }
        engine.songState().liveDeckFiles().assign (deckFiles);

        LivePadFiles padFiles;
        if (const auto* pads = live.getProperty ("pads", {}).getArray())
            for (int p = 0; p < std::min (pads->size(), 8); ++p)
                if (const auto file = pads->getReference (p).toString(); file.isNotEmpty())
                    padFiles.set (p, resolvePath (file, songFile));
        engine.songState().livePadFiles().assign (padFiles);

        const int phones = integerOf (live.getProperty ("phones", {}), 0);
        engine.setPhonesOutput (engine.hasOutput (phones) ? phones : 0);
        engine.publishOutputs();
        engine.setLiveShow (live.getProperty ("show", {}));
    }

    if (const auto video = root.getProperty ("video", {}); video.isObject())
        if (const auto file = video.getProperty ("file", {}).toString(); file.isNotEmpty())
            engine.setSongVideo (resolvePath (file, songFile),
                                 std::max (0.0, numberOr (video.getProperty ("start", {}), 0.0)));

    if (trackObjects != nullptr)
    {
        for (size_t i = 0; i < ids.size(); ++i)
        {
            const auto& object = trackObjects->getReference ((int) i);
            const auto frozen = object.getProperty ("frozen", {}).toString();
            const bool dry = (bool) object.getProperty ("frozenDry", false);

            if (frozen.isEmpty() || dry != engine.isBoardMixing())
                continue;

            if (! engine.applyFreeze (ids[i], resolvePath (frozen, songFile), dry, false))
                problems.add ("\"" + (object.hasProperty ("name") ? object.getProperty ("name", {}).toString()
                                                                  : juce::String ("A track"))
                              + "\" was frozen, but its frozen sound is missing: it plays itself again.");
        }
    }

    return {};
}
} // namespace SongFile

#include "app/main/MainComponent.h"

#include "app/main/PagePayload.h"
#include "app/main/ClipPayloads.h"
#include "app/main/MainLibraryState.h"
#include "app/main/MidiTools.h"
#include "app/main/PageEvents.h"
#include "document/Edits.h"
#include "engine/AudioEngine.h"
#include "plugins/library/BrowserLibrary.h"
#include "plugins/midifx/MidiFxOffline.h"
#include "services/cloud/Cloud.h"
#include "services/session/SessionPlayers.h"
#include "song/SongFile.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velmor
{
namespace
{
constexpr int maxToolNotes = 20000;
constexpr double maxToolBeats = 4096.0;
constexpr int maxPageText = 60;

int integerPart (double value, int low, int high) { return (int) juce::jlimit ((double) low, (double) high, std::trunc (value)); }

// The index of the device in the track's MIDI FX list, -1 when the track or the device is missing.
int midiFxIndex (const AudioEngine& engine, int trackId, int fxId)
{
    const auto list = engine.midiFxState (trackId);
    if (const auto* devices = list.getArray())
        for (int i = 0; i < devices->size(); ++i)
            if ((int) SongFile::numberOr ((*devices)[i]["id"], 0) == fxId)
                return i;
    return -1;
}

juce::String addMidiFxError (const AudioEngine& engine, int trackId)
{
    const auto* track = trackId != 0 ? engine.findTrack (trackId) : nullptr;
    if (track == nullptr || ! track->isInstrumentTrack())
        return "MIDI FX go on instrument tracks.";
    const auto state = engine.midiFxState (trackId);
    if (const auto* devices = state.getArray(); devices != nullptr && devices->size() >= MidiFx::Chain::maxSlots)
        return "That track's MIDI FX are full.";
    return "That MIDI FX couldn't be added.";
}

juce::String cutText (const juce::String& text) { return text.substring (0, maxPageText); }

juce::var resultFor (const juce::var& requestId)
{
    auto* reply = new juce::DynamicObject();
    reply->setProperty ("requestId", requestId);
    return juce::var (reply);
}
} // namespace

//==============================================================================
juce::File midiToolsFolder() { return contentFolder().getChildFile ("MIDI Tools"); }

juce::var notesToVar (const std::vector<MidiFx::OfflineNote>& notes)
{
    juce::Array<juce::var> list;
    list.ensureStorageAllocated ((int) notes.size());
    for (const auto& note : notes)
        list.add (juce::Array<juce::var> { note.pitch, note.start, note.length, note.velocity });
    return list;
}

//==============================================================================
PageBridge::Options MainComponent::withMidiToolEvents (PageBridge::Options options)
{
    for (const auto& [event, action] : { std::pair { "midiFxAdd", "add" }, std::pair { "midiFxRemove", "remove" },
                                         std::pair { "midiFxMove", "move" }, std::pair { "midiFxOn", "on" },
                                         std::pair { "midiFxParam", "param" } })
    {
        const juce::String name (action);
        options = listen (options, event, [name] (MainComponent& main, const juce::var& payload) {
            main.handleMidiFx (name, payload);
        });
    }
    options = listen (options, "midiToolRun", [] (MainComponent& main, const juce::var& payload) { main.runMidiTool (payload); });
    options = listen (options, "midiToolTrack", [] (MainComponent& main, const juce::var& payload) {
        main.midiToolToTrack (payload);
    });
    options = listen (options, "magentaAnswer", [] (MainComponent& main, const juce::var& payload) {
        main.takeMagentaAnswer (payload);
    });
    options = listen (options, "midiToolsList", [] (MainComponent& main, const juce::var&) { main.sendMidiTools ({}); });
    options = listen (options, "midiToolInstall", [] (MainComponent& main, const juce::var& payload) {
        main.installMidiTool (payload["tool"]);
    });
    options = listen (options, "midiToolRemove", [] (MainComponent& main, const juce::var& payload) {
        main.removeMidiTool (payload["id"].toString());
    });
    options = listen (options, "songBlocks", [] (MainComponent& main, const juce::var& payload) {
        main.handleSongBlocks (payload);
    });
    return options;
}

//==============================================================================
void MainComponent::handleMidiFx (const juce::String& action, const juce::var& payload)
{
    const int trackId = PagePayload::integerOf (payload["trackId"], 0);
    const int fxId = PagePayload::integerOf (payload["fxId"], 0);

    if (action == "on")
    {
        const bool on = payload.hasProperty ("on") ? (bool) payload["on"] : true;
        if (engine.setMidiFxOn (trackId, fxId, on))
        {
            markChanged();
            sendTracks ({});
        }
        return;
    }

    if (action == "param")
    {
        if (trackId == 0 || engine.findTrack (trackId) == nullptr)
            return;
        const auto& value = payload["value"];
        const double number = SongFile::numberOr (value, 0.0);
        engine.setMidiFxParam (trackId, fxId, PagePayload::integerOf (payload["index"], -1), (float) number);
        markChanged();
        return;
    }

    auto before = engine.midiFxState (trackId);
    juce::String stepName;
    int newId = 0;

    auto replyAdded = [this, trackId] (const juce::String& error, int id, bool open) {
        auto* reply = new juce::DynamicObject();
        reply->setProperty ("trackId", trackId);
        if (error.isNotEmpty())
        {
            reply->setProperty ("error", error);
        }
        else
        {
            reply->setProperty ("fxId", id);
            reply->setProperty ("open", open);
        }
        emit ("midiFxAdded", juce::var (reply));
    };

    if (action == "add")
    {
        const auto type = payload["type"].toString();
        juce::var settings = payload;
        stepName = "Add MIDI FX";

        if (type == "device")
        {
            juce::String error;
            settings = deviceSettingsFor (payload, error);
            if (settings.isVoid())
            {
                replyAdded (error, 0, false);
                return;
            }
            const auto name = settings["device"].hasProperty ("name") ? settings["device"]["name"].toString()
                                                                     : juce::String ("Device");
            stepName = "Add " + name;
        }

        newId = engine.addMidiFx (trackId, type, PagePayload::integerOf (payload["position"], -1), settings);
        if (newId == 0)
        {
            replyAdded (addMidiFxError (engine, trackId), 0, false);
            return;
        }
    }
    else if (action == "remove")
    {
        if (! engine.removeMidiFx (trackId, fxId))
            return;
        stepName = "Remove MIDI FX";
    }
    else if (action == "move")
    {
        const int present = midiFxIndex (engine, trackId, fxId);
        const int position = PagePayload::integerOf (payload["position"], present);
        if (present < 0 || position == present || ! engine.moveMidiFx (trackId, fxId, position))
            return;
        stepName = "Move MIDI FX";
    }
    else
    {
        return;
    }

    performEdit (stepName,
                 std::make_unique<Edits::MidiFxChanged> (engine, trackId, std::move (before), engine.midiFxState (trackId)),
                 false);
    sendTracks ({});

    if (action == "add")
        replyAdded ({}, newId, (bool) payload["open"]);
}

juce::var MainComponent::deviceSettingsFor (const juce::var&, juce::String& error)
{
    // Device packages come with the device studio; until then none is installed.
    error = "That device isn't here.";
    return {};
}

void MainComponent::sendMidiFxTypes()
{
    juce::Array<juce::var> types;
    for (const auto& kind : MidiFx::catalogue())
    {
        auto* type = new juce::DynamicObject();
        type->setProperty ("id", kind.id);
        type->setProperty ("name", kind.name);
        type->setProperty ("description", kind.description);
        type->setProperty ("magenta", kind.magenta);

        juce::Array<juce::var> params;
        for (const auto& info : kind.params)
        {
            auto* param = new juce::DynamicObject();
            param->setProperty ("id", info.id);
            param->setProperty ("name", info.name);
            param->setProperty ("min", info.min);
            param->setProperty ("max", info.max);
            param->setProperty ("value", info.defaultValue);
            param->setProperty ("unit", MidiFx::ParamUnit::name (info.unit));
            if (! info.choices.isEmpty())
            {
                juce::Array<juce::var> choices;
                for (const auto& choice : info.choices)
                    choices.add (choice);
                param->setProperty ("choices", choices);
            }
            params.add (juce::var (param));
        }
        type->setProperty ("params", params);
        types.add (juce::var (type));
    }

    auto* state = new juce::DynamicObject();
    state->setProperty ("types", types);
    state->setProperty ("maxDevices", MidiFx::Chain::maxSlots);
    emit ("midiFxTypes", juce::var (state));
}

//==============================================================================
void MainComponent::sendMidiTools (const juce::String& error)
{
    const auto folder = midiToolsFolder();
    juce::Array<juce::var> installed;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findDirectories))
    {
        const auto toolFolder = entry.getFile();
        if (! Cloud::isValidToolId (toolFolder.getFileName()))
            continue;

        auto tool = juce::JSON::parse (toolFolder.getChildFile ("tool.json").loadFileAsString());
        auto* object = tool.getDynamicObject();
        if (object == nullptr || tool.isArray()
            || ! toolFolder.getChildFile ("model").getChildFile ("weights_manifest.json").existsAsFile())
            continue;

        object->setProperty ("id", toolFolder.getFileName());
        installed.add (tool);
    }

    auto* list = new juce::DynamicObject();
    list->setProperty ("installed", installed);
    list->setProperty ("magenta", true);
    list->setProperty ("folder", folder.getFullPathName());
    if (error.isNotEmpty())
        list->setProperty ("error", error);
    emit ("midiTools", juce::var (list));
}

void MainComponent::installMidiTool (const juce::var& tool)
{
    const auto id = tool["id"].toString();
    if (! Cloud::isValidToolId (id))
        return;

    if (cloud == nullptr)
    {
        auto* result = new juce::DynamicObject();
        result->setProperty ("id", id);
        result->setProperty ("ok", false);
        result->setProperty ("error", "The content store isn't available.");
        emit ("midiToolInstalled", juce::var (result));
        sendMidiTools ({});
        return;
    }

    juce::Component::SafePointer<MainComponent> safe (this);
    cloud->installMidiTool (
        tool, midiToolsFolder(),
        [safe, id] (juce::Result result, juce::var) {
            if (safe == nullptr)
                return;
            auto* done = new juce::DynamicObject();
            done->setProperty ("id", id);
            done->setProperty ("ok", result.wasOk());
            done->setProperty ("error", result.getErrorMessage());
            safe->emit ("midiToolInstalled", juce::var (done));
            safe->sendMidiTools ({});
        },
        [safe, id] (double fraction, juce::String) {
            if (safe == nullptr)
                return;
            auto* progress = new juce::DynamicObject();
            progress->setProperty ("id", id);
            progress->setProperty ("fraction", fraction);
            safe->emit ("midiToolProgress", juce::var (progress));
        });
}

void MainComponent::removeMidiTool (const juce::String& id)
{
    if (! Cloud::isValidToolId (id))
        return;

    const auto folder = midiToolsFolder().getChildFile (id);
    if (folder.isDirectory() && ! folder.deleteRecursively())
        sendMidiTools ("Couldn't remove it: is a file in its folder open somewhere?");
    else
        sendMidiTools ({});
}

//==============================================================================
void MainComponent::runMidiTool (const juce::var& payload)
{
    auto reply = resultFor (payload["requestId"]);
    auto answer = [this, &reply] (const juce::String& error) {
        if (error.isNotEmpty())
            reply.getDynamicObject()->setProperty ("error", error);
        emit ("midiToolResult", reply);
    };

    // Only the catalogue's own kinds run here: a page payload never reaches
    // the factory of installed devices, and model-driven kinds run in the page.
    std::vector<std::unique_ptr<MidiFx::Device>> devices;
    if (const auto* list = payload["devices"].getArray())
    {
        for (const auto& element : *list)
        {
            const auto type = element["type"].toString();
            auto device = MidiFx::findToolKind (type) != nullptr ? MidiFx::restoreDevice (type, element) : nullptr;
            if (device == nullptr)
            {
                answer ("That tool can't be applied here.");
                return;
            }
            devices.push_back (std::move (device));
        }
    }
    if (devices.empty())
    {
        answer ("No tool to apply.");
        return;
    }

    std::vector<MidiFx::OfflineNote> notes;
    int offered = 0;
    if (const auto* list = payload["notes"].getArray())
    {
        for (const auto& element : *list)
        {
            const auto* values = element.getArray();
            if (values == nullptr || values->size() < 4)
                continue;

            MidiFx::OfflineNote note;
            const double pitch = std::trunc (SongFile::numberOr ((*values)[0], -1.0));
            note.start = SongFile::numberOr ((*values)[1], -1.0);
            note.length = SongFile::numberOr ((*values)[2], 0.0);
            if (pitch < 0.0 || pitch > 127.0 || ! (note.start >= 0.0) || ! (note.length > 0.0))
                continue;

            if (++offered > maxToolNotes)
                break;
            note.pitch = (int) pitch;
            note.velocity = integerPart (SongFile::numberOr ((*values)[3], 100.0), 1, 127);
            note.channel = (uint8_t) (values->size() >= 5 ? integerPart (SongFile::numberOr ((*values)[4], 0.0), 0, 15) : 0);
            notes.push_back (note);
        }
    }

    const double from = std::max (0.0, SongFile::numberOr (payload["from"], 0.0));
    const double to = std::max (from + 1.0 / 64.0, SongFile::numberOr (payload["to"], from + 4.0));
    if (to - from > maxToolBeats || offered > maxToolNotes)
    {
        answer ("That's too much to apply a tool to at once.");
        return;
    }

    std::vector<const MidiFx::Device*> running;
    for (const auto& device : devices)
        running.push_back (device.get());
    engine.applyMidiTool (running);

    MidiFx::MillisecondClock clock;
    if (pageTimeouts.clock != nullptr)
        clock = [ticks = pageTimeouts.clock] { return (double) ticks(); };

    const auto result = MidiFx::applyToNotes (devices, notes, engine.transport().getTempoMap(), from, to, clock);
    if (result.cut)
    {
        // What a cut-short run made is only part of the answer.
        answer ("That took too long: apply the tool to fewer notes.");
        return;
    }

    std::vector<MidiFx::OfflineNote> kept;
    for (auto note : result.notes)
    {
        if (! (note.start < to - 0.000000001) || ! (note.start + note.length > from))
            continue;
        if (note.start < from)
        {
            note.length -= from - note.start;
            note.start = from;
        }
        kept.push_back (note);
    }

    reply.getDynamicObject()->setProperty ("notes", notesToVar (kept));
    answer ({});
}

void MainComponent::midiToolToTrack (const juce::var& payload)
{
    const int afterTrackId = PagePayload::integerOf (payload["afterTrackId"], 0);
    const bool drums = (bool) payload["drums"];

    const auto ids = engine.trackIds();
    int place = (int) ids.size();
    if (auto found = std::find (ids.begin(), ids.end(), afterTrackId); afterTrackId != 0 && found != ids.end())
        place = (int) (found - ids.begin()) + 1;

    const int id = engine.addTrack (TrackKind::instrument, 0);
    int index = 0;
    if (auto track = engine.takeTrack (id, index))
        engine.insertTrack (std::move (track), place);

    juce::String notice;
    auto& plugins = library();
    if (const auto entry = findInstrumentFor (plugins, drums ? PlayerRole::drums : PlayerRole::keys))
    {
        int slot = 0;
        const auto error = engine.loadPlugin (id, entry->file, entry->id, -1, 0, slot, nullptr, 0);
        if (error.isNotEmpty())
            notice = entry->name + " didn't load, so the new track plays Marnox.";
        else
            plugins.markUsed (entry->file, entry->id);
    }

    auto name = cutText (payload["name"].toString()).trim();
    engine.renameTrack (id, name.isNotEmpty() ? name : juce::String ("MIDI Tool"));

    if (const auto* clips = payload["clips"].getArray())
    {
        for (const auto& element : *clips)
        {
            MidiClip clip;
            clip.start = std::max (0.0, SongFile::numberOr (element["start"], 0.0));
            clip.length = juce::jlimit (0.0625, maxToolBeats, SongFile::numberOr (element["length"], 4.0));
            clip.notes = notesFromVar (element["notes"]);
            engine.addClip (id, std::move (clip), false);
        }
    }

    const auto label = payload.hasProperty ("label") ? cutText (payload["label"].toString()) : juce::String ("MIDI Tool");
    performEdit (label, std::make_unique<Edits::TrackAdded> (engine, id, place), false);
    sendTracks (notice);
}

//==============================================================================
void MainComponent::sendMagentaRequest()
{
    std::vector<AudioEngine::MagentaRequest> requests;
    engine.takeMagentaRequests (requests);
    if (! emitter)
        return;

    static const char* const modes[] = { "answer", "follow", "loop" };
    for (const auto& request : requests)
    {
        const auto& phrase = request.phrase;
        std::vector<std::pair<double, juce::var>> notes;
        for (int i = 0; i < juce::jlimit (0, (int) phrase.notes.size(), (int) phrase.count); ++i)
        {
            const auto& note = phrase.notes[(size_t) i];
            notes.push_back ({ note.start, juce::Array<juce::var> { (int) note.pitch, (double) note.start,
                                                                    (double) note.length, (int) note.velocity } });
        }
        std::stable_sort (notes.begin(), notes.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });

        juce::Array<juce::var> noteList;
        for (auto& note : notes)
            noteList.add (std::move (note.second));

        auto* key = new juce::DynamicObject();
        key->setProperty ("root", (int) phrase.keyRoot);
        key->setProperty ("notes", (int) phrase.keyMask);

        auto* event = new juce::DynamicObject();
        event->setProperty ("trackId", request.trackId);
        event->setProperty ("fxId", request.deviceId);
        event->setProperty ("tool", request.tool);
        event->setProperty ("mode", modes[juce::jlimit (0, 2, request.mode)]);
        event->setProperty ("temperature", request.temperature);
        event->setProperty ("inKey", request.inKey);
        event->setProperty ("window", (int) phrase.window);
        event->setProperty ("length", phrase.length);
        event->setProperty ("bpm", phrase.bpm);
        event->setProperty ("key", juce::var (key));
        event->setProperty ("notes", noteList);
        emit ("magentaRequest", juce::var (event));
    }
}

void MainComponent::takeMagentaAnswer (const juce::var& payload)
{
    MidiFx::MagentaPhrase answer;
    answer.window = PagePayload::integerOf (payload["window"], 0);
    answer.length = std::max (0.25, SongFile::numberOr (payload["length"], 4.0));

    int count = 0;
    if (const auto* notes = payload["notes"].getArray())
    {
        for (const auto& element : *notes)
        {
            if (count >= (int) answer.notes.size())
                break;
            const auto* values = element.getArray();
            if (values == nullptr || values->size() < 4)
                continue;

            const double pitch = std::trunc (SongFile::numberOr ((*values)[0], -1.0));
            const double start = SongFile::numberOr ((*values)[1], -1.0);
            const double length = SongFile::numberOr ((*values)[2], 0.0);
            if (pitch < 0.0 || pitch > 127.0 || start < 0.0 || ! (start < answer.length) || ! (length > 0.0))
                continue;

            auto& note = answer.notes[(size_t) count++];
            note.start = (float) start;
            note.length = (float) std::min (answer.length - start, length);
            note.pitch = (uint8_t) pitch;
            note.velocity = (uint8_t) integerPart (SongFile::numberOr ((*values)[3], 100.0), 1, 127);
        }
    }
    answer.count = count;

    engine.takeMagentaAnswer (PagePayload::integerOf (payload["trackId"], 0), PagePayload::integerOf (payload["fxId"], 0), answer);
}
} // namespace velmor

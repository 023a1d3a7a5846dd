#include "app/main/MainComponent.h"

#include "app/main/PagePayload.h"
#include "document/Edits.h"
#include "document/SongDocument.h"
#include "engine/AudioEngine.h"

#include <algorithm>
#include <map>

namespace velmor
{
using namespace PagePayload;

namespace
{
int indexIn (const std::vector<int>& ids, int id)
{
    const auto found = std::find (ids.begin(), ids.end(), id);
    return found != ids.end() ? (int) (found - ids.begin()) : -1;
}

bool holds (const std::vector<int>& ids, int id) { return indexIn (ids, id) >= 0; }

// The payload's "ids": each id that names a track, once, in the payload's order.
std::vector<int> selectionOf (const AudioEngine& engine, const juce::var& payload)
{
    std::vector<int> ids;

    if (const auto* list = value (payload, "ids").getArray())
        for (const auto& value : *list)
        {
            const double number = SongFile::numberOr (value, 0.0);
            const int id = SongFile::truncatedInt (number, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());

            if (number == (double) id && engine.findTrack (id) != nullptr && ! holds (ids, id))
                ids.push_back (id);
        }

    return ids;
}

// The selection in song order.
std::vector<int> inSongOrder (const AudioEngine& engine, const std::vector<int>& selection)
{
    std::vector<int> ordered;
    for (const int id : engine.trackIds())
        if (holds (selection, id))
            ordered.push_back (id);
    return ordered;
}

// Places the track right after another (at the end when that names no
// other track); answers its new index.
int placeAfter (AudioEngine& engine, int trackId, int afterId)
{
    auto order = engine.trackIds();
    order.erase (std::remove (order.begin(), order.end(), trackId), order.end());

    const int anchor = afterId != trackId ? indexIn (order, afterId) : -1;
    order.insert (anchor >= 0 ? order.begin() + anchor + 1 : order.end(), trackId);
    engine.setTrackOrder (order);
    return indexIn (engine.trackIds(), trackId);
}

// "#rrggbb" or "rrggbb" as an opaque colour; nothing for anything else.
std::optional<uint32_t> colourOf (const juce::var& value)
{
    if (! value.isString())
        return std::nullopt;

    auto text = value.toString();
    while (text.startsWithChar ('#'))
        text = text.substring (1);

    if (text.length() != 6 || ! text.containsOnly ("0123456789abcdefABCDEF"))
        return std::nullopt;

    return 0xff000000u | (uint32_t) text.getHexValue32();
}

juce::StringArray textsOf (const juce::var& value)
{
    juce::StringArray texts;
    if (const auto* list = value.getArray())
        for (const auto& element : *list)
            if (element.isString())
                texts.add (element.toString());
    return texts;
}
} // namespace

//==============================================================================
void MainComponent::handleTracks (const juce::String& action, const juce::var& payload)
{
    const auto selection = selectionOf (engine, payload);

    // Removes the tracks as one step named after how many there are.
    auto removeTracks = [this] (const std::vector<int>& ids, const juce::String& many, const juce::String& one) {
        bool opened = false;

        for (const int id : ids)
        {
            int index = -1;
            auto track = engine.takeTrack (id, index);

            if (track != nullptr)
            {
                performEdit (ids.size() >= 2 ? many : one,
                             std::make_unique<Edits::TrackRemoved> (engine, id, index, std::move (track)), opened);
                opened = true;
            }

            trackNotes.forget (id);
        }

        sendTracks ({});
    };

    // After a duplicate or paste: the first new instrument or audio track is
    // selected, the problems shown, the page told which tracks are new.
    auto finishNewTracks = [this] (const std::vector<int>& made, const juce::StringArray& problems) {
        for (const int id : made)
            if (auto* track = engine.findTrack (id); track != nullptr && ! track->isFxOrBus())
            {
                engine.selectTrack (id);
                break;
            }

        sendTracks (problems.joinIntoString ("\n"));

        if (! made.empty())
            selectTracks (made);
    };

    if (action == "settings")
    {
        bool changed = false;

        for (const int id : selection)
        {
            auto* settings = new juce::DynamicObject();
            if (auto* given = payload.getDynamicObject())
                for (const auto& property : given->getProperties())
                    if (property.name.toString() != "ids")
                        settings->setProperty (property.name, property.value);
            settings->setProperty ("id", id);

            changed = applyTrackSettings (juce::var (settings), false) || changed;
        }

        markChanged();
        if (changed)
            sendTracks ({});
        return;
    }

    if (action == "copy" || action == "cut")
    {
        std::vector<juce::var> entries;
        for (const int id : inSongOrder (engine, selection))
            if (auto entry = SongFile::trackSnapshot (engine, id); entry.isObject())
                entries.push_back (entry);

        if (! entries.empty())
        {
            trackClipboard = std::move (entries);
            auto* count = new juce::DynamicObject();
            count->setProperty ("count", (int) trackClipboard.size());
            emit ("trackClipboard", juce::var (count));
        }

        if (action == "cut")
            removeTracks (selection, "Cut Tracks", "Cut Track");
        return;
    }

    if (action == "remove")
    {
        removeTracks (selection, "Remove Tracks", "Remove Track");
        return;
    }

    if (action == "duplicate")
    {
        const bool basic = text (payload, "mode") == "basic";
        std::vector<int> made;
        juce::StringArray problems;

        for (const int id : selection)
        {
            const auto* source = engine.findTrack (id);
            if (source == nullptr)
                continue;

            // Basic copies leave an instrument track's instrument and an audio
            // track's clips behind; everything else copies whole.
            const bool keepContent = ! (basic && source->isAudioTrack());
            const bool keepInstrument = ! (basic && source->isInstrumentTrack());
            const int newId = SongFile::duplicateTrack (engine, id, problems, keepContent, keepInstrument);

            if (newId == 0)
                continue;

            const int index = placeAfter (engine, newId, id);
            performEdit (selection.size() >= 2 ? "Duplicate Tracks" : "Duplicate Track",
                         std::make_unique<Edits::TrackAdded> (engine, newId, index), ! made.empty());
            made.push_back (newId);
        }

        finishNewTracks (made, problems);
        return;
    }

    if (action == "paste")
    {
        int after = integer (payload, "after", 0);
        std::vector<int> made;
        juce::StringArray problems;
        const auto entries = trackClipboard;  // a paste leaves the clipboard as it is

        for (const auto& entry : entries)
        {
            const int newId = SongFile::addTrackFromSnapshot (engine, entry, problems);
            if (newId == 0)
                continue;

            const int index = placeAfter (engine, newId, engine.findTrack (after) != nullptr ? after : 0);
            performEdit (entries.size() >= 2 ? "Paste Tracks" : "Paste Track",
                         std::make_unique<Edits::TrackAdded> (engine, newId, index), ! made.empty());
            made.push_back (newId);
            after = newId;
        }

        finishNewTracks (made, problems);
        return;
    }

    if (action == "move")
    {
        const auto moved = inSongOrder (engine, selection);
        const int before = integer (payload, "before", 0);

        if (moved.empty() || holds (moved, before))
            return;

        const auto oldOrder = engine.trackIds();
        std::vector<int> newOrder;
        for (const int id : oldOrder)
            if (! holds (moved, id))
                newOrder.push_back (id);

        const int at = before != 0 ? indexIn (newOrder, before) : -1;
        newOrder.insert (at >= 0 ? newOrder.begin() + at : newOrder.end(), moved.begin(), moved.end());

        if (newOrder == oldOrder)
            return;

        engine.setTrackOrder (newOrder);
        performEdit (moved.size() >= 2 ? "Move Tracks" : "Move Track",
                     std::make_unique<Edits::TracksReordered> (engine, oldOrder, engine.trackIds()), false);
        sendTracks ({});
        return;
    }

    if (action == "addBus")
    {
        const auto* given = value (payload, "ids").getArray();
        const bool forSelection = given != nullptr && ! given->isEmpty();
        const int busId = engine.addTrack (3, 0);
        performEdit (forSelection ? "Add Bus for Selected Channels" : "Add Bus Channel",
                     std::make_unique<Edits::TrackAdded> (engine, busId, indexIn (engine.trackIds(), busId)), false);

        std::map<int, int> before, after;
        for (const int id : selection)
        {
            const auto* track = engine.findTrack (id);
            if (track == nullptr || track->isFxOrBus())
                continue;

            before[id] = engine.busOf (id);
            engine.setBus (id, busId);
            after[id] = engine.busOf (id);
        }

        if (! before.empty())
            performEdit ("Add Bus for Selected Channels",
                         std::make_unique<Edits::BusesChanged> (engine, std::move (before), std::move (after)), true);

        sendTracks ({});
        return;
    }

    if (action == "rename")
    {
        bool opened = false;

        if (const auto* names = value (payload, "names").getArray())
            for (const auto& element : *names)
            {
                const int id = integer (element, "id", 0);
                const auto name = text (element, "name");

                if (engine.findTrack (id) == nullptr || name.isEmpty())
                    continue;

                const auto before = engine.trackNameOf (id);
                engine.renameTrack (id, name);
                const auto after = engine.trackNameOf (id);

                if (before == after)
                    continue;

                performEdit ("Rename Tracks", std::make_unique<Edits::TrackRenamed> (engine, id, before, after), opened);
                opened = true;
            }

        sendTracks ({});
    }
}

//==============================================================================
bool MainComponent::applyTrackSettings (const juce::var& settings, bool sendWhenChanged)
{
    const int id = integer (settings, "id", 0);
    auto* track = id != 0 ? engine.findTrack (id) : nullptr;

    if (track == nullptr)
        return false;

    bool changed = false;

    if (has (settings, "volume"))
    {
        track->volume.store ((float) juce::jlimit (-72.0, 10.0, number (settings, "volume", 0.0)));
        touchAutomation (id, AutomationTarget { 0, 0, 0 });
    }

    if (has (settings, "pan"))
    {
        track->pan.store ((float) juce::jlimit (-1.0, 1.0, number (settings, "pan", 0.0)));
        touchAutomation (id, AutomationTarget { 1, 0, 0 });
    }

    for (auto [key, target] : { std::pair { "mute", &track->mute }, std::pair { "solo", &track->solo },
                                std::pair { "polarity", &track->polarity } })
        if (has (settings, key))
        {
            target->store (flag (settings, key, false));
            changed = true;
        }

    if (has (settings, "monitor"))
    {
        engine.setMonitor (id, flag (settings, "monitor", false), true);
        changed = true;
    }

    if (has (settings, "recordArm"))
    {
        setTrackRecordArm (id, flag (settings, "recordArm", false));
        changed = true;
    }

    if (has (settings, "midiInputs"))
    {
        engine.setMidiInputs (id, textsOf (value (settings, "midiInputs")));
        sendTracks ({});
    }

    if (has (settings, "height"))
        track->height = SongFile::truncatedInt (number (settings, "height", 0.0), 0, 1000);

    if (has (settings, "input"))
    {
        engine.setInputChannel (id, integer (settings, "input", -1));
        changed = true;
    }

    if (has (settings, "sources"))
    {
        engine.setTrackInput (id, textsOf (value (settings, "sources")));
        changed = true;
    }

    if (has (settings, "mono"))
    {
        if (track->isAudioTrack())
            engine.setMono (id, flag (settings, "mono", false));
        changed = true;
    }

    if (has (settings, "output"))
    {
        engine.setOutput (id, integer (settings, "output", 0));
        changed = true;
    }

    if (has (settings, "bus"))
    {
        if (! track->isFxOrBus())
        {
            const int bus = integer (settings, "bus", 0);
            const auto* target = bus != 0 ? engine.findTrack (bus) : nullptr;

            if (bus == 0 || (target != nullptr && target->kind == TrackKind::bus))
                engine.setBus (id, bus);
        }
        changed = true;
    }

    if (has (settings, "name"))
    {
        engine.renameTrack (id, text (settings, "name"));
        changed = true;
    }

    if (has (settings, "drumMap"))
    {
        track->setDrumMap (value (settings, "drumMap"));
        changed = true;
    }

    if (has (settings, "colour"))
        if (const auto colour = colourOf (value (settings, "colour")))
        {
            track->colour = *colour;
            changed = true;
        }

    if (changed && sendWhenChanged)
        sendTracks ({});

    return changed;
}
} // namespace velmor

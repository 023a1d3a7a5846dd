#include "app/main/MainComponent.h"

#include "app/main/TakenPlugins.h"
#include "app/main/PagePayload.h"
#include "document/Edits.h"
#include "engine/AudioEngine.h"
#include "plugins/core/Plugin.h"
#include "plugins/library/BrowserLibrary.h"

namespace velmor
{
using namespace PagePayload;

namespace
{
const char* const untrustedSentence =
    "Third-party plugins are off this time. Restart Velmor and choose Yes to use them.";
const char* const cantMoveSentence = "It can't go there: that channel is frozen, or its inserts are full.";

bool isLaneOf (const AutomationLane& lane, int insertId)
{
    return lane.kind == AutomationLane::parameter && lane.slot == insertId;
}
} // namespace

//==============================================================================
void MainComponent::setInsertParam (const juce::var& payload)
{
    const int trackId = integer (payload, "trackId", 0);
    const int insertId = integer (payload, "insertId", 0);
    const int index = integer (payload, "index", -1);
    const double value = number (payload, "value", 0.0);

    const double now = engine.setParam (trackId, insertId, index, value);
    touchInsertParameter (trackId, insertId, index);

    if (! emitter)
        return;

    juce::String text;
    if (auto* plugin = engine.findPlugin (trackId, insertId); plugin != nullptr && index >= 0)
        text = plugin->paramText (index, plugin->paramValue (index));

    auto* param = new juce::DynamicObject();
    param->setProperty ("trackId", trackId);
    param->setProperty ("insertId", insertId);
    param->setProperty ("index", index);
    param->setProperty ("value", now);
    param->setProperty ("text", text);
    emit ("param", juce::var (param));
}

//==============================================================================
void MainComponent::exchangeInstruments (int from, int to)
{
    const auto beforeFrom = engine.trackNameOf (from);
    const auto beforeTo = engine.trackNameOf (to);

    if (! engine.exchangeInstruments (from, to))
        return;

    // The names the instruments would give: what each track's instrument is
    // called now that they have swapped.
    auto instrumentName = [this] (int trackId, const TrackNameState& fallback) {
        auto* plugin = engine.pluginInSlot (trackId, 0);
        const auto name = plugin != nullptr ? plugin->info().name : juce::String();
        return name.isNotEmpty() ? name : fallback.name;
    };

    auto afterFrom = beforeFrom;
    auto afterTo = beforeTo;

    if (beforeFrom.automatic && beforeTo.automatic)
    {
        afterFrom.name = beforeTo.name;
        afterTo.name = beforeFrom.name;
    }
    else
    {
        if (beforeFrom.automatic)
            afterFrom.name = instrumentName (from, beforeFrom);
        if (beforeTo.automatic)
            afterTo.name = instrumentName (to, beforeTo);
    }

    for (auto [id, state] : { std::pair { from, afterFrom }, std::pair { to, afterTo } })
        if (auto* track = engine.findTrack (id))
        {
            track->name = state.name;
            track->nameIsAutomatic = state.automatic;
        }

    performEdit ("Swap Instruments",
                 std::make_unique<Edits::InstrumentsExchanged> (engine, from, to,
                                                                Edits::InstrumentsExchanged::Names { beforeFrom, beforeTo },
                                                                Edits::InstrumentsExchanged::Names { afterFrom, afterTo }),
                 false);
    carryInsertLinks (from, 0, to, true);

    trackNotes.clearMessage (from);
    trackNotes.clearMessage (to);
    sendTracks ({});
}

//==============================================================================
void MainComponent::moveInsert (int from, int insertId, int to, int position)
{
    const int fromPosition = engine.insertPosition (from, insertId);

    if (fromPosition < 0 || from == to)
        return;

    if (! engine.transferInsert (from, insertId, to, position))
    {
        trackNotes.setMessage (to, cantMoveSentence);
        sendTracks ({});
        return;
    }

    const int toPosition = engine.insertPosition (to, insertId);
    performEdit ("Move Insert",
                 std::make_unique<Edits::InsertTransferred> (engine, from, to, insertId, fromPosition, toPosition),
                 false);
    carryInsertLinks (from, insertId, to, false);

    trackNotes.clearMessage (from);
    trackNotes.clearMessage (to);
    sendTracks ({});
}

//==============================================================================
void MainComponent::carryInsertLinks (int from, int insertId, int to, bool swap)
{
    // The parameter lanes of the insert go with it between two tracks.
    const auto* fromLanes = from != 0 ? engine.automationLanes (from) : nullptr;
    const auto* toLanes = to != 0 ? engine.automationLanes (to) : nullptr;

    if (fromLanes != nullptr && toLanes != nullptr)
    {
        const auto fromBefore = *fromLanes;
        const auto toBefore = *toLanes;
        std::vector<AutomationLane> carried, kept, toOwn, comingBack;

        for (const auto& lane : fromBefore)
            (isLaneOf (lane, insertId) ? carried : kept).push_back (lane);

        for (const auto& lane : toBefore)
            (swap && isLaneOf (lane, insertId) ? comingBack : toOwn).push_back (lane);

        if (! carried.empty() || ! comingBack.empty())
        {
            auto fromAfter = kept;
            fromAfter.insert (fromAfter.end(), comingBack.begin(), comingBack.end());
            auto toAfter = carried;
            toAfter.insert (toAfter.end(), toOwn.begin(), toOwn.end());

            engine.setAutomation (from, fromAfter);
            engine.setAutomation (to, toAfter);
            performEdit ({}, std::make_unique<Edits::AutomationChanged> (engine, from, fromBefore, fromAfter), true);
            performEdit ({}, std::make_unique<Edits::AutomationChanged> (engine, to, toBefore, toAfter), true);
        }
    }

    // Every sidechain send into the insert follows it (and, swapping, the
    // other way too).
    for (const int trackId : engine.trackIds())
    {
        const auto before = engine.getSends (trackId);
        auto after = before;
        bool changed = false;

        for (auto& send : after)
        {
            if (! send.sidechain || (int) send.slot != insertId)
                continue;

            if (send.target == from)
            {
                send.target = to;
                changed = true;
            }
            else if (swap && send.target == to)
            {
                send.target = from;
                changed = true;
            }
        }

        if (! changed)
            continue;

        engine.setSends (trackId, after);
        performEdit ({}, std::make_unique<Edits::SendsChanged> (engine, trackId, before, engine.getSends (trackId)), true);
    }
}

//==============================================================================
void MainComponent::loadPluginInto (int trackId, const juce::File& file, const juce::String& pluginId, int position,
                                    int replaceInsertId, bool joinPrevious)
{
    const auto path = file.getFullPathName();

    if (! library().isTrusted (path))
    {
        trackNotes.setMessage (trackId, untrustedSentence);
        sendTracks ({});
        return;
    }

    trackNotes.setLoading (trackId, file.getFileName());
    trackNotes.clearMessage (trackId);
    sendTracks ({});

    const auto editCountAtLoad = editCount;
    juce::WeakReference<MainComponent> weak (this);

    juce::MessageManager::callAsync ([weak, trackId, file, pluginId, position, replaceInsertId, joinPrevious,
                                      editCountAtLoad] {
        if (auto* main = weak.get())
            main->placePlugin (trackId, file, pluginId, position, replaceInsertId, joinPrevious, editCountAtLoad);
    });
}

void MainComponent::placePlugin (int trackId, const juce::File& file, const juce::String& pluginId, int position,
                                 int replaceInsertId, bool joinPrevious, juce::int64 editCountAtLoad)
{
    const auto nameBefore = engine.trackNameOf (trackId);

    int newId = 0;
    AudioEngine::Replaced replaced;
    const auto path = file.getFullPathName();
    const auto error = engine.loadPlugin (trackId, path, pluginId, position, replaceInsertId, newId, &replaced, 0);

    trackNotes.clearLoading (trackId);

    if (error.isNotEmpty())
    {
        // What the engine took out stays with `replaced` and goes with it. A
        // track that went while the plugin loaded keeps no message: one
        // brought back by a redo would show it beside itself.
        if (trackId == 0 || engine.findTrack (trackId) != nullptr)
            trackNotes.setMessage (trackId, error);
        sendTracks ({});
        return;
    }

    TakenPlugins taken;
    taken.instrument = std::move (replaced.instrument);
    taken.insert = std::move (replaced.insert);
    taken.position = replaced.index;

    const bool join = joinPrevious && mayJoinStep (editCountAtLoad);
    recordPlacement (trackId, newId, std::move (taken), nameBefore.name, nameBefore.automatic, join);

    if (newId == 0)
        engine.monitorNewInstrumentTrack (trackId);

    if (auto* plugin = engine.findPlugin (trackId, newId))
    {
        library().markUsed (path.isNotEmpty() ? path : plugin->file().getFullPathName(), plugin->info().id);
        sendLibrary ({});
    }

    sendTracks ({});

    // A card of the FX-chain panel shows an insert placed on the channel it shows.
    if (! (newId != 0 && getFxChainShownChannel() == trackId))
        openPluginScreen (trackId, newId);
}

void MainComponent::recordPlacement (int trackId, int insertId, TakenPlugins taken, const juce::String& nameBefore,
                                     bool automaticNameBefore, bool joinPrevious)
{
    if (insertId == 0)
    {
        const TrackNameState before { nameBefore, automaticNameBefore };
        performEdit ("Load Instrument",
                     std::make_unique<Edits::InstrumentChanged> (engine, trackId, std::move (taken.instrument), before,
                                                                 engine.trackNameOf (trackId)),
                     joinPrevious);
        return;
    }

    if (taken.insert != nullptr)
    {
        const int position = taken.position >= 0 ? taken.position : engine.insertPosition (trackId, insertId);
        performEdit ("Replace Insert",
                     std::make_unique<Edits::InsertReplaced> (engine, trackId, insertId, std::move (taken.insert), position),
                     joinPrevious);
        return;
    }

    performEdit ("Add Insert",
                 std::make_unique<Edits::InsertAdded> (engine, trackId, insertId, engine.insertPosition (trackId, insertId)),
                 joinPrevious);
}
} // namespace velmor

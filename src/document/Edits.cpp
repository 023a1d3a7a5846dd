#include "document/Edits.h"

#include "engine/AudioEngine.h"

namespace
{
void setNameState (AudioEngine& engine, int trackId, const TrackNameState& state)
{
    if (auto* track = engine.findTrack (trackId))
    {
        auto old = std::exchange (track->name, state.name);  // the old text goes after the swap
        track->nameIsAutomatic = state.automatic;
    }
}
} // namespace

namespace Edits
{
bool Action::perform()
{
    if (std::exchange (alreadyApplied, false))
        return true;

    redoChange();
    return true;
}

bool Action::undo()
{
    undoChange();
    return true;
}

//==============================================================================
BusesChanged::BusesChanged (AudioEngine& e, std::map<int, int> b, std::map<int, int> a)
    : engine (e), before (std::move (b)), after (std::move (a)) {}

void BusesChanged::apply (const std::map<int, int>& buses)
{
    for (const auto& [trackId, busId] : buses)
        if (engine.findTrack (trackId) != nullptr)
            engine.setBus (trackId, busId);
}

TracksReordered::TracksReordered (AudioEngine& e, std::vector<int> b, std::vector<int> a)
    : engine (e), before (std::move (b)), after (std::move (a)) {}
void TracksReordered::redoChange() { engine.setTrackOrder (after); }
void TracksReordered::undoChange() { engine.setTrackOrder (before); }

SongSnapshot::SongSnapshot (Restore r, juce::String b, juce::String a)
    : restore (std::move (r)), before (std::move (b)), after (std::move (a)) {}

int SongSnapshot::getSizeInUnits()
{
    return (before.length() + after.length()) / 1024 + 1;
}

SendsChanged::SendsChanged (AudioEngine& e, int id, std::vector<Send> b, std::vector<Send> a)
    : engine (e), trackId (id), before (std::move (b)), after (std::move (a)) {}
void SendsChanged::redoChange() { engine.setSends (trackId, after); }
void SendsChanged::undoChange() { engine.setSends (trackId, before); }

InsertTransferred::InsertTransferred (AudioEngine& e, int from, int to, int insert, int fromPos, int toPos)
    : engine (e), fromChannel (from), toChannel (to), insertId (insert), fromPosition (fromPos), toPosition (toPos) {}
void InsertTransferred::redoChange() { engine.transferInsert (fromChannel, insertId, toChannel, toPosition); }
void InsertTransferred::undoChange() { engine.transferInsert (toChannel, insertId, fromChannel, fromPosition); }

InstrumentsExchanged::InstrumentsExchanged (AudioEngine& e, int a, int b, Names be, Names af)
    : engine (e), trackA (a), trackB (b), before (std::move (be)), after (std::move (af)) {}

void InstrumentsExchanged::redoChange()
{
    engine.exchangeInstruments (trackA, trackB);
    setNameState (engine, trackA, after.a);
    setNameState (engine, trackB, after.b);
}

void InstrumentsExchanged::undoChange()
{
    engine.exchangeInstruments (trackA, trackB);
    setNameState (engine, trackA, before.a);
    setNameState (engine, trackB, before.b);
}

TempoChanged::TempoChanged (AudioEngine& e, TempoMap b, TempoMap a)
    : engine (e), before (std::move (b)), after (std::move (a)) {}

void TempoChanged::apply (const TempoMap& map)
{
    engine.transport().setTempoMap (map);
    engine.updateClipsForTempo();
}

MainAutomationChanged::MainAutomationChanged (AudioEngine& e, std::vector<LanePoint> b, std::vector<LanePoint> a)
    : engine (e), before (std::move (b)), after (std::move (a)) {}
void MainAutomationChanged::redoChange() { engine.setMainVolumeAutomation (after); }
void MainAutomationChanged::undoChange() { engine.setMainVolumeAutomation (before); }

MidiFxChanged::MidiFxChanged (AudioEngine& e, int id, juce::var b, juce::var a)
    : engine (e), trackId (id), before (std::move (b)), after (std::move (a)) {}
void MidiFxChanged::redoChange() { engine.setMidiFxList (trackId, after); }
void MidiFxChanged::undoChange() { engine.setMidiFxList (trackId, before); }

ClipsChanged::ClipsChanged (AudioEngine& e, ClipSnapshot b, ClipSnapshot a)
    : engine (e), before (std::move (b)), after (std::move (a)) {}

void ClipsChanged::apply (const ClipSnapshot& clips)
{
    for (const auto& [trackId, list] : clips)
        engine.setClips (trackId, list);
}

int ClipsChanged::getSizeInUnits()
{
    long long sum = 0;
    for (const auto* snapshot : { &before, &after })
        for (const auto& [trackId, list] : *snapshot)
            for (const auto& clip : list)
                sum += (long long) clip.notes.size() + (long long) (clip.pitchBend.size() + clip.aftertouch.size()) / 4;
    return (int) std::min<long long> (sum / 64 + 1, std::numeric_limits<int>::max());
}

AutomationChanged::AutomationChanged (AudioEngine& e, int id, std::vector<AutomationLane> b,
                                      std::vector<AutomationLane> a)
    : engine (e), trackId (id), before (std::move (b)), after (std::move (a)) {}
void AutomationChanged::redoChange() { engine.setAutomation (trackId, after); }
void AutomationChanged::undoChange() { engine.setAutomation (trackId, before); }

int AutomationChanged::getSizeInUnits()
{
    long long points = 0;
    for (const auto* lanes : { &before, &after })
        for (const auto& lane : *lanes)
            points += (long long) lane.points.size();
    return (int) std::min<long long> (points / 64 + 1, std::numeric_limits<int>::max());
}

TrackRenamed::TrackRenamed (AudioEngine& e, int id, TrackNameState b, TrackNameState a)
    : engine (e), trackId (id), before (std::move (b)), after (std::move (a)) {}
void TrackRenamed::redoChange() { setNameState (engine, trackId, after); }
void TrackRenamed::undoChange() { setNameState (engine, trackId, before); }

InstrumentChanged::InstrumentChanged (AudioEngine& e, int id, std::unique_ptr<Plugin> k, TrackNameState b,
                                      TrackNameState a)
    : engine (e), trackId (id), kept (std::move (k)), before (std::move (b)), after (std::move (a)) {}
InstrumentChanged::~InstrumentChanged() = default;

void InstrumentChanged::swap()
{
    if (engine.findTrack (trackId) == nullptr)
        return;
    kept = engine.replaceInstrument (trackId, std::move (kept));
}

void InstrumentChanged::redoChange()
{
    swap();
    setNameState (engine, trackId, after);
}

void InstrumentChanged::undoChange()
{
    swap();
    setNameState (engine, trackId, before);
}

InsertReplaced::InsertReplaced (AudioEngine& e, int ch, int inPlace, std::unique_ptr<InsertChain::Slot> k, int pos)
    : engine (e), channel (ch), idInPlace (inPlace), kept (std::move (k)), position (pos) {}

void InsertReplaced::swap()
{
    if (kept == nullptr)
        return;

    int index = -1;
    auto out = engine.removeInsert (channel, idInPlace, index);

    if (out == nullptr)
        return;

    const int keptId = kept->id;
    position = index;
    engine.putInsert (channel, std::move (kept), index);
    kept = std::move (out);
    idInPlace = keptId;
}

InsertRemoved::InsertRemoved (AudioEngine& e, int ch, int insert, int pos, std::unique_ptr<InsertChain::Slot> k)
    : engine (e), channel (ch), insertId (insert), position (pos), kept (std::move (k)) {}

void InsertRemoved::redoChange()
{
    int index = position;
    kept = engine.removeInsert (channel, insertId, index);
    if (kept != nullptr)
        position = index;
}

void InsertRemoved::undoChange()
{
    if (kept != nullptr)
        engine.putInsert (channel, std::move (kept), position);
}

InsertAdded::InsertAdded (AudioEngine& e, int ch, int insert, int pos)
    : engine (e), channel (ch), insertId (insert), position (pos) {}

void InsertAdded::redoChange()
{
    if (kept != nullptr)
        engine.putInsert (channel, std::move (kept), position);
}

void InsertAdded::undoChange()
{
    int index = position;
    kept = engine.removeInsert (channel, insertId, index);
    if (kept != nullptr)
        position = index;
}

InsertMoved::InsertMoved (AudioEngine& e, int ch, int insert, int oldPos, int newPos)
    : engine (e), channel (ch), insertId (insert), oldPosition (oldPos), newPosition (newPos) {}
void InsertMoved::redoChange() { engine.moveInsert (channel, insertId, newPosition); }
void InsertMoved::undoChange() { engine.moveInsert (channel, insertId, oldPosition); }

TrackRemoved::TrackRemoved (AudioEngine& e, int id, int i, std::unique_ptr<Track> k)
    : engine (e), trackId (id), index (i), kept (std::move (k)) {}
TrackRemoved::~TrackRemoved() = default;

void TrackRemoved::redoChange()
{
    int at = index;
    kept = engine.takeTrack (trackId, at);
    if (kept != nullptr)
        index = at;
}

void TrackRemoved::undoChange()
{
    if (kept != nullptr)
        engine.insertTrack (std::move (kept), index);
}

TrackAdded::TrackAdded (AudioEngine& e, int id, int i) : engine (e), trackId (id), index (i) {}
TrackAdded::~TrackAdded() = default;

void TrackAdded::redoChange()
{
    if (kept != nullptr)
        engine.insertTrack (std::move (kept), index);
}

void TrackAdded::undoChange()
{
    int at = index;
    kept = engine.takeTrack (trackId, at);
    if (kept != nullptr)
        index = at;
}

BlocksChanged::BlocksChanged (AudioEngine& e, SongBlocks b, SongBlocks a)
    : engine (e), before (std::move (b)), after (std::move (a)) {}

void BlocksChanged::redoChange()
{
    auto copy = after;
    engine.setSongBlocks (std::move (copy));
}

void BlocksChanged::undoChange()
{
    auto copy = before;
    engine.setSongBlocks (std::move (copy));
}

int BlocksChanged::getSizeInUnits()
{
    long long sum = 0;
    for (const auto* blocks : { &before, &after })
        for (const auto& block : blocks->blocks)
            for (const auto& part : block.parts)
                sum += 1 + (long long) part.clip.notes.size();
    return (int) std::min<long long> (sum / 64 + 1, std::numeric_limits<int>::max());
}
} // namespace Edits

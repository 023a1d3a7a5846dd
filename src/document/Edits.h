#pragma once

#include "engine/playback/InsertChain.h"
#include "engine/tracks/Send.h"
#include "song/AutomationLane.h"
#include "song/ClipLanes.h"
#include "song/EditStates.h"
#include "song/SongBlocks.h"
#include "song/time/TempoMap.h"

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class AudioEngine;
class Plugin;
class Track;

// The song's undoable steps. A handler changes the song through the engine
// first and then hands the step, built from the states before and after, to
// the song's undo manager: the first perform only notes that the change is
// already made. Later redo and undo calls move the song between the states.
// Channels are 0 for Main or a track id.
namespace Edits
{
class Action : public juce::UndoableAction
{
public:
    bool perform() override;
    bool undo() override;
    int getSizeInUnits() override { return 10; }

protected:
    virtual void redoChange() = 0;
    virtual void undoChange() = 0;

private:
    bool alreadyApplied = true;
};

class BusesChanged final : public Action
{
public:
    BusesChanged (AudioEngine& e, std::map<int, int> before, std::map<int, int> after);
    int getSizeInUnits() override { return 1; }

private:
    void redoChange() override { apply (after); }
    void undoChange() override { apply (before); }
    void apply (const std::map<int, int>& buses);
    AudioEngine& engine;
    std::map<int, int> before, after;
};

class TracksReordered final : public Action
{
public:
    TracksReordered (AudioEngine& e, std::vector<int> before, std::vector<int> after);
    int getSizeInUnits() override { return 1; }

private:
    void redoChange() override;
    void undoChange() override;
    AudioEngine& engine;
    std::vector<int> before, after;
};

class SongSnapshot final : public Action
{
public:
    using Restore = std::function<void (const juce::String&)>;
    SongSnapshot (Restore restore, juce::String before, juce::String after);
    int getSizeInUnits() override;

private:
    void redoChange() override { restore (after); }
    void undoChange() override { restore (before); }
    Restore restore;
    juce::String before, after;
};

class SendsChanged final : public Action
{
public:
    SendsChanged (AudioEngine& e, int trackId, std::vector<Send> before, std::vector<Send> after);
    int getSizeInUnits() override { return 1; }

private:
    void redoChange() override;
    void undoChange() override;
    AudioEngine& engine;
    int trackId;
    std::vector<Send> before, after;
};

class InsertTransferred final : public Action
{
public:
    InsertTransferred (AudioEngine& e, int fromChannel, int toChannel, int insertId, int fromPosition, int toPosition);
    int getSizeInUnits() override { return 1; }

private:
    void redoChange() override;
    void undoChange() override;
    AudioEngine& engine;
    int fromChannel, toChannel, insertId, fromPosition, toPosition;
};

class InstrumentsExchanged final : public Action
{
public:
    struct Names
    {
        TrackNameState a, b;
    };
    InstrumentsExchanged (AudioEngine& e, int trackA, int trackB, Names before, Names after);
    int getSizeInUnits() override { return 1; }

private:
    void redoChange() override;
    void undoChange() override;
    AudioEngine& engine;
    int trackA, trackB;
    Names before, after;
};

class TempoChanged final : public Action
{
public:
    TempoChanged (AudioEngine& e, TempoMap before, TempoMap after);
    int getSizeInUnits() override { return 1; }

private:
    void redoChange() override { apply (after); }
    void undoChange() override { apply (before); }
    void apply (const TempoMap& map);
    AudioEngine& engine;
    TempoMap before, after;
};

class MainAutomationChanged final : public Action
{
public:
    MainAutomationChanged (AudioEngine& e, std::vector<LanePoint> before, std::vector<LanePoint> after);
    int getSizeInUnits() override { return 1; }

private:
    void redoChange() override;
    void undoChange() override;
    AudioEngine& engine;
    std::vector<LanePoint> before, after;
};

class MidiFxChanged final : public Action
{
public:
    MidiFxChanged (AudioEngine& e, int trackId, juce::var before, juce::var after);
    int getSizeInUnits() override { return 1; }

private:
    void redoChange() override;
    void undoChange() override;
    AudioEngine& engine;
    int trackId;
    juce::var before, after;
};

class ClipsChanged final : public Action
{
public:
    ClipsChanged (AudioEngine& e, ClipSnapshot before, ClipSnapshot after);
    int getSizeInUnits() override;

private:
    void redoChange() override { apply (after); }
    void undoChange() override { apply (before); }
    void apply (const ClipSnapshot& clips);
    AudioEngine& engine;
    ClipSnapshot before, after;
};

class AutomationChanged final : public Action
{
public:
    AutomationChanged (AudioEngine& e, int trackId, std::vector<AutomationLane> before,
                       std::vector<AutomationLane> after);
    int getSizeInUnits() override;

private:
    void redoChange() override;
    void undoChange() override;
    AudioEngine& engine;
    int trackId;
    std::vector<AutomationLane> before, after;
};

class TrackRenamed final : public Action
{
public:
    TrackRenamed (AudioEngine& e, int trackId, TrackNameState before, TrackNameState after);

private:
    void redoChange() override;
    void undoChange() override;
    AudioEngine& engine;
    int trackId;
    TrackNameState before, after;
};

class InstrumentChanged final : public Action
{
public:
    InstrumentChanged (AudioEngine& e, int trackId, std::unique_ptr<Plugin> kept, TrackNameState before,
                       TrackNameState after);
    ~InstrumentChanged() override;
    const Plugin* keptInstrument() const noexcept { return kept.get(); }

private:
    void redoChange() override;
    void undoChange() override;
    void swap();
    AudioEngine& engine;
    int trackId;
    std::unique_ptr<Plugin> kept;
    TrackNameState before, after;
};

class InsertReplaced final : public Action
{
public:
    InsertReplaced (AudioEngine& e, int channel, int idInPlace, std::unique_ptr<InsertChain::Slot> kept, int position);
    int insertInPlace() const noexcept { return idInPlace; }

private:
    void redoChange() override { swap(); }
    void undoChange() override { swap(); }
    void swap();
    AudioEngine& engine;
    int channel, idInPlace;
    std::unique_ptr<InsertChain::Slot> kept;
    int position;
};

class InsertRemoved final : public Action
{
public:
    InsertRemoved (AudioEngine& e, int channel, int insertId, int position, std::unique_ptr<InsertChain::Slot> kept);
    bool holdsInsert() const noexcept { return kept != nullptr; }

private:
    void redoChange() override;
    void undoChange() override;
    AudioEngine& engine;
    int channel, insertId, position;
    std::unique_ptr<InsertChain::Slot> kept;
};

class InsertAdded final : public Action
{
public:
    InsertAdded (AudioEngine& e, int channel, int insertId, int position);
    bool holdsInsert() const noexcept { return kept != nullptr; }

private:
    void redoChange() override;
    void undoChange() override;
    AudioEngine& engine;
    int channel, insertId, position;
    std::unique_ptr<InsertChain::Slot> kept;
};

class InsertMoved final : public Action
{
public:
    InsertMoved (AudioEngine& e, int channel, int insertId, int oldPosition, int newPosition);

private:
    void redoChange() override;
    void undoChange() override;
    AudioEngine& engine;
    int channel, insertId, oldPosition, newPosition;
};

class TrackRemoved final : public Action
{
public:
    TrackRemoved (AudioEngine& e, int trackId, int index, std::unique_ptr<Track> kept);
    ~TrackRemoved() override;
    bool holdsTrack() const noexcept { return kept != nullptr; }

private:
    void redoChange() override;
    void undoChange() override;
    AudioEngine& engine;
    int trackId, index;
    std::unique_ptr<Track> kept;
};

class TrackAdded final : public Action
{
public:
    TrackAdded (AudioEngine& e, int trackId, int index);
    ~TrackAdded() override;
    bool holdsTrack() const noexcept { return kept != nullptr; }

private:
    void redoChange() override;
    void undoChange() override;
    AudioEngine& engine;
    int trackId, index;
    std::unique_ptr<Track> kept;
};

class BlocksChanged final : public Action
{
public:
    BlocksChanged (AudioEngine& e, SongBlocks before, SongBlocks after);
    int getSizeInUnits() override;

private:
    void redoChange() override;
    void undoChange() override;
    AudioEngine& engine;
    SongBlocks before, after;
};
} // namespace Edits

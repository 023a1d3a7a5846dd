#pragma once

#include "song/EditStates.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <functional>

namespace velmor
{
// Where the last take began: the place the voice command to go again
// returns to. Fed the transport's play and record flags and its position
// once a tick.
class TakeStart
{
public:
    // One tick: while stopped the position is remembered; a new play (or a
    // recording that began during play) makes the take start the stopped
    // position (or the current one), unless the restart was locked.
    void tick (bool playing, bool recording, double position)
    {
        if (! playing)
        {
            lastStopped = position;
        }
        else
        {
            const bool newPlay = ! wasPlaying;
            const bool newRecording = recording && ! wasRecording;
            if ((newPlay || newRecording) && ! locked)
            {
                start = newPlay ? lastStopped : position;
                startWasRecording = recording;
            }
            locked = false;
        }
        wasPlaying = playing;
        wasRecording = recording;
    }

    // The voice command to go again restarts play itself: not a new take.
    void lock() noexcept { locked = true; }
    // The song went: no take start.
    void forget() noexcept
    {
        start = -1.0;
        startWasRecording = false;
    }

    double position() const noexcept { return start; }
    bool wasRecordingTake() const noexcept { return startWasRecording; }

private:
    double start = -1.0;
    bool startWasRecording = false;
    bool locked = false;
    bool wasPlaying = false, wasRecording = false;
    double lastStopped = 0.0;
};

// A recording pass as the main timer follows it: the armed tracks' clips
// before it began, and what is due to the page while it runs and when it ends.
struct RecordingWatch
{
    ClipSnapshot before;            // the armed tracks' clips when the recording started
    bool snapshotTaken = false;     // the engine began recording after the snapshot was taken
    bool takeClipsDue = false;      // the take's clips changed and weren't sent yet
    bool ended = false;             // a recording ended: one full "tracks" is due
    double lastTakeClipsTime = 0.0; // ms
    double lastTracksTime = 0.0;    // ms

    void reset() { *this = {}; }
};

// What the page shows right now that the status adds to, and the Live
// Show's cadence; each flag holds the last "shown" the page sent.
struct PageShows
{
    bool liveShown = false;
    double lastLiveValuesTime = -1.0e9;  // ms
    double lastDeckTempo = 0.0;
};

// What the page told the native side about itself, kept for the AI.
// Tells its owner when a broadcaster (the engine's audio device manager)
// changes, from when it is made until it goes.
class DeviceChangeWatch : private juce::ChangeListener
{
public:
    DeviceChangeWatch (juce::ChangeBroadcaster& source, std::function<void()> changed)
        : broadcaster (source), onChange (std::move (changed))
    {
        broadcaster.addChangeListener (this);
    }
    ~DeviceChangeWatch() override { broadcaster.removeChangeListener (this); }

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override
    {
        if (onChange)
            onChange();
    }

    juce::ChangeBroadcaster& broadcaster;
    std::function<void()> onChange;
};
} // namespace velmor

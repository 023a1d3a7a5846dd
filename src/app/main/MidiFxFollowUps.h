#pragma once

#include "song/AutomationLane.h"
#include "song/AutomationTarget.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class PadControllers;
class Preferences;

namespace Containers
{
class Host;
}

// One control being recorded.
struct AutomationTouch
{
    int trackId = 0;
    AutomationTarget target;
    std::vector<LanePoint> points;
    double start = 0.0;       // song position when the touch began
    double lastValue = 0.0;
    double lastChange = 0.0;  // milliseconds of the recording clock at the last change
    int songGeneration = 0;
};

// The recording pass: the touches in the order they began and where the
// playhead was at the last tick. The clock is the high-resolution millisecond
// counter unless a test hands in its own.
struct AutomationRecording
{
    std::vector<AutomationTouch> touches;
    bool recordingPassActive = false;
    double lastTickPosition = 0.0;
    std::function<double()> clock;

    double now() const { return clock ? clock() : juce::Time::getMillisecondCounterHiRes(); }
};

// A clip moved or copied by a clip edit, for the automation that follows it.
struct ClipMove
{
    int fromTrack = 0;
    int toTrack = 0;
    double start = 0.0;  // the clip's range before the move
    double end = 0.0;
    double shift = 0.0;  // new start minus old start
    bool copy = false;
};

// Two automation values count as equal when both are finite and they differ
// by at most the smallest normal double or by a relative 2^-52; values that
// aren't finite must compare equal exactly.
bool automationValuesEqual (double a, double b) noexcept;

// A lane's value at a time: the first point's value before the first point,
// the last point's after the last one, else the straight line between the
// last point at or before x and the first point after it; 0 without points.
double laneValueAt (const std::vector<LanePoint>& points, double x) noexcept;

// The MIDI that reached the program for the pad grid and the control
// surfaces, by input device name.
using IncomingMidiList = std::vector<std::pair<juce::String, juce::MidiMessage>>;

// The state of the MIDI FX follow-ups: the recording pass, the settings they
// read, the pad grid and the MIDI waiting for the control surfaces, and
// whether a node rack changed since the tracks were last sent for it.
struct MidiFxFollowUpState
{
    MidiFxFollowUpState();
    ~MidiFxFollowUpState();

    AutomationRecording automation;
    std::unique_ptr<PadControllers> padGrid;    // none until a pad controller is set up
    IncomingMidiList surfaceInput;              // waiting for the control surfaces, in arrival order
    std::unique_ptr<Containers::Host> containerHost;  // this window as the node racks' host
    bool tracksStale = false;

    static constexpr int maxSurfaceInput = 4096;
};

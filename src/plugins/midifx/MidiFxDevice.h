#pragma once

#include "plugins/midifx/MidiFxEvent.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

// A MIDI FX device and the catalogue of the kinds the program knows. A device
// runs on the thread that processes its chain (or on an offline run's
// thread): it takes a block's events in time order, writes the events it
// makes, and keeps later ones in bounded queues. Every note it starts is
// counted, so a flush can end it. Its twelve parameter values are the only
// state another thread writes: one atomic float each.
namespace MidiFx
{
class Device;
struct Context;

// How a parameter is shown and stored. Any other value shows as a number.
struct ParamUnit
{
    static constexpr int number = 0;     // rounded
    static constexpr int percent = 1;    // unrounded
    static constexpr int semitones = 2;
    static constexpr int steps = 3;      // steps of the song's key
    static constexpr int pitch = 4;      // a MIDI note number
    static constexpr int rate = 5;       // an index into the note-value choices
    static constexpr int choice = 6;     // an index into the parameter's own choices
    static constexpr int toggle = 7;     // 0 off, 1 on
    static constexpr int ms = 8;         // unrounded
    static constexpr int bars = 9;
    static constexpr int decimal = 10;   // unrounded
    static constexpr int track = 11;     // a track id, 0 for none

    // Whether values of the unit are kept as given rather than rounded to whole numbers.
    static bool isContinuous (int unit) noexcept { return unit == percent || unit == ms || unit == decimal; }

    // The unit's text as the page receives it ("number" .. "track").
    static juce::String name (int unit);
};

// One parameter of a kind.
struct ParamInfo
{
    juce::String id;    // the key it is saved under
    juce::String name;  // the label shown on the page
    float min = 0.0f;
    float max = 1.0f;
    float defaultValue = 0.0f;
    int unit = ParamUnit::number;
    juce::StringArray choices;  // rate and choice units: min is 0, max the count less one
};

// One entry of the catalogue.
struct Kind
{
    juce::String id;  // the type id saved with a device
    juce::String name;
    juce::String description;
    std::vector<ParamInfo> params;  // at most twelve; their order is the parameter index
    bool magenta = false;           // works only while the page runs its model
    std::unique_ptr<Device> (*factory) (const Kind&) = nullptr;
};

// The 18 kinds the program knows, in the order the page lists them; built on
// first use and never changed.
const std::vector<Kind>& catalogue();

// The kind with exactly that id (case matters), or null.
const Kind* findKind (const juce::String& id);

// A kind that offline runs and the assistant may make: in the catalogue and
// not model-driven (a Magenta kind plays only while the page runs its model).
const Kind* findToolKind (const juce::String& id);

// The 16 note values rate parameters choose from ("1/1" .. "1/64").
const juce::StringArray& noteValues();
// A rate parameter's value as a length in quarter notes: the index rounded
// half to even; below 0 the first value (4), past the list the last (1/64).
double noteValueLength (float index) noexcept;

// A device rebuilt from its saved state: its kind's device with the saved
// "params" applied (only numbers and switches count). For a type id the
// catalogue doesn't know, the fallback factory's device, or none while no
// fallback is installed.
std::unique_ptr<Device> restoreDevice (const juce::String& typeId, const juce::var& state);

// Makes the devices of type ids outside the catalogue (the WebAssembly
// devices'); set once at start-up, null to remove.
using FallbackFactory = std::unique_ptr<Device> (*) (const juce::String& typeId, const juce::var& state);
void setFallbackFactory (FallbackFactory factory) noexcept;

class Device
{
public:
    static constexpr int maxParams = 12;
    static constexpr int defaultQueueCapacity = 1024;
    static constexpr int overflowCapacity = 512;   // queue B: note-offs that didn't fit queue A
    static constexpr int lastResortCapacity = 64;  // list C: note-offs that fit neither queue

    // Every parameter starts at its kind's default, the rest at 0; the random
    // generator gets a seed of its own.
    explicit Device (const Kind& kindToUse, int queueCapacity = defaultQueueCapacity);
    virtual ~Device();

    Device (const Device&) = delete;
    Device& operator= (const Device&) = delete;

    // One block (or one offline step): the events in, in time order, and
    // the events the device sends now into out.
    virtual void process (const EventList& in, EventList& out, const Context& context) = 0;
    // Whether events are kept for later or notes sound (the last-resort
    // note-offs don't count).
    virtual bool hasPending() const;
    // Adds the device's own members to its saved state.
    virtual void addState (juce::DynamicObject& state) const;
    // The id of the track whose notes the device follows; 0 for none.
    virtual int followedTrack() const;
    // Clears the device's own state; called at the end of every flush.
    virtual void reset();

    //==============================================================================
    // Sends an event now, counting a note-on as held and a note-off as
    // released (the table changes even when out is full).
    void emit (EventList& out, const Event& event) noexcept;
    // Keeps an event for later: queue A; a note-off that doesn't fit goes to
    // queue B, else cancels its queued note-on, else goes to list C.
    void schedule (const Event& event) noexcept;
    // Sends every kept event due before until (list C first, at most at until).
    void emitDueEvents (EventList& out, double until) noexcept;
    // Ends every note the device holds at time, drops what it kept and resets it.
    void flush (EventList& out, double time) noexcept;

    //==============================================================================
    // Stores a parameter's value: clamped into its range and, unless its unit
    // is continuous, rounded to a whole number (halves to even). An index the
    // kind doesn't have or a value that isn't finite stores nothing. Answers
    // the value now stored (0 for an index outside 0..11).
    float setParam (int index, float value);
    // The stored value; 0 for an index outside 0..11.
    float param (int index) const;

    // Replaces the random seed, so a run can be repeated.
    void seedRandom (juce::int64 seed) noexcept { random.setSeed (seed); }

    // What the device holds and keeps, for those who check it.
    const NoteTable& held() const noexcept { return sounding; }
    int queuedCount() const noexcept { return queueA.size() + queueB.size() + listC.size(); }

    const Kind* const kind;  // never null

protected:
    juce::Random random;
    NoteTable sounding;
    EventQueue queueA;
    EventQueue queueB { overflowCapacity };
    EventList listC { lastResortCapacity };

private:
    std::array<std::atomic<float>, maxParams> params {};
};
} // namespace MidiFx

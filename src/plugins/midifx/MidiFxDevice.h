#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

// A MIDI FX device and the catalogue of the kinds the program knows. A device
// keeps its kind's description and up to twelve parameter values; the message
// thread sets them while the audio thread reads them, one atomic float each.
namespace MidiFx
{
class Device;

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

// The kinds the program knows, in the order the page lists them. The devices
// themselves come with their own catalogue entries; until then it is empty.
const std::vector<Kind>& catalogue();

// The kind with exactly that id (case matters), or null.
const Kind* findKind (const juce::String& id);

// A device rebuilt from its saved state: its kind's device with the saved
// "params" applied (values that aren't numbers are passed over). None for a
// type id the catalogue doesn't know.
std::unique_ptr<Device> restoreDevice (const juce::String& typeId, const juce::var& state);

class Device
{
public:
    static constexpr int maxParams = 12;

    // Every parameter starts at its kind's default, the rest at 0.
    explicit Device (const Kind& kindToUse);
    virtual ~Device() = default;

    Device (const Device&) = delete;
    Device& operator= (const Device&) = delete;

    // The id of the track whose notes the device follows; 0 for none.
    virtual int followedTrack() const;

    // Stores a parameter's value: clamped into its range and, unless its unit
    // is continuous, rounded to a whole number (halves to even). An index the
    // kind doesn't have or a value that isn't finite stores nothing. Answers
    // the value now stored (0 for an index outside 0..11).
    float setParam (int index, float value);

    // The stored value; 0 for an index outside 0..11.
    float param (int index) const;

    const Kind* const kind;  // never null

private:
    std::array<std::atomic<float>, maxParams> params {};
};
} // namespace MidiFx

#pragma once

#include "song/ClipLanes.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

// A track's automation: one lane per target (the track's volume, its pan, or
// one parameter of one plugin on the track), each a list of points over song
// time. Main's volume automation is a bare point list of the same form.

struct AutomationLane
{
    // What a lane drives, by the numbers its target key is made of.
    enum class Kind : int
    {
        volume = 0,     // the track's fader, dB
        pan = 1,        // the track's pan, -1..1
        parameter = 2   // one plugin parameter, 0..1
    };

    static constexpr Kind volume = Kind::volume;
    static constexpr Kind pan = Kind::pan;
    static constexpr Kind parameter = Kind::parameter;

    Kind kind = Kind::volume;
    std::int32_t slot = 0;  // parameter lanes: 0 the instrument, else the insert's id
    std::int32_t param = 0; // parameter lanes: the parameter's index
    std::vector<LanePoint> points; // quarter notes from the song's start, value in the target's unit
    juce::var shapes;       // the page's painted shape regions, kept as given; playback ignores them

    // The target's one-word key (never 0).
    std::uint64_t targetKey() const noexcept;

    // Same kind and, for a parameter lane, the same slot and param.
    bool sameTarget (const AutomationLane& other) const noexcept;
};

// (kind + 1) in the top two bits; a parameter lane adds its slot's low 30 bits
// and the parameter index as an unsigned 32-bit number. Volume is
// 0x4000000000000000, pan 0x8000000000000000. The kind must be one of the three.
std::uint64_t automationTargetKey (AutomationLane::Kind kind, std::int32_t slot, std::int32_t param) noexcept;

// Every path by which points enter a lane (or Main's volume automation) goes
// through this: points with a non-finite time or value or a negative time are
// removed, the rest sorted by time stably. Nothing is merged, clamped or cut.
std::vector<LanePoint> sortAutomationPoints (std::vector<LanePoint> points);

// What a track keeps when it takes a whole list of lanes: every lane's points
// cleaned, lanes left without points dropped, the rest in their order.
std::vector<AutomationLane> cleanAutomationLanes (std::vector<AutomationLane> lanes);

// Sets one lane in a track's list: the lane's points are cleaned; with points
// left it replaces the first lane of the same target (keeping that lane's
// shapes when the new shapes are void) or is appended; with none left the
// lane of that target is removed. False only when an empty lane found no lane
// of its target to remove (nothing changed).
bool putAutomationLane (std::vector<AutomationLane>& lanes, AutomationLane lane);

// The targets automation recording is writing right now: 32 slots, each 0
// (free) or a target key. The message thread changes a slot only by a single
// atomic exchange; the automation player reads slot by slot without a lock.
struct TouchedTargets
{
    static constexpr int size = 32;
    std::array<std::atomic<std::uint64_t>, size> slots {};
};

// Adds (touched) or removes the target's key. False only when it should be
// added and all 32 slots are taken; adding a key already held or removing one
// not held answers true and changes nothing.
bool markAutomationTouched (TouchedTargets& targets, AutomationLane::Kind kind, std::int32_t slot, std::int32_t param,
                            bool touched) noexcept;

// How a track's automation runs. The numbers are the ones the song file and
// the page use.
enum class AutomationMode : int
{
    off = 0,    // the lanes are kept but not played
    read = 1,
    touch = 2,
    latch = 3,
    write = 4
};

// The mode a number names; a number outside 0..4 reads, as an unknown mode
// name in a song file does.
AutomationMode automationModeFromNumber (int number) noexcept;

// A mode's text in the song file and the page: "off", "read", "touch",
// "latch", "write"; "read" for any other number.
juce::String automationModeName (int mode);
// The mode a text names, letter case counting; 1 ("read") for any other text.
int automationModeFromName (const juce::String& name);

// Frees all 32 slots (the end of an automation recording pass).
void clearAutomationTouched (TouchedTargets& targets) noexcept;

// Audio-thread safe: whether a slot holds the key.
bool isAutomationTouched (const TouchedTargets& targets, std::uint64_t key) noexcept;

namespace SongFile
{
// A lane object of a track's "automation" array. insertIds are the ids of the
// track's inserts in chain order; a parameter lane names its insert by its
// position there (-1 the instrument). With keepIds (undo snapshots) the slot
// id is written as well, and a lane whose insert is no longer in the chain is
// still written, with "slot" and without "insert"; otherwise such a lane is
// left out and the answer is void.
juce::var writeAutomationLane (const AutomationLane& lane, const std::vector<int>& insertIds, bool keepIds);

// Reads one lane object. insertIds are the ids of the inserts the track
// reader has just made, in the order of the track's "inserts" (0 for one that
// failed). Nothing when a parameter lane names an insert that isn't there.
// The points are taken as they come; the engine cleans them.
std::optional<AutomationLane> readAutomationLane (const juce::var& object, const std::vector<int>& insertIds,
                                                  bool keepIds);

// A track's whole "automation" array, by the two rules above.
juce::var writeAutomation (const std::vector<AutomationLane>& lanes, const std::vector<int>& insertIds,
                           bool keepIds);
std::vector<AutomationLane> readAutomation (const juce::var& array, const std::vector<int>& insertIds,
                                            bool keepIds);

// A bare point list [[time, value], ...] (a lane's "points", Main's volume
// automation). Reading takes each element that is an array of exactly two
// items: time = the first number (else -1, dropped by the cleaning), value =
// the second (else 0); the list is not cleaned here.
std::vector<LanePoint> readAutomationPoints (const juce::var& array);

// Writes [time, value] per point in order; a point that isn't finite is left
// out, since JSON can't hold it (reading would drop it anyway).
juce::var writeAutomationPoints (const std::vector<LanePoint>& points);
} // namespace SongFile

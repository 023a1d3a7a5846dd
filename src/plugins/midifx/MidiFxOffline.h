#pragma once

#include "plugins/midifx/MidiFxDevice.h"
#include "song/time/TempoMap.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// Running notes through MIDI FX devices away from the audio thread: the run
// plays the song from the first note to 32 quarter notes past the last in
// steps of a quarter of a quarter note, the devices seeing the song's bars,
// keys, chords and tempo as while playing, and writes down what comes out.
namespace MidiFx
{
struct OfflineNote
{
    int pitch = 60;       // 0..127
    double start = 0.0;   // song position in quarter notes
    double length = 1.0;  // quarter notes
    int velocity = 100;   // 1..127
    uint8_t channel = 0;  // 0..15
};

struct OfflineResult
{
    std::vector<OfflineNote> notes;  // by start, then pitch
    // The run took longer than its time limit and stopped early: the notes
    // are what it had made by then, not the whole answer.
    bool cut = false;
};

// A clock in milliseconds that only moves forwards.
using MillisecondClock = std::function<double()>;

constexpr double offlineMargin = 32.0;       // quarter notes before and after the range
constexpr double offlineStep = 0.25;         // quarter notes a step
constexpr double offlineShortest = 1.0 / 128.0;
constexpr int offlineEvents = 8192;          // events one step holds
constexpr double offlineLimitMs = 10000.0;

// The notes through the devices in order. Notes with a pitch outside 0..127,
// a start or length that isn't finite, or a start more than the margin before
// from or at/after the margin past to are left out. The devices end flushed
// and reset; every returned note lasts at least 1/128 quarter note. The
// result may hold notes outside [from, to). The clock is the system's
// unless one is given.
[[nodiscard]] OfflineResult applyToNotes (const std::vector<std::unique_ptr<Device>>& devices,
                                          const std::vector<OfflineNote>& notes, const TempoMap& songChannel,
                                          double from, double to, const MillisecondClock& clock = {});
} // namespace MidiFx

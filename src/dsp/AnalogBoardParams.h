#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>

// One row of a constant parameter table. The analog board's strip, master and
// mastering sections and the live show's mixer, decks and channels are all
// described by tables of these rows; a row's index is its value's index
// everywhere (DSP, JSON, controllers).
struct BoardParam
{
    enum Kind : int
    {
        knob = 0,   // continuous
        toggle = 1, // switch, 0 or 1
        choice = 2, // index into the choices
        fader = 3,  // level in dB on a fader law
        track = 4   // a track id used as a sidechain key
    };

    const char* name;    // JSON key, unique within its table
    const char* label;   // caption on the page
    const char* section; // group the control is drawn in
    int kind;
    float min;
    float max;
    float defaultValue;
    const char* unit;    // shown after the value; empty when none
    const char* choices; // choice captions joined by "|"; empty unless a choice row

    // The legal value nearest to the input: not finite becomes the default,
    // then clamped to min..max, then whole for toggle, choice and track rows
    // (halves away from zero).
    float constrain (float value) const noexcept;

    // The value for a control position 0..1 (DOVA Zero's knobs and faders),
    // not yet constrained: fader rows follow the fader law (at least min),
    // frequencies and times sweep exponentially, sends and returns in dB
    // spread out their upper travel, pan has a centre detent, and every other
    // row is linear.
    float fromPosition (float position) const noexcept;

    // The choice captions in index order; empty for rows without choices.
    juce::StringArray choiceList() const;
};

namespace AnalogBoard
{
inline constexpr int stripRows = 37;
inline constexpr int masterRows = 24;
inline constexpr int masteringRows = 31;

// Row 0 of each table; the row counts are the constants above.
const BoardParam* stripTable() noexcept;
const BoardParam* masterTable() noexcept;
const BoardParam* masteringTable() noexcept;

// The index of the first row whose name equals the given one byte for byte
// (case matters), or -1. Names are unique only within a table, so every
// lookup says which table it searches.
int rowIndex (const BoardParam* table, int rows, const char* name) noexcept;
int stripIndex (const juce::String& name) noexcept;
int masterIndex (const juce::String& name) noexcept;
int masteringIndex (const juce::String& name) noexcept;

// The current values of one N-row table. Values are written on the message
// thread and read by the audio thread without a lock: each value is an atomic
// float, and changeCount is raised (release) after the values are stored, so
// a reader that sees the count move (acquire) also sees the new values. DSP
// owners remember the last count they saw and rebuild their coefficients
// when it differs. A new set holds the defaults with changeCount 1.
template <int N>
struct Settings
{
    static_assert (N > 0);
    static_assert (std::atomic<float>::is_always_lock_free);

    static constexpr int size = N;

    explicit Settings (const BoardParam* rows) noexcept
        : table (rows)
    {
        for (int i = 0; i < N; ++i)
            values[(size_t) i].store (table[i].defaultValue, std::memory_order_relaxed);
    }

    Settings (const Settings&) = delete;
    Settings& operator= (const Settings&) = delete;

    // Every value back to its row's default; the count moves once.
    void reset() noexcept
    {
        for (int i = 0; i < N; ++i)
            values[(size_t) i].store (table[i].defaultValue, std::memory_order_relaxed);

        changeCount.fetch_add (1, std::memory_order_release);
    }

    // Stores the row's legal form of the value and answers it; an index
    // outside the table stores nothing, leaves the count alone and answers 0.
    float set (int index, float value) noexcept
    {
        if (index < 0 || index >= N)
            return 0.0f;

        const float legal = table[index].constrain (value);
        values[(size_t) index].store (legal, std::memory_order_relaxed);
        changeCount.fetch_add (1, std::memory_order_release);
        return legal;
    }

    // The value, or 0 for an index outside the table.
    float get (int index) const noexcept
    {
        if (index < 0 || index >= N)
            return 0.0f;

        return values[(size_t) index].load (std::memory_order_relaxed);
    }

    const BoardParam* const table;
    std::array<std::atomic<float>, (size_t) N> values;
    std::atomic<int> changeCount { 1 };
};
} // namespace AnalogBoard

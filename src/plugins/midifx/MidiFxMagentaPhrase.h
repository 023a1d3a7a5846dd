#pragma once

#include <array>
#include <cstdint>
#include <type_traits>

// What a model-driven MIDI FX device and the page hand each other: the window
// of music the model should read or answer, the song's tempo and key there,
// and up to 256 notes. The phrase is fixed-size and plain so the device's
// lock-free rings can copy it between the audio thread and the message
// thread without allocating.
namespace MidiFx
{
struct MagentaPhrase
{
    static constexpr int maxNotes = 256;

    // One note, 12 bytes: times in quarter notes from the window's start.
    struct Note
    {
        float start = 0.0f;
        float length = 0.0f;
        uint8_t pitch = 60;
        uint8_t velocity = 100;
    };

    int window = 0;
    double length = 8.0;     // quarter notes
    double bpm = 120.0;
    int keyRoot = 0;         // pitch class
    int keyMask = 2741;      // 12-bit pitch-class set; C major
    int count = 0;           // 0 .. maxNotes: the first count slots are the notes
    std::array<Note, maxNotes> notes {};
};

static_assert (sizeof (MagentaPhrase::Note) == 12, "a note slot is 12 bytes");
static_assert (std::is_trivially_copyable_v<MagentaPhrase>, "the rings copy phrases as plain memory");
} // namespace MidiFx

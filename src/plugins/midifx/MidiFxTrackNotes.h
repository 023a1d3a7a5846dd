#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <bitset>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

// Which notes each track sounds, for MIDI FX devices that follow another
// track. One record serves the whole process (trackNotes): the block render
// counts its blocks in it, and an offline run keeps the followed tracks'
// clip notes in it before it starts.
namespace MidiFx
{
// One note of a track's clips, in song quarter notes.
struct ClipNote
{
    int pitch = 60;
    double start = 0.0;
    double end = 0.0;
};

using NoteMask = std::bitset<128>;  // bit n: note n sounds

class TrackNotes
{
public:
    static constexpr int maxTracks = 256;
    static constexpr int maxBlockEvents = 256;

    TrackNotes();

    TrackNotes (const TrackNotes&) = delete;
    TrackNotes& operator= (const TrackNotes&) = delete;

    // Audio thread, after a track's chain: what the block's notes on and off
    // and controllers 120 and 123 (all off) did, sample by sample. A track id
    // of 0 or less is passed over; a new track takes over the entry recorded
    // longest ago when all are taken.
    void record (int trackId, const juce::MidiBuffer& midi) noexcept;

    // Audio thread: the notes the track sounds at a sample of this block when
    // it has rendered already, else at the end of its last block.
    NoteMask liveNotesAt (int trackId, int sample) const noexcept;

    // The thread that prepares an offline run, and that run: replaces the
    // track's clip notes (or adds them), drops every track's, and answers the
    // pitches whose notes sound at a song position (start <= position < end,
    // with 1e-9 of slack at both ends; pitches above 127 are passed over).
    void setClipNotes (int trackId, std::vector<ClipNote> notes);
    void clearClipNotes();
    NoteMask clipNotesAt (int trackId, double position) const;

    // Raised once per rendered block before any track renders, so a
    // follower can tell whether the track it follows has rendered yet.
    std::atomic<uint64_t> blockCounter { 0 };

private:
    struct BlockEvent
    {
        int32_t samplePosition = 0;
        uint8_t note = 0;
        uint8_t on = 0;      // 1 note-on, 0 note-off
        uint8_t allOff = 0;  // every note ended
    };

    struct Entry
    {
        int trackId = 0;  // 0 until first taken
        uint64_t lastUsed = 0;
        NoteMask notesAtBlockStart;
        NoteMask notesNow;
        int eventCount = 0;
        std::array<BlockEvent, maxBlockEvents> events {};
    };

    const Entry* find (int trackId) const noexcept;

    std::unique_ptr<Entry[]> live;  // maxTracks entries, touched only on the audio thread
    std::vector<std::pair<int, std::vector<ClipNote>>> clipNotes;  // per track id
};

// The one record of the process, made on first use.
TrackNotes& trackNotes();
} // namespace MidiFx

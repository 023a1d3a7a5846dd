#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <bitset>
#include <cstdint>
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
    // Audio thread, after a track's chain: notes on and off, controllers 120 and 123.
    static void record (int trackId, const juce::MidiBuffer& midi);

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
    std::vector<std::pair<int, std::vector<ClipNote>>> clipNotes;  // per track id
};

// The one record of the process, made on first use.
TrackNotes& trackNotes();
} // namespace MidiFx

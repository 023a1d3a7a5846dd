#pragma once

#include "engine/core/Transport.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <span>

// What the audio thread hands the recordings each block: the MIDI each armed
// instrument track hears while the transport records, stamped with the song
// position the player heard (recordedMidiEvents), and the recording time map
// that ties the takes' sample positions to song positions (recordEvents).
// Both are lock-free rings with the audio thread as their one writer and the
// message thread as their one reader; a full ring drops the entry.
class RecordingCapture
{
public:
    // One captured MIDI message. Status 0 marks the end of a recording pass
    // at the position (for every track; its track id is 0).
    struct MidiEvent
    {
        double position = 0.0;  // quarter notes
        int trackId = 0;
        uint8_t status = 0;
        uint8_t data1 = 0;
        uint8_t data2 = 0;
    };

    // Where the takes' files were at a song position: written when recording
    // starts and at every loop wrap or jump while it goes on.
    struct TimeMark
    {
        int64_t sample = 0;     // samples into the takes' files
        double position = 0.0;  // quarter notes
    };

    // The punch range as the block plays it.
    struct Punch
    {
        bool on = false;
        double in = 0.0;
        double out = 0.0;
    };

    static constexpr int midiEventCount = 4096;
    static constexpr int timeMarkCount = 256;
    static constexpr int maxTracks = 256;  // tracks whose repeated controller values are told apart

    RecordingCapture();

    RecordingCapture (const RecordingCapture&) = delete;
    RecordingCapture& operator= (const RecordingCapture&) = delete;

    //==============================================================================
    // The audio thread.

    // Before the block's tracks are captured: at the end of a pass one end
    // marker at the position; at the start of one the remembered controller
    // values are forgotten. True when the block's MIDI is to be captured.
    bool beginMidiBlock (bool recording, double position) noexcept;

    // One track's MIDI of the block (what it hears). Note ons and offs, pitch
    // bends and channel pressure are kept; a bend or pressure equal to the
    // last one of its kind on the track, or (mpe) not on the first channel,
    // is not. Each is stamped where the player heard it: totalLatency samples
    // earlier, never before 0, nor before a punch-in that the raw position
    // has reached.
    void captureMidi (int trackId, const juce::MidiBuffer& midi, bool mpe, std::span<const Transport::Segment> segments,
                      int totalLatency, Punch punch) noexcept;

    // The time map of a block: recording means the takes receive this block.
    // Marks the block's first segment when recording starts and every segment
    // that doesn't follow on from the one before; counts the takes' samples.
    void mapTime (bool recording, std::span<const Transport::Segment> segments, int numSamples) noexcept;

    //==============================================================================
    // The message thread. Each hands every ready entry to the function, in
    // order, and frees them; the answer is how many there were.
    template <typename Take>
    int takeMidi (Take&& take)
    {
        return drain (recordedMidiEvents, midiEntries.data(), take);
    }

    template <typename Take>
    int takeTimeMarks (Take&& take)
    {
        return drain (recordEvents, markEntries.data(), take);
    }

    // Drops what the audio thread queued on the time map.
    void dropTimeMarks();

private:
    template <typename Entry, typename Take>
    static int drain (juce::AbstractFifo& fifo, const Entry* entries, Take& take)
    {
        const auto scope = fifo.read (fifo.getNumReady());
        for (int i = 0; i < scope.blockSize1; ++i)
            take (entries[scope.startIndex1 + i]);
        for (int i = 0; i < scope.blockSize2; ++i)
            take (entries[scope.startIndex2 + i]);
        return scope.blockSize1 + scope.blockSize2;
    }

    struct Controllers
    {
        int trackId = 0;  // 0: a free entry
        int bend = -1;    // -1: none recorded yet
        int pressure = -1;
    };

    Controllers* controllersOf (int trackId) noexcept;
    void pushMidi (const MidiEvent& event) noexcept;

    juce::AbstractFifo recordedMidiEvents { midiEventCount };
    std::array<MidiEvent, midiEventCount> midiEntries {};
    juce::AbstractFifo recordEvents { timeMarkCount };
    std::array<TimeMark, timeMarkCount> markEntries {};

    // Audio thread only.
    bool midiWasRecording = false;
    std::array<Controllers, maxTracks> controllers {};
    bool timeWasRecording = false;
    int64_t samplesRecorded = 0;
    double lastSegmentEnd = 0.0;
};

#pragma once

#include "engine/core/Transport.h"
#include "engine/playback/MidiSequence.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>
#include <span>

// Plays a track's MidiSequence into the MIDI buffer that goes on to the
// track's MIDI FX and instrument, once per block on the audio thread, while
// the engine's spin lock is held. It decides per pass which notes with
// operators play and how loud, keeps the keys it holds and the controller
// state it has sent, and whenever playback starts or jumps silences what it
// held and re-sends the controller values in force at the new place.
//
// Nothing here allocates, locks or logs. The MIDI buffer must have room
// reserved (juce::MidiBuffer::ensureSize) by its owner, since adding events
// beyond the reserved size would grow it.
class MidiSequencePlayer
{
public:
    // Set to 1 by the message thread; taken by the next render.
    std::atomic<uint8_t> releaseRequest { 0 };  // release everything held, then chase
    std::atomic<uint8_t> relocateRequest { 0 }; // chase at the next segment that plays

    // One block: the track's sequence (null for none) and the transport's
    // segments of song time (none while the transport is stopped).
    void render (MidiSequence* sequence, std::span<const Transport::Segment> segments, juce::MidiBuffer& midi);

    // Note offs for every held key (ascending), then pitch bend, pressure and
    // sustain back to rest where they are away from it; all at the sample.
    void releaseAll (juce::MidiBuffer& midi, int sample);

    // Sends the pitch bend, pressure and controller values in force just
    // before the position (events exactly at it are left for the segment).
    void chase (const MidiSequence& sequence, double position, juce::MidiBuffer& midi, int sample);

    void sendPitchBend (int value, juce::MidiBuffer& midi, int sample);
    void sendPressure (int value, juce::MidiBuffer& midi, int sample);

    // Whether a note event of a note with operators plays on its chain's
    // current pass; a note on's velocity gets the pass's spread.
    bool evaluateNote (MidiSequence& sequence, const MidiSequence::Event& event, int& velocity);

    // A number in [0, 1) that depends only on the note's seed, the pass and
    // the salt (1 rolls the chance, 2 the velocity spread), so a pass rolls
    // the same way in playback and in an offline render.
    static double random (uint64_t seed, int pass, uint64_t salt) noexcept;

    // What the player has sent, for the track and for tests.
    const MidiSequence::KeySet& heldKeys() const noexcept { return held; }
    bool isPlaying() const noexcept { return playing != 0; }
    int currentPitchBend() const noexcept { return pitchBend; }
    int currentPressure() const noexcept { return pressure; }
    bool sustainOn() const noexcept { return sustain; }

private:
    MidiSequence::KeySet held;   // keys sent a note on and not yet a note off
    uint8_t playing = 0;         // took part in the last block with segments
    double lastEnd = 0.0;        // song position where the last segment ended
    int pitchBend = 0;           // last sent, -8192..8191 (0 is rest)
    int pressure = 0;            // last sent (0 is rest)
    bool sustain = false;        // controller 64 last sent at 64 or above

    void playSegment (MidiSequence& sequence, const Transport::Segment& segment, juce::MidiBuffer& midi);
};

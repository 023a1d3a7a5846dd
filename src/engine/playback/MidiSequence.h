#pragma once

#include "song/MidiClip.h"
#include "song/MidiNote.h"

#include <bitset>
#include <cstdint>
#include <memory>
#include <vector>

// The ready-to-play form of a track's MIDI clips. The message thread builds a
// whole new sequence whenever the clips change and swaps it in under the
// engine's spin lock; the audio thread's MidiSequencePlayer only searches it
// and sends. Every time is a song position in quarter notes; every message is
// on MIDI channel 1.
//
// After the swap only chainStates and noteStates change, written by the player.
class MidiSequence
{
public:
    using KeySet = std::bitset<128>;

    struct Event
    {
        double time = 0.0;     // song position, quarter notes
        uint8_t status = 0;    // 0x90, 0x80, 0xB0, 0xD0 or 0xE0
        uint8_t data1 = 0;
        uint8_t data2 = 0;
        uint8_t order = 0;     // tie-break at equal times (see the Order values)
        int32_t note = -1;     // entry in notes; -1 for lanes and notes without operators
        bool first = true;     // a note's first (or only) repeat; every lane event
    };

    // Tie-break at equal times, lowest first: a note off before a note on lets
    // a note repeated back to back retrigger, and a lane's return to rest at a
    // clip's end comes before the next clip's first value.
    enum Order : uint8_t
    {
        orderNoteOff = 0,
        orderRest = 1,
        orderLane = 2,
        orderNoteOn = 3
    };

    // One played note of a clip that has operators.
    struct NoteEntry
    {
        MidiNote::Operators operators;
        int32_t chain = 0;          // the clip's chain of back-to-back copies
        int32_t clip = 0;           // the clip's index in the track's clip list
        int32_t chainPosition = 0;  // the clip's place in its chain, from 0
        uint64_t seed = 0;
        int32_t pitch = 0;
    };

    struct ChainState
    {
        int clip = -1;                // clip index of the copy the chain is in now
        int pass = -1;                // the pass being played
        int lastPass = -1;            // the highest pass given so far
        bool previousPlayed = true;   // whether the chain's last evaluated note played
        KeySet keysNotPlayed;         // keys whose last evaluated note did not play
    };

    struct NoteState
    {
        int pass = -1;                // the pass this note was last evaluated for
        bool plays = true;
        int velocityOffset = 0;
    };

    std::vector<Event> events;       // sorted by time, then order, stably
    std::vector<Event> pitchBends;   // the 0xE0 events, for chasing
    std::vector<Event> pressures;    // the 0xD0 events
    std::vector<Event> controllers;  // the 0xB0 events
    KeySet controllerSet;            // controller numbers that have a lane here
    std::vector<NoteEntry> notes;
    std::vector<ChainState> chainStates;
    std::vector<NoteState> noteStates;
    std::vector<int> clipIds;        // every clip's id, by clip index
    std::vector<int> noteMap;        // per entry: the previous sequence's entry, -1 none
    std::vector<int> chainMap;       // per chain: the previous sequence's chain, -1 none
    std::vector<int> clipMap;        // per previous clip: its index here, -1 gone

    // Builds the sequence of a track's clips (in track order). recordingClip
    // is the id of the clip MIDI recording writes into (0: none); its pitch
    // bend and aftertouch are left out so they don't fight the live input.
    // With a previous sequence, the maps for takeStateFrom are filled.
    static std::unique_ptr<MidiSequence> build (const std::vector<MidiClip>& clips,
                                                int recordingClip,
                                                const MidiSequence* previous);

    // Takes over the playing state of the sequence this one replaces, through
    // the maps. Run under the engine's spin lock right before the swap: the
    // audio thread writes the old states.
    void takeStateFrom (const MidiSequence& old);

    // The SplitMix64 output function applied to x + 0x9E3779B97F4A7C15, so
    // successive calls on x, x + step, ... give the standard generator's stream.
    static uint64_t splitmix64 (uint64_t x) noexcept;

    // A note's seed: follows the note's place in its clip's content, its key
    // and the clip's seed, so it stays while the clip moves in the song.
    static uint64_t noteSeed (double noteStart, int pitch, uint32_t clipSeed) noexcept;

private:
    static void addNote (MidiSequence& sequence, const MidiClip& clip, const MidiNote& note,
                         int entry);
    static void addRepeats (MidiSequence& sequence, const MidiNote::Operators& operators,
                            double on, double off, int velocity, int pitch, int entry);
    static void addControlLane (MidiSequence& sequence, const MidiClip& clip,
                                const std::vector<ControlPoint>& lane, uint8_t status);
    static void addControllerEnvelope (MidiSequence& sequence, const MidiClip& clip,
                                       const ClipEnvelope& envelope);
    void fillMaps (const MidiSequence& previous, int numChains);
};

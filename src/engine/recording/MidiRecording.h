#pragma once

#include "engine/recording/RecordingCapture.h"
#include "song/MidiClip.h"
#include "song/time/TempoMap.h"

#include <array>
#include <bitset>
#include <vector>

// A MIDI recording pass on the message thread: the tracks being recorded (in
// track order as armed at the start), the clip each records into, and each
// track's held keys. Captured events go to the track that heard them; the
// clips themselves are the engine's, reached through a Sink.
class MidiRecording
{
public:
    struct Entry
    {
        int trackId = 0;
        int clipId = 0;  // 0: the next event makes a new clip
    };

    // Where the notes and points go (the engine's clips).
    class Sink
    {
    public:
        virtual ~Sink() = default;
        virtual void addRecordedNote (int trackId, int key, double start, double end, float velocity) = 0;
        virtual void addRecordedPoint (int trackId, int status, double position, int value) = 0;
    };

    // A pass starts: the tracks and their clips, the position it starts from.
    void start (const std::vector<Entry>& entries, double startPosition);
    // Back to no pass: no tracks, nothing held, position 0.
    void reset();

    bool isRecording() const noexcept { return recording; }
    const std::vector<Entry>& entries() const noexcept { return tracks; }
    std::vector<int> trackIds() const;
    // The track's recording clip; 0 when it has none (or isn't recorded).
    int clipOf (int trackId) const noexcept;
    // The track records into that clip from now on (0: into a new one).
    void setClip (int trackId, int clipId);

    // The last end marker's position, or the play position the update last saw.
    double position() const noexcept { return lastPosition; }
    void setPosition (double ppq) noexcept { lastPosition = ppq; }
    bool markerSeen() const noexcept { return endSeen; }

    // One captured event. A note event sets changed; a bend or pressure
    // marks the controllers as changed. A note that ends before it started
    // (the position jumped back) ends at the loop end when the loop is on and
    // it started before it, else 1/128 after its start.
    void take (const RecordingCapture::MidiEvent& event, bool loopOn, double loopEnd, Sink& sink, bool& changed);
    // Ends every held key at the position (the pass ends).
    void endHeldNotes (bool loopOn, double loopEnd, Sink& sink);

    // True (once per interval) when controller points came in and at least
    // 500 ms passed since the page was last told.
    bool takeControllerNotice (int64_t nowMs);

    // Whether the track's key is held (for tests and the page).
    bool isHeld (int trackId, int key) const noexcept;

private:
    struct Held
    {
        int trackId = 0;
        std::bitset<128> keys;
        std::array<double, 128> noteOnAt {};
        std::array<float, 128> velocity {};
    };

    Held* heldOf (int trackId);
    static double endOf (double start, double end, bool loopOn, double loopEnd);

    bool recording = false;
    std::vector<Entry> tracks;
    std::vector<Held> held;  // one per track, in the order of tracks
    double lastPosition = 0.0;
    bool endSeen = false;
    bool controllerChanged = false;
    int64_t lastControllerNotice = 0;
};

// The clip operations of MIDI recording, on the clip records themselves.
namespace RecordedClips
{
constexpr double shortestNote = 1.0 / 128.0;

// A new MIDI clip with the id at the start of the bar holding `from`, one bar of that bar's signature long.
MidiClip newClip (int id, const TempoMap& map, double from);
// Grows the clip back to barStart (the start of the bar holding a position
// before it; its notes keep their song positions) and on to nextBarLine.
void cover (MidiClip& clip, double barStart, double nextBarLine);
// The note, in song positions, after every note that starts at or before it.
void insertNote (MidiClip& clip, int key, double start, double end, float velocity);
// A pitch-bend (status 0xE0..0xEF) or pressure point, after every point at
// or before it, unless it repeats the value before it (0 when none).
void insertPoint (MidiClip& clip, int status, double position, int value);
// Record quantize of the clip's notes onto the grid (with swing and
// strength, as TempoMap::quantized): their starts (not before the clip's
// start) when `starts`, their ends when `ends`; sorted by start afterwards.
// True when a note now starts at or past the clip's end (the caller grows it).
bool quantize (MidiClip& clip, double grid, double swing, double strength, bool starts, bool ends,
               const TempoMap& map);
// No notes, and no bend or pressure point other than 0.
bool holdsNothing (const MidiClip& clip);
} // namespace RecordedClips

#include "engine/recording/MidiRecording.h"

#include <algorithm>
#include <cmath>

void MidiRecording::start (const std::vector<Entry>& entries, double startPosition)
{
    reset();
    recording = true;
    tracks = entries;
    lastPosition = startPosition;

    held.resize (tracks.size());
    for (size_t i = 0; i < tracks.size(); ++i)
        held[i].trackId = tracks[i].trackId;
}

void MidiRecording::reset()
{
    recording = false;
    tracks.clear();
    held.clear();
    lastPosition = 0.0;
    endSeen = false;
    controllerChanged = false;
    lastControllerNotice = 0;
}

std::vector<int> MidiRecording::trackIds() const
{
    std::vector<int> ids;
    for (const auto& entry : tracks)
        ids.push_back (entry.trackId);
    return ids;
}

int MidiRecording::clipOf (int trackId) const noexcept
{
    for (const auto& entry : tracks)
        if (entry.trackId == trackId)
            return entry.clipId;
    return 0;
}

void MidiRecording::setClip (int trackId, int clipId)
{
    for (auto& entry : tracks)
        if (entry.trackId == trackId)
            entry.clipId = clipId;
}

MidiRecording::Held* MidiRecording::heldOf (int trackId)
{
    for (auto& entry : held)
        if (entry.trackId == trackId)
            return &entry;
    return nullptr;
}

bool MidiRecording::isHeld (int trackId, int key) const noexcept
{
    for (const auto& entry : held)
        if (entry.trackId == trackId)
            return key >= 0 && key < 128 && entry.keys[(size_t) key];
    return false;
}

double MidiRecording::endOf (double start, double end, bool loopOn, double loopEnd)
{
    if (end >= start)
        return end;

    return loopOn && start < loopEnd ? loopEnd : start + RecordedClips::shortestNote;
}

void MidiRecording::take (const RecordingCapture::MidiEvent& event, bool loopOn, double loopEnd, Sink& sink,
                          bool& changed)
{
    if (! recording)
        return;

    const int type = event.status & 0xf0;

    if (event.status == 0)
    {
        lastPosition = event.position;
        endSeen = true;
        return;
    }

    if (type == 0xe0)
    {
        sink.addRecordedPoint (event.trackId, event.status, event.position, event.data2 * 128 + event.data1 - 8192);
        controllerChanged = true;
        return;
    }

    if (type == 0xd0)
    {
        sink.addRecordedPoint (event.trackId, event.status, event.position, event.data1);
        controllerChanged = true;
        return;
    }

    auto* keys = heldOf (event.trackId);
    if (keys == nullptr || event.data1 > 127)
        return;  // a track that isn't recorded in this pass

    changed = true;
    const auto k = (size_t) event.data1;

    if (keys->keys[k])
    {
        const double start = keys->noteOnAt[k];
        sink.addRecordedNote (event.trackId, (int) k, start, endOf (start, event.position, loopOn, loopEnd),
                              keys->velocity[k]);
        keys->keys[k] = false;
    }

    if (type == 0x90 && event.data2 > 0)
    {
        keys->keys[k] = true;
        keys->noteOnAt[k] = event.position;
        keys->velocity[k] = (float) event.data2 / 127.0f;
    }
}

void MidiRecording::endHeldNotes (bool loopOn, double loopEnd, Sink& sink)
{
    for (auto& keys : held)
    {
        for (size_t k = 0; k < 128; ++k)
        {
            if (! keys.keys[k])
                continue;

            const double start = keys.noteOnAt[k];
            double end = lastPosition;
            if (end <= start)
                end = loopOn && loopEnd > start ? loopEnd : start + RecordedClips::shortestNote;

            sink.addRecordedNote (keys.trackId, (int) k, start, end, keys.velocity[k]);
            keys.keys[k] = false;
        }
    }
}

bool MidiRecording::takeControllerNotice (int64_t nowMs)
{
    if (! controllerChanged || nowMs - lastControllerNotice < 500)
        return false;

    controllerChanged = false;
    lastControllerNotice = nowMs;
    return true;
}

//==============================================================================
namespace RecordedClips
{
MidiClip newClip (int id, const TempoMap& map, double from)
{
    const auto bar = map.barAt (std::max (0.0, from));

    MidiClip clip;
    clip.id = id;
    clip.start = bar.start;
    clip.length = bar.numerator * 4.0 / bar.denominator;
    return clip;
}

void cover (MidiClip& clip, double barStart, double nextBarLine)
{
    if (barStart < clip.start)
    {
        const double grow = clip.start - barStart;
        clip.start = barStart;
        clip.offset -= grow;
        clip.length += grow;
    }

    if (nextBarLine > clip.start + clip.length)
        clip.length = nextBarLine - clip.start;
}

void insertNote (MidiClip& clip, int key, double start, double end, float velocity)
{
    MidiNote note;
    note.pitch = key;
    note.start = start - clip.start + clip.offset;
    note.length = std::max (end - start, shortestNote);
    note.velocity = velocity;

    const auto place = std::upper_bound (clip.notes.begin(), clip.notes.end(), note.start,
                                         [] (double at, const MidiNote& other) { return at < other.start; });
    clip.notes.insert (place, note);
}

void insertPoint (MidiClip& clip, int status, double position, int value)
{
    auto& lane = (status & 0xf0) == 0xe0 ? clip.pitchBend : clip.aftertouch;
    const double p = position - clip.start + clip.offset;

    const auto place = std::upper_bound (lane.begin(), lane.end(), p,
                                         [] (double at, const ControlPoint& point) { return at < point.time; });
    const int before = place == lane.begin() ? 0 : std::prev (place)->value;

    if (value != before)
        lane.insert (place, ControlPoint { p, value });
}

bool quantize (MidiClip& clip, double grid, double swing, double strength, bool starts, bool ends,
               const TempoMap& map)
{
    bool reachesEnd = false;
    const double clipEnd = clip.start + clip.length;

    for (auto& note : clip.notes)
    {
        const double s = clip.start + note.start - clip.offset;
        const double g = starts
                             ? std::max (map.quantized (s, grid, swing, strength), clip.start)
                             : s;
        double e = ends ? map.quantized (s + note.length, grid, swing, strength)
                                 : g + note.length;

        if (e <= g + shortestNote)
            e = g + std::max (ends ? grid * strength : note.length, shortestNote);

        note.start = g - clip.start + clip.offset;
        note.length = e - g;

        if (g >= clipEnd - 1.0e-9)
            reachesEnd = true;
    }

    std::stable_sort (clip.notes.begin(), clip.notes.end(),
                      [] (const MidiNote& a, const MidiNote& b) { return a.start < b.start; });
    return reachesEnd;
}

bool holdsNothing (const MidiClip& clip)
{
    const auto zero = [] (const ControlPoint& point) { return point.value == 0; };
    return clip.notes.empty() && std::all_of (clip.pitchBend.begin(), clip.pitchBend.end(), zero)
           && std::all_of (clip.aftertouch.begin(), clip.aftertouch.end(), zero);
}
} // namespace RecordedClips

#include "engine/choir/Choir.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace
{
int64_t toSamples (const TempoMap& map, double ppq, double rate)
{
    return (int64_t) std::llround (map.ppqToSeconds (ppq > 0.0 ? ppq : 0.0) * rate);
}

struct NoteEvent
{
    double time = 0.0;
    int pitchClass = 0;
    int step = 0;  // +1 on, -1 off
};

// Every note of the unmuted MIDI clips that starts inside its clip's window,
// as an on and an off event in song quarter notes; a note is cut at its
// clip's end.
std::vector<NoteEvent> noteEvents (const std::vector<MidiClip>& clips)
{
    std::vector<NoteEvent> events;

    for (const auto& clip : clips)
    {
        if (clip.muted || clip.isAudio())
            continue;

        const double shift = clip.start - clip.offset;
        const double clipEnd = clip.start + clip.length;

        for (const auto& note : clip.notes)
        {
            if (note.muted || note.start < clip.offset || note.start >= clip.offset + clip.length)
                continue;

            const double on = note.start + shift;
            const double off = std::min (note.start + note.length + shift, clipEnd);

            if (! (on < off))
                continue;

            const int pitchClass = ((note.pitch % 12) + 12) % 12;
            events.push_back ({ on, pitchClass, 1 });
            events.push_back ({ off, pitchClass, -1 });
        }
    }

    std::stable_sort (events.begin(), events.end(),
                      [] (const NoteEvent& a, const NoteEvent& b) { return a.time < b.time; });
    return events;
}
} // namespace

ChoirHarmony ChoirHarmony::build (const TempoMap& songChannel, const std::vector<MidiClip>* chordClips,
                                  double sampleRate)
{
    ChoirHarmony harmony;
    const double rate = sampleRate > 0.0 && std::isfinite (sampleRate) ? sampleRate : 48000.0;

    for (const auto& key : songChannel.getKeys())
        harmony.keys.push_back ({ toSamples (songChannel, songChannel.barToPpq (key.bar), rate),
                                  ((key.root % 12) + 12) % 12,
                                  (uint16_t) TempoMap::scalePitchClasses (key.scale) });

    if (chordClips == nullptr)
        return harmony;

    const auto events = noteEvents (*chordClips);
    std::array<int, 12> sounding {};
    int lastPushed = -1;

    for (size_t i = 0; i < events.size();)
    {
        // One group: every event at exactly this time.
        const double time = events[i].time;
        for (; i < events.size() && events[i].time == time; ++i)
            sounding[(size_t) events[i].pitchClass] += events[i].step;

        int set = 0, classes = 0;
        for (int pc = 0; pc < 12; ++pc)
        {
            if (sounding[(size_t) pc] > 0)
            {
                set |= 1 << pc;
                ++classes;
            }
        }

        // A lone note is no chord: the last chord holds.
        if (classes >= 2 && set != lastPushed)
        {
            harmony.chords.push_back ({ toSamples (songChannel, time, rate), (uint16_t) set });
            lastPushed = set;
        }
    }

    return harmony;
}

ChoirHarmony::Key ChoirHarmony::keyAt (int64_t position) const noexcept
{
    const auto after = std::upper_bound (keys.begin(), keys.end(), position,
                                         [] (int64_t p, const Key& key) { return p < key.position; });
    return after == keys.begin() ? Key{} : *(after - 1);
}

uint16_t ChoirHarmony::chordAt (int64_t position) const noexcept
{
    const auto after = std::upper_bound (chords.begin(), chords.end(), position,
                                         [] (int64_t p, const Chord& chord) { return p < chord.position; });
    return after == chords.begin() ? (uint16_t) 0 : (after - 1)->pitchClasses;
}

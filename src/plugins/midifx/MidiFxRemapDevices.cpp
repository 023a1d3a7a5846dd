#include "plugins/midifx/MidiFxRemapDevices.h"

#include "plugins/midifx/MidiFxTrackNotes.h"

#include <algorithm>
#include <cmath>

using MidiFx::Event;

namespace
{
int whole (float value) noexcept
{
    return (int) std::nearbyint ((double) value);
}

// A chord's pitch classes from its root, plus its bass.
int chordPitchClasses (const MidiFx::Chord& chord) noexcept
{
    int classes = 0;

    for (int i = 0; i < 12; ++i)
        if ((chord.qualityMask >> i) & 1)
            classes |= 1 << MidiFx::pitchClass (chord.root + i);

    if (chord.bass >= 0)
        classes |= 1 << MidiFx::pitchClass (chord.bass);

    return classes;
}
} // namespace

RemapDevice::RemapDevice (const MidiFx::Kind& kindToUse, int queueCapacity) : MidiFx::Device (kindToUse, queueCapacity) {}

void RemapDevice::reset()
{
    for (auto& channel : mapped)
        for (auto& key : channel)
            key.count = 255;
}

void RemapDevice::releaseMapped (MidiFx::EventList& out, int channel, int note, double time) noexcept
{
    auto& key = mapped[channel][note];

    for (int i = 0; i < key.count && i < maxNotes; ++i)
        emit (out, MidiFx::makeNoteOff (time, channel, key.notes[i]));

    key.count = 255;
}

void RemapDevice::process (const MidiFx::EventList& in, MidiFx::EventList& out, const MidiFx::Context& context)
{
    for (const auto& event : in)
    {
        if (event.isNoteOff())
        {
            if (mapped[event.channel()][event.note()].count == 255)
                emit (out, event);
            else
                releaseMapped (out, event.channel(), event.note(), event.time);

            continue;
        }

        if (! event.isNoteOn())
        {
            emit (out, event);
            continue;
        }

        auto& key = mapped[event.channel()][event.note()];

        // Struck again before it was let go: its first notes end first.
        if (key.count > 0 && key.count != 255)
            releaseMapped (out, event.channel(), event.note(), event.time);

        key.count = 0;
        int notes[maxNotes] {}, velocities[maxNotes] {};
        const int answers = std::min (remap (event, context, notes, velocities), maxNotes);

        for (int i = 0; i < answers; ++i)
        {
            if (! MidiFx::isNote (notes[i]) || std::find (key.notes, key.notes + key.count, notes[i]) != key.notes + key.count)
                continue;

            key.notes[key.count++] = (uint8_t) notes[i];
            emit (out, MidiFx::makeNoteOn (event.time, event.channel(), notes[i], velocities[i]));
        }
    }
}

int RemapDevice::fitToPitchClasses (int n, int pitchClasses, int fit) noexcept
{
    auto fits = [pitchClasses] (int candidate)
    { return MidiFx::isNote (candidate) && ((pitchClasses >> MidiFx::pitchClass (candidate)) & 1) != 0; };

    if (fits (n))
        return n;

    for (int d = 1; d <= 11; ++d)
    {
        if (fit != 1 && fits (n - d))
            return n - d;

        if (fit != 2 && fits (n + d))
            return n + d;
    }

    return n;
}

//==============================================================================
int PitchDevice::remap (const Event& on, const MidiFx::Context& context, int notes[maxNotes], int velocities[maxNotes])
{
    const auto key = context.keyAt (on.time);
    notes[0] = key.transposeInKey (on.note(), whole (param (1))) + whole (param (0));
    velocities[0] = on.data2;
    return 1;
}

int ScaleDevice::remap (const Event& on, const MidiFx::Context& context, int notes[maxNotes], int velocities[maxNotes])
{
    const auto key = context.keyAt (on.time);
    const int n = on.note();
    const int mode = whole (param (0));
    velocities[0] = on.data2;

    if (mode == 3)
    {
        if (! key.contains (n))
            return 0;

        notes[0] = n;
        return 1;
    }

    notes[0] = key.nearestInKey (n, mode == 1 ? 1 : (mode == 2 ? -1 : 0));
    return 1;
}

int ChordDevice::remap (const Event& on, const MidiFx::Context& context, int notes[maxNotes], int velocities[maxNotes])
{
    static constexpr int shapes[9][5] { { 0, 2, 4, -1, -1 }, { 0, 2, 4, 6, -1 }, { 0, 2, 4, 6, 8 },
                                        { 0, 1, 4, -1, -1 }, { 0, 3, 4, -1, -1 }, { 0, 2, 4, 5, -1 },
                                        { 0, 2, 4, 8, -1 },  { 0, 4, 7, -1, -1 }, { 0, 7, 14, -1, -1 } };

    const int n = on.note();
    const int shape = std::clamp (whole (param (0)), 0, 8);
    const auto key = context.keyAt (on.time).forChords (n);

    int count = 0;
    for (const int step : shapes[shape])
        if (step >= 0)
            notes[count++] = step == 0 ? n : key.transposeInKey (n, step);

    std::sort (notes, notes + count);

    for (int i = 0; i < std::min (whole (param (1)), count - 1); ++i)
    {
        notes[0] += 12;
        std::sort (notes, notes + count);
    }

    if (count > 2)
    {
        const int voicing = whole (param (2));

        if (voicing == 1)
            notes[1] += 12;
        else if (voicing == 2)
            for (int i = 1; i < count; i += 2)
                notes[i] += 12;

        std::sort (notes, notes + count);
    }

    const int added = MidiFx::clampVelocity (whole ((float) on.data2 * param (3) / 100.0f));

    for (int i = 0; i < count; ++i)
        velocities[i] = notes[i] == n ? on.data2 : added;

    return count;
}

int RangeDevice::remap (const Event& on, const MidiFx::Context&, int notes[maxNotes], int velocities[maxNotes])
{
    const int low = whole (param (0)), high = whole (param (1));
    const int lo = std::min (low, high), hi = std::max (low, high);
    int n = on.note();
    velocities[0] = on.data2;

    if (n < lo || n > hi)
    {
        if (whole (param (2)) == 0)
            return 0;

        if (n < lo)
            n += 12 * ((lo - n + 11) / 12);

        if (n > hi)
            n -= 12 * ((n - hi + 11) / 12);

        if (n < lo)
            return 0;
    }

    notes[0] = n;
    return 1;
}

int RandomDevice::remap (const Event& on, const MidiFx::Context& context, int notes[maxNotes], int velocities[maxNotes])
{
    const int n = on.note();
    velocities[0] = on.data2;

    if (param (3) > random.nextDouble() * 100.0)
        return 0;

    if (! (param (0) > random.nextDouble() * 100.0))
    {
        notes[0] = n;
        return 1;
    }

    const int range = whole (param (1));
    const int amount = range < 2 ? 1 : 1 + random.nextInt (range);
    const int direction = whole (param (2));
    bool up = direction == 1;

    if (direction == 0)
        up = (random.nextInt() & (1 << 30)) != 0;

    const auto key = context.keyAt (on.time);
    notes[0] = key.transposeInKey (key.nearestInKey (n, 0), up ? amount : -amount);
    return 1;
}

int TransposeMapDevice::remap (const Event& on, const MidiFx::Context&, int notes[maxNotes], int velocities[maxNotes])
{
    const int n = on.note();
    const int pc = n % 12;
    const int c = whole (param (pc));

    if (c >= 12 || c < 0)
        return 0;

    notes[0] = n + ((c - pc + 18) % 12) - 6;
    velocities[0] = on.data2;
    return 1;
}

int FollowChordsDevice::remap (const Event& on, const MidiFx::Context& context, int notes[maxNotes],
                               int velocities[maxNotes])
{
    const int n = on.note();
    const auto chord = context.chordAt (on.time);
    const int fit = whole (param (0));
    velocities[0] = on.data2;
    notes[0] = n;

    if (chord.root < 0)
        return 1;

    if (whole (param (1)) == 1)
    {
        const int b = chord.bass >= 0 ? chord.bass : chord.root;
        const int c = (n % 12 - MidiFx::pitchClass (b) + 12) % 12;
        int result = fit == 1 ? (c == 0 ? n : n + 12 - c) : fit == 2 ? n - c : (c <= 12 - c ? n - c : n + 12 - c);

        if (result > 127)
            result -= 12;
        if (result < 0)
            result += 12;

        notes[0] = result;
        return 1;
    }

    notes[0] = fitToPitchClasses (n, chordPitchClasses (chord), fit);
    return 1;
}

int HarmonizeDevice::followedTrack() const
{
    return whole (param (0));
}

void HarmonizeDevice::reset()
{
    RemapDevice::reset();
    lastChord = 0;
}

int HarmonizeDevice::remap (const Event& on, const MidiFx::Context& context, int notes[maxNotes], int velocities[maxNotes])
{
    const int n = on.note();
    const int track = whole (param (0));
    velocities[0] = on.data2;
    notes[0] = n;

    MidiFx::NoteMask followed;

    if (track > 0)
        followed = context.offline ? MidiFx::trackNotes().clipNotesAt (track, on.time)
                                   : MidiFx::trackNotes().liveNotesAt (track, context.sampleAt (on.time));

    int classes = 0;
    for (int pitch = 0; pitch < 128; ++pitch)
        if (followed[(size_t) pitch])
            classes |= 1 << (pitch % 12);

    const int fit = whole (param (1));

    if (classes != 0)
    {
        lastChord = (uint16_t) classes;
        notes[0] = fitToPitchClasses (n, classes, fit);
        return 1;
    }

    const int silent = whole (param (2));

    if (silent == 2)
        return 0;

    if (silent == 0 && lastChord != 0)
        notes[0] = fitToPitchClasses (n, lastChord, fit);

    return 1;
}

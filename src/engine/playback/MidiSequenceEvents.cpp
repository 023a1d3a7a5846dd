#include "engine/playback/MidiSequence.h"

#include "song/SongFile.h"

#include <algorithm>
#include <array>
#include <cmath>

// Laying out a clip's events: notes and their repeats, the pitch-bend and
// aftertouch lanes, and the "cc:" envelopes sampled into controller values.

namespace
{
constexpr double shortestNote = 1.0 / 128.0;   // a note of length 0 still sounds this long
constexpr double shortestRepeated = 1.0 / 64.0; // shorter notes play once whatever their repeats
constexpr double envelopeStep = 1.0 / 64.0;     // controller envelopes are sampled on this grid
constexpr int maxRepeats = 64;

MidiSequence::Event noteEvent (double time, bool on, int pitch, int velocity, int entry, bool first)
{
    MidiSequence::Event e;
    e.time = time;
    e.status = on ? 0x90 : 0x80;
    e.data1 = static_cast<uint8_t> (pitch & 0x7F);
    e.data2 = on ? static_cast<uint8_t> (std::clamp (velocity, 1, 127)) : 0;
    e.order = on ? MidiSequence::orderNoteOn : MidiSequence::orderNoteOff;
    e.note = entry;
    e.first = first;
    return e;
}

MidiSequence::Event laneEvent (double time, uint8_t status, int value, uint8_t order)
{
    MidiSequence::Event e;
    e.time = time;
    e.status = status;
    e.order = order;

    if (status == 0xE0)
    {
        const auto bend = std::clamp<int64_t> (static_cast<int64_t> (value) + 8192, 0, 16383);
        e.data1 = static_cast<uint8_t> (bend & 0x7F);
        e.data2 = static_cast<uint8_t> ((bend >> 7) & 0x7F);
    }
    else
    {
        e.data1 = static_cast<uint8_t> (std::clamp (value, 0, 127));
    }

    return e;
}

MidiSequence::Event controllerEvent (double time, int controller, int value, uint8_t order)
{
    MidiSequence::Event e;
    e.time = time;
    e.status = 0xB0;
    e.data1 = static_cast<uint8_t> (controller);
    e.data2 = static_cast<uint8_t> (std::clamp (value, 0, 127));
    e.order = order;
    return e;
}

// The controller number of a "cc:" key, or -1 when the key names none.
int controllerOf (const juce::String& key)
{
    if (! key.startsWith ("cc:") || key.length() < 4)
        return -1;

    int number = 0;

    for (auto p = key.getCharPointer() + 3; ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (c < '0' || c > '9')
            return -1;

        number = std::min (number * 10 + static_cast<int> (c - '0'), 1000);
    }

    return number <= 127 ? number : -1;
}

// An envelope read at a content time: flat before the first and after the
// last point, a straight line between the points around the time; where
// several points share a time the later one holds from that time on.
class EnvelopeReader
{
public:
    explicit EnvelopeReader (const std::vector<LanePoint>& p) : points (p) {}

    // The first point after t (points.end() when none).
    auto after (double t) const
    {
        return std::upper_bound (points.begin(), points.end(), t,
                                 [] (double time, const LanePoint& point) { return time < point.time; });
    }

    double valueAt (double t) const
    {
        const auto next = after (t);
        if (next == points.begin())
            return points.front().value;
        if (next == points.end())
            return points.back().value;

        const auto& a = *(next - 1);
        const auto& b = *next;
        return a.value + (b.value - a.value) * (t - a.time) / (b.time - a.time);
    }

    // A time up to which the rounded value can't move away from `rounded`
    // (the value at t); NaN when it never moves again.
    double steadyUntil (double t, int rounded) const
    {
        const auto next = after (t);
        if (next == points.end())
            return std::nan ("");
        if (next == points.begin())
            return next->time;

        const auto& a = *(next - 1);
        const auto& b = *next;

        if (b.value == a.value)
            return b.time;

        // Rounding is monotonic, so within a straight stretch the value keeps
        // its rounding until it reaches the next half step.
        const double boundary = b.value > a.value ? rounded + 0.5 : rounded - 0.5;
        const double crossing = a.time + (boundary - a.value) / (b.value - a.value) * (b.time - a.time);
        return crossing < b.time ? crossing : b.time;
    }

private:
    const std::vector<LanePoint>& points;
};
} // namespace

//==============================================================================
void MidiSequence::addNote (MidiSequence& sequence, const MidiClip& clip, const MidiNote& note, int entry)
{
    const double clipEnd = clip.start + clip.length;
    const double on = clip.start + (note.start - clip.offset);
    const double length = note.length > shortestNote ? note.length : shortestNote;
    const double off = std::min (clipEnd, on + length);

    // A note squeezed below the precision of its position would sort its note
    // off before its note on and hang.
    if (! (off > on))
        return;

    const int velocity = SongFile::roundedInt (static_cast<double> (note.velocity) * 127.0, 1, 127);

    if (entry >= 0 && note.operators.repeats() && off - on > shortestRepeated)
    {
        addRepeats (sequence, note.operators, on, off, velocity, note.pitch, entry);
        return;
    }

    sequence.events.push_back (noteEvent (on, true, note.pitch, velocity, entry, true));
    sequence.events.push_back (noteEvent (off, false, note.pitch, 0, entry, true));
}

void MidiSequence::addRepeats (MidiSequence& sequence, const MidiNote::Operators& operators,
                               double on, double off, int velocity, int pitch, int entry)
{
    const double span = off - on;
    const bool counted = operators.repeatCount >= 2;

    int count = 1;
    if (counted)
    {
        count = std::min (operators.repeatCount, maxRepeats);
    }
    else
    {
        const double byRate = std::ceil (span / operators.repeatRate - 0.001);
        count = std::isnan (byRate) ? 1 : static_cast<int> (std::clamp (byRate, 1.0, (double) maxRepeats));
    }

    const double exponent = std::pow (4.0, -operators.repeatCurve / 100.0);

    const auto place = [&] (int k)
    {
        if (k >= count)
            return 1.0;

        const double base = counted ? (double) k / count
                                    : std::min (1.0, k * operators.repeatRate / span);
        return std::pow (base, exponent);
    };

    // Repeats closer than 1/128 quarter note to the one before or to the
    // note's end merge into the one before.
    std::array<int, maxRepeats> chosen {};
    int numChosen = 1;

    for (int k = 1; k < count; ++k)
    {
        const double here = place (k);
        if ((here - place (chosen[(size_t) numChosen - 1])) * span >= shortestNote
            && (1.0 - here) * span >= shortestNote)
            chosen[(size_t) numChosen++] = k;
    }

    const double v = velocity;
    const double vEnd = operators.repeatVelocity >= 0 ? v + (127.0 - v) * operators.repeatVelocity / 100.0
                                                      : v + v * operators.repeatVelocity / 100.0;

    for (int m = 0; m < numChosen; ++m)
    {
        const int k = chosen[(size_t) m];
        const double start = on + place (k) * span;
        const double end = m + 1 < numChosen ? on + place (chosen[(size_t) m + 1]) * span : off;

        const int repeatVelocity = count < 2 ? velocity
                                             : SongFile::roundedInt (v + (vEnd - v) * k / (count - 1), 1, 127);

        sequence.events.push_back (noteEvent (start, true, pitch, repeatVelocity, entry, m == 0));
        sequence.events.push_back (noteEvent (end, false, pitch, 0, entry, m == 0));
    }
}

//==============================================================================
void MidiSequence::addControlLane (MidiSequence& sequence, const MidiClip& clip,
                                   const std::vector<ControlPoint>& lane, uint8_t status)
{
    if (lane.empty())
        return;

    const double windowEnd = clip.offset + clip.length;

    int inForce = 0;
    for (const auto& point : lane)
        if (point.time < clip.offset)
            inForce = point.value;

    if (inForce != 0)
        sequence.events.push_back (laneEvent (clip.start, status, inForce, orderLane));

    int last = inForce;

    for (const auto& point : lane)
    {
        if (point.time >= clip.offset && point.time < windowEnd)
        {
            sequence.events.push_back (laneEvent (clip.start + (point.time - clip.offset), status,
                                                  point.value, orderLane));
            last = point.value;
        }
    }

    // A lane left away from rest would bend or press every clip after this one.
    if (last != 0)
        sequence.events.push_back (laneEvent (clip.start + clip.length, status, 0, orderRest));
}

void MidiSequence::addControllerEnvelope (MidiSequence& sequence, const MidiClip& clip,
                                          const ClipEnvelope& envelope)
{
    if (envelope.points.empty())
        return;

    const int controller = controllerOf (envelope.key);
    if (controller < 0)
        return;

    sequence.controllerSet[(size_t) controller] = true;

    const EnvelopeReader reader (envelope.points);
    const auto rounded = [&reader] (double t) { return SongFile::roundedInt (reader.valueAt (t), 0, 127); };

    int last = rounded (clip.offset);
    sequence.events.push_back (controllerEvent (clip.start, controller, last, orderLane));

    // Sampled on a grid of 1/64 quarter note from the clip's offset; only
    // changes of the rounded value become events. Stretches where the value
    // can't change are skipped, so a long clip costs its changes, not its length.
    const double endOfGrid = clip.offset + clip.length - 1.0e-9;

    for (int64_t k = 1;; ++k)
    {
        const double t = clip.offset + (double) k * envelopeStep;
        if (! (t < endOfGrid))
            break;

        const int value = rounded (t);
        if (value != last)
        {
            sequence.events.push_back (controllerEvent (clip.start + (double) k * envelopeStep, controller,
                                                        value, orderLane));
            last = value;
        }

        const double steady = reader.steadyUntil (t, value);
        if (std::isnan (steady))
            break;

        // One step of margin against rounding in the division.
        const double skipTo = std::floor ((steady - clip.offset) / envelopeStep) - 1.0;
        if (skipTo > (double) k + 1.0)
            k = static_cast<int64_t> (std::min (skipTo, 9.0e18)) - 1;
    }

    // A held sustain would keep every later note ringing.
    if (controller == 64 && last > 0)
        sequence.events.push_back (controllerEvent (clip.start + clip.length, 64, 0, orderRest));
}

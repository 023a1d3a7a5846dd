#include "services/session/ChordsFromNotes.h"

#include <array>
#include <cmath>

namespace
{
// Rows of chordQualities() tried, in order: major, minor, 7, maj7, m7, dim, sus4, 5.
constexpr std::array<int, 8> templates { 0, 1, 2, 3, 4, 6, 11, 23 };
} // namespace

ChordGuess recogniseChord (const std::vector<TimedNote>& notes, double spanStart, double spanEnd)
{
    std::array<double, 12> weight {};
    double total = 0.0;
    int lowest = 128;

    for (const auto& note : notes)
    {
        const double overlap = juce::jmin (spanEnd, note.end) - juce::jmax (spanStart, note.start);
        if (! (overlap > 0.0))
            continue;
        const double w = ((double) note.velocity + 0.4) * overlap;
        weight[(size_t) (((note.pitch % 12) + 12) % 12)] += w;
        total += w;
        lowest = juce::jmin (lowest, note.pitch);
    }

    ChordGuess guess;
    if (! (total > 0.0))
        return guess;

    const int lowestClass = ((lowest % 12) + 12) % 12;
    const auto& table = chordQualities();
    double best = -1.0e9;

    for (int r = 0; r < 12; ++r)
        for (const int row : templates)
        {
            const auto& intervals = table[(size_t) row].intervals;
            const auto k = intervals.size();
            double inside = 0.0, missing = 0.0;
            for (const int interval : intervals)
            {
                const double w = weight[(size_t) ((r + interval) % 12)];
                inside += w;
                if (w < 0.05 * total)
                    missing += interval == 7 ? 0.1 : 0.3;
            }

            double score = inside - 0.6 * (total - inside) - missing * total;
            if (k > 3)
                score -= 0.05 * total;
            if (k < 3)
                score -= 0.15 * total;
            if (r == lowestClass)
                score += 0.15 * total;

            if (score > best)
            {
                best = score;
                guess.root = r;
                guess.quality = row;
            }
        }

    for (const int interval : table[(size_t) guess.quality].intervals)
        if (interval != 0 && (interval + guess.root) % 12 == lowestClass)
            guess.bass = lowestClass;

    guess.score = best / total;
    return guess;
}

namespace SessionPlayers
{
juce::String chordsToText (const std::vector<MidiClip>& clips, const TempoMap& tempoMap, int& firstBar, int& barCount)
{
    std::vector<TimedNote> notes;
    for (const auto& clip : clips)
    {
        if (clip.isAudio())
            continue;
        const double clipEnd = clip.start + clip.length;
        for (const auto& note : clip.notes)
        {
            if (note.start < clip.offset || note.start >= clip.offset + clip.length)
                continue;
            const double start = clip.start + note.start - clip.offset;
            const double end = juce::jmin (start + note.length, clipEnd);
            if (end > start)
                notes.push_back ({ start, end, note.pitch, note.velocity });
        }
    }

    firstBar = 1;
    barCount = 0;
    if (notes.empty())
        return {};

    double earliest = notes.front().start, latest = notes.front().end;
    for (const auto& note : notes)
    {
        earliest = juce::jmin (earliest, note.start);
        latest = juce::jmax (latest, note.end);
    }

    const int first = tempoMap.barAt (earliest + 1.0e-6).index;
    const int last = juce::jmax (first, tempoMap.barAt (latest - 1.0e-6).index);
    firstBar = first + 1;
    barCount = last - first + 1;

    juce::StringArray bars;
    bool written = false;
    for (int index = first; index <= last; ++index)
    {
        const double start = tempoMap.barToPpq (index);
        const auto bar = tempoMap.barAt (start);
        const double length = bar.numerator * 4.0 / juce::jmax (1, bar.denominator);

        const auto whole = recogniseChord (notes, start, start + length);
        if (whole.root < 0)
        {
            bars.add (written ? "%" : "N.C.");
            continue;
        }

        const double middle = start + length / 2.0;
        const auto firstHalf = recogniseChord (notes, start, middle);
        const auto secondHalf = recogniseChord (notes, middle, start + length);
        if (firstHalf.root >= 0 && secondHalf.root >= 0 && firstHalf.root != secondHalf.root
            && (firstHalf.score + secondHalf.score) / 2.0 > whole.score + 0.1)
            bars.add (firstHalf.name() + " " + secondHalf.name());
        else
            bars.add (whole.name());
        written = true;
    }

    return bars.joinIntoString (" | ");
}
} // namespace SessionPlayers

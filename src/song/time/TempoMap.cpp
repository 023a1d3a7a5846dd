#include "song/time/TempoMap.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace
{
constexpr double positionTolerance = 1.0e-9;
constexpr int maxBar = 100000;
constexpr double maxChordPpq = 10000000.0;

struct NamedSet
{
    const char* name;
    int set;
};

// Sets are bit i = i semitones above the root. The order is shared with the
// page and the MIDI FX, which index these lists.
constexpr std::array<NamedSet, 13> scales { {
    { "major", 2741 },             // 0 2 4 5 7 9 11
    { "minor", 1453 },             // 0 2 3 5 7 8 10
    { "dorian", 1709 },            // 0 2 3 5 7 9 10
    { "phrygian", 1451 },          // 0 1 3 5 7 8 10
    { "lydian", 2773 },            // 0 2 4 6 7 9 11
    { "mixolydian", 1717 },        // 0 2 4 5 7 9 10
    { "locrian", 1387 },           // 0 1 3 5 6 8 10
    { "harmonic minor", 2477 },    // 0 2 3 5 7 8 11
    { "melodic minor", 2733 },     // 0 2 3 5 7 9 11
    { "major pentatonic", 661 },   // 0 2 4 7 9
    { "minor pentatonic", 1193 },  // 0 3 5 7 10
    { "blues", 1257 },             // 0 3 5 6 7 10
    { "chromatic", 4095 },         // 0 to 11
} };

constexpr std::array<NamedSet, 19> qualities { {
    { "", 145 },        // 0 4 7
    { "m", 137 },       // 0 3 7
    { "7", 1169 },      // 0 4 7 10
    { "maj7", 2193 },   // 0 4 7 11
    { "m7", 1161 },     // 0 3 7 10
    { "6", 657 },       // 0 4 7 9
    { "m6", 649 },      // 0 3 7 9
    { "9", 1173 },      // 0 2 4 7 10
    { "maj9", 2197 },   // 0 2 4 7 11
    { "m9", 1165 },     // 0 2 3 7 10
    { "add9", 149 },    // 0 2 4 7
    { "sus2", 133 },    // 0 2 7
    { "sus4", 161 },    // 0 5 7
    { "7sus4", 1185 },  // 0 5 7 10
    { "dim", 73 },      // 0 3 6
    { "dim7", 585 },    // 0 3 6 9
    { "m7b5", 1097 },   // 0 3 6 10
    { "aug", 273 },     // 0 4 8
    { "5", 129 },       // 0 7
} };

template <size_t N>
juce::StringArray namesOf (const std::array<NamedSet, N>& table)
{
    juce::StringArray names;
    for (const auto& entry : table)
        names.add (entry.name);
    return names;
}

int wrapPitchClass (int value) noexcept
{
    return ((value % 12) + 12) % 12;
}

// Stable-sorts by position, then lets an entry at the same position as the
// last kept one replace it whole, so of several entries for one place the
// one listed last wins.
template <typename T, typename PositionOf, typename Same>
std::vector<T> sortAndMerge (std::vector<T> items, PositionOf positionOf, Same same)
{
    std::stable_sort (items.begin(), items.end(),
                      [&] (const T& a, const T& b) { return positionOf (a) < positionOf (b); });

    std::vector<T> kept;
    kept.reserve (items.size());

    for (auto& item : items)
    {
        if (! kept.empty() && same (positionOf (kept.back()), positionOf (item)))
            kept.back() = std::move (item);
        else
            kept.push_back (std::move (item));
    }

    return kept;
}

bool withinTolerance (double a, double b) noexcept
{
    return std::abs (a - b) <= positionTolerance;
}

bool sameBar (int a, int b) noexcept
{
    return a == b;
}
} // namespace

//==============================================================================
TempoMap::TempoMap()
    : tempos { TempoPoint {} },
      signatures { Signature {} },
      keys { Key {} }
{
    rebuild();
}

bool TempoMap::equals (const TempoMap& other) const
{
    return tempos == other.tempos
        && signatures == other.signatures
        && keys == other.keys
        && chords == other.chords;
}

//==============================================================================
void TempoMap::setTempos (std::vector<TempoPoint> points)
{
    std::erase_if (points, [] (const TempoPoint& p) { return ! std::isfinite (p.ppq) || ! std::isfinite (p.bpm); });

    for (auto& p : points)
    {
        p.ppq = std::max (0.0, p.ppq);
        p.bpm = std::clamp (p.bpm, 20.0, 250.0);
    }

    points = sortAndMerge (std::move (points), [] (const TempoPoint& p) { return p.ppq; }, withinTolerance);

    if (points.empty())
        points.push_back (TempoPoint {});

    points.front().ppq = 0.0;
    points.back().ramp = false;  // nothing to ramp towards

    tempos = std::move (points);
    rebuild();
}

void TempoMap::setSignatures (std::vector<Signature> changes)
{
    std::erase_if (changes, [] (const Signature& s) { return ! isValidDenominator (s.denominator); });

    for (auto& s : changes)
    {
        s.bar = std::clamp (s.bar, 0, maxBar);
        s.numerator = std::clamp (s.numerator, 1, 32);
    }

    changes = sortAndMerge (std::move (changes), [] (const Signature& s) { return s.bar; }, sameBar);

    if (changes.empty())
        changes.push_back (Signature {});

    changes.front().bar = 0;

    signatures = std::move (changes);
    rebuild();
}

void TempoMap::setKeys (std::vector<Key> changes)
{
    const auto& names = scaleNames();

    for (auto& k : changes)
    {
        k.bar = std::clamp (k.bar, 0, maxBar);
        k.root = wrapPitchClass (k.root);

        if (! names.contains (k.scale, false))
            k.scale = "major";
    }

    changes = sortAndMerge (std::move (changes), [] (const Key& k) { return k.bar; }, sameBar);

    if (changes.empty())
        changes.push_back (Key {});

    changes.front().bar = 0;

    keys = std::move (changes);
}

void TempoMap::setChords (std::vector<Chord> newChords)
{
    std::erase_if (newChords, [] (const Chord& c) { return ! std::isfinite (c.ppq) || c.ppq < 0.0; });

    const auto& names = getChordQualities();

    for (auto& c : newChords)
    {
        c.ppq = std::min (c.ppq, maxChordPpq);
        c.root = wrapPitchClass (c.root);
        c.bass = c.bass < 0 ? -1 : c.bass % 12;

        if (c.bass == c.root)
            c.bass = -1;

        if (! names.contains (c.quality, false))
            c.quality = {};
    }

    chords = sortAndMerge (std::move (newChords), [] (const Chord& c) { return c.ppq; }, withinTolerance);
}

void TempoMap::rebuild()
{
    tempoSeconds.assign (tempos.size(), 0.0);

    for (size_t i = 1; i < tempos.size(); ++i)
        tempoSeconds[i] = tempoSeconds[i - 1] + secondsIn (i - 1, tempos[i].ppq);

    signaturePpq.assign (signatures.size(), 0.0);

    for (size_t i = 1; i < signatures.size(); ++i)
    {
        const auto& previous = signatures[i - 1];
        signaturePpq[i] = signaturePpq[i - 1]
                        + (signatures[i].bar - previous.bar) * previous.numerator * 4.0 / previous.denominator;
    }
}

//==============================================================================
TempoMap TempoMap::withTempo (double ppq, double bpm) const
{
    // A tempo that isn't a number would drop the point in force (the setter
    // drops non-finite points) and silently merge it into its neighbour.
    if (! std::isfinite (bpm))
        return *this;

    const double position = std::isfinite (ppq) && ppq > 0.0 ? ppq : 0.0;

    auto points = tempos;
    auto it = std::upper_bound (points.begin(), points.end(), position + positionTolerance,
                                [] (double x, const TempoPoint& p) { return x < p.ppq; });

    if (it != points.begin())
        std::prev (it)->bpm = bpm;

    TempoMap result (*this);
    result.setTempos (std::move (points));
    return result;
}

TempoMap TempoMap::withSignature (double ppq, int numerator, int denominator) const
{
    if (! isValidDenominator (denominator))
        return *this;

    const int bar = barAt (ppq).index;

    auto changes = signatures;
    auto it = std::upper_bound (changes.begin(), changes.end(), bar,
                                [] (int b, const Signature& s) { return b < s.bar; });

    if (it != changes.begin())
    {
        std::prev (it)->numerator = numerator;
        std::prev (it)->denominator = denominator;
    }

    TempoMap result (*this);
    result.setSignatures (std::move (changes));
    return result;
}

TempoMap TempoMap::withSingleTempo (double bpm) const
{
    TempoMap result (*this);
    result.setTempos ({ TempoPoint { 0.0, bpm, false } });
    return result;
}

//==============================================================================
const juce::StringArray& TempoMap::scaleNames()
{
    static const juce::StringArray names = namesOf (scales);
    return names;
}

const juce::StringArray& TempoMap::getChordQualities()
{
    static const juce::StringArray names = namesOf (qualities);
    return names;
}

int TempoMap::scalePitchClasses (const juce::String& scale)
{
    const int index = scaleNames().indexOf (scale, false);
    return scales[(size_t) juce::jmax (0, index)].set;
}

int TempoMap::chordPitchClasses (const juce::String& quality)
{
    const int index = getChordQualities().indexOf (quality, false);
    return qualities[(size_t) juce::jmax (0, index)].set;
}

bool TempoMap::isValidDenominator (int denominator) noexcept
{
    return denominator == 1 || denominator == 2 || denominator == 4
        || denominator == 8 || denominator == 16 || denominator == 32;
}

juce::String keyName (const TempoMap::Key& key)
{
    static constexpr const char* rootNames[] { "C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B" };
    return juce::String (rootNames[juce::jlimit (0, 11, key.root)]) + " " + key.scale;
}

#pragma once

#include "services/analysis/PitchAnalysis.h"

#include <juce_core/juce_core.h>

#include <array>
#include <vector>

// The chord side of listening to a recording: chords of eight types on
// twelve roots from chroma and bass sums, biased toward the recording's key,
// written in the chord progression language; the key itself; which beat the
// bar lines fall on; one or two chords a bar. Pure computation.
namespace Analysis
{
struct HeardChordType
{
    juce::String suffix;
    std::vector<int> intervals;
    double bias = 0.0;
};

// The eight rows (major, m, 7, maj7, m7, sus4, dim, 5), made once on first use.
const std::vector<HeardChordType>& heardChordTypes();

// The Krumhansl–Kessler probe-tone profiles from the tonic up.
const std::array<double, 12>& majorKeyProfile();
const std::array<double, 12>& minorKeyProfile();

struct ChordFeatures
{
    std::array<double, 12> chroma {};  // unit length
    std::array<double, 12> bass {};    // sums to 1 (all 0 when there is no bass)
    bool silent = true;
};

struct HeardChord
{
    int root = -1;  // 0..11, -1 for none
    int type = 0;   // a row of heardChordTypes()
    int bass = -1;  // 0..11, -1 for none
    double score = -1e9;
};

struct HeardKey
{
    int tonic = 0;
    bool minor = false;
    std::array<bool, 12> inScale {};
};

ChordFeatures chordFeatures (const Chroma& chroma, const Chroma& bass);
bool allInKey (const HeardKey& key, int root, const std::vector<int>& intervals);
double scoreChord (const ChordFeatures& f, int root, int type, const HeardKey& key);
HeardChord bestChord (const ChordFeatures& f, const HeardKey& key);
// The pitch class holding at least half of the bass, or -1.
int dominantBass (const Chroma& bass);
double chromaSimilarity (const std::array<double, 12>& a, const std::array<double, 12>& b);
double keyCorrelation (const std::array<double, 12>& total, const std::array<double, 12>& profile, int tonic);
HeardKey findKey (const std::vector<Chroma>& frames);
// "C", "Am", "F#m7", "G/B"; "N.C." for no root.
juce::String heardChordName (const HeardChord& chord);

// The beat (0 .. beatsPerBar − 1) on which the first bar starts.
int chooseDownbeat (const std::vector<Chroma>& chroma, const std::vector<Chroma>& bass,
                    const std::vector<double>& strengths, int beatsPerBar, const HeardKey& key);

struct BarChord
{
    juce::String text;
    double energy = 0.0;
};

// The bar's chord text (one name, two names split by a blank, or "N.C.") and its mean rms.
BarChord barChords (const PitchFeatures& features, double barStart, double barLength, int beatsPerBar,
                    const HeardKey& key);
} // namespace Analysis

#include "services/analysis/ChordDetection.h"

#include <gtest/gtest.h>

#include <initializer_list>

using namespace Analysis;

namespace
{
Chroma chromaOf (std::initializer_list<std::pair<int, float>> bins)
{
    Chroma c {};
    for (auto [bin, value] : bins)
        c[(size_t) bin] += value;
    return c;
}

HeardKey keyOf (int tonic, bool minor)
{
    // The key whose total is its own profile.
    std::vector<Chroma> frames (1);
    const auto& profile = minor ? minorKeyProfile() : majorKeyProfile();
    for (int k = 0; k < 12; ++k)
        frames[0][(size_t) ((k + tonic) % 12)] = (float) profile[(size_t) k];
    return findKey (frames);
}

// Pitch frames that hold one chroma and bass from a time to a time.
void fill (PitchFeatures& features, double from, double to, const Chroma& chroma, const Chroma& bass)
{
    for (size_t i = 0; i < features.rms.size(); ++i)
    {
        const double centre = (i * 1024.0 + 4096.0) / 22050.0;
        if (centre >= from && centre < to)
        {
            features.chroma[i] = chroma;
            features.bass[i] = bass;
            features.rms[i] = 0.1f;
        }
    }
}

PitchFeatures frames (double seconds)
{
    PitchFeatures features;
    const size_t count = (size_t) (seconds * 22050.0 / 1024.0);
    features.chroma.assign (count, Chroma {});
    features.bass.assign (count, Chroma {});
    features.rms.assign (count, 0.0f);
    return features;
}
} // namespace

// The tables as data: the chord types (suffix, intervals, bias) and the
// Krumhansl–Kessler profiles.
TEST (ChordDetection, TablesHoldTheirRows)
{
    const auto& types = heardChordTypes();
    ASSERT_EQ (types.size(), 8u);
    const char* suffixes[] { "", "m", "7", "maj7", "m7", "sus4", "dim", "5" };
    const std::vector<std::vector<int>> intervals { { 0, 4, 7 }, { 0, 3, 7 }, { 0, 4, 7, 10 }, { 0, 4, 7, 11 },
                                                    { 0, 3, 7, 10 }, { 0, 5, 7 }, { 0, 3, 6 }, { 0, 7 } };
    const double biases[] { 0.0, 0.0, -0.015, -0.02, -0.015, -0.08, -0.09, -0.07 };
    for (size_t i = 0; i < 8; ++i)
    {
        EXPECT_EQ (types[i].suffix, suffixes[i]);
        EXPECT_EQ (types[i].intervals, intervals[i]);
        EXPECT_DOUBLE_EQ (types[i].bias, biases[i]);
    }
    EXPECT_EQ (majorKeyProfile(), (std::array<double, 12> { 6.35, 2.23, 3.48, 2.33, 4.38, 4.09, 2.52, 5.19, 2.39, 3.66, 2.29, 2.88 }));
    EXPECT_EQ (minorKeyProfile(), (std::array<double, 12> { 6.33, 2.68, 3.52, 5.38, 2.60, 3.53, 2.54, 4.75, 3.98, 2.69, 3.34, 3.17 }));
}

TEST (ChordDetection, KeysFromTheirProfilesAndScales)
{
    for (int tonic = 0; tonic < 12; ++tonic)
        for (bool minor : { false, true })
        {
            const auto key = keyOf (tonic, minor);
            EXPECT_EQ (key.tonic, tonic);
            EXPECT_EQ (key.minor, minor);
        }

    const auto silent = findKey ({ Chroma {} });
    EXPECT_EQ (silent.tonic, 0);
    EXPECT_FALSE (silent.minor);
    const std::array<bool, 12> cMajor { true, false, true, false, true, true, false, true, false, true, false, true };
    EXPECT_EQ (silent.inScale, cMajor);
    // A minor's scale holds the raised seventh too.
    const std::array<bool, 12> aMinor { true, false, true, false, true, true, false, true, true, true, false, true };
    EXPECT_EQ (keyOf (9, true).inScale, aMinor);
}

TEST (ChordDetection, ChordsFromChromaAndBass)
{
    struct Case
    {
        const char* what;
        Chroma chroma;
        Chroma bass;
        HeardKey key;
        const char* name;
    };
    const auto cMajor = keyOf (0, false), cMinor = keyOf (0, true), dMajor = keyOf (2, false);
    const Case cases[] {
        { "triad", chromaOf ({ { 0, 1 }, { 4, 1 }, { 7, 1 } }), chromaOf ({ { 0, 1 } }), cMajor, "C" },
        { "over E", chromaOf ({ { 0, 1 }, { 4, 1 }, { 7, 1 } }), chromaOf ({ { 4, 0.7f }, { 0, 0.3f } }), cMajor, "C/E" },
        { "over D", chromaOf ({ { 0, 1 }, { 4, 1 }, { 7, 1 } }), chromaOf ({ { 2, 1 } }), cMajor, "C" },
        { "fifth in C", chromaOf ({ { 0, 1 }, { 7, 1 } }), chromaOf ({ { 0, 1 } }), cMajor, "C" },
        { "fifth in Cm", chromaOf ({ { 0, 1 }, { 7, 1 } }), chromaOf ({ { 0, 1 } }), cMinor, "Cm" },
        { "fifth in D", chromaOf ({ { 0, 1 }, { 7, 1 } }), chromaOf ({ { 0, 1 } }), dMajor, "C5" },
        { "minor", chromaOf ({ { 9, 1 }, { 0, 1 }, { 4, 1 } }), chromaOf ({ { 9, 1 } }), cMajor, "Am" },
        { "seventh", chromaOf ({ { 7, 1 }, { 11, 1 }, { 2, 1 }, { 5, 1 } }), chromaOf ({ { 7, 1 } }), cMajor, "G7" },
        { "sharp minor seventh", chromaOf ({ { 6, 1 }, { 9, 1 }, { 1, 1 }, { 4, 1 } }), chromaOf ({ { 6, 1 } }), dMajor, "F#m7" },
        { "flat major seventh", chromaOf ({ { 10, 1 }, { 2, 1 }, { 5, 1 }, { 9, 1 } }), chromaOf ({ { 10, 1 } }), dMajor, "Bbmaj7" },
        { "G over B", chromaOf ({ { 7, 1 }, { 11, 1 }, { 2, 1 } }), chromaOf ({ { 11, 1 } }), cMajor, "G/B" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (heardChordName (bestChord (chordFeatures (c.chroma, c.bass), c.key)), c.name) << c.what;

    EXPECT_EQ (heardChordName (bestChord (chordFeatures (Chroma {}, Chroma {}), cMajor)), "N.C.");
    EXPECT_TRUE (chordFeatures (Chroma {}, chromaOf ({ { 0, 1 } })).silent);
}

TEST (ChordDetection, DominantBassNeedsHalfOfIt)
{
    EXPECT_EQ (dominantBass (chromaOf ({ { 3, 1 }, { 8, 1 } })), 3);
    EXPECT_EQ (dominantBass (chromaOf ({ { 3, 1 }, { 8, 1 }, { 10, 1 } })), -1);
    EXPECT_EQ (dominantBass (chromaOf ({ { 5, 3 }, { 8, 1 } })), 5);
    EXPECT_EQ (dominantBass (Chroma {}), -1);
    EXPECT_DOUBLE_EQ (chromaSimilarity ({ 1.0 }, { 0.0, 1.0 }), 0.0);
    EXPECT_DOUBLE_EQ (chromaSimilarity ({ 1.0 }, {}), 0.0);
    EXPECT_NEAR (chromaSimilarity ({ 1.0, 1.0 }, { 2.0, 2.0 }), 1.0, 1e-12);
}

// A 4/4 bar in two halves: C then G is "C G"; two halves on one root (C
// then C7) stay one chord; a bar of one beat never splits; a silent bar is "N.C.".
TEST (ChordDetection, BarsHoldOneChordOrTwo)
{
    const auto key = keyOf (0, false);
    const auto c = chromaOf ({ { 0, 1 }, { 4, 1 }, { 7, 1 } });
    const auto g = chromaOf ({ { 7, 1 }, { 11, 1 }, { 2, 1 } });
    const auto c7 = chromaOf ({ { 0, 1 }, { 4, 1 }, { 7, 1 }, { 10, 1 } });

    auto split = frames (4.0);
    fill (split, 0.0, 1.0, c, chromaOf ({ { 0, 1 } }));
    fill (split, 1.0, 2.0, g, chromaOf ({ { 7, 1 } }));
    EXPECT_EQ (barChords (split, 0.0, 2.0, 4, key).text, "C G");
    EXPECT_NEAR (barChords (split, 0.0, 2.0, 4, key).energy, 0.1, 1e-6);
    EXPECT_EQ (barChords (split, 0.0, 2.0, 1, key).text.containsChar (' '), false);

    auto same = frames (4.0);
    fill (same, 0.0, 1.0, c, chromaOf ({ { 0, 1 } }));
    fill (same, 1.0, 2.0, c7, chromaOf ({ { 0, 1 } }));
    EXPECT_FALSE (barChords (same, 0.0, 2.0, 4, key).text.containsChar (' '));

    EXPECT_EQ (barChords (frames (4.0), 0.0, 2.0, 4, key).text, "N.C.");
}

// Beats whose chords change every fourth beat from beat 2 on: the bar
// lines go there.
TEST (ChordDetection, DownbeatFallsWhereTheChordsChange)
{
    const auto key = keyOf (0, false);
    const Chroma chords[] { chromaOf ({ { 0, 1 }, { 4, 1 }, { 7, 1 } }), chromaOf ({ { 5, 1 }, { 9, 1 }, { 0, 1 } }),
                            chromaOf ({ { 7, 1 }, { 11, 1 }, { 2, 1 } }), chromaOf ({ { 9, 1 }, { 0, 1 }, { 4, 1 } }) };
    const int roots[] { 0, 5, 7, 9 };
    for (int phase : { 0, 1, 2, 3 })
    {
        std::vector<Chroma> chroma, bass;
        std::vector<double> strength;
        for (int beat = 0; beat < 32; ++beat)
        {
            const int bar = ((beat - phase + 32) / 4) % 4;
            chroma.push_back (chords[bar]);
            bass.push_back (chromaOf ({ { roots[bar], 1 } }));
            strength.push_back (1.0);
        }
        EXPECT_EQ (chooseDownbeat (chroma, bass, strength, 4, key), phase);
    }
    // Nothing to tell apart (one chord throughout): the first beat.
    const std::vector<Chroma> same (8, chords[0]);
    EXPECT_EQ (chooseDownbeat (same, same, std::vector<double> (8, 1.0), 4, key), 0);
}

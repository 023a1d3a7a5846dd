#include "services/analysis/PitchAnalysis.h"
#include "services/analysis/SpectrumAnalyser.h"

#include "support/TempFolder.h"
#include "support/analysis/TestRecordings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace Analysis;
using namespace analysis_test;

namespace
{
PitchFeatures featuresOf (const juce::File& file)
{
    PitchFeatures features;
    EXPECT_TRUE (pitchFeatures (monoSamples (file), {}, 0.0, 1.0, features));
    return features;
}

// Every frame's peaks, as the first pass finds them.
double tuningOf (const juce::File& file)
{
    const auto samples = monoSamples (file);
    SpectrumAnalyser spectrum (13);
    std::vector<std::vector<SpectralPeak>> frames;
    std::vector<float> mags ((size_t) spectrum.numMagnitudes());
    for (size_t from = 0; from + 8192 <= samples.size(); from += 1024)
    {
        spectrum.magnitudes (samples.data() + from, mags.data());
        frames.push_back (spectralPeaks (mags));
    }
    return estimateTuning (frames);
}

// The total over every frame, bin by bin.
Chroma total (const std::vector<Chroma>& frames)
{
    Chroma sum {};
    for (const auto& frame : frames)
        for (size_t k = 0; k < 12; ++k)
            sum[k] += frame[k];
    return sum;
}

std::vector<int> strongest (const Chroma& chroma, size_t count)
{
    std::vector<int> bins (12);
    for (int k = 0; k < 12; ++k)
        bins[(size_t) k] = k;
    std::stable_sort (bins.begin(), bins.end(), [&] (int a, int b) { return chroma[(size_t) a] > chroma[(size_t) b]; });
    bins.resize (count);
    std::sort (bins.begin(), bins.end());
    return bins;
}
} // namespace

TEST (PitchAnalysis, PitchFramesAndSpans)
{
    EXPECT_EQ (pitchFrameCount (8192), 1);
    EXPECT_EQ (pitchFrameCount (8193), 2);
    EXPECT_EQ (pitchFrameCount (100), 1);

    PitchFeatures features;
    features.chroma.assign (20, Chroma {});
    features.bass.assign (20, Chroma {});
    features.rms.assign (20, 0.0f);
    for (size_t i = 0; i < 20; ++i)
    {
        features.chroma[i][0] = (float) i;
        features.rms[i] = 1.0f;
    }
    // One second: margin 0.12; frames centred from 0.12 s up to before 0.88 s.
    const auto span = spanFeatures (features, 0.0, 1.0);
    const int first = (int) std::ceil ((0.12 * 22050 - 4096) / 1024), last = (int) std::ceil ((0.88 * 22050 - 4096) / 1024) - 1;
    float expected = 0.0f;
    for (int i = std::max (first, 0); i <= last; ++i)
        expected += (float) i;
    EXPECT_FLOAT_EQ (span.chroma[0], expected);
    EXPECT_FLOAT_EQ (span.rms, 1.0f);
    // A span shorter than its margins takes the frame nearest its middle.
    const auto tiny = spanFeatures (features, 0.5, 0.51);
    EXPECT_FLOAT_EQ (tiny.chroma[0], (float) std::round ((0.505 * 22050 - 4096) / 1024));
    // Past the end: nothing.
    EXPECT_FLOAT_EQ (spanFeatures (features, 100.0, 101.0).rms, 0.0f);
}

// Tones from numpy: the tuning follows a detuned recording within 3 cents,
// and the note found is still the one played.
TEST (PitchAnalysis, DetunedTonesGiveTheirTuning)
{
    TempFolder folder;
    struct Case
    {
        double frequency;
        double cents;
        int note;
    };
    const Case cases[] {
        { 440.0, 0.0, 69 },
        { 440.0 * std::pow (2.0, 20.0 / 1200.0), 20.0, 69 },
        { 446.0, 1200.0 * std::log2 (446.0 / 440.0), 69 },
        { 261.6255653 * std::pow (2.0, 20.0 / 1200.0), 20.0, 60 },
        { 329.6275569 * std::pow (2.0, -15.0 / 1200.0), -15.0, 64 },
    };
    for (const auto& c : cases)
    {
        const auto file = folder.file ("tone" + juce::String (c.frequency, 2) + ".wav");
        ASSERT_TRUE (numpyAudio (file, "t = np.arange(3 * sr) / sr\n"
                                       "x = sum(np.sin(2 * np.pi * " + juce::String (c.frequency, 6) + " * h * t) / h for h in range(1, 5))\n"));
        EXPECT_NEAR (tuningOf (file), c.cents, 3.0) << c.frequency;

        const auto features = featuresOf (file);
        const int middle = (int) features.chroma.size() / 2;
        const auto& chroma = features.chroma[(size_t) middle];
        EXPECT_EQ (std::max_element (chroma.begin(), chroma.end()) - chroma.begin(), c.note % 12) << c.frequency;
        EXPECT_GT (features.bass[(size_t) middle][(size_t) (c.note % 12)], 0.0f) << c.frequency;
    }
}

// Triads give their three pitch classes; the lowest strong note, an octave
// and more below, gives the bass.
TEST (PitchAnalysis, TriadsGiveTheirChromaAndTheLowestNoteTheBass)
{
    TempFolder folder;
    struct Case
    {
        std::vector<int> notes;  // the first is the lowest
        std::vector<int> classes;
        int bass;
    };
    const Case cases[] {
        { { 48, 60, 64, 67 }, { 0, 4, 7 }, 0 },   // C major over C
        { { 52, 60, 64, 67 }, { 0, 4, 7 }, 4 },   // C major over E
        { { 45, 57, 60, 64 }, { 4, 9, 0 }, 9 },   // A minor over A
        { { 55, 62, 66, 69 }, { 2, 6, 7 }, 7 },   // G major, D F# A over G
    };
    for (const auto& c : cases)
    {
        juce::String notes;
        for (int n : c.notes)
            notes << n << ",";
        const auto file = folder.file ("chord" + juce::String (c.notes[1]) + "_" + juce::String (c.notes[0]) + ".wav");
        ASSERT_TRUE (numpyAudio (file, instruments() + "x = sum(note(m, 3.0, decay=0.2) for m in [" + notes + "])\n"));
        const auto features = featuresOf (file);
        auto expected = c.classes;
        std::sort (expected.begin(), expected.end());
        EXPECT_EQ (strongest (total (features.chroma), 3), expected) << notes;
        const auto bass = total (features.bass);
        EXPECT_EQ (std::max_element (bass.begin(), bass.end()) - bass.begin(), c.bass) << notes;
    }
}

TEST (PitchAnalysis, SpectralPeaksAreRefinedCappedAndSorted)
{
    std::vector<float> flat (4097, 0.0f);
    EXPECT_TRUE (spectralPeaks (flat).empty());
    EXPECT_TRUE (spectralPeaks (std::vector<float> (15, 1.0f)).empty());

    // A symmetric peak at bin 200 sits on the bin; one leaning up moves up.
    auto mags = flat;
    mags[199] = 0.5f;
    mags[200] = 1.0f;
    mags[201] = 0.5f;
    mags[400] = 1.0f;
    mags[401] = 0.9f;
    mags[399] = 0.2f;
    mags[12] = 50.0f;  // below bin 13: not examined, and not counted in the largest
    const auto peaks = spectralPeaks (mags);
    ASSERT_EQ (peaks.size(), 2u);
    EXPECT_NEAR (peaks[0].frequency, 200.0 * pitchBinHz, 1e-3);
    EXPECT_GT (peaks[1].frequency, 400.0 * pitchBinHz);
    EXPECT_LT (peaks[1].frequency, 400.5 * pitchBinHz);

    // Under -45 dB of the largest: not a peak. More than 60: the loudest 60.
    auto many = flat;
    for (int i = 0; i < 80; ++i)
        many[(size_t) (20 + i * 20)] = 1.0f + (float) i;
    many[1700] = 0.004f * 80.0f;
    const auto capped = spectralPeaks (many);
    ASSERT_EQ (capped.size(), 60u);
    EXPECT_NEAR (capped.front().frequency, (20 + 20 * 20) * pitchBinHz, 1e-2);
    EXPECT_TRUE (std::is_sorted (capped.begin(), capped.end(),
                                 [] (const SpectralPeak& a, const SpectralPeak& b) { return a.frequency < b.frequency; }));
}

TEST (PitchAnalysis, NotesNeedTheirFundamentalAndSkipSeventhHarmonics)
{
    auto harmonics = [] (double f0, int from, int to, float amplitude)
    {
        std::vector<SpectralPeak> peaks;
        for (int h = from; h <= to; ++h)
            peaks.push_back ({ (float) (f0 * h), amplitude / (float) h });
        return peaks;
    };

    // A 110 Hz tone (MIDI 45) with ten harmonics: 45 first, its harmonics lowered.
    auto saw = harmonics (110.0, 1, 10, 1.0f);
    const auto before = saw;
    const auto notes = estimateNotes (saw, 440.0);
    ASSERT_FALSE (notes.empty());
    EXPECT_EQ (notes.front().note, 45);
    EXPECT_FLOAT_EQ (saw[0].amplitude, 0.0f);
    for (size_t h = 1; h < saw.size(); ++h)
        EXPECT_LT (saw[h].amplitude, before[h].amplitude);

    // The same harmonics without their fundamental: never note 45.
    auto missing = harmonics (110.0, 2, 10, 1.0f);
    for (const auto& n : estimateNotes (missing, 440.0))
        EXPECT_NE (n.note, 45);

    // A note whose fundamental lies at 63.96 Hz (taken as MIDI 36), and a
    // loud peak at seven times that, 30 cents above A4: not taken as A4.
    const double f0 = 440.0 * std::pow (2.0, 30.0 / 1200.0) / 7.0;
    std::vector<SpectralPeak> peaks { { (float) f0, 1.0f }, { (float) (2 * f0), 0.5f }, { (float) (3 * f0), 0.33f },
                                      { (float) (7 * f0), 0.9f } };
    const auto found = estimateNotes (peaks, 440.0);
    ASSERT_FALSE (found.empty());
    EXPECT_EQ (found.front().note, 36);
    for (const auto& n : found)
        EXPECT_NE (n.note, 69);
    // Without the first note the same peak is A4.
    std::vector<SpectralPeak> alone { { (float) (7 * f0), 0.9f } };
    const auto single = estimateNotes (alone, 440.0);
    ASSERT_EQ (single.size(), 1u);
    EXPECT_EQ (single.front().note, 69);
}

TEST (PitchAnalysis, LowNotesCountAQuarterInTheChroma)
{
    // A single tone at MIDI 35 (B1): a quarter of its salience in the chroma,
    // all of it in the bass.
    TempFolder folder;
    const auto file = folder.file ("low.wav");
    ASSERT_TRUE (numpyAudio (file, instruments() + "x = note(35, 2.0, harmonics=5, decay=0.1)\n"));
    const auto features = featuresOf (file);
    const size_t middle = features.chroma.size() / 2;
    ASSERT_GT (features.bass[middle][11], 0.0f);
    EXPECT_NEAR (features.chroma[middle][11], 0.25f * features.bass[middle][11], 1e-4f);
}

TEST (PitchAnalysis, StopsInEitherPassWhenAsked)
{
    std::vector<float> samples (22050 * 10, 0.0f);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.3f * (float) std::sin (0.1 * (double) i);
    for (int stopAt : { 1, 5 })  // the first pass's first call (of four), then the second pass's first
    {
        PitchFeatures features;
        int calls = 0;
        const double frames = pitchFrameCount (samples.size());
        EXPECT_FALSE (pitchFeatures (samples, [&] (double) { return ++calls < stopAt; }, 0.0, 1.0, features));
        EXPECT_EQ (calls, stopAt) << frames;
    }
}

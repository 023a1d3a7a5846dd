#include "dsp/loudness/LoudnessMeter.h"

#include "support/Oracles.h"
#include "support/TempFolder.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

// The loudness meter against the standard's calibration points, against
// libebur128 on the EBU Tech 3341 test signals (made with sox), and the
// block and gate rules it is built from.

namespace
{
using testing_support::TempFolder;

constexpr double pi = 3.14159265358979323846;

std::vector<float> tone (double frequency, double rate, int frames, double amplitude)
{
    std::vector<float> samples ((size_t) frames);
    for (int n = 0; n < frames; ++n)
        samples[(size_t) n] = (float) (amplitude * std::sin (2.0 * pi * frequency * n / rate));
    return samples;
}

double measure (const std::vector<float>& first, const std::vector<float>& second, double rate)
{
    LoudnessMeter meter;
    meter.prepare (rate);
    meter.process (first.data(), second.data(), (int) first.size());
    return meter.integratedLoudness();
}

struct Measured
{
    double lufs = 0.0;
    double truePeak = 0.0;
    double referenceLufs = 0.0;
    double referencePeak = 0.0;
};

// Both meters over the whole file, fed in blocks of 1000 frames.
Measured measureFile (const juce::File& file)
{
    const auto audio = testing_support::readAudio (file);
    Measured m;
    EXPECT_EQ (audio.buffer.getNumChannels(), 2) << file.getFileName();
    if (audio.buffer.getNumChannels() != 2)
        return m;

    LoudnessMeter meter;
    meter.prepare (audio.rate);
    TruePeakMeter peaks;
    peaks.reset();
    auto* reference = ebur128_init (2, (unsigned long) audio.rate, EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK);
    std::vector<float> interleaved;

    const int total = audio.buffer.getNumSamples();
    for (int start = 0; start < total; start += 1000)
    {
        const int n = std::min (1000, total - start);
        const float* left = audio.buffer.getReadPointer (0, start);
        const float* right = audio.buffer.getReadPointer (1, start);
        meter.process (left, right, n);
        peaks.process (left, right, n);

        interleaved.resize ((size_t) (2 * n));
        for (int i = 0; i < n; ++i)
        {
            interleaved[(size_t) (2 * i)] = left[i];
            interleaved[(size_t) (2 * i + 1)] = right[i];
        }
        ebur128_add_frames_float (reference, interleaved.data(), (size_t) n);
    }

    m.lufs = meter.integratedLoudness();
    m.truePeak = peaks.peak();
    ebur128_loudness_global (reference, &m.referenceLufs);
    double left = 0.0, right = 0.0;
    ebur128_true_peak (reference, 0, &left);
    ebur128_true_peak (reference, 1, &right);
    m.referencePeak = std::max (left, right);
    ebur128_destroy (&reference);
    return m;
}
} // namespace

TEST (LoudnessMeter, PreparingSetsTheRateAndTheBlockSize)
{
    struct Case
    {
        double asked;
        double rate;
        int blockSize;
    };
    const Case cases[] { { 0.0, 48000.0, 4800 },
                         { -1.0, 48000.0, 4800 },
                         { std::numeric_limits<double>::quiet_NaN(), 48000.0, 4800 },
                         { 48000.0, 48000.0, 4800 },
                         { 44100.0, 44100.0, 4410 },
                         { 5.0, 5.0, 1 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.asked);
        LoudnessMeter meter;
        meter.prepare (c.asked);
        EXPECT_EQ (meter.rate(), c.rate);
        EXPECT_EQ (meter.samplesPerBlock(), c.blockSize);
        EXPECT_EQ (meter.shelfStage(), LoudnessMeter::designShelf (c.rate));
    }

    // Unprepared: unweighted at 48000.
    LoudnessMeter unprepared;
    EXPECT_EQ (unprepared.samplesPerBlock(), 4800);
    EXPECT_EQ (unprepared.shelfStage(), (LoudnessMeter::Coefficients { 1.0, 0.0, 0.0, 0.0, 0.0 }));
}

TEST (LoudnessMeter, TheStandardsCalibrationPoints)
{
    const double rate = 48000.0;
    const int frames = 3 * 48000;
    const auto fullScale = tone (997.0, rate, frames, 1.0);
    const std::vector<float> silent ((size_t) frames, 0.0f);
    EXPECT_NEAR (measure (fullScale, silent, rate), -3.01, 0.01);

    const auto quiet = tone (997.0, rate, frames, std::pow (10.0, -20.0 / 20.0));
    EXPECT_NEAR (measure (quiet, quiet, rate), -20.00, 0.01);

    // At 44100 Hz the weighting is designed for that rate and agrees.
    const auto at44 = tone (997.0, 44100.0, 3 * 44100, std::pow (10.0, -20.0 / 20.0));
    EXPECT_NEAR (measure (at44, at44, 44100.0), -20.00, 0.02);
}

TEST (LoudnessMeter, BlocksAreWholeHundredMillisecondBlocks)
{
    LoudnessMeter meter;
    meter.prepare (48000.0);
    const auto sound = tone (1000.0, 48000.0, 48000, 0.5);

    meter.process (sound.data(), sound.data(), 16800);  // 350 ms
    EXPECT_EQ (meter.blockEnergies().size(), 3u);
    EXPECT_TRUE (meter.momentaryBlocks().empty());
    EXPECT_EQ (meter.integratedLoudness(), -200.0);

    meter.process (sound.data() + 16800, sound.data() + 16800, 2400);  // 400 ms
    EXPECT_EQ (meter.blockEnergies().size(), 4u);
    EXPECT_EQ (meter.momentaryBlocks().size(), 1u);

    // Nothing for an empty or negative count.
    meter.process (sound.data(), sound.data(), 0);
    meter.process (sound.data(), sound.data(), -5);
    EXPECT_EQ (meter.blockEnergies().size(), 4u);

    // Preparing again starts a new measurement.
    meter.prepare (48000.0);
    EXPECT_TRUE (meter.blockEnergies().empty());
}

TEST (LoudnessMeter, AnyFeedingGivesTheSameBlocks)
{
    const auto left = tone (440.0, 48000.0, 20000, 0.3);
    const auto right = tone (3000.0, 48000.0, 20000, 0.6);

    LoudnessMeter whole, single;
    whole.prepare (48000.0);
    single.prepare (48000.0);
    whole.process (left.data(), right.data(), (int) left.size());
    for (size_t i = 0; i < left.size(); ++i)
        single.process (left.data() + i, right.data() + i, 1);

    EXPECT_EQ (whole.blockEnergies(), single.blockEnergies());
    EXPECT_EQ (whole.momentaryBlocks(), single.momentaryBlocks());
}

TEST (LoudnessMeter, TheGates)
{
    const double gate = LoudnessMeter::absoluteGate();
    EXPECT_NEAR (gate, std::pow (10.0, (-70.0 + 0.691) / 10.0), 1.0e-20);

    // Silence, an empty list and a list at or under the absolute gate: nothing measurable.
    const std::vector<float> zeros (48000, 0.0f);
    EXPECT_EQ (measure (zeros, zeros, 48000.0), -200.0);
    EXPECT_EQ (LoudnessMeter::integrated ({}), -200.0);
    EXPECT_EQ (LoudnessMeter::integrated ({ gate, gate, gate * 0.5 }), -200.0);
    EXPECT_EQ (LoudnessMeter::relativeGate ({ gate, 0.0 }), gate);

    // One loud block among many just above the absolute gate: the relative
    // gate (a tenth of the mean) shuts the quiet ones out.
    std::vector<double> energies (20, gate * 1.5);
    energies.push_back (1.0);
    const double mean = (20 * gate * 1.5 + 1.0) / 21.0;
    EXPECT_DOUBLE_EQ (LoudnessMeter::relativeGate (energies), 0.1 * mean);
    EXPECT_NEAR (LoudnessMeter::integrated (energies), -0.691, 1.0e-9);

    // Blocks within 10 LU of the mean all count.
    EXPECT_NEAR (LoudnessMeter::integrated ({ 0.01, 0.02 }), 10.0 * std::log10 (0.015) - 0.691, 1.0e-9);
}

TEST (LoudnessMeter, AgreesWithLibebur128OnTheEbuTestSignals)
{
    // EBU Tech 3341's level cases: 1000 Hz sines, stereo, at the levels and
    // lengths it gives; each should read -23 LUFS (the first two as stated).
    struct Segment
    {
        double seconds;
        double levelDb;
    };
    struct Case
    {
        const char* what;
        std::vector<Segment> segments;
        double expected;
    };
    const std::vector<Case> cases {
        { "case 1: -23 dBFS", { { 20.0, -23.0 } }, -23.0 },
        { "case 2: -33 dBFS", { { 20.0, -33.0 } }, -33.0 },
        { "case 3: -36, -23, -36 dBFS", { { 10.0, -36.0 }, { 60.0, -23.0 }, { 10.0, -36.0 } }, -23.0 },
        { "case 4: -72, -36, -23, -36, -72 dBFS",
          { { 10.0, -72.0 }, { 10.0, -36.0 }, { 60.0, -23.0 }, { 10.0, -36.0 }, { 10.0, -72.0 } },
          -23.0 },
        { "case 5: -26, -20, -26 dBFS", { { 20.0, -26.0 }, { 20.1, -20.0 }, { 20.0, -26.0 } }, -23.0 },
    };

    TempFolder folder;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::StringArray parts;
        for (size_t i = 0; i < c.segments.size(); ++i)
        {
            const auto part = folder.file ("part" + juce::String ((int) i) + ".wav");
            ASSERT_TRUE (testing_support::soxSine (part, c.segments[i].seconds, c.segments[i].levelDb));
            parts.add (part.getFullPathName());
        }
        const auto signal = folder.file ("signal.wav");
        signal.deleteFile();
        ASSERT_TRUE (testing_support::soxJoin (parts, signal));

        const auto m = measureFile (signal);
        EXPECT_NEAR (m.lufs, c.expected, 0.1);
        EXPECT_NEAR (m.lufs, m.referenceLufs, 0.05);
    }
}

TEST (TruePeakMeter, AgreesWithLibebur128BetweenTheSamples)
{
    // A quarter-rate sine a quarter cycle off its peaks: every sample sits at
    // 0.707 of the peak, which lies between them. sox's phase is in percent.
    TempFolder folder;
    const auto signal = folder.file ("between.wav");
    const auto run = testing_support::runTool ({ "sox", "-n", "-r", "48000", "-c", "2", "-b", "32", "-e",
                                                 "floating-point", signal.getFullPathName(), "synth", "1", "sine",
                                                 "12000", "0", "12.5", "gain", "-6" });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    const auto m = measureFile (signal);
    const double expected = std::pow (10.0, -6.0 / 20.0);
    EXPECT_NEAR (m.truePeak, expected, expected * 0.02);
    EXPECT_NEAR (m.truePeak, m.referencePeak, expected * 0.03);

    const auto audio = testing_support::readAudio (signal);
    EXPECT_LT (audio.buffer.getMagnitude (0, audio.buffer.getNumSamples()), expected * 0.75f);
}

TEST (TruePeakMeter, HoldsTheHighestPeakUntilReset)
{
    TruePeakMeter meter;
    meter.reset();
    EXPECT_EQ (meter.peak(), 0.0f);

    for (int channel = 0; channel < 2; ++channel)
    {
        SCOPED_TRACE (channel);
        meter.reset();
        std::vector<float> pulse (64, 0.0f), silent (64, 0.0f);
        pulse[3] = 1.0f;
        meter.process (channel == 0 ? pulse.data() : silent.data(), channel == 0 ? silent.data() : pulse.data(), 64);
        EXPECT_GE (meter.peak(), 1.0f);

        const float held = meter.peak();
        meter.process (silent.data(), silent.data(), 64);
        meter.process (silent.data(), silent.data(), 0);
        EXPECT_EQ (meter.peak(), held);
    }

    meter.reset();
    EXPECT_EQ (meter.peak(), 0.0f);
}

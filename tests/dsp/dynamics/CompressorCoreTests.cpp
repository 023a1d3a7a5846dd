#include "dsp/dynamics/CompressorCore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
CompressorCore make (CompressorSettings s, double rate = 48000.0)
{
    CompressorCore c;
    c.sampleRate = rate;
    c.setup (s);
    c.reset();
    return c;
}

// Two seconds of a steady level; answers the last gain applied.
float settle (CompressorCore& c, float level)
{
    std::vector<float> l (96000, level), r (96000, -level);
    c.process (l.data(), r.data(), (int) l.size());
    return l.back() / level;
}

float dbToGain (double db) { return (float) std::pow (10.0, db / 20.0); }
} // namespace

TEST (CompressorCore, StaticCurveThroughTheKnee)
{
    // Threshold -20 dB, knee 6 dB, ratio 4 (slope 0.75), peak detector.
    CompressorSettings s;
    s.thresholdDb = -20.0f;
    s.ratio = 4.0f;
    s.kneeDb = 6.0f;
    s.attackMs = 1.0f;
    s.releaseMs = 50.0f;
    s.rms = false;
    const double slope = 0.75;

    const struct
    {
        double levelDb;
        double reductionDb;
    } cases[] = {
        { -30.0, 0.0 },
        { -23.0, 0.0 },                  // the knee's lower edge
        { -20.0, slope * 9.0 / 12.0 },   // at the threshold, inside the knee
        { -17.0, slope * 3.0 },          // where the knee meets the line
        { -8.0, slope * 12.0 },
    };

    for (const auto& c : cases)
    {
        auto comp = make (s);
        EXPECT_NEAR (comp.staticReduction (c.levelDb), c.reductionDb, 1e-9) << c.levelDb;
        const float gain = settle (comp, dbToGain (c.levelDb));
        EXPECT_NEAR (comp.gainReductionDb, c.reductionDb, 1e-4) << c.levelDb;
        EXPECT_NEAR (gain, dbToGain (-c.reductionDb), 1e-4f) << c.levelDb;
    }
}

TEST (CompressorCore, RatioOneOnlyAppliesMakeup)
{
    CompressorSettings s;
    s.thresholdDb = -40.0f;
    s.ratio = 1.0f;
    s.makeupDb = 6.0f;
    auto comp = make (s);
    EXPECT_NEAR (settle (comp, 0.9f), dbToGain (6.0), 1e-6f);
    EXPECT_EQ (comp.gainReductionDb, 0.0);
}

TEST (CompressorCore, ParallelMix)
{
    CompressorSettings s;
    s.thresholdDb = -30.0f;
    s.ratio = 10.0f;
    s.kneeDb = 0.0f;
    s.rms = false;

    s.mix = 0.0f;
    auto dry = make (s);
    EXPECT_EQ (settle (dry, 0.5f), 1.0f);

    s.mix = 0.5f;
    auto half = make (s);
    const float gain = settle (half, 0.5f);
    const float g = dbToGain (-half.gainReductionDb);
    EXPECT_NEAR (gain, g * 0.5f + 0.5f, 1e-5f);
    EXPECT_LT (g, 0.5f);
}

TEST (CompressorCore, RmsDetectorReadsASineAtItsPeakLevel)
{
    // The RMS detector adds 3 dB, so a sine reads at its peak level.
    CompressorSettings s;
    s.thresholdDb = -20.0f;
    s.ratio = 2.0f;
    s.kneeDb = 0.0f;
    s.attackMs = 5.0f;
    s.releaseMs = 5.0f;
    s.rms = true;
    auto comp = make (s);
    std::vector<float> l (48000), r (48000);
    for (size_t i = 0; i < l.size(); ++i)
        l[i] = r[i] = 0.5f * (float) std::sin (2.0 * 3.141592653589793 * 1000.0 * (double) i / 48000.0);
    comp.process (l.data(), r.data(), (int) l.size());
    // 0.5 peak is -6.02 dB: 13.98 dB over, halved.
    EXPECT_NEAR (comp.gainReductionDb, 13.98 / 2.0, 0.1);
}

TEST (CompressorCore, KeyDrivesTheGainAndResetClearsTheState)
{
    CompressorSettings s;
    s.thresholdDb = -20.0f;
    s.ratio = 20.0f;
    s.rms = false;
    auto comp = make (s);
    std::vector<float> l (4800, 0.01f), r (4800, 0.01f), key (4800, 1.0f);
    comp.process (l.data(), r.data(), 4800, key.data(), nullptr);
    EXPECT_GT (comp.gainReductionDb, 10.0);
    EXPECT_LT (l.back(), 0.01f * 0.5f);
    EXPECT_EQ (comp.reductionSamples, 4800);

    comp.reset();
    EXPECT_EQ (comp.gainReductionDb, 0.0);
    EXPECT_EQ (comp.reductionSumDb, 0.0);
    EXPECT_EQ (comp.reductionSamples, 0);
}

#include "services/mastering/MasteringAssistant.h"

#include <gtest/gtest.h>

TEST (MasteringSettings, AFreshResultCarriesNeutralSettings)
{
    const MasteringAssistant::Result result;
    EXPECT_FALSE (result.ok);
    EXPECT_TRUE (result.error.isEmpty());
    EXPECT_EQ (result.target, -14.0);
    EXPECT_EQ (result.beforeLufs, 0.0);
    EXPECT_EQ (result.afterPeak, 0.0);
    for (const double band : result.eq)
        EXPECT_EQ (band, 0.0);

    const auto& s = result.settings;
    EXPECT_EQ (s.inputDb, 0.0f);
    EXPECT_EQ (s.driveDb, 0.0f);
    EXPECT_EQ (s.outputDb, 0.0f);
    EXPECT_EQ (s.lowCutHz, 20.0f);
    EXPECT_TRUE (s.lowCutOn());
    for (const float gain : { s.lowDb, s.lowMidDb, s.midDb, s.presenceDb, s.airDb })
        EXPECT_EQ (gain, 0.0f);
    EXPECT_EQ (s.lowHz, 90.0f);
    EXPECT_EQ (s.lowMidHz, 250.0f);
    EXPECT_EQ (s.midHz, 1000.0f);
    EXPECT_EQ (s.presenceHz, 3500.0f);
    EXPECT_EQ (s.airHz, 10000.0f);
    EXPECT_EQ (s.eqAmount, 1.0f);
    EXPECT_EQ (s.width, 1.0f);
    EXPECT_EQ (s.ceilingDb, -1.0f);
    EXPECT_EQ (s.limiterReleaseMs, 80.0f);

    // The glue compressor compresses nothing: ratio 1, RMS, knee 6.
    EXPECT_EQ (s.glue.thresholdDb, 0.0f);
    EXPECT_EQ (s.glue.ratio, 1.0f);
    EXPECT_EQ (s.glue.attackMs, 25.0f);
    EXPECT_EQ (s.glue.releaseMs, 200.0f);
    EXPECT_EQ (s.glue.kneeDb, 6.0f);
    EXPECT_EQ (s.glue.makeupDb, 0.0f);
    EXPECT_EQ (s.glue.mix, 1.0f);
    EXPECT_TRUE (s.glue.rms);
}

TEST (MasteringSettings, TheChainTakesTheValuesWithinTheirRanges)
{
    MasteringSettings s;
    struct Case
    {
        float outputDb, lowCutHz, eqAmount, width, ceilingDb, releaseMs;
        float outputUsed;
        bool lowCutOn;
        float amountUsed, widthUsed, ceilingUsed, releaseUsed;
    };
    const Case cases[] {
        { 6.0f, 10.0f, 1.5f, -1.0f, 3.0f, 0.5f, 0.0f, false, 1.0f, 0.0f, 0.0f, 1.0f },
        { -3.0f, 10.5f, -0.2f, 2.5f, -2.0f, 50.0f, -3.0f, true, 0.0f, 2.0f, -2.0f, 50.0f },
        { 0.0f, 20.0f, 0.5f, 1.00005f, -1.0f, 80.0f, 0.0f, true, 0.5f, 1.00005f, -1.0f, 80.0f },
    };
    for (const auto& c : cases)
    {
        s.outputDb = c.outputDb;
        s.lowCutHz = c.lowCutHz;
        s.eqAmount = c.eqAmount;
        s.width = c.width;
        s.ceilingDb = c.ceilingDb;
        s.limiterReleaseMs = c.releaseMs;
        EXPECT_EQ (s.outputDbUsed(), c.outputUsed);
        EXPECT_EQ (s.lowCutOn(), c.lowCutOn);
        EXPECT_EQ (s.eqAmountUsed(), c.amountUsed);
        EXPECT_EQ (s.widthUsed(), c.widthUsed);
        EXPECT_EQ (s.ceilingDbUsed(), c.ceilingUsed);
        EXPECT_EQ (s.limiterReleaseMsUsed(), c.releaseUsed);
    }
}

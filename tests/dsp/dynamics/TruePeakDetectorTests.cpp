#include "dsp/dynamics/TruePeakDetector.h"

#include <gtest/gtest.h>

#include <cmath>

TEST (TruePeakDetector, EachPhaseHasUnitGainAtDc)
{
    const TruePeakDetector detector;
    for (const auto& phase : detector.taps)
    {
        double sum = 0.0;
        for (const float tap : phase)
            sum += tap;
        EXPECT_NEAR (sum, 1.0, 1.0e-6);
    }

    // The centre phases are mirror images of each other (a symmetric sinc).
    for (int j = 0; j < TruePeakDetector::length; ++j)
        EXPECT_NEAR (detector.taps[0][(size_t) j], detector.taps[3][(size_t) (TruePeakDetector::length - 1 - j)], 1.0e-7);
}

TEST (TruePeakDetector, AConstantReadsItselfOnceTheHistoryIsFull)
{
    TruePeakDetector detector;
    float last = 0.0f;
    for (int i = 0; i < 48; ++i)
        last = detector.process (1.0f);
    EXPECT_NEAR (last, 1.0f, 1.0e-5f);
}

TEST (TruePeakDetector, FindsThePeakBetweenSamples)
{
    // A quarter-rate sine sampled 45 degrees off its peaks: samples at 0.707,
    // the peak in between is 1.
    TruePeakDetector detector;
    float highest = 0.0f, sampled = 0.0f;
    for (int n = 0; n < 400; ++n)
    {
        const float x = (float) std::sin (3.14159265358979 * (0.5 * n + 0.25));
        sampled = std::max (sampled, std::abs (x));
        highest = std::max (highest, detector.process (x));
    }
    EXPECT_NEAR (sampled, 0.7071f, 1.0e-3f);
    EXPECT_NEAR (highest, 1.0f, 0.02f);
}

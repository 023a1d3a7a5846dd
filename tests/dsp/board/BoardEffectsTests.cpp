#include "dsp/board/BoardBlocks.h"
#include "dsp/board/BoardEffects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

using namespace AnalogBoard;

namespace
{
constexpr double rate = 48000.0;

double energy (const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < std::min (to, x.size()); ++i)
        sum += (double) x[i] * x[i];
    return sum;
}

size_t loudestIndex (const std::vector<float>& x)
{
    size_t best = 0;
    for (size_t i = 1; i < x.size(); ++i)
        if (std::abs (x[i]) > std::abs (x[best]))
            best = i;
    return best;
}
} // namespace

TEST (BoardBlocks, SoftClipCurve)
{
    const struct
    {
        float x, expected;
    } cases[] = { { 0.0f, 0.0f }, { 3.0f, 1.0f }, { -3.0f, -1.0f }, { 5.0f, 1.0f }, { -7.0f, -1.0f }, { 0.5f, 0.4658f } };
    for (const auto& c : cases)
        EXPECT_NEAR (softClip (c.x), c.expected, 1e-4f) << c.x;

    EXPECT_NEAR (softClipSlope (0.0), 1.0, 1e-12);
    for (const double x : { 0.1, 0.6, 1.5, 2.5 })
    {
        const double h = 1e-4;
        const double numeric = (softClip ((float) (x + h)) - softClip ((float) (x - h))) / (2.0 * h);
        EXPECT_NEAR (softClipSlope (x), numeric, 2e-3) << x;
    }
}

TEST (BoardBlocks, DecibelsToGainWithAFloor)
{
    EXPECT_EQ (dbToGain (-60.0f, -60.0f), 0.0f);
    EXPECT_EQ (dbToGain (-61.0f, -60.0f), 0.0f);
    EXPECT_EQ (dbToGain (-100.0f, -200.0f), 0.0f);
    EXPECT_NEAR (dbToGain (-59.9f, -60.0f), std::pow (10.0f, -59.9f / 20.0f), 1e-9f);
    EXPECT_NEAR (dbToGain (6.0f, -60.0f), std::pow (10.0f, 0.3f), 1e-6f);
    EXPECT_EQ (dbToGain (std::nanf (""), -60.0f), 0.0f);

    std::atomic<float> peak { 0.25f };
    atomicMax (peak, 0.125f);
    EXPECT_EQ (peak.load(), 0.25f);
    atomicMax (peak, 0.5f);
    EXPECT_EQ (peak.load(), 0.5f);
}

TEST (BoardBlocks, DelayLineCapacityReadsAndClearing)
{
    const struct
    {
        int wanted, capacity;
    } sizes[] = { { 5, 16 }, { 4, 8 }, { 0, 8 }, { 12, 16 }, { 13, 32 } };
    for (const auto& s : sizes)
    {
        DelayLine line;
        line.allocate (s.wanted);
        EXPECT_EQ (line.capacity(), s.capacity) << s.wanted;
    }

    DelayLine line;
    line.allocate (5);
    for (int i = 1; i <= 20; ++i)
        line.write ((float) i);
    EXPECT_EQ (line.read (0), 20.0f);
    EXPECT_EQ (line.read (3), 17.0f);
    EXPECT_EQ (line.readFraction (2.25), 18.0f - 0.25f);

    // A plain delay of the nominal length: the input comes back 5 samples later.
    DelayLine delay;
    delay.allocate (5);
    std::vector<float> out;
    for (int i = 0; i < 8; ++i)
        out.push_back (delay.delay (i == 0 ? 1.0f : 0.0f));
    EXPECT_EQ (out, (std::vector<float> { 0, 0, 0, 0, 0, 1, 0, 0 }));

    // Clearing over blocks with a shared budget.
    line.startClearing();
    int budget = 10;
    EXPECT_FALSE (line.clearSome (budget));
    EXPECT_EQ (budget, 0);
    budget = 100;
    EXPECT_TRUE (line.clearSome (budget));
    EXPECT_EQ (budget, 94);
    for (int d = 0; d < line.capacity() - 1; ++d)
        EXPECT_EQ (line.read (d), 0.0f);
}

TEST (BoardBlocks, SineLfoFollowsTheSineBetweenItsSixteenSamplePoints)
{
    SineLfo lfo;
    lfo.setFrequency (5.0, rate);
    lfo.start (0.0);
    double worst = 0.0;
    for (int i = 1; i <= 48000; ++i)
    {
        const float v = lfo.next();
        worst = std::max (worst, std::abs (v - std::sin (2.0 * std::numbers::pi * 5.0 * i / rate)));
    }
    EXPECT_LT (worst, 1e-4);
}

TEST (PlateReverb, SilenceStaysSilentAndDecaySetsTheTail)
{
    const auto tail = [] (float decay, float damping, float bandwidth)
    {
        PlateReverb plate;
        plate.prepare (rate);
        plate.setParameters (decay, damping, bandwidth, 0);
        const int n = (int) rate * 4;
        std::vector<float> in (n, 0.0f), left (n), right (n);
        in[0] = 1.0f;
        plate.process (in.data(), in.data(), left.data(), right.data(), n);
        return std::make_pair (left, right);
    };

    PlateReverb silent;
    silent.prepare (rate);
    std::vector<float> zeros (4800, 0.0f), l (4800), r (4800);
    silent.process (zeros.data(), zeros.data(), l.data(), r.data(), 4800);
    EXPECT_EQ (energy (l, 0, l.size()) + energy (r, 0, r.size()), 0.0);

    const auto [shortLeft, shortRight] = tail (0.2f, 0.0005f, 0.9995f);
    const auto [longLeft, longRight] = tail (0.95f, 0.0005f, 0.9995f);
    const size_t second = (size_t) rate;

    EXPECT_GT (energy (shortLeft, 0, second), 0.0);
    EXPECT_GT (energy (shortRight, 0, second), 0.0);
    EXPECT_NE (shortLeft, shortRight);  // a stereo image from a mono input
    // After a second the short plate is gone; the long one still rings.
    EXPECT_LT (energy (shortLeft, second, 2 * second), 1e-5 * energy (shortLeft, 0, second));
    EXPECT_GT (energy (longLeft, 3 * second, 4 * second), 1e-4 * energy (longLeft, 0, second));

    // A darker tone keeps less of the top.
    const auto [darkLeft, darkRight] = tail (0.8f, 0.7005f, 0.55f);
    const auto [brightLeft, brightRight] = tail (0.8f, 0.0005f, 0.9995f);
    double darkEdge = 0.0, brightEdge = 0.0;
    for (size_t i = 1; i < second; ++i)
    {
        darkEdge += std::pow (darkLeft[i] - darkLeft[i - 1], 2.0);
        brightEdge += std::pow (brightLeft[i] - brightLeft[i - 1], 2.0);
    }
    EXPECT_LT (darkEdge / energy (darkLeft, 0, second), brightEdge / energy (brightLeft, 0, second));
}

TEST (TapeEcho, OneEchoEachSideWithoutFeedbackAndABoundedLoopWithIt)
{
    TapeEcho echo;
    echo.prepare (rate);
    echo.setTargetDelay (4800.0f);  // 100 ms
    echo.setFeedback (0.0f);
    echo.setToneCoefficient (0.0f);
    echo.setModulation (0.0f, 0.0f);

    const int n = 24000;
    std::vector<float> in (n, 0.0f), left (n), right (n);
    in[0] = in[1] = 0.5f;
    for (int i = 2; i < 200; ++i)
        in[(size_t) i] = 0.5f;  // a short burst: the 120 Hz high-pass in the loop lets its start through
    echo.process (in.data(), in.data(), left.data(), right.data(), n);

    const size_t leftAt = loudestIndex (left);
    const size_t rightAt = loudestIndex (right);
    EXPECT_NEAR ((double) leftAt, 4800.0, 2.0);
    EXPECT_NEAR ((double) rightAt - (double) leftAt, rate * 0.006, 2.0);
    EXPECT_LT (energy (left, 9000, (size_t) n), 1e-9);  // no second echo

    // 95 % feedback on a loud input saturates softly instead of growing.
    TapeEcho loud;
    loud.prepare (rate);
    loud.setTargetDelay (480.0f);
    loud.setFeedback (0.95f);
    loud.setToneCoefficient (0.0f);
    std::vector<float> noise (n), l2 (n), r2 (n);
    uint32_t x = 1;
    for (auto& s : noise)
    {
        x = x * 1664525u + 1013904223u;
        s = (float) ((double) x / 4294967296.0 * 4.0 - 2.0);
    }
    loud.process (noise.data(), noise.data(), l2.data(), r2.data(), n);
    for (float s : l2)
        ASSERT_LE (std::abs (s), 1.0f / 1.2f + 1e-5f);
}

TEST (TapeMachine, CleanSettingsStillDelayAndShape)
{
    TapeMachine tape;
    tape.prepare (rate);
    tape.setup (0.0f, 0, 0.0f, false);
    const int n = 4800;
    std::vector<float> left (n, 0.0f), right (n, 0.0f);
    left[0] = right[0] = 0.5f;
    tape.process (left.data(), right.data(), n);

    // 1.5 ms of delay; the band limits and head bump leave it near its level.
    EXPECT_NEAR ((double) loudestIndex (left), rate * 0.0015, 2.0);
    EXPECT_EQ (left, right);
    EXPECT_EQ (tape.noiseState(), 2654435769u);  // no hiss, the noise untouched

    // Hiss on: noise within +-0.0006 over silence.
    tape.reset();
    tape.setup (0.0f, 1, 0.0f, true);
    std::vector<float> l (n, 0.0f), r (n, 0.0f);
    tape.process (l.data(), r.data(), n);
    EXPECT_NE (tape.noiseState(), 2654435769u);
    float loudest = 0.0f;
    for (float s : l)
        loudest = std::max (loudest, std::abs (s));
    EXPECT_GT (loudest, 0.0f);
    EXPECT_LE (loudest, 0.0006f);
}

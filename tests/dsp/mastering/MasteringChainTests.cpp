#include "dsp/mastering/MasteringChain.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

// The mastering chain: which stages run, how a stage that comes back starts,
// the drive, width and trim thresholds, the latency, and no allocation while
// it processes.

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double rate = 48000.0;

struct Stereo
{
    std::vector<float> left, right;
};

// A different tone on each side so width and EQ both show.
Stereo signal (int frames, double amplitude = 0.25, int offset = 0)
{
    Stereo s { std::vector<float> ((size_t) frames), std::vector<float> ((size_t) frames) };
    for (int n = 0; n < frames; ++n)
    {
        const double t = (n + offset) / rate;
        s.left[(size_t) n] = (float) (amplitude * std::sin (2.0 * pi * 220.0 * t));
        s.right[(size_t) n] = (float) (amplitude * (0.6 * std::sin (2.0 * pi * 1330.0 * t) + 0.3 * std::sin (2.0 * pi * 60.0 * t)));
    }
    return s;
}

// Settings that leave everything out: no low cut, flat, unity.
MasteringSettings neutral()
{
    MasteringSettings s;
    s.lowCutHz = 0.0f;
    return s;
}

// The reference stage: one biquad per side over the block, state kept by the caller.
void runStage (const BiquadCoefficients& c, BiquadState (&state)[2], Stereo& s)
{
    for (size_t i = 0; i < s.left.size(); ++i)
    {
        s.left[i] = (float) state[0].process (c, (double) s.left[i]);
        s.right[i] = (float) state[1].process (c, (double) s.right[i]);
    }
}
} // namespace

TEST (MasteringChain, WhichEqStagesRun)
{
    struct Case
    {
        const char* what;
        MasteringSettings settings;
        std::vector<bool> passThrough;  // low cut, low shelf, three bells, high shelf
    };
    auto withGains = [] (float amount, float lowCut) {
        MasteringSettings s;
        s.lowCutHz = lowCut;
        s.eqAmount = amount;
        s.lowDb = 3.0f;
        s.lowMidDb = -2.0f;
        s.midDb = 1.0f;
        s.presenceDb = 4.0f;
        s.airDb = -6.0f;
        return s;
    };
    const std::vector<Case> cases {
        { "all gains at amount 1", withGains (1.0f, 40.0f), { false, false, false, false, false, false } },
        { "amount 0: only the low cut", withGains (0.0f, 40.0f), { false, true, true, true, true, true } },
        { "amount below 0 counts as 0", withGains (-0.5f, 40.0f), { false, true, true, true, true, true } },
        { "low cut at exactly 10 Hz is off", withGains (0.0f, 10.0f), { true, true, true, true, true, true } },
        { "low cut at 10.5 Hz is on", withGains (0.0f, 10.5f), { false, true, true, true, true, true } },
        { "defaults: the 20 Hz low cut alone", MasteringSettings {}, { false, true, true, true, true, true } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        MasteringChain chain;
        chain.prepare (rate);
        chain.setSettings (c.settings);
        for (int i = 0; i < MasteringChain::stages; ++i)
            EXPECT_EQ (chain.stage (i).isPassThrough(), c.passThrough[(size_t) i]) << "stage " << i;
    }

    // The low cut's corner and Q, and the amount scaling the gains.
    MasteringChain chain;
    chain.prepare (rate);
    auto s = withGains (0.5f, 10.5f);
    chain.setSettings (s);
    const auto lowCut = BiquadCoefficients::highPass (rate, 10.5, 0.7071);
    EXPECT_EQ (chain.stage (0).b0, lowCut.b0);
    EXPECT_EQ (chain.stage (0).a1, lowCut.a1);
    const auto presence = BiquadCoefficients::peak (rate, 3500.0, 0.8, 0.5f * 4.0f);
    EXPECT_EQ (chain.stage (4).b0, presence.b0);
    EXPECT_EQ (chain.stage (4).a2, presence.a2);
    EXPECT_NEAR (chain.stage (5).magnitudeDb (20000.0, rate), -3.0, 0.1);
}

TEST (MasteringChain, TheEqualiserAsTheStagesInOrder)
{
    MasteringSettings s;
    s.inputDb = -3.0f;
    s.lowCutHz = 30.0f;
    s.lowDb = 2.0f;
    s.midDb = -4.0f;
    s.airDb = 3.0f;

    MasteringChain chain;
    chain.prepare (rate);
    chain.setSettings (s);
    auto got = signal (4096);
    chain.processEq (got.left.data(), got.right.data(), (int) got.left.size());

    auto expected = signal (4096);
    const float gain = (float) std::pow (10.0, -3.0 / 20.0);
    for (size_t i = 0; i < expected.left.size(); ++i)
    {
        expected.left[i] *= gain;
        expected.right[i] *= gain;
    }
    for (const auto& c : { BiquadCoefficients::highPass (rate, 30.0, 0.7071), BiquadCoefficients::lowShelf (rate, 90.0, 2.0),
                           BiquadCoefficients::peak (rate, 1000.0, 0.8, -4.0), BiquadCoefficients::highShelf (rate, 10000.0, 3.0) })
    {
        BiquadState state[2];
        runStage (c, state, expected);
    }

    EXPECT_EQ (got.left, expected.left);
    EXPECT_EQ (got.right, expected.right);

    // The input gain applies with every stage out, too.
    chain.setSettings ([] { auto n = neutral(); n.inputDb = 6.0f; return n; }());
    auto flat = signal (64);
    const auto before = flat;
    chain.processEq (flat.left.data(), flat.right.data(), 64);
    EXPECT_FLOAT_EQ (flat.left[10], before.left[10] * (float) std::pow (10.0, 6.0 / 20.0));
}

TEST (MasteringChain, AStageThatComesBackStartsCleanAndARunningOneKeepsItsState)
{
    const auto bell = [] (float db) {
        auto s = neutral();
        s.midDb = db;
        return s;
    };

    MasteringChain chain;
    chain.prepare (rate);
    chain.setSettings (bell (3.0f));
    BiquadState reference[2];
    auto first = signal (1000);
    chain.processEq (first.left.data(), first.right.data(), 1000);
    auto firstExpected = signal (1000);
    runStage (BiquadCoefficients::peak (rate, 1000.0, 0.8, 3.0), reference, firstExpected);
    EXPECT_EQ (first.left, firstExpected.left);

    // 3 dB to 4 dB: the same filter history goes on with the new coefficients.
    chain.setSettings (bell (4.0f));
    auto second = signal (1000, 0.25, 1000);
    chain.processEq (second.left.data(), second.right.data(), 1000);
    auto secondExpected = signal (1000, 0.25, 1000);
    runStage (BiquadCoefficients::peak (rate, 1000.0, 0.8, 4.0), reference, secondExpected);
    EXPECT_EQ (second.left, secondExpected.left);
    EXPECT_EQ (second.right, secondExpected.right);

    // Out at 0 dB for a block (its state left as it was), then back at 3 dB:
    // it starts from silence, not from the stale history.
    chain.setSettings (bell (0.0f));
    auto passed = signal (1000, 0.25, 2000);
    const auto passedBefore = passed;
    chain.processEq (passed.left.data(), passed.right.data(), 1000);
    EXPECT_EQ (passed.left, passedBefore.left);

    chain.setSettings (bell (3.0f));
    auto third = signal (1000, 0.25, 3000);
    chain.processEq (third.left.data(), third.right.data(), 1000);
    BiquadState fresh[2];
    auto thirdExpected = signal (1000, 0.25, 3000);
    runStage (BiquadCoefficients::peak (rate, 1000.0, 0.8, 3.0), fresh, thirdExpected);
    EXPECT_EQ (third.left, thirdExpected.left);
    EXPECT_EQ (third.right, thirdExpected.right);
}

TEST (MasteringChain, DriveWidthAndTrimThresholds)
{
    struct Case
    {
        const char* what;
        float driveDb, width, outputDb;
        float leftGainOfLeft, leftGainOfRight;  // left out = a x left in + b x right in (before the limiter's delay)
        float trim;
    };
    const float minus1 = (float) std::pow (10.0, -0.001 / 20.0);
    const Case cases[] {
        { "unity", 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f },
        { "width 1.00005 counts as 1", 0.0f, 1.00005f, 0.0f, 1.0f, 0.0f, 1.0f },
        { "width -1 counts as 0: mono", 0.0f, -1.0f, 0.0f, 0.5f, 0.5f, 1.0f },
        { "width 2 doubles the side", 0.0f, 2.0f, 0.0f, 1.5f, -0.5f, 1.0f },
        { "width 3 counts as 2", 0.0f, 3.0f, 0.0f, 1.5f, -0.5f, 1.0f },
        { "drive -6 dB", -6.0f, 1.0f, 0.0f, (float) std::pow (10.0, -6.0 / 20.0), 0.0f, 1.0f },
        { "output +6 dB counts as 0", 0.0f, 1.0f, 6.0f, 1.0f, 0.0f, 1.0f },
        { "output -0.0005 dB is skipped", 0.0f, 1.0f, -0.0005f, 1.0f, 0.0f, 1.0f },
        { "output -0.001 dB applies", 0.0f, 1.0f, -0.001f, 1.0f, 0.0f, minus1 },
        { "output -6 dB applies", 0.0f, 1.0f, -6.0f, 1.0f, 0.0f, (float) std::pow (10.0, -6.0 / 20.0) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto s = neutral();
        s.driveDb = c.driveDb;
        s.width = c.width;
        s.outputDb = c.outputDb;
        s.ceilingDb = 0.0f;

        MasteringChain chain;
        chain.prepare (rate);
        chain.setSettings (s);
        const int frames = 2048;
        auto in = signal (frames, 0.1);
        auto out = in;
        chain.processOutput (out.left.data(), out.right.data(), frames);

        // Quiet enough that the limiter only delays.
        const int delay = chain.latency();
        for (int i = delay; i < frames; i += 97)
        {
            const float l = in.left[(size_t) (i - delay)], r = in.right[(size_t) (i - delay)];
            const float expected = c.trim * (c.leftGainOfLeft * l + c.leftGainOfRight * r);
            EXPECT_NEAR (out.left[(size_t) i], expected, 2.0e-6f) << "sample " << i;
            if (c.leftGainOfRight == 0.0f && c.trim == 1.0f && c.leftGainOfLeft == 1.0f)
            {
                EXPECT_EQ (out.left[(size_t) i], l) << "sample " << i;  // skipped, not multiplied by 1
            }
        }
    }
}

TEST (MasteringChain, LatencyIsTheLimitersAndTheCeilingHolds)
{
    for (const double r : { 44100.0, 48000.0, 96000.0 })
    {
        MasteringChain chain;
        chain.prepare (r);
        EXPECT_EQ (chain.latency(), chain.limiter.lookaheadSamples() + 11);
        EXPECT_EQ (chain.latency(), (int) std::lround (r * 0.0015) + 11);
    }

    MasteringChain unprepared;
    unprepared.prepare (0.0);
    EXPECT_EQ (unprepared.rate(), 48000.0);

    // Driven hard into a -1 dBTP ceiling: the output's samples stay under it.
    MasteringSettings s;
    s.driveDb = 18.0f;
    s.ceilingDb = -1.0f;
    MasteringChain chain;
    chain.prepare (rate);
    chain.setSettings (s);
    auto loud = signal (48000, 0.5);
    chain.process (loud.left.data(), loud.right.data(), 48000);
    const float ceiling = (float) std::pow (10.0, -1.1 / 20.0);
    float highest = 0.0f;
    for (size_t i = 0; i < loud.left.size(); ++i)
        highest = std::max ({ highest, std::abs (loud.left[i]), std::abs (loud.right[i]) });
    EXPECT_LE (highest, ceiling * 1.001f);
    EXPECT_GT (highest, ceiling * 0.9f);
    EXPECT_LT (chain.limiter.gain(), 0.5);
}

TEST (MasteringChain, ProcessIsTheThreeStepsAndResetClearsTheHistory)
{
    MasteringSettings s;
    s.lowDb = 4.0f;
    s.glue = { -20.0f, 4.0f, 5.0f, 100.0f, 6.0f, 2.0f, 1.0f, true };
    s.driveDb = 3.0f;
    s.width = 1.3f;
    s.outputDb = -1.0f;

    MasteringChain whole, steps;
    for (auto* c : { &whole, &steps })
    {
        c->prepare (rate);
        c->setSettings (s);
    }

    for (int block = 0; block < 4; ++block)
    {
        auto a = signal (512, 0.4, block * 512);
        auto b = a;
        whole.process (a.left.data(), a.right.data(), 512);
        steps.processEq (b.left.data(), b.right.data(), 512);
        steps.compressor.process (b.left.data(), b.right.data(), 512);
        steps.processOutput (b.left.data(), b.right.data(), 512);
        EXPECT_EQ (a.left, b.left);
        EXPECT_EQ (a.right, b.right);
    }
    EXPECT_GT (whole.compressor.gainReductionDb, 0.0);

    // After a reset the chain sounds as a fresh one with the same settings.
    whole.reset();
    MasteringChain fresh;
    fresh.prepare (rate);
    fresh.setSettings (s);
    auto a = signal (2048, 0.4);
    auto b = a;
    whole.process (a.left.data(), a.right.data(), 2048);
    fresh.process (b.left.data(), b.right.data(), 2048);
    for (size_t i = 0; i < a.left.size(); ++i)
        ASSERT_NEAR (a.left[i], b.left[i], 1.0e-6f) << i;  // only the limiter's reached gain carries over
    EXPECT_EQ (whole.settings().lowDb, 4.0f);
}

TEST (MasteringChain, ProcessingAllocatesNothing)
{
    MasteringSettings s;
    s.lowDb = 3.0f;
    s.glue.ratio = 3.0f;
    s.glue.thresholdDb = -20.0f;
    s.width = 1.5f;
    MasteringChain chain;
    chain.prepare (rate);
    auto block = signal (512, 0.8);

    testing_support::AllocationCounter counter;
    for (int i = 0; i < 200; ++i)
    {
        s.midDb = (float) (i % 3);
        chain.setSettings (s);
        chain.process (block.left.data(), block.right.data(), 512);
    }
    EXPECT_EQ (counter.count(), 0);
}

#include "dsp/dynamics/DuckerCore.h"

#include "dsp/KernelSignals.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
constexpr double rate = 48000.0;

std::vector<float> tone (double frequency, float amplitude, int frames)
{
    std::vector<float> x ((size_t) frames);
    for (int i = 0; i < frames; ++i)
        x[(size_t) i] = amplitude * (float) std::sin (2.0 * M_PI * frequency * i / rate);
    return x;
}

struct Rig
{
    DuckerCore core;

    Rig (float lowDepth, float highDepth)
    {
        core.active = true;
        core.low.depthDb = lowDepth;
        core.high.depthDb = highDepth;
        core.prepare (rate);
    }

    // Runs main and key in blocks of 512; the key may be shorter or absent.
    void run (std::vector<float>& left, std::vector<float>* right, const std::vector<float>* key)
    {
        for (size_t i = 0; i < left.size(); i += 512)
        {
            const int n = (int) std::min<size_t> (512, left.size() - i);
            float* channels[2] = { left.data() + i, right != nullptr ? right->data() + i : nullptr };
            const float* keys[1] = { key != nullptr && i < key->size() ? key->data() + i : nullptr };
            const int keyCount = key != nullptr && i < key->size() ? (int) std::min<size_t> ((size_t) n, key->size() - i) : 0;
            core.process ({ right != nullptr ? 2 : 1, n, channels }, { keyCount > 0 ? 1 : 0, keyCount, keys });
        }
    }
};

double levelChangeDb (const std::vector<float>& in, const std::vector<float>& out, size_t from)
{
    return 20.0 * std::log10 (kernel_signals::rms (out, from) / kernel_signals::rms (in, from));
}
} // namespace

// A key at each band's centre cuts that band of the main signal along the
// curve (level − threshold)·(1 − 1/ratio), never deeper than the depth.
TEST (DuckerCore, KeyedCutFollowsTheCurveUpToTheDepth)
{
    struct Case
    {
        double frequency;
        float keyAmplitude, depth, expectedCut;
    };
    const Case cases[] = {
        { 450.0, 0.1f, 12.0f, 7.5f },   // −20 dB key, 10 dB over −30 at 4:1
        { 450.0, 0.5f, 6.0f, 6.0f },    // limited by the depth
        { 2600.0, 0.1f, 12.0f, 7.5f },
        { 2600.0, 0.01f, 12.0f, 0.0f }, // under the threshold
    };
    for (const auto& c : cases)
    {
        const bool lowBand = c.frequency < 1000.0;
        Rig rig (lowBand ? c.depth : 0.0f, lowBand ? 0.0f : c.depth);
        const auto input = tone (c.frequency, 0.3f, 48000);
        auto left = input, right = input;
        const auto key = tone (c.frequency, c.keyAmplitude, 48000);
        rig.run (left, &right, &key);
        const auto& band = lowBand ? rig.core.low : rig.core.high;
        // The envelope rides just under the key's peaks.
        const float level = band.levelMeter.load();
        EXPECT_NEAR (level, 20.0f * std::log10 (c.keyAmplitude), 1.0f);
        const float curve = std::min (c.depth, std::max (0.0f, (level + 30.0f) * 0.75f));
        EXPECT_NEAR (curve, c.expectedCut, 0.6f);
        EXPECT_NEAR (band.reductionMeter.load(), curve, 0.05f) << c.frequency << " " << c.keyAmplitude;
        EXPECT_NEAR (levelChangeDb (input, left, 24000), -curve, 0.2) << c.frequency << " " << c.keyAmplitude;
        EXPECT_EQ (left, right);
    }
}

TEST (DuckerCore, CutStaysInItsBandOnPinkNoise)
{
    Rig rig (12.0f, 0.0f);
    const auto input = kernel_signals::pinkNoise (48000, 0.3f);
    auto left = input;
    const auto key = tone (450.0, 0.5f, 48000);
    rig.run (left, nullptr, &key);
    const std::vector<float> in (input.begin() + 24000, input.end()), out (left.begin() + 24000, left.end());
    const auto change = [&] (double f) { return kernel_signals::bandChangeDb (in, out, f, rate, 4.0); };
    EXPECT_NEAR (change (450.0), -12.0, 1.0);
    EXPECT_GT (change (8000.0), -0.5);
    EXPECT_GT (change (40.0), -0.5);
}

TEST (DuckerCore, NothingCutsWithoutAKeyOrWithDepthZero)
{
    const auto input = kernel_signals::pinkNoise (24000, 0.3f);
    {
        Rig rig (12.0f, 12.0f);
        auto left = input, right = input;
        rig.run (left, &right, nullptr);
        EXPECT_EQ (left, input);
        EXPECT_EQ (rig.core.low.levelMeter.load(), -120.0f);
    }
    {
        Rig rig (0.0f, 0.0f);
        auto left = input, right = input;
        const auto key = tone (450.0, 0.9f, 24000);
        rig.run (left, &right, &key);
        EXPECT_EQ (left, input);
        EXPECT_EQ (rig.core.low.reductionMeter.load(), 0.0f);
        EXPECT_GT (rig.core.low.levelMeter.load(), -3.0f);
    }
    {
        // A negative depth is no cut, never a boost.
        Rig rig (-12.0f, 0.0f);
        auto left = input;
        const auto key = tone (450.0, 0.9f, 24000);
        rig.run (left, nullptr, &key);
        EXPECT_EQ (left, input);
    }
}

TEST (DuckerCore, ShortKeyIsSilenceAfterItsEndAndTheGainRecovers)
{
    Rig rig (12.0f, 0.0f);
    const auto input = tone (450.0, 0.3f, 96000);
    auto left = input;
    const auto key = tone (450.0, 0.5f, 4800); // 100 ms, then nothing
    rig.run (left, nullptr, &key);
    EXPECT_EQ (rig.core.low.reductionMeter.load(), 0.0f);
    EXPECT_LT (rig.core.low.gain, 1.0f + 1e-6f);
    EXPECT_GT (rig.core.low.gain, 0.999f);
    EXPECT_NEAR (levelChangeDb (input, left, 90000), 0.0, 0.05);
}

TEST (DuckerCore, InactiveOrOffBandsLeaveTheSignal)
{
    Rig rig (12.0f, 12.0f);
    rig.core.active = false;
    const auto input = tone (450.0, 0.3f, 4096);
    auto left = input;
    const auto key = tone (450.0, 0.9f, 4096);
    rig.run (left, nullptr, &key);
    EXPECT_EQ (left, input);
    EXPECT_EQ (rig.core.low.levelMeter.load(), -120.0f);

    rig.core.active = true;
    rig.core.low.on = false;
    rig.core.high.on = false;
    rig.run (left, nullptr, &key);
    EXPECT_EQ (left, input);
}

TEST (DuckerCore, ChangedFrequencyTakesEffectAtTheNextBlockWithoutAllocating)
{
    Rig rig (12.0f, 0.0f);
    std::vector<float> left (512), right (512), key (512);
    const auto t = tone (1000.0, 0.3f, 512), quietKey = tone (1000.0, 0.5f, 512), loudKey = tone (1000.0, 1000.0f, 512);
    testing_support::AllocationCounter counter;
    for (int block = 0; block < 200; ++block)
    {
        std::copy (t.begin(), t.end(), left.begin());
        std::copy (t.begin(), t.end(), right.begin());
        const auto& k = block == 100 ? loudKey : quietKey;
        std::copy (k.begin(), k.end(), key.begin());
        if (block == 50)
        {
            rig.core.low.frequencyHz = 1000.0f;
            rig.core.low.q = 0.0f; // clamped to 0.05
            rig.core.filtersDirty = true;
        }
        float* channels[2] = { left.data(), right.data() };
        const float* keys[1] = { key.data() };
        rig.core.process ({ 2, 512, channels }, { 1, 512, keys });
        ASSERT_TRUE (kernel_signals::allFinite (left) && kernel_signals::allFinite (right)) << block;
    }
    EXPECT_EQ (counter.count(), 0);
    EXPECT_NEAR (rig.core.low.reductionMeter.load(), 12.0f, 0.01f);
}

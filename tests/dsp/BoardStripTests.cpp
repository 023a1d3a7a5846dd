#include "dsp/BoardMaster.h"
#include "dsp/BoardStrip.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

// A strip on its own, fed blocks of a tone, mixed into a master section's
// buses as the engine does it: phase one, then phase two.

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 256;

int row (const char* name) { return AnalogBoard::stripIndex (name); }

struct StripRig
{
    StripRig()
    {
        strip.prepare (rate, block);
        master.prepare (rate, block);
        tone (1000.0, 0.25f);
    }

    void tone (double frequency, float amplitude)
    {
        for (int i = 0; i < block; ++i)
        {
            left[(size_t) i] = amplitude * (float) std::sin (2.0 * std::numbers::pi * frequency * (i + phase) / rate);
            right[(size_t) i] = left[(size_t) i];
        }
    }

    // One block through both phases; the input keeps its phase across blocks.
    void run (bool audible = true, bool restart = false)
    {
        master.clearBuses (block);
        strip.process (left.data(), right.data(), block, ++serial, restart);
        strip.mixInto (master, strip.keyLeft(), strip.keyRight(), audible, restart);
    }

    void runTone (double frequency, float amplitude, int blocks)
    {
        for (int b = 0; b < blocks; ++b)
        {
            tone (frequency, amplitude);
            run();
            phase += block;
        }
    }

    float out (int channel, int i) const { return channel == 0 ? strip.outputLeft()[i] : strip.outputRight()[i]; }
    float bus (int bus, int channel, int i) { return channel == 0 ? master.busLeft (bus)[i] : master.busRight (bus)[i]; }

    BoardStrip strip;
    BoardMaster master;
    std::vector<float> left = std::vector<float> (block), right = std::vector<float> (block);
    uint64_t serial = 0;
    long phase = 0;
};

float peak (const float* x, int n, int from = 0)
{
    float p = 0.0f;
    for (int i = from; i < n; ++i)
        p = std::max (p, std::abs (x[i]));
    return p;
}
} // namespace

TEST (BoardStrip, DefaultsPassTheSignalUnchangedIntoTheMixBus)
{
    StripRig rig;
    rig.run();
    for (int i = 0; i < block; ++i)
    {
        ASSERT_FLOAT_EQ (rig.out (0, i), rig.left[(size_t) i]) << i;
        ASSERT_FLOAT_EQ (rig.bus (BoardMaster::mixBus, 1, i), rig.right[(size_t) i]) << i;
        ASSERT_EQ (rig.bus (BoardMaster::plateBus, 0, i), 0.0f);
        ASSERT_EQ (rig.bus (BoardMaster::echoBus, 0, i), 0.0f);
    }
    EXPECT_FALSE (rig.strip.isPending());
    EXPECT_TRUE (rig.strip.hasSignal (rig.serial));
}

TEST (BoardStrip, SettingsShapeTheOutput)
{
    const struct Case
    {
        const char* what;
        const char* name;
        float value;
        float expectedLeft;   // settled output peak / input peak
        float expectedRight;
    } cases[] = {
        { "fader -6 dB", "volume", -6.0f, 0.501f, 0.501f },
        { "fader at -72 dB is silent", "volume", -72.0f, 0.0f, 0.0f },
        { "pan hard right", "pan", 1.0f, 0.0f, 1.0f },
        { "pan half left", "pan", -0.5f, 1.0f, std::cos (0.25f * std::numbers::pi_v<float>) },
        { "trim +6 dB", "trim", 6.0f, 1.995f, 1.995f },
        { "HF shelf far from the tone", "hf", 12.0f, 1.0f, 1.0f },
        { "LMF bell on the tone", "lmf", 6.0f, 1.995f, 1.995f },
        { "LMF bell on the tone, EQ out", "eqOn", 0.0f, 1.0f, 1.0f },
    };

    for (const auto& c : cases)
    {
        StripRig rig;
        rig.strip.settings.set (row (c.name), c.value);
        if (std::string (c.what).find ("LMF") != std::string::npos)
        {
            rig.strip.settings.set (row ("lmfFreq"), 1000.0f);
            rig.strip.settings.set (row ("lmf"), 6.0f);
        }
        rig.runTone (1000.0, 0.25f, 20);
        EXPECT_NEAR (peak (rig.strip.outputLeft(), block) / 0.25f, c.expectedLeft, 0.01f) << c.what;
        EXPECT_NEAR (peak (rig.strip.outputRight(), block) / 0.25f, c.expectedRight, 0.01f) << c.what;
    }
}

TEST (BoardStrip, PhaseInvertsSampleForSample)
{
    StripRig rig;
    rig.strip.settings.set (row ("phase"), 1.0f);
    rig.run();
    for (int i = 0; i < block; ++i)
        ASSERT_EQ (rig.out (0, i), -rig.left[(size_t) i]) << i;
}

TEST (BoardStrip, HighPassComesInAbove20Hz)
{
    for (const auto& [hpf, on] : { std::pair { 20.0f, false }, std::pair { 20.4f, false }, std::pair { 21.0f, true } })
    {
        StripRig rig;
        rig.strip.settings.set (row ("hpf"), hpf);
        rig.run();
        EXPECT_EQ (rig.strip.channelFilter().highPassOn, on) << hpf;
    }

    // At 400 Hz it takes a 50 Hz tone well down.
    StripRig rig;
    rig.strip.settings.set (row ("hpf"), 400.0f);
    rig.runTone (50.0, 0.25f, 40);
    EXPECT_LT (peak (rig.strip.outputLeft(), block) / 0.25f, 0.03f);
}

TEST (BoardStrip, FullDriveKeepsSmallSignalsAtTheirLevel)
{
    StripRig rig;
    EXPECT_FALSE (rig.strip.makeChannelFilter().driveOn);
    rig.strip.settings.set (row ("drive"), 100.0f);
    EXPECT_TRUE (rig.strip.makeChannelFilter().driveOn);
    rig.runTone (1000.0, 0.001f, 40);
    EXPECT_NEAR (peak (rig.strip.outputLeft(), block) / 0.001f, 1.0f, 0.02f);
}

TEST (BoardStrip, AChangeMidPlayCrossfadesOverOneBlock)
{
    // Trim moved from 0 to +6 dB: the block that sees the change moves from
    // the old output to the new one, weight (j + 1) / n.
    {
        StripRig moved, before, after;
        after.strip.settings.set (row ("trim"), 6.0f);
        for (auto* rig : { &moved, &before, &after })
            rig->runTone (1000.0, 0.1f, 3);

        moved.strip.settings.set (row ("trim"), 6.0f);
        for (auto* rig : { &moved, &before, &after })
            rig->runTone (1000.0, 0.1f, 1);

        for (int i = 0; i < block; ++i)
        {
            const float w = (float) (i + 1) / (float) block;
            const float expected = before.out (0, i) + (after.out (0, i) - before.out (0, i)) * w;
            ASSERT_NEAR (moved.out (0, i), expected, 1e-6f) << i;
        }
    }

    // The LF shelf moved on a 100 Hz tone starts from the old response
    // without a jump; a strip fresh from reset takes the new one at once.
    StripRig moved, before;
    for (auto* rig : { &moved, &before })
        rig->runTone (100.0, 0.1f, 20);
    moved.strip.settings.set (row ("lf"), 12.0f);
    for (auto* rig : { &moved, &before })
        rig->runTone (100.0, 0.1f, 1);
    EXPECT_NEAR (moved.out (0, 0), before.out (0, 0), 1e-3f);
    for (int i = 1; i < block; ++i)
        ASSERT_LT (std::abs (moved.out (0, i) - moved.out (0, i - 1)), 0.01f) << i;
    moved.runTone (100.0, 0.1f, 40);
    EXPECT_NEAR (peak (moved.strip.outputLeft(), block), 0.1f * 2.0f, 0.01f);  // +6 dB at the shelf's corner
}

TEST (BoardStrip, CompressorSwitchFadesInAndOutOverOneBlock)
{
    StripRig dry, rig;
    rig.strip.settings.set (row ("threshold"), -30.0f);
    rig.strip.settings.set (row ("ratio"), 10.0f);
    dry.runTone (1000.0, 0.5f, 4);
    rig.runTone (1000.0, 0.5f, 4);

    rig.strip.settings.set (row ("compOn"), 1.0f);
    dry.runTone (1000.0, 0.5f, 1);
    rig.runTone (1000.0, 0.5f, 1);
    // The first samples are nearly dry, the last nearly compressed.
    EXPECT_NEAR (rig.out (0, 10) / dry.out (0, 10), 1.0f, 0.05f);
    EXPECT_LT (peak (rig.strip.outputLeft(), block, block - 30), 0.5f * 0.3f);
    EXPECT_GT (rig.strip.compressorReduction(), 10.0f);

    rig.runTone (1000.0, 0.5f, 4);
    dry.runTone (1000.0, 0.5f, 4);
    rig.strip.settings.set (row ("compOn"), 0.0f);
    rig.runTone (1000.0, 0.5f, 1);
    dry.runTone (1000.0, 0.5f, 1);
    EXPECT_EQ (rig.strip.compressorReduction(), 0.0f);
    EXPECT_NEAR (rig.out (0, block - 1), dry.out (0, block - 1), 1e-5f);
}

TEST (BoardStrip, SendsArePostFaderAndSilentAtTheirFloor)
{
    StripRig rig;
    rig.strip.settings.set (row ("sendPlate"), -6.0f);
    rig.strip.settings.set (row ("sendEcho"), -60.0f);
    rig.strip.settings.set (row ("volume"), -6.0f);
    rig.runTone (1000.0, 0.25f, 3);
    const float expected = 0.25f * std::pow (10.0f, -12.0f / 20.0f);
    EXPECT_NEAR (peak (rig.master.busLeft (BoardMaster::plateBus), block), expected, 0.002f);
    EXPECT_EQ (peak (rig.master.busLeft (BoardMaster::echoBus), block), 0.0f);

    // Not audible (muted, or a solo elsewhere): nothing reaches any bus.
    rig.tone (1000.0, 0.25f);
    rig.run (false, true);
    EXPECT_EQ (peak (rig.master.busLeft (BoardMaster::mixBus), block), 0.0f);
    EXPECT_EQ (peak (rig.master.busLeft (BoardMaster::plateBus), block), 0.0f);
}

TEST (BoardStrip, MissingInputMakesBothPhasesNothing)
{
    StripRig rig;
    rig.master.clearBuses (block);
    rig.strip.process (rig.left.data(), nullptr, block, 7, false);
    EXPECT_FALSE (rig.strip.isPending());
    EXPECT_FALSE (rig.strip.hasSignal (7));
    rig.strip.mixInto (rig.master, nullptr, nullptr, true, false);
    EXPECT_EQ (peak (rig.master.busLeft (BoardMaster::mixBus), block), 0.0f);

    rig.strip.process (rig.left.data(), rig.right.data(), 0, 8, false);
    EXPECT_FALSE (rig.strip.isPending());
}

TEST (BoardStrip, MetersItsOutputWithTheDynamicsReadouts)
{
    StripRig rig;
    rig.strip.settings.set (row ("compOn"), 1.0f);
    rig.strip.settings.set (row ("threshold"), -30.0f);
    rig.runTone (1000.0, 0.5f, 100);
    const auto meter = rig.strip.meter.toVar();
    EXPECT_NEAR ((double) meter[4], rig.strip.compressorReduction(), 0.06);
    EXPECT_GT ((double) meter[4], 5.0);
    EXPECT_EQ ((double) meter[5], 0.0);

    rig.strip.reset();
    EXPECT_EQ (rig.strip.meter.rmsDbLeft(), -100.0f);
}

TEST (BoardStrip, ManyBlocksWithEverythingOnAllocateNothing)
{
    StripRig rig;
    for (const char* name : { "compOn", "deqOn", "deq2On" })
        rig.strip.settings.set (row (name), 1.0f);
    rig.strip.settings.set (row ("drive"), 50.0f);
    rig.strip.settings.set (row ("hpf"), 80.0f);
    rig.strip.settings.set (row ("sendPlate"), 0.0f);
    rig.strip.settings.set (row ("sendEcho"), 0.0f);
    rig.master.settings.set (AnalogBoard::masterIndex ("busOn"), 1.0f);
    rig.master.settings.set (AnalogBoard::masterIndex ("tapeOn"), 1.0f);
    std::vector<float> mainLeft (block), mainRight (block);
    const int lf = row ("lf");

    testing_support::AllocationCounter counter;
    for (int b = 0; b < 500; ++b)
    {
        if (b % 50 == 0)
            rig.strip.settings.set (lf, (float) (b % 7));  // a coefficient rebuild and crossfade
        rig.runTone (440.0, 0.3f, 1);
        std::fill (mainLeft.begin(), mainLeft.end(), 0.0f);
        std::fill (mainRight.begin(), mainRight.end(), 0.0f);
        rig.master.process (mainLeft.data(), mainRight.data(), block, 120.0, false);
    }
    EXPECT_EQ (counter.count(), 0);
}

TEST (BoardStrip, AfterAResetChangesApplyAtOnceAndTheMeterRests)
{
    StripRig rig;
    rig.strip.settings.set (row ("volume"), -6.0f);
    rig.runTone (1000.0, 0.25f, 10);
    EXPECT_GT (rig.strip.meter.rmsDbLeft(), -30.0f);

    rig.strip.reset();
    EXPECT_EQ (rig.strip.meter.rmsDbLeft(), -100.0f);
    EXPECT_FALSE (rig.strip.isPending());

    // Fresh from the reset: the trim and fader land in this very block.
    rig.strip.settings.set (row ("trim"), 6.0f);
    rig.strip.settings.set (row ("volume"), 0.0f);
    rig.tone (1000.0, 0.25f);
    rig.run();
    const float gain = std::pow (10.0f, 6.0f / 20.0f);
    for (int i = 0; i < block; ++i)
        ASSERT_NEAR (rig.out (0, i), rig.left[(size_t) i] * gain, 1e-6f) << i;

    // A restart block jumps as well.
    rig.strip.settings.set (row ("trim"), 0.0f);
    rig.tone (1000.0, 0.25f);
    rig.run (true, true);
    for (int i = 0; i < block; ++i)
        ASSERT_NEAR (rig.out (0, i), rig.left[(size_t) i], 1e-6f) << i;
}

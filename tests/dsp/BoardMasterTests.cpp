#include "dsp/BoardMaster.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

// The master section on its own: its buses filled as the strips would fill
// them, then process into a Main pair.

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;

int row (const char* name) { return AnalogBoard::masterIndex (name); }

struct MasterRig
{
    MasterRig() { master.prepare (rate, block); }

    // One block: the mix bus holds a tone (and the plate and echo buses
    // `send` of it); answers Main's left channel.
    const std::vector<float>& run (float amplitude = 0.25f, float send = 0.0f, double tempo = 120.0,
                                   bool restart = false)
    {
        master.clearBuses (block);
        float* mixL = master.busLeft (BoardMaster::mixBus);
        float* mixR = master.busRight (BoardMaster::mixBus);
        for (int i = 0; i < block; ++i)
        {
            const float x = amplitude * (float) std::sin (2.0 * std::numbers::pi * 440.0 * (double) (position + i) / rate);
            mixL[i] = mixR[i] = x;
            input[(size_t) i] = x;
            if (send > 0.0f)
            {
                master.busLeft (BoardMaster::plateBus)[i] = master.busRight (BoardMaster::plateBus)[i] = x * send;
                master.busLeft (BoardMaster::echoBus)[i] = master.busRight (BoardMaster::echoBus)[i] = x * send;
            }
        }
        position += block;
        std::fill (left.begin(), left.end(), 0.0f);
        std::fill (right.begin(), right.end(), 0.0f);
        master.process (left.data(), right.data(), block, tempo, restart);
        return left;
    }

    BoardMaster master;
    std::vector<float> left = std::vector<float> (block), right = std::vector<float> (block);
    std::vector<float> input = std::vector<float> (block);
    long position = 0;
};
} // namespace

TEST (BoardMaster, DefaultsGiveTheSumOfTheStrips)
{
    MasterRig rig;
    for (int b = 0; b < 4; ++b)
    {
        rig.run();
        for (int i = 0; i < block; ++i)
        {
            ASSERT_FLOAT_EQ (rig.left[(size_t) i], rig.input[(size_t) i]) << b << ", " << i;
            ASSERT_FLOAT_EQ (rig.right[(size_t) i], rig.input[(size_t) i]) << b << ", " << i;
        }
    }
}

TEST (BoardMaster, MasterFaderRampsOverOneBlockToSilence)
{
    MasterRig rig;
    rig.run();
    rig.master.settings.set (row ("masterVolume"), -72.0f);
    rig.run();
    for (int i = 0; i < block; ++i)
        ASSERT_NEAR (rig.left[(size_t) i], rig.input[(size_t) i] * (1.0f - (float) (i + 1) / block), 1e-6f) << i;
    rig.run();
    for (float s : rig.left)
        ASSERT_EQ (s, 0.0f);
}

TEST (BoardMaster, EchoTimeFollowsTheNoteAndTempoOrTheTime)
{
    const struct
    {
        const char* what;
        float sync, note, time;
        double tempo;
        double seconds;
    } cases[] = {
        { "1/8. at 120 bpm", 1.0f, 6.0f, 350.0f, 120.0, 0.375 },
        { "1/8. at tempo 0 counts 120", 1.0f, 6.0f, 350.0f, 0.0, 0.375 },
        { "1/8. at 2000 bpm counts 999", 1.0f, 6.0f, 350.0f, 2000.0, 0.75 * 60.0 / 999.0 },
        { "1/2 at 20 bpm is 6 s, kept at 3", 1.0f, 10.0f, 350.0f, 20.0, 3.0 },
        { "1/32 at 999 bpm is 7.5 ms", 1.0f, 0.0f, 350.0f, 999.0, 0.125 * 60.0 / 999.0 },
        { "1/4T at 90 bpm", 1.0f, 7.0f, 350.0f, 90.0, (2.0 / 3.0) * 60.0 / 90.0 },
        { "free at 1500 ms", 0.0f, 6.0f, 1500.0f, 120.0, 1.5 },
        { "free at 20 ms", 0.0f, 6.0f, 20.0f, 120.0, 0.02 },
    };

    for (const auto& c : cases)
    {
        MasterRig rig;
        rig.master.settings.set (row ("echoSync"), c.sync);
        rig.master.settings.set (row ("echoNote"), c.note);
        rig.master.settings.set (row ("echoTime"), c.time);
        rig.run (0.25f, 0.0f, c.tempo);
        EXPECT_NEAR (rig.master.echoDelaySamples(), c.seconds * rate, 0.5) << c.what;
    }
}

TEST (BoardMaster, BusCompressorChoices)
{
    const struct
    {
        float ratio, attack, release;
        float expectedRatio, expectedAttack, expectedRelease;
        bool rms;
    } cases[] = {
        { 0, 0, 0, 2.0f, 0.1f, 100.0f, false },
        { 1, 3, 2, 4.0f, 3.0f, 600.0f, false },
        { 2, 5, 3, 10.0f, 30.0f, 1200.0f, false },
        { 2, 4, 4, 10.0f, 10.0f, 400.0f, true },  // "Auto": RMS at 400 ms
    };
    for (const auto& c : cases)
    {
        MasterRig rig;
        rig.master.settings.set (row ("busRatio"), c.ratio);
        rig.master.settings.set (row ("busAttack"), c.attack);
        rig.master.settings.set (row ("busRelease"), c.release);
        rig.master.settings.set (row ("busMix"), 50.0f);
        rig.run();
        const auto& s = rig.master.busCompressor().settings();
        EXPECT_EQ (s.ratio, c.expectedRatio);
        EXPECT_EQ (s.attackMs, c.expectedAttack);
        EXPECT_EQ (s.releaseMs, c.expectedRelease);
        EXPECT_EQ (s.rms, c.rms);
        EXPECT_EQ (s.kneeDb, 3.0f);
        EXPECT_EQ (s.mix, 0.5f);
    }
}

TEST (BoardMaster, SwitchingBusCompressorOrTapeCrossfadesOverExactlyOneBlock)
{
    for (const char* name : { "busOn", "tapeOn" })
    {
        MasterRig rig;
        rig.master.settings.set (row ("busThreshold"), -30.0f);
        rig.master.settings.set (row ("busRatio"), 2.0f);
        for (int b = 0; b < 10; ++b)
            rig.run (0.5f);  // both off: untouched, though both keep running on a copy
        for (int i = 0; i < block; ++i)
            ASSERT_FLOAT_EQ (rig.left[(size_t) i], rig.input[(size_t) i]) << name;

        rig.master.settings.set (row (name), 1.0f);
        rig.run (0.5f);
        EXPECT_NEAR (rig.left[0], rig.input[0], 0.01f) << name;  // the first sample is nearly dry
        const auto fading = rig.left;

        // The block after is wholly wet: no longer the dry signal.
        rig.run (0.5f);
        float difference = 0.0f;
        for (int i = 0; i < block; ++i)
            difference = std::max (difference, std::abs (rig.left[(size_t) i] - rig.input[(size_t) i]));
        EXPECT_GT (difference, 0.05f) << name;

        rig.master.settings.set (row (name), 0.0f);
        rig.run (0.5f);
        EXPECT_NEAR (rig.left[block - 1], rig.input[block - 1], 1e-6f) << name;  // dry by the block's end
        rig.run (0.5f);
        for (int i = 0; i < block; ++i)
            ASSERT_FLOAT_EQ (rig.left[(size_t) i], rig.input[(size_t) i]) << name;
    }
}

TEST (BoardMaster, ReturnsStaySilentUntilTheOldTailsAreCleared)
{
    MasterRig rig;
    for (int b = 0; b < 20; ++b)
        rig.run (0.25f, 1.0f);  // plate and echo ring

    rig.master.reset();
    EXPECT_TRUE (rig.master.isClearingTails());
    int blocks = 0;
    while (rig.master.isClearingTails() && blocks < 100)
    {
        rig.run (0.25f, 0.0f);
        for (int i = 0; i < block; ++i)
            ASSERT_FLOAT_EQ (rig.left[(size_t) i], rig.input[(size_t) i]) << "clearing, block " << blocks;
        ++blocks;
    }
    EXPECT_FALSE (rig.master.isClearingTails());
    EXPECT_GT (blocks, 1);  // 65536 samples a block: the memory takes several

    // Cleared: with nothing sent the returns add nothing.
    for (int b = 0; b < 3; ++b)
    {
        rig.run (0.25f, 0.0f);
        for (int i = 0; i < block; ++i)
            ASSERT_FLOAT_EQ (rig.left[(size_t) i], rig.input[(size_t) i]) << "after, block " << b;
    }

    // And a send comes back through the plate and echo.
    for (int b = 0; b < 40; ++b)
        rig.run (0.25f, 1.0f);
    float difference = 0.0f;
    for (int i = 0; i < block; ++i)
        difference = std::max (difference, std::abs (rig.left[(size_t) i] - rig.input[(size_t) i]));
    EXPECT_GT (difference, 0.01f);
}

TEST (BoardMaster, MetersItsOutputAndBusReduction)
{
    MasterRig rig;
    rig.master.settings.set (row ("busOn"), 1.0f);
    rig.master.settings.set (row ("busThreshold"), -30.0f);
    for (int b = 0; b < 50; ++b)
        rig.run (0.5f);
    rig.master.meter.toVar();  // the peaks of the attack taken
    for (int b = 0; b < 10; ++b)
        rig.run (0.5f);
    const auto meter = rig.master.meter.toVar();
    EXPECT_GT ((double) meter[4], 3.0);
    EXPECT_EQ ((double) meter[5], 0.0);
    EXPECT_LT ((double) meter[2], -6.5);  // compressed below the input's -6 dB peak
}

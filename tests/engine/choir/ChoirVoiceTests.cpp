#include "engine/choir/ChoirVoice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace
{
// The drand48 sequence, written out independently of the voice.
struct Drand48
{
    uint64_t state;

    double next()
    {
        state = (state * 0x5DEECE66Dull + 0xB) & ((uint64_t (1) << 48) - 1);
        return std::min ((double) (state >> 16) / 4294967296.0, 0.9999999);
    }
};
} // namespace

TEST (ChoirVoice, SeededValuesArePinnedForEachIndex)
{
    // Pinned: a change to the generator or to the order of the draws would
    // make every song's choir sound different.
    struct Case
    {
        int index;
        float detune, baseDelay, vibratoRate, vibratoPhase, pitchTarget, timingTarget, seventhDraw;
    };

    const Case cases[] {
        { 0, -0.398781694f, 13.403629315f, 4.823126771f, 3.506235809f, 0.339092166f, 0.458377516f, 0.793536993f },
        { 1, 0.168733974f, 25.148751713f, 5.352223001f, 4.335684074f, -0.031469231f, -0.694721610f, 0.917911930f },
        { 15, 0.113953319f, 13.580465289f, 5.759570231f, 3.381589189f, 0.780671199f, -0.838109370f, 0.659161051f },
    };

    for (const auto& c : cases)
    {
        ChoirVoice voice (c.index);
        EXPECT_NEAR (voice.detune, c.detune, 1.0e-5f) << c.index;
        EXPECT_NEAR (voice.baseDelay, c.baseDelay, 1.0e-4f) << c.index;
        EXPECT_NEAR (voice.vibratoRate, c.vibratoRate, 1.0e-5f) << c.index;
        EXPECT_NEAR (voice.vibratoPhase, c.vibratoPhase, 1.0e-5f) << c.index;
        EXPECT_NEAR (voice.pitchTarget, c.pitchTarget, 1.0e-5f) << c.index;
        EXPECT_NEAR (voice.timingTarget, c.timingTarget, 1.0e-5f) << c.index;

        // The generator goes on from the six draws.
        EXPECT_NEAR (voice.random(), c.seventhDraw, 1.0e-6f) << c.index;
    }
}

TEST (ChoirVoice, EveryIndexDrawsFromItsOwnDrand48Sequence)
{
    for (int index = 0; index < 16; ++index)
    {
        ChoirVoice voice (index);
        Drand48 reference { (uint64_t) (index * 7919 + 17) };

        double u[6];
        for (auto& value : u)
            value = reference.next();

        // Worked in float by the voice: equal to a few float steps.
        EXPECT_NEAR (voice.detune, (2.0 * u[0] - 1.0) * 0.4, 1.0e-6) << index;
        EXPECT_NEAR (voice.baseDelay, u[1] * 22.0 + 4.0, 1.0e-5) << index;
        EXPECT_NEAR (voice.vibratoRate, u[2] * 1.4 + 4.6, 1.0e-6) << index;
        EXPECT_NEAR (voice.vibratoPhase, u[3] * 6.283185307179586, 1.0e-5) << index;

        // The ranges the choir relies on.
        EXPECT_GE (voice.detune, -0.4f);
        EXPECT_LT (voice.detune, 0.4f);
        EXPECT_GE (voice.baseDelay, 4.0f);
        EXPECT_LT (voice.baseDelay, 26.0f);
        EXPECT_GE (voice.vibratoRate, 4.6f);
        EXPECT_LT (voice.vibratoRate, 6.0f);

        for (int draw = 0; draw < 1000; ++draw)
        {
            const auto value = voice.random();
            ASSERT_FLOAT_EQ (value, (float) std::min (reference.next(), 0.9999999)) << index << ", draw " << draw;
            ASSERT_GE (value, 0.0f);
            ASSERT_LT (value, 1.0f);
        }
    }
}

TEST (ChoirVoice, SameIndexSameSingerOtherIndexAnother)
{
    ChoirVoice a (3), b (3), c (4);
    EXPECT_EQ (a.detune, b.detune);
    EXPECT_EQ (a.baseDelay, b.baseDelay);
    EXPECT_EQ (a.vibratoPhase, b.vibratoPhase);
    EXPECT_EQ (a.random(), b.random());

    EXPECT_NE (a.detune, c.detune);
    EXPECT_NE (a.baseDelay, c.baseDelay);
}

TEST (ChoirVoice, StartsUnpreparedAndAtRest)
{
    ChoirVoice voice (2);
    EXPECT_TRUE (voice.fresh);
    EXPECT_FALSE (voice.prepared);
    EXPECT_EQ (voice.currentDelay, -1.0f);
    EXPECT_EQ (voice.pitchDrift, 0.0f);
    EXPECT_EQ (voice.timingDrift, 0.0f);
    EXPECT_EQ (voice.samplesToRedraw, 0);
    EXPECT_EQ (voice.leftLevel, 0.0f);
    EXPECT_EQ (voice.rightLevel, 0.0f);
}

TEST (ChoirVoice, PrepareSizesTheDelayRingForTheRate)
{
    struct Case
    {
        double rate;
        int ring;
    };

    const Case cases[] {
        { 44100.0, 8192 },   // 263 + 4410 = 4673
        { 48000.0, 8192 },
        { 96000.0, 16384 },
        { 16000.0, 2048 },   // 263 + 1600 = 1863
        { 38330.0, 8192 },   // 263 + 3833 = 4096 exactly: the next power above
        { 192000.0, 32768 },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (ChoirVoice::delayRingLength (c.rate), c.ring) << c.rate;

        ChoirVoice voice (0);
        voice.fresh = false;
        voice.prepare (c.rate, 4000);

        EXPECT_EQ ((int) voice.delayLine.size(), c.ring) << c.rate;
        EXPECT_EQ ((int) voice.output.size(), ChoirVoice::outputSamples);
        EXPECT_TRUE (std::all_of (voice.output.begin(), voice.output.end(), [] (float s) { return s == 0.0f; }));
        EXPECT_TRUE (std::all_of (voice.delayLine.begin(), voice.delayLine.end(), [] (float s) { return s == 0.0f; }));
        EXPECT_EQ (voice.writeIndex, 0);
        EXPECT_EQ (voice.currentDelay, -1.0f);
        EXPECT_TRUE (voice.fresh);
        EXPECT_TRUE (voice.prepared);
        EXPECT_EQ (voice.stretcher.blockSamples(), (int) (c.rate * 0.12)) << c.rate;
        EXPECT_EQ (voice.stretcher.interval(), (int) (c.rate * 0.03)) << c.rate;
    }
}

TEST (ChoirVoice, PreparedVoiceShiftsAToneWithoutNaN)
{
    // The voice's stretcher, as configured by prepare, carries a tone through
    // to its output after the warm-up left it at rest.
    ChoirVoice voice (5);
    voice.prepare (48000.0, 0);
    voice.stretcher.setPitch (std::exp2 (3.0f / 12.0f));

    std::vector<float> tone (256);
    double phase = 0.0;
    float loudest = 0.0f;

    for (int block = 0; block < 200; ++block)
    {
        for (auto& sample : tone)
        {
            sample = 0.3f * (float) std::sin (phase);
            phase += 6.283185307179586 * 220.0 / 48000.0;
        }

        const float* inputs[] = { tone.data() };
        float* outputs[] = { voice.output.data() };
        voice.stretcher.process (inputs, 256, outputs, 256);

        for (const auto sample : voice.output)
        {
            ASSERT_TRUE (std::isfinite (sample));
            loudest = std::max (loudest, std::abs (sample));
        }
    }

    EXPECT_GT (loudest, 0.05f);
}

#include "support/engine/TrackFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace track_test;
using testing_support::GainPlugin;
using testing_support::InstrumentPlugin;

namespace
{
constexpr int block = 64;

// A bus whose output this block is the constant pair (left, right).
std::unique_ptr<Track> renderedBus (float left, float right, int numSamples = block)
{
    auto track = makeTrack (Track::busKind);
    fill (track->busInput, left, right);
    Renderer renderer;
    renderer.render (*track, numSamples);
    return track;
}

float ramp (float from, float to, int i, int n) { return from + (to - from) * (float) (i + 1) / (float) n; }
} // namespace

TEST (TrackMix, ChannelGains)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();

    struct Case
    {
        std::string name;
        float volume, pan;
        bool polarity, audible;
        float left, right;
    };

    const std::vector<Case> cases {
        { "unity", 0.0f, 0.0f, false, true, 1.0f, 1.0f },
        { "-6 dB", -6.0206f, 0.0f, false, true, 0.5f, 0.5f },
        { "+6 dB", 6.0206f, 0.0f, false, true, 2.0f, 2.0f },
        { "just above -72 dB", -71.9f, 0.0f, false, true, std::pow (10.0f, -71.9f / 20.0f), std::pow (10.0f, -71.9f / 20.0f) },
        { "-72 dB is silent", -72.0f, 0.0f, false, true, 0.0f, 0.0f },
        { "below -72 dB", -100.0f, 0.0f, false, true, 0.0f, 0.0f },
        { "volume not a number", nan, 0.0f, false, true, 0.0f, 0.0f },
        { "volume not finite", inf, 0.0f, false, true, 0.0f, 0.0f },
        { "pan right lowers the left", 0.0f, 0.5f, false, true, 0.5f, 1.0f },
        { "pan left lowers the right", 0.0f, -0.25f, false, true, 1.0f, 0.75f },
        { "pan is clamped", 0.0f, 3.0f, false, true, 0.0f, 1.0f },
        { "pan not a number is centre", 0.0f, nan, false, true, 1.0f, 1.0f },
        { "polarity negates", 0.0f, 0.0f, true, true, -1.0f, -1.0f },
        { "polarity with pan", -6.0206f, -1.0f, true, true, -0.5f, 0.0f },
        { "polarity at -72 dB stays silent", -80.0f, 0.0f, true, true, 0.0f, 0.0f },
        { "not audible", 0.0f, 0.0f, false, false, 0.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Track track (1, Track::instrumentKind, 0);
        track.volume = c.volume;
        track.pan = c.pan;
        track.polarity = c.polarity;
        const auto [left, right] = track.channelGains (c.audible);
        EXPECT_NEAR (left, c.left, 1e-4f);
        EXPECT_NEAR (right, c.right, 1e-4f);
    }
}

// The fader ramps from the last block's gain to the new one over the block,
// landing on it at the last sample; the next block holds it.
TEST (TrackMix, OutputRampsToTheFader)
{
    auto track = renderedBus (1.0f, -1.0f);
    track->volume = -6.0206f;
    track->pan = 0.5f;  // left target 0.25, right 0.5

    std::vector<float> left (block, 0.0f), right (block, 0.0f);
    track->mixOutput (left.data(), right.data(), block, true);

    for (int i = 0; i < block; ++i)
    {
        ASSERT_NEAR (left[(size_t) i], ramp (1.0f, 0.25f, i, block), 1e-5f) << i;
        ASSERT_NEAR (right[(size_t) i], -ramp (1.0f, 0.5f, i, block), 1e-5f) << i;
    }

    EXPECT_FLOAT_EQ (left.back(), 0.25f);
    EXPECT_EQ (track->previousFaderGains().first, 1.0f);
    EXPECT_NEAR (track->faderGains().first, 0.25f, 1e-6f);

    std::fill (left.begin(), left.end(), 0.0f);
    track->mixOutput (left.data(), right.data(), block, true);
    EXPECT_NEAR (left.front(), 0.25f, 1e-6f);
    EXPECT_NEAR (left.back(), 0.25f, 1e-6f);

    // Muting ramps down to silence rather than cutting.
    std::fill (left.begin(), left.end(), 0.0f);
    track->mixOutput (left.data(), right.data(), block, false);
    EXPECT_NEAR (left.front(), 0.25f * (1.0f - 1.0f / block), 1e-6f);
    EXPECT_EQ (left.back(), 0.0f);
}

TEST (TrackMix, OneChannelDestinationTakesHalfOfEachSide)
{
    auto track = renderedBus (1.0f, 0.5f);
    track->pan = -0.5f;  // gains 1 and 0.5
    track->updateGains (true);

    std::vector<float> mono (block, 0.25f);
    track->mixOutput (mono.data(), nullptr, block, true);

    for (const auto sample : mono)
        ASSERT_FLOAT_EQ (sample, 0.25f + 0.5f * (1.0f * 1.0f + 0.5f * 0.5f));
}

TEST (TrackMix, OutputPeaksArePostFaderAndOnlyRise)
{
    auto track = makeTrack (Track::busKind);
    fill (track->busInput, 0.1f, 0.2f);
    track->busInput.setSample (0, 10, -0.8f);
    track->busInput.setSample (1, 20, 0.6f);
    Renderer renderer;
    renderer.render (*track, block);

    track->volume = -6.0206f;
    track->updateGains (true);
    track->peakRight = 0.9f;

    std::vector<float> left (block), right (block);
    track->mixOutput (left.data(), right.data(), block, true);
    EXPECT_NEAR (track->peakLeft.load(), 0.4f, 1e-5f);
    EXPECT_EQ (track->peakRight.load(), 0.9f);

    track->raisePeaks (0.3f, 1.5f);
    EXPECT_NEAR (track->peakLeft.load(), 0.4f, 1e-5f);
    EXPECT_EQ (track->peakRight.load(), 1.5f);
}

// Nothing is mixed, and the gains stay, without samples or a destination;
// never more than the rendered samples are read.
TEST (TrackMix, OutputNeedsSamplesAndADestination)
{
    struct Case
    {
        std::string name;
        int rendered, count;
        bool left;
        int expectedSamples;
    };

    const std::vector<Case> cases {
        { "count 0", block, 0, true, 0 },
        { "negative count", block, -3, true, 0 },
        { "no destination", block, block, false, 0 },
        { "nothing rendered", 0, block, true, 0 },
        { "count below the block", block, 10, true, 10 },
        { "count above the block", 20, block, true, 20 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto track = renderedBus (1.0f, 1.0f, c.rendered);
        track->updateGains (true);
        std::vector<float> left (block, 0.0f), right (block, 0.0f);
        track->mixOutput (c.left ? left.data() : nullptr, right.data(), c.count, true);

        for (int i = 0; i < block; ++i)
        {
            ASSERT_EQ (right[(size_t) i], i < c.expectedSamples ? 1.0f : 0.0f) << i;
            ASSERT_EQ (left[(size_t) i], i < c.expectedSamples ? 1.0f : 0.0f) << i;
        }
    }
}

// A send follows the fader ramp that mixOutput set, times its own level
// ramping from the level last used.
TEST (TrackMix, SendFollowsTheFaderRampAndItsLevel)
{
    auto track = renderedBus (1.0f, 0.5f);
    track->volume = -6.0206f;
    std::vector<float> left (block, 0.0f), right (block, 0.0f);
    track->mixOutput (left.data(), right.data(), block, true);

    std::vector<float> sendLeft (block, 0.0f), sendRight (block, 0.0f);
    float lastLevel = 1.0f;
    track->mixSend (sendLeft.data(), sendRight.data(), block, 0.25f, lastLevel, Track::SendSource::output);

    for (int i = 0; i < block; ++i)
    {
        const auto fader = ramp (1.0f, 0.5f, i, block);
        const auto level = ramp (1.0f, 0.25f, i, block);
        ASSERT_NEAR (sendLeft[(size_t) i], fader * level, 1e-5f) << i;
        ASSERT_NEAR (sendRight[(size_t) i], fader * 0.5f * level, 1e-5f) << i;
    }

    EXPECT_EQ (lastLevel, 0.25f);

    // A missing destination channel sends nothing and keeps the level.
    track->mixSend (sendLeft.data(), nullptr, block, 0.5f, lastLevel, Track::SendSource::output);
    EXPECT_EQ (lastLevel, 0.25f);
}

TEST (TrackMix, SendReadsTheCopyItNames)
{
    using Source = Track::SendSource;

    struct Case
    {
        Source source;
        bool tapTaken;
        float expected;
    };

    for (const auto& c : std::vector<Case> { { Source::tap, true, 1.0f }, { Source::output, true, 3.0f },
                                             { Source::tap, false, 3.0f }, { Source::undelayed, true, 2.0f } })
    {
        auto track = renderedBus (1.0f, 1.0f);
        track->updateGains (true);

        if (c.tapTaken)
            track->takeTap (block);

        ASSERT_EQ (track->tapTaken(), c.tapTaken);

        track->undelayedBuffer.setSize (2, block);
        fill (track->undelayedBuffer, 2.0f, 2.0f);  // the output before its compensation delay
        fill (track->buffer, 3.0f, 3.0f);           // e.g. the output delayed after the tap

        std::vector<float> left (block, 0.0f), right (block, 0.0f);
        float lastLevel = 1.0f;
        track->mixSend (left.data(), right.data(), block, 1.0f, lastLevel, c.source);
        EXPECT_EQ (left[5], c.expected);
        EXPECT_EQ (right[block - 1], c.expected);
    }
}

TEST (TrackMix, TapCopiesAtMostTheRenderedBlock)
{
    struct Case
    {
        int rendered, count;
        bool valid;
        int copied;
    };

    for (const auto& c : std::vector<Case> { { block, block, true, block }, { block, 10, true, 10 },
                                             { 20, block, true, 20 }, { block, 0, false, 0 }, { 0, block, false, 0 } })
    {
        SCOPED_TRACE (std::to_string (c.rendered) + " " + std::to_string (c.count));
        // A silent block tapped whole first.
        auto track = renderedBus (0.0f, 0.0f);
        track->takeTap (block);

        fill (track->busInput, 0.5f, -0.5f);
        Renderer renderer;
        renderer.render (*track, c.rendered);
        track->takeTap (c.count);
        EXPECT_EQ (track->tapTaken(), c.valid);

        for (int i = 0; i < block; ++i)
            ASSERT_EQ (track->tap().getSample (1, i), i < c.copied ? -0.5f : 0.0f) << i;
    }
}

TEST (TrackMix, InsertsOnSilence)
{
    struct Case
    {
        std::string name;
        bool withInsert;
        bool frozen;
        int rendered;
        float expected;
    };

    const std::vector<Case> cases {
        { "inserts run over silence", true, false, block, 0.25f },
        { "without inserts the block stays", false, false, block, 1.0f },
        { "a frozen track stays", true, true, block, 1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto track = renderedBus (1.0f, 1.0f, c.rendered);
        GainPlugin* insert = nullptr;

        if (c.withInsert)
            insert = addInsert (*track, std::make_unique<GainPlugin> (1.0f, 0.25f));

        if (c.frozen)
            track->frozenFile = "/songs/frozen.wav";

        track->renderInsertsOnSilence (nullptr);

        EXPECT_EQ (track->buffer.getSample (0, block - 1), c.expected);

        if (insert != nullptr)
        {
            EXPECT_EQ (insert->calls, c.frozen ? 0 : 1);
        }
    }

    // Before any block there is nothing to run over.
    auto track = makeTrack (Track::busKind);
    auto* insert = addInsert (*track, std::make_unique<GainPlugin>());
    track->renderInsertsOnSilence (nullptr);
    EXPECT_EQ (insert->calls, 0);
}

// The inserts over silence hear no MIDI, whatever the last block left for them.
TEST (TrackMix, InsertsOnSilenceHearNoMidi)
{
    auto track = makeTrack (Track::instrumentKind);
    auto* insert = addInsert (*track, std::make_unique<InstrumentPlugin>());
    track->midiResetPending = true;
    Renderer renderer;
    renderer.render (*track, block);
    ASSERT_EQ (insert->lastMidiEvents, 48);  // the reset messages went through the inserts

    track->renderInsertsOnSilence (nullptr);
    EXPECT_EQ (insert->calls, 2);
    EXPECT_EQ (insert->lastMidiEvents, 0);
}

TEST (TrackMix, Latency)
{
    struct Case
    {
        std::string name;
        TrackKind kind;
        int instrumentLatency;  // -1: no instrument
        bool instrumentPrepared;
        bool frozen;
        bool withoutInserts;
        int expected;
    };

    // Inserts: 50 samples, and a bypassed one of 1000 that doesn't count.
    const std::vector<Case> cases {
        { "instrument and inserts", Track::instrumentKind, 100, true, false, false, 150 },
        { "without inserts", Track::instrumentKind, 100, true, false, true, 100 },
        { "unprepared instrument", Track::instrumentKind, 100, false, false, false, 50 },
        { "negative instrument latency", Track::instrumentKind, -30, true, false, false, 50 },
        { "no instrument", Track::instrumentKind, -1, true, false, false, 50 },
        { "frozen", Track::instrumentKind, 100, true, true, false, 0 },
        { "audio track", Track::audioKind, -1, true, false, false, 50 },
        { "audio track without inserts", Track::audioKind, -1, true, false, true, 0 },
        { "bus", Track::busKind, -1, true, false, false, 50 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto track = makeTrack (c.kind);

        if (c.instrumentLatency != -1)
        {
            auto* instrument = setInstrument (*track, std::make_unique<InstrumentPlugin>());
            instrument->latency = c.instrumentLatency;
            instrument->prepared = c.instrumentPrepared;
        }

        addInsert (*track, std::make_unique<GainPlugin>(), 1)->latency = 50;
        addInsert (*track, std::make_unique<GainPlugin>(), 2)->latency = 1000;
        track->inserts.slots[1]->bypassed = true;

        if (c.frozen)
            track->frozenFile = "/songs/frozen.wav";

        EXPECT_EQ (track->latency (c.withoutInserts), c.expected);
        EXPECT_EQ (track->clipEffectLatency(), 0);
    }
}

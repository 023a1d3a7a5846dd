#include "engine/AudioEngine.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
constexpr int block = 256;

// A song with a track of each kind and a second bus; every track prepared,
// so the buffers the render reads exist.
class EngineRoutingBuses : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (auto& t : engine.tracks())
            t->prepare (48000.0, block);
    }

    Track& track (int id) { return *engine.findTrack (id); }

    // Marks a track rendered in the engine's current pass with a constant block.
    void rendered (int id, float left, float right, int samples = block)
    {
        auto& t = track (id);
        t.buffer.clear();
        for (int i = 0; i < samples; ++i)
        {
            t.buffer.setSample (0, i, left);
            t.buffer.setSample (1, i, right);
        }
        t.numSamples = samples;
        t.renderedPass = engine.blockStamp();
    }

    AudioEngine engine;
    const int instrument = engine.addTrack (Track::instrumentKind, 0);
    const int audio = engine.addTrack (Track::audioKind, 0);
    const int secondAudio = engine.addTrack (Track::audioKind, 0);
    const int fx = engine.addTrack (Track::fxKind, 0);
    const int bus = engine.addTrack (Track::busKind, 0);
    const int otherBus = engine.addTrack (Track::busKind, 0);
};
} // namespace

//==============================================================================
TEST_F (EngineRoutingBuses, SetBusTakesOnlyBusesForPlayingTracks)
{
    struct Case
    {
        const char* what;
        int track;
        int bus;
        int busAfter;
    };

    const std::vector<Case> cases {
        { "an instrument track into a bus", instrument, bus, bus },
        { "to another bus", instrument, otherBus, otherBus },
        { "to a track that isn't a bus", instrument, fx, otherBus },
        { "to a missing track", instrument, 999, otherBus },
        { "back to Main", instrument, 0, 0 },
        { "an audio track", audio, bus, bus },
        { "a bus into a bus", bus, otherBus, 0 },
        { "an FX channel into a bus", fx, bus, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        engine.setBus (c.track, c.bus);
        EXPECT_EQ (track (c.track).bus, c.busAfter);
        EXPECT_EQ (engine.busOf (c.track), c.busAfter);
    }

    engine.setBus (999, bus);  // no such track: nothing happens
    EXPECT_EQ (engine.busOf (999), 0);

    // A bus that leaves the song: its tracks play into Main again.
    int index = 0;
    auto taken = engine.takeTrack (bus, index);
    EXPECT_EQ (track (audio).bus, bus);
    EXPECT_EQ (engine.busOf (audio), 0);
    EXPECT_EQ (engine.busTrackOf (track (audio)), nullptr);
}

TEST_F (EngineRoutingBuses, SoloReachesThroughBuses)
{
    engine.setBus (audio, bus);

    struct Case
    {
        const char* what;
        int soloed;
        int asked;
        bool through;
    };

    const std::vector<Case> cases {
        { "a bus with a soloed track in it", audio, bus, true },
        { "another bus", audio, otherBus, false },
        { "a track in a soloed bus", bus, audio, true },
        { "a track in Main", bus, secondAudio, false },
        { "nothing soloed", 0, bus, false },
        { "an FX channel", bus, fx, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        for (auto& t : engine.tracks())
            t->solo = t->id == c.soloed;

        EXPECT_EQ (engine.soloedThroughBus (track (c.asked)), c.through);
    }
}

TEST_F (EngineRoutingBuses, DestinationsFollowBusAndOutputIndex)
{
    using Kind = TrackDestination::Kind;

    OutputRouting routing;
    routing.subCount = 2;

    struct Case
    {
        const char* what;
        int track;
        int bus;
        int outputIndex;
        bool isolated;
        Kind kind;
        int subIndex;
    };

    const std::vector<Case> cases {
        { "Main", audio, 0, -1, false, Kind::main, -1 },
        { "a bus", audio, bus, 1, false, Kind::bus, -1 },
        { "a sub output", instrument, 0, 1, false, Kind::sub, 1 },
        { "an index past the subs plays in Main", instrument, 0, 5, false, Kind::main, -1 },
        { "a bus plays by its output", bus, 0, 0, false, Kind::sub, 0 },
        { "an FX channel plays by its output", fx, 0, 1, false, Kind::sub, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto& t = track (c.track);
        if (c.bus != 0)
            engine.setBus (c.track, c.bus);
        t.outputIndex = c.outputIndex;

        const auto destination = engine.destinationOf (t, routing, block, c.isolated);
        EXPECT_EQ (destination.kind, c.kind);
        EXPECT_EQ (destination.subIndex, c.subIndex);
        EXPECT_EQ (destination.bus, c.kind == Kind::bus ? &track (c.bus) : nullptr);
        engine.setBus (c.track, 0);
    }

    // A bus whose input can't hold the block: the track plays by its output.
    engine.setBus (audio, bus);
    track (audio).outputIndex = 0;
    EXPECT_EQ (engine.destinationOf (track (audio), routing, 100000, false).kind, Kind::sub);

    // Offline no sub output plays: what went to one lands in the isolated pair.
    engine.setBus (audio, 0);
    OutputRouting offline;
    EXPECT_EQ (engine.destinationOf (track (audio), offline, block, true).kind, Kind::isolated);
    track (audio).outputIndex = -1;
    EXPECT_EQ (engine.destinationOf (track (audio), offline, block, true).kind, Kind::main);
}

//==============================================================================
TEST_F (EngineRoutingBuses, FeedTrackInputsSumsSourcesRenderedThisPass)
{
    engine.setTrackInput (audio, { "track:" + juce::String (instrument), "track:" + juce::String (secondAudio) });
    auto& t = track (audio);
    ASSERT_EQ (t.sourceTrackIds.live().size(), 2u);

    engine.nextBlockStamp();
    rendered (instrument, 1.0f, 2.0f);
    rendered (secondAudio, 10.0f, 20.0f, block / 2);

    {
        testing_support::AllocationCounter allocations;
        engine.feedTrackInputs (t, block, 0);
        EXPECT_EQ (allocations.count(), 0);
    }

    EXPECT_TRUE (t.sourceReady);
    EXPECT_EQ (t.sourceSamples, block);
    EXPECT_FLOAT_EQ (t.sourceBuffer.getSample (0, 0), 11.0f);
    EXPECT_FLOAT_EQ (t.sourceBuffer.getSample (1, 0), 22.0f);
    EXPECT_FLOAT_EQ (t.sourceBuffer.getSample (0, block - 1), 1.0f);  // the second rendered only half a block

    // A source from an earlier pass (not yet rendered in this one) adds nothing.
    engine.nextBlockStamp();
    rendered (instrument, 1.0f, 2.0f);
    t.sourceReady = false;
    engine.feedTrackInputs (t, block, 0);
    EXPECT_FLOAT_EQ (t.sourceBuffer.getSample (0, 0), 1.0f);
    EXPECT_FLOAT_EQ (t.sourceBuffer.getSample (1, 0), 2.0f);

    // Nothing happens for an empty block or one longer than the buffer.
    t.sourceReady = false;
    engine.feedTrackInputs (t, 0, 0);
    engine.feedTrackInputs (t, t.sourceBuffer.getNumSamples() + 1, 0);
    EXPECT_FALSE (t.sourceReady);
}

TEST_F (EngineRoutingBuses, FeedTrackInputsDelaysTheSum)
{
    engine.setTrackInput (audio, { "track:" + juce::String (instrument) });
    auto& t = track (audio);
    ASSERT_NE (t.sourceDelay, nullptr);

    constexpr int delay = 10;
    engine.nextBlockStamp();
    rendered (instrument, 1.0f, 1.0f);
    engine.feedTrackInputs (t, block, delay);

    EXPECT_FLOAT_EQ (t.sourceBuffer.getSample (0, delay - 1), 0.0f);
    EXPECT_FLOAT_EQ (t.sourceBuffer.getSample (0, delay), 1.0f);
    EXPECT_FLOAT_EQ (t.sourceBuffer.getSample (1, block - 1), 1.0f);
}

TEST_F (EngineRoutingBuses, PutBackTrackFindsItsRouting)
{
    engine.setOutputs ({ Output { 0, "Main", 0, 1, false, 0.0f, false }, Output { 4, "Phones", 2, 3, false, 0.0f, false } });

    int index = 0;
    auto taken = engine.takeTrack (audio, index);
    ASSERT_NE (taken, nullptr);
    taken->output = 4;
    taken->sourceTracks = { instrument };
    taken->input = 1;

    engine.resolveTrackRouting (*taken);
    EXPECT_EQ (taken->outputIndex, 0);
    EXPECT_EQ (taken->sourceTrackIds.live(), std::vector<int> { instrument });
    EXPECT_NE (taken->sourceDelay, nullptr);
    EXPECT_EQ (taken->inputCodes[0].load(), 4);

    // An output the song no longer has: Main.
    taken->output = 9;
    engine.resolveTrackRouting (*taken);
    EXPECT_EQ (taken->output, 0);
    EXPECT_EQ (taken->outputIndex, -1);
}

//==============================================================================
TEST (EngineRoutingDevice, SnapshotResolvesDeviceChannels)
{
    OutputRouting stereoMain;

    OutputRouting monoMain;
    monoMain.mainRight = -1;

    OutputRouting withSubs;
    withSubs.mainLeft = 4;
    withSubs.mainRight = 5;
    withSubs.subCount = 3;
    withSubs.subs[0] = { 0, 1, false };
    withSubs.subs[1] = { 6, 6, false };  // mono: right equal to left
    withSubs.subs[2] = { 9, 2, false };  // channel 9 is not active
    withSubs.auditionIndex = 1;
    withSubs.phonesIndex = 0;

    OutputRouting auditionGone = withSubs;
    auditionGone.auditionIndex = 2;

    OutputRouting phonesPastSubs = withSubs;
    phonesPastSubs.phonesIndex = 7;

    // Device channels 0..7 active except 3 and 9: place among the active ones.
    const std::vector<int> map { 0, 1, 2, -1, 3, 4, 5, 6, 7, -1 };

    struct Case
    {
        const char* what;
        const OutputRouting& published;
        bool live;
        bool subsFit;
        const std::vector<int>* map;
        int numOutputs;
        int mainLeft, mainRight, subCount, audition, auditionLeft, auditionRight, phones;
        std::vector<std::pair<int, int>> subs;
    };

    const std::vector<Case> cases {
        { "a fresh routing", stereoMain, true, true, &map, 8, 0, 1, 0, -1, 0, 1, -1, {} },
        { "mono Main", monoMain, true, true, &map, 8, 0, -1, 0, -1, 0, 0, -1, {} },
        { "subs through the map", withSubs, true, true, &map, 8, 3, 4, 3, 1, 5, 5, 0,
          { { 0, 1 }, { 5, -1 }, { -1, 2 } } },
        { "without a map channels are their own places", withSubs, true, true, nullptr, 8, 4, 5, 3, 1, 6, 6, 0,
          { { 0, 1 }, { 6, -1 }, { -1, 2 } } },
        { "an audition sub whose left is gone falls back to Main", auditionGone, true, true, &map, 8, 3, 4, 3, -1, 3,
          4, 0, {} },
        { "headphones past the subs name none", phonesPastSubs, true, true, &map, 8, 3, 4, 3, 1, 5, 5, -1, {} },
        { "sub buffers too small: no sub plays", withSubs, true, false, &map, 8, 3, 4, 0, -1, 3, 4, -1, {} },
        { "offline: Main on 0 and 1, no sub", withSubs, false, true, nullptr, 2, 0, 1, 0, -1, 0, 1, -1, {} },
        { "Main past the device falls back to 0 and 1", withSubs, true, true, &map, 4, 0, 1, 3, -1, 0, 1, 0,
          { { 0, 1 }, { -1, -1 }, { -1, 2 } } },
        { "one output channel", stereoMain, true, true, &map, 1, 0, -1, 0, -1, 0, 0, -1, {} },
        { "no output channel", stereoMain, true, true, &map, 0, -1, -1, 0, -1, -1, -1, -1, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        OutputSnapshot snapshot;
        snapshot.take (c.published, c.live, c.subsFit, c.map != nullptr ? c.map->data() : nullptr,
                       c.map != nullptr ? (int) c.map->size() : 0, c.numOutputs);

        EXPECT_EQ (snapshot.mainLeft, c.mainLeft);
        EXPECT_EQ (snapshot.mainRight, c.mainRight);
        EXPECT_EQ (snapshot.routing.subCount, c.subCount);
        EXPECT_EQ (snapshot.routing.auditionIndex, c.audition);
        EXPECT_EQ (snapshot.auditionLeft, c.auditionLeft);
        EXPECT_EQ (snapshot.auditionRight, c.auditionRight);
        EXPECT_EQ (snapshot.routing.phonesIndex, c.phones);

        for (size_t k = 0; k < c.subs.size(); ++k)
        {
            EXPECT_EQ (snapshot.subLeft[k], c.subs[k].first) << k;
            EXPECT_EQ (snapshot.subRight[k], c.subs[k].second) << k;
        }
    }
}

TEST (EngineRoutingDevice, PairsReachTheDeviceChannels)
{
    constexpr int n = 4;
    const std::vector<float> left (n, 1.0f), right (n, 3.0f);

    struct Case
    {
        const char* what;
        int channelLeft, channelRight;
        std::vector<float> expected;  // the first sample of device channels 0..2
    };

    const std::vector<Case> cases {
        { "stereo", 0, 1, { 1.0f, 3.0f, 0.0f } },
        { "swapped", 2, 0, { 3.0f, 0.0f, 1.0f } },
        { "mono: both at half into the left", 1, -1, { 0.0f, 2.0f, 0.0f } },
        { "right equal to left is mono", 2, 2, { 0.0f, 0.0f, 2.0f } },
        { "right past the device is mono", 0, 7, { 2.0f, 0.0f, 0.0f } },
        { "no left: nothing", -1, 1, { 0.0f, 0.0f, 0.0f } },
        { "left past the device: nothing", 3, 1, { 0.0f, 0.0f, 0.0f } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::AudioBuffer<float> device (3, n);
        device.clear();
        OutputSnapshot::addPair (left.data(), right.data(), c.channelLeft, c.channelRight,
                                 device.getArrayOfWritePointers(), 3, n);

        for (int channel = 0; channel < 3; ++channel)
            EXPECT_FLOAT_EQ (device.getSample (channel, n - 1), c.expected[(size_t) channel]) << channel;
    }
}

TEST (EngineRoutingDevice, SubOutputGains)
{
    AudioEngine engine;
    engine.setOutputs ({ Output { 0, "Main", 0, 1, false, 0.0f, false }, Output { 1, "A", 2, 3, false, 0.0f, false },
                        Output { 2, "B", 4, 5, false, -6.0f, false }, Output { 3, "C", 6, 7, false, -72.0f, false },
                        Output { 4, "D", 8, 9, false, 0.0f, true } });

    EXPECT_FLOAT_EQ (engine.subOutputGain (0), 1.0f);
    EXPECT_NEAR (engine.subOutputGain (1), 0.501187f, 1e-5f);
    EXPECT_EQ (engine.subOutputGain (2), 0.0f);
    EXPECT_EQ (engine.subOutputGain (3), 0.0f);
    EXPECT_EQ (engine.subOutputGain (-1), 0.0f);
    EXPECT_EQ (engine.subOutputGain (32), 0.0f);
}

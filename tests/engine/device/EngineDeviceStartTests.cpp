#include "engine/AudioEngine.h"

#include "support/AllocationCounter.h"
#include "support/TestPlugins.h"
#include "support/engine/AudioEngineTestDevice.h"

#include <gtest/gtest.h>

#include <vector>

// What a device's start and stop leave the engine with: its buffers, its
// channel map, its latency, the studios' rack, and no offline render running.

using engine_testing::FakeDevice;
using engine_testing::Outputs;

namespace
{
// A fake device with chosen active outputs and output latency.
class ShapedDevice : public FakeDevice
{
public:
    ShapedDevice (double rate, int block, int outputs, std::vector<int> active, int latency = 0)
        : FakeDevice (rate, block, outputs), outputLatency (latency)
    {
        for (const int channel : active)
            activeOutputs.setBit (channel);
    }

    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    int getOutputLatencyInSamples() override { return outputLatency; }

private:
    juce::BigInteger activeOutputs;
    int outputLatency;
};

// A rack that counts what the engine asks of it and writes 0.25 into its outputs.
class CountingRack : public AudioEngine::RackPlayer
{
public:
    void prepare (double rate, int block) override
    {
        ++prepares;
        preparedRate = rate;
        preparedBlock = block;
    }
    void stop() override { ++stops; }
    bool ready() override { return true; }
    void process (juce::MidiBuffer& rackMidi, juce::MidiBuffer&, float* left, float* right, int numSamples,
                  const clap_event_transport&) override
    {
        ++blocks;
        lastEvents = rackMidi.getNumEvents();
        lastSamples = numSamples;
        juce::FloatVectorOperations::fill (left, 0.25f, numSamples);
        juce::FloatVectorOperations::fill (right, 0.25f, numSamples);
    }

    int prepares = 0, stops = 0, blocks = 0, lastEvents = 0, lastSamples = 0;
    double preparedRate = 0.0;
    int preparedBlock = 0;
};

class EngineDeviceStart : public ::testing::Test
{
protected:
    EngineDeviceStart() { engine_testing::startOnFakeDevice (engine, device); }

    AudioEngine engine;
    FakeDevice device { 48000.0, 256 };
};
} // namespace

TEST_F (EngineDeviceStart, BuffersHoldTwiceTheBlockAndNeverLessThan4096)
{
    struct Case
    {
        int block;
        int samples;
    };

    for (const auto& c : std::vector<Case> { { 64, 4096 }, { 256, 4096 }, { 2048, 4096 }, { 4096, 8192 } })
    {
        SCOPED_TRACE (c.block);
        FakeDevice sized { 48000.0, c.block };
        engine.audioDeviceStopped();
        engine.audioDeviceAboutToStart (&sized);

        EXPECT_EQ (engine.deviceBlockSize(), c.block);
        EXPECT_EQ (engine.renderBufferSize(), c.samples);
        EXPECT_EQ (engine.ioRouting().subBuffers().getNumSamples(), c.samples);
        EXPECT_EQ (engine.samplingRackOutput().getNumSamples(), c.samples);
        EXPECT_EQ (engine.samplingRackOutput().getNumChannels(), 2);
        EXPECT_GE (engine.findTrack (1)->buffer.getNumSamples(), c.samples);
    }
}

TEST_F (EngineDeviceStart, TheChannelMapFollowsTheActiveOutputs)
{
    ShapedDevice shaped { 48000.0, 256, 8, { 2, 5 } };
    engine.audioDeviceStopped();
    engine.audioDeviceAboutToStart (&shaped);

    EXPECT_EQ (engine.ioRouting().deviceChannelMap(), (std::vector<int> { -1, -1, 0, -1, -1, 1, -1, -1 }));

    // Main on device channels 2 and 5 plays on the callback's first two.
    engine.setOutputs ({ Output { 0, "Main", 2, 5 } });
    auto synth = std::make_unique<testing_support::InstrumentPlugin> (0.5f);
    engine.findTrack (1)->instrument = std::move (synth);

    Outputs outputs { 2, 256 };
    for (int i = 0; i < 4; ++i)
        engine.audioDeviceIOCallbackWithContext (nullptr, 0, outputs.pointers.data(), 2, 256, {});

    EXPECT_GT (outputs.peak (0, 256), 0.1f);
    EXPECT_GT (outputs.peak (1, 256), 0.1f);
}

TEST_F (EngineDeviceStart, TheDeviceLatencyIsInMillisecondsAndZeroWithoutARate)
{
    struct Case
    {
        double rate;
        int latency;
        double ms;
    };

    for (const auto& c : std::vector<Case> { { 48000.0, 480, 10.0 }, { 44100.0, 441, 10.0 }, { 0.0, 256, 0.0 } })
    {
        SCOPED_TRACE (c.rate);
        ShapedDevice shaped { c.rate, 256, 2, { 0, 1 }, c.latency };
        engine.audioDeviceStopped();
        engine.audioDeviceAboutToStart (&shaped);
        EXPECT_DOUBLE_EQ (engine.deviceLatencyMs(), c.ms);
    }
}

TEST_F (EngineDeviceStart, AnOfflineRenderRunsToItsEndThenGivesTheDeviceBack)
{
    ASSERT_TRUE (engine.startMixdownThread (1000, 1000));
    EXPECT_FALSE (engine.startMixdownThread (1000, 1000));  // one at a time
    EXPECT_TRUE (engine.mixdownInProgress());

    while (engine.isMixdownThreadRunning())
        juce::Thread::sleep (1);

    EXPECT_EQ (engine.finishMixdownThread(), "");
    EXPECT_FALSE (engine.mixdownInProgress());
    EXPECT_EQ (engine.finishMixdownThread(), "");  // nothing left to finish
}

TEST_F (EngineDeviceStart, StartingOrStoppingTheDeviceEndsARunningOfflineRender)
{
    struct Case
    {
        const char* what;
        bool restart;  // a new device start; otherwise the device stops
    };

    for (const auto& c : std::vector<Case> { { "a start", true }, { "a stop", false } })
    {
        SCOPED_TRACE (c.what);

        // Long enough to still run when the device changes.
        ASSERT_TRUE (engine.startMixdownThread (int64_t { 1 } << 40, int64_t { 1 } << 40));
        EXPECT_TRUE (engine.isMixdownThreadRunning());
        EXPECT_EQ (engine.finishMixdownThread(), "Not finished");

        if (c.restart)
            engine.audioDeviceAboutToStart (&device);
        else
            engine.audioDeviceStopped();

        // Asked to exit and waited for: it has ended by the time the device goes on.
        EXPECT_FALSE (engine.isMixdownThreadRunning());
        EXPECT_EQ (engine.finishMixdownThread(), "Cancelled");
        EXPECT_FALSE (engine.mixdownInProgress());

        if (! c.restart)
            engine.audioDeviceAboutToStart (&device);
    }
}

TEST_F (EngineDeviceStart, TheSamplingRackIsPreparedStoppedAndRendered)
{
    CountingRack rack;
    engine.setSamplingRack (&rack);
    EXPECT_EQ (rack.prepares, 1);  // the device runs: prepared before the audio thread sees it
    EXPECT_EQ (rack.preparedRate, 48000.0);
    EXPECT_EQ (engine.samplingRack(), &rack);

    engine.audioDeviceStopped();
    EXPECT_EQ (rack.stops, 1);

    FakeDevice other { 96000.0, 128 };
    engine.audioDeviceAboutToStart (&other);
    EXPECT_EQ (rack.prepares, 2);
    EXPECT_EQ (rack.preparedRate, 96000.0);
    EXPECT_EQ (rack.preparedBlock, 128);

    juce::MidiBuffer rackMidi, routeMidi;
    rackMidi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 0);
    clap_event_transport event {};
    engine.renderSamplingRack (rackMidi, routeMidi, 100, event);
    EXPECT_EQ (rack.blocks, 1);
    EXPECT_EQ (rack.lastSamples, 100);
    EXPECT_EQ (rack.lastEvents, 1);
    EXPECT_FLOAT_EQ (engine.samplingRackOutput().getSample (1, 99), 0.25f);

    // Never more than its buffer holds.
    engine.renderSamplingRack (rackMidi, routeMidi, 1 << 20, event);
    EXPECT_EQ (rack.lastSamples, engine.samplingRackOutput().getNumSamples());

    {
        testing_support::AllocationCounter allocations;
        for (int i = 0; i < 50; ++i)
            engine.renderSamplingRack (rackMidi, routeMidi, 128, event);
        EXPECT_EQ (allocations.count(), 0);
    }

    const int rendered = rack.blocks;
    engine.setSamplingRack (nullptr);
    engine.renderSamplingRack (rackMidi, routeMidi, 100, event);
    EXPECT_EQ (rack.blocks, rendered);
}

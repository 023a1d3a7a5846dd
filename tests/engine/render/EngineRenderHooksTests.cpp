#include "support/engine/EngineRenderTestSupport.h"
#include "plugins/midifx/MidiFxTestDevices.h"
#include "plugins/midifx/MidiFxTrackNotes.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <vector>

using namespace engine_render_test;

namespace
{
// A device that reports an output latency.
class LateDevice : public engine_testing::FakeDevice
{
public:
    LateDevice() : FakeDevice (engine_render_test::rate, engine_render_test::block, deviceOutputs) {}
    int getOutputLatencyInSamples() override { return 480; }
};

class TestTap : public AudioEngine::SamplingTap
{
public:
    void control (juce::MidiBuffer&, int) override {}
    void audioBlock (const float*, const float*, int) override {}
    double tempo() override { return 0.0; }
};

uint64_t blockCount()
{
    return MidiFx::trackNotes().blockCounter.load();
}

void fill (engine_testing::Outputs& outputs, float value)
{
    for (int channel = 0; channel < outputs.buffer.getNumChannels(); ++channel)
        juce::FloatVectorOperations::fill (outputs.buffer.getWritePointer (channel), value,
                                           outputs.buffer.getNumSamples());
}
} // namespace

TEST (EngineRenderHooks, EveryRenderedBlockCountsOnceForTheFollowers)
{
    RenderRig rig;

    auto before = blockCount();
    rig.render (3);
    EXPECT_EQ (blockCount(), before + 3);

    // A device block longer than the render's buffers plays as three blocks.
    const int capacity = rig.engine.renderBufferSize();
    engine_testing::Outputs longBlock (deviceOutputs, 2 * capacity + 10);
    before = blockCount();
    rig.engine.audioDeviceIOCallbackWithContext (nullptr, 0, longBlock.pointers.data(), deviceOutputs,
                                                 2 * capacity + 10, {});
    EXPECT_EQ (blockCount(), before + 3);

    // A block the callback doesn't render doesn't count.
    before = blockCount();
    rig.engine.setOfflineRender (true);
    rig.render();
    rig.engine.setOfflineRender (false);
    EXPECT_EQ (blockCount(), before);
}

TEST (EngineRenderHooks, TheClockStopsWhenTheDeviceNoLongerPlaysTheSong)
{
    struct Case
    {
        const char* what;
        std::function<void (RenderRig&)> act;
        bool stops;
    };

    const std::vector<Case> cases {
        { "an offline render takes the engine", [] (RenderRig& r) { r.engine.setOfflineRender (true); r.render(); }, true },
        { "a sampling run takes the engine", [] (RenderRig& r)
          {
              static TestTap tap;
              r.engine.setSamplingTap (&tap, -1, true);
              r.render();
          },
          true },
        { "the device stops", [] (RenderRig& r) { r.engine.audioDeviceStopped(); }, true },
        { "an ordinary block", [] (RenderRig& r) { r.render(); }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        RenderRig rig;
        auto& clock = rig.engine.midiSync().clockState;
        clock.running = true;
        clock.startedOutputs = 1;

        c.act (rig);

        EXPECT_EQ (clock.running, ! c.stops);
        EXPECT_EQ (clock.startedOutputs, c.stops ? 0 : 1);
    }
}

TEST (EngineRenderHooks, OnlyDeviceBlocksTakeTheSyncsResetAndTheDevicesLatency)
{
    RenderRig rig;
    LateDevice late;
    rig.engine.audioDeviceAboutToStart (&late);
    EXPECT_DOUBLE_EQ (rig.engine.deviceLatencyMs(), 10.0);

    // An offline render's block is not the device's: the reset waits.
    rig.engine.midiSync().resetRequested = true;
    rig.engine.renderBlock (nullptr, 0, rig.outputs.pointers.data(), 2, block);
    EXPECT_TRUE (rig.engine.midiSync().resetRequested.load());

    rig.engine.midiSync().clockState.running = true;
    rig.render();
    EXPECT_FALSE (rig.engine.midiSync().resetRequested.load());
    EXPECT_FALSE (rig.engine.midiSync().clockState.running);
    EXPECT_FALSE (rig.engine.rendersFromDevice());
}

TEST (EngineRenderHooks, TheSamplingTapAttachesAndTakesTheEngineWhenOffline)
{
    RenderRig rig;
    auto& engine = rig.engine;
    const int a = rig.instrumentTrack (0.5f);
    const int b = rig.addTrack (Track::audioKind);
    TestTap tap, other;

    const auto resets = [&engine]
    {
        std::vector<int> ids;
        for (auto& track : engine.tracks())
            if (track->midiResetPending.exchange (false))
                ids.push_back (track->id);
        return ids;
    };

    rig.render (2);
    resets();

    // A live tap: the device plays on; the track it joins starts from rest.
    engine.setSamplingTap (&tap, a, false);
    EXPECT_TRUE (engine.samplingSessionAttached());
    EXPECT_FALSE (engine.samplingHoldsEngine());
    EXPECT_EQ (engine.samplingTap(), &tap);
    EXPECT_EQ (resets(), std::vector<int> { a });

    // Another tap on the same track resets nothing.
    engine.setSamplingTap (&other, a, false);
    EXPECT_EQ (engine.samplingTap(), &other);
    EXPECT_TRUE (resets().empty());

    // Moving to another track resets both.
    engine.setSamplingTap (&other, b, false);
    EXPECT_EQ (resets(), (std::vector<int> { a, b }));

    // Detaching a live tap: only the track it left.
    engine.setSamplingTap (nullptr);
    EXPECT_FALSE (engine.samplingSessionAttached());
    EXPECT_EQ (engine.samplingTap(), nullptr);
    EXPECT_EQ (engine.samplingTapTrack(), 0);
    EXPECT_EQ (resets(), std::vector<int> { b });

    // Offline: the device plays silence until the tap is detached, and then every track starts from rest.
    engine.setSamplingTap (&tap, -1, true);
    EXPECT_TRUE (engine.samplingHoldsEngine());
    EXPECT_TRUE (engine.samplingTapOffline());
    EXPECT_TRUE (resets().empty());  // the rack is no track

    fill (rig.outputs, 1.0f);
    const auto before = blockCount();
    rig.render();
    EXPECT_EQ (rig.outputs.peak (0, block), 0.0f);
    EXPECT_EQ (blockCount(), before);

    engine.setSamplingTap (nullptr);
    EXPECT_FALSE (engine.samplingHoldsEngine());
    EXPECT_FALSE (engine.samplingTapOffline());
    EXPECT_EQ (resets().size(), engine.tracks().size());

    rig.render (2);
    EXPECT_GT (rig.outputs.peak (0, block), 0.0f);
}

TEST (EngineRenderHooks, TheNewStepsOfTheRenderAllocateNothing)
{
    RenderRig rig;
    const int lead = rig.instrumentTrack (0.25f);
    const int follower = rig.instrumentTrack (0.125f);
    auto& leadTrack = rig.track (lead);
    auto& followerTrack = rig.track (follower);

    leadTrack.mpeBendRange = 48;
    followerTrack.midiSourceTracks = { lead };
    ASSERT_TRUE (followerTrack.midiFx.insert (midifx_test::makeSlot (1, lead), -1));
    rig.engine.midiSync().clockOutputs = 1;
    rig.engine.transport().setPlaying (true);
    rig.render (4);

    testing_support::AllocationCounter counter;

    for (int i = 0; i < 100; ++i)
    {
        leadTrack.mpeBendRangeChanged = (i % 3 == 0);
        rig.engine.midiSync().resetRequested = (i % 7 == 0);
        rig.render();
    }

    EXPECT_EQ (counter.count(), 0);
    EXPECT_GT (rig.outputs.peak (0, block), 0.0f);
}

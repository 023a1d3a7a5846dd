#include "support/engine/EngineRenderTestSupport.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <vector>

using namespace engine_render_test;
using testing_support::GainPlugin;

TEST (EngineRenderRouting, BusesAndFxChannelsMixIntoMain)
{
    // A (0.5) plays into a bus that doubles it; C (0.25) plays into Main and
    // sends at -6 dB into an FX channel: 1.0 + 0.25 + 0.125 in Main.
    RenderRig rig;
    const int bus = rig.addTrack (Track::busKind);
    const int fx = rig.addTrack (Track::fxKind);
    const int a = rig.instrumentTrack (0.5f);
    const int c = rig.instrumentTrack (0.25f);
    rig.addInsert (bus, std::make_unique<GainPlugin> (2.0f));
    rig.engine.setBus (a, bus);
    rig.addSend (c, false, fx, 0, -6.0206f);

    rig.render (3);

    rig.expectSteady (0, 1.375f, "Main left");
    rig.expectSteady (1, 1.375f, "Main right");
    for (int channel = 2; channel < deviceOutputs; ++channel)
        rig.expectSteady (channel, 0.0f, "no sub output");

    EXPECT_NEAR (rig.track (bus).peakLeft.load(), 1.0f, 1.0e-5f);
    EXPECT_NEAR (rig.track (fx).peakLeft.load(), 0.125f, 1.0e-5f);
    EXPECT_NEAR (rig.engine.mainPeakRight(), 1.375f, 1.0e-5f);
}

TEST (EngineRenderRouting, SubOutputsPlayTheirTracksAndMainWhereAsked)
{
    // Main at -6 dB; "Monitors" also plays Main, "Cue" at -6 dB doesn't.
    RenderRig rig;
    const auto subs = rig.setSubOutputs ({ Output { -1, "Monitors", 2, 3, true },
                                           Output { -1, "Cue", 4, 5, false, -6.0206f } });
    const int x = rig.instrumentTrack (0.5f);
    const int y = rig.instrumentTrack (0.25f);
    const int z = rig.instrumentTrack (0.125f);
    rig.engine.setOutput (y, subs[0]);
    rig.engine.setOutput (z, subs[1]);
    rig.engine.setMainVolume (-6.0206f);
    (void) x;

    rig.render (3);

    // The meters hold the largest level since their reader took them: the
    // last block alone, once the faders' first ramps have passed.
    for (int k = 0; k < OutputRouting::maxSubs; ++k)
        rig.engine.ioRouting().takeSubPeaks (k);
    rig.render();

    for (const int channel : { 0, 1 })
        rig.expectSteady (channel, 0.25f, "Main: X after Main's fader");
    for (const int channel : { 2, 3 })
        rig.expectSteady (channel, 0.5f, "Monitors: Y and Main");
    for (const int channel : { 4, 5 })
        rig.expectSteady (channel, 0.0625f, "Cue: Z under its fader");

    EXPECT_NEAR (rig.engine.ioRouting().takeSubPeaks (0).first, 0.5f, 1.0e-5f);
    EXPECT_NEAR (rig.engine.ioRouting().takeSubPeaks (1).second, 0.0625f, 1.0e-5f);
    EXPECT_EQ (rig.engine.ioRouting().takeSubPeaks (2).first, 0.0f);
    EXPECT_EQ (rig.engine.ioRouting().takeSubPeaks (0).first, 0.0f);  // taken back to 0 by the reading

    // Muting a sub output fades it out over one block.
    rig.engine.setOutputMute (subs[1], true);
    rig.render();
    EXPECT_GT (rig.sample (4, 0), 0.06f);
    EXPECT_NEAR (rig.sample (4, block - 1), 0.0f, 1.0e-6f);
    rig.render();
    rig.expectSteady (4, 0.0f, "Cue muted");
    rig.expectSteady (2, 0.5f, "Monitors untouched");
}

TEST (EngineRenderRouting, TheMetronomeClicksInTheAuditionPairAfterTheSongsLatency)
{
    struct Case
    {
        const char* what;
        int mainLatency;
        bool onSub;
        int firstSample;  // a click's own first sample is silent
    };

    const std::vector<Case> cases {
        { "Main, no latency", 0, false, 1 },
        { "Main behind a 300-sample insert", 300, false, 301 },
        { "a sub output", 0, true, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        RenderRig rig;
        const auto subs = rig.setSubOutputs ({ Output { -1, "Click", 4, 5 } });
        if (c.onSub)
            rig.engine.setAuditionOutput (subs[0]);
        if (c.mainLatency > 0)
        {
            rig.addInsert (0, std::make_unique<GainPlugin>()).latency = c.mainLatency;
            rig.engine.planLatencies();
        }

        rig.engine.transport().setMetronome (true, 1.0f);
        rig.engine.transport().setPlaying (true);

        const int heard = c.onSub ? 4 : 0;
        const int silent = c.onSub ? 0 : 4;
        const auto clicks = rig.renderChannel (2, heard);
        const auto first = std::find_if (clicks.begin(), clicks.end(), [] (float s) { return s != 0.0f; });
        EXPECT_EQ ((int) std::distance (clicks.begin(), first), c.firstSample);
        EXPECT_EQ (rig.outputs.peak (silent, block), 0.0f);
        EXPECT_EQ (rig.engine.transport().clickDelay, c.mainLatency);
    }
}

TEST (EngineRenderRouting, ABusySongRendersWithoutAllocating)
{
    RenderRig rig;
    buildBusySong (rig);

    rig.render (8);
    rig.engine.noteOn (60, 0.9f);
    rig.engine.handleIncomingMidiMessage (nullptr, juce::MidiMessage::noteOn (1, 67, (juce::uint8) 100));

    testing_support::AllocationCounter counter;
    rig.render (200);

    // Another studio takes the MIDI for a while: the song only hears releases.
    rig.engine.setMidiFocus (3);
    rig.engine.noteOff (60);
    rig.render (50);
    rig.engine.setMidiFocus (0);
    rig.render (250);

    EXPECT_EQ (counter.count(), 0);
    EXPECT_GT (rig.outputs.peak (0, block), 0.0f);
    EXPECT_GT (rig.outputs.peak (2, block), 0.0f);
}

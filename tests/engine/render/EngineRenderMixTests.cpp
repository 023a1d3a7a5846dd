#include "support/engine/EngineRenderTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace engine_render_test;
using testing_support::GainPlugin;
using testing_support::InstrumentPlugin;

TEST (EngineRenderMix, VolumeAutomationMovesTheLevel)
{
    // A lane from 0 dB at the start to -12 dB at quarter note 2: -6 dB per
    // quarter note. Each block applies the value at its start (less the
    // read-ahead of what comes after the fader), reached at the block's end.
    struct Case
    {
        const char* what;
        bool onMain;
        int latency;  // of an insert that doesn't delay: what the plan reads ahead by
        bool automationOn;
    };

    const std::vector<Case> cases {
        { "a track's lane", false, 0, true },
        { "read ahead by the track's inserts", false, 480, true },
        { "automation off", false, 0, false },
        { "Main's lane, behind Main's insert", true, 480, true },
    };

    const std::vector<LanePoint> points { { 0.0, 0.0 }, { 2.0, -12.0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        RenderRig rig;
        const int id = rig.instrumentTrack (0.5f);

        if (c.latency > 0)
            rig.addInsert (c.onMain ? 0 : id, std::make_unique<GainPlugin>()).latency = c.latency;

        if (c.onMain)
        {
            rig.engine.setMainVolumeAutomation (points);
        }
        else
        {
            AutomationLane lane;
            lane.points = points;
            rig.engine.setAutomation (id, { lane });
            rig.engine.setAutomationMode (id, c.automationOn ? 1 : 0);
        }

        rig.engine.planLatencies();
        rig.engine.transport().setPlaying (true);

        for (int k = 0; k < 40; ++k)
        {
            rig.render();

            const double heard = k * block * ppqPerSample - c.latency * ppqPerSample;
            const double db = c.automationOn ? -6.0 * std::max (0.0, heard) : 0.0;
            const float expected = 0.5f * gainOf (db);
            ASSERT_NEAR (rig.sample (0, block - 1), expected, 1.0e-5f) << "block " << k;
            ASSERT_NEAR (rig.sample (1, block - 1), expected, 1.0e-5f) << "block " << k;
        }
    }
}

TEST (EngineRenderMix, MuteAndSoloDecideWhoIsHeard)
{
    // A (0.5) into Main, sending at -12 dB (0.25) into FX channel F; B (0.25)
    // into bus X; C (0.0625) into Main. Each level is a distinct share of Main.
    struct Case
    {
        const char* what;
        std::vector<char> muted, soloed;
        float expected;
    };

    const std::vector<Case> cases {
        { "everyone", {}, {}, 0.5f + 0.25f + 0.0625f + 0.125f },
        { "A muted, its send with it", { 'A' }, {}, 0.25f + 0.0625f },
        { "the bus muted", { 'X' }, {}, 0.5f + 0.0625f + 0.125f },
        { "A soloed: FX channels stay", {}, { 'A' }, 0.5f + 0.125f },
        { "B soloed keeps its bus", {}, { 'B' }, 0.25f },
        { "the bus soloed keeps B", {}, { 'X' }, 0.25f },
        { "C soloed", {}, { 'C' }, 0.0625f },
        { "F soloed: it has nothing to play", {}, { 'F' }, 0.0f },
        { "A and C soloed", {}, { 'A', 'C' }, 0.5f + 0.0625f + 0.125f },
        { "C soloed and muted", { 'C' }, { 'C' }, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        RenderRig rig;
        const int x = rig.addTrack (Track::busKind);
        const int f = rig.addTrack (Track::fxKind);
        const int a = rig.instrumentTrack (0.5f);
        const int b = rig.instrumentTrack (0.25f);
        const int cId = rig.instrumentTrack (0.0625f);
        rig.engine.setBus (b, x);
        rig.addSend (a, false, f, 0, -12.0412f);

        const auto id = [&] (char name) { return name == 'A' ? a : name == 'B' ? b : name == 'C' ? cId : name == 'X' ? x : f; };
        for (const char name : c.muted)
            rig.track (id (name)).mute = true;
        for (const char name : c.soloed)
            rig.track (id (name)).solo = true;

        rig.render (3);
        rig.expectSteady (0, c.expected, c.what);
    }
}

TEST (EngineRenderMix, ASidechainSendKeysAPluginOnAnotherChannel)
{
    // K (0.25) plays into Main and keys a plugin that adds its sidechain to
    // what passes it: on T (0.5), listed before K so the render order must
    // put K first, or on Main.
    for (const bool onMain : { false, true })
    {
        SCOPED_TRACE (onMain ? "Main's insert" : "a track's insert");
        RenderRig rig;
        const int t = rig.instrumentTrack (0.5f);
        const int k = rig.instrumentTrack (0.25f);
        const int channel = onMain ? 0 : t;
        rig.addInsert (channel, std::make_unique<KeyedPlugin>());
        rig.addSend (k, true, channel, rig.lastInsertId (channel), -6.0206f);

        rig.render (3);

        // T + K + K's key at half.
        rig.expectSteady (0, 0.5f + 0.25f + 0.125f, "Main");
        EXPECT_NEAR (rig.track (t).peakLeft.load(), onMain ? 0.5f : 0.625f, 1.0e-5f);

        // Muted, K's send (after its fader) keys nothing either.
        rig.track (k).mute = true;
        rig.render (2);
        rig.expectSteady (0, 0.5f, "K muted");
    }
}

TEST (EngineRenderMix, WhileAnotherStudioHasTheMidiTheSongOnlyHearsReleases)
{
    RenderRig rig;
    const int id = rig.instrumentTrack (0.5f);
    auto& instrument = static_cast<InstrumentPlugin&> (*rig.track (id).instrument);
    rig.engine.setMonitor (id, true, true);
    rig.engine.selectTrack (id);

    // The Creator Studio in front with its audio on.
    rig.engine.setMidiFocus (1);
    rig.engine.setCreatorOutputOn (true);
    rig.engine.noteOn (60, 0.8f);
    rig.engine.handleIncomingMidiMessage (nullptr, juce::MidiMessage::noteOn (1, 64, (juce::uint8) 90));
    rig.render();

    // The route, as new, hears every input: the page's keyboard and the hardware note.
    EXPECT_EQ (instrument.noteOns, 0);
    EXPECT_EQ (rig.engine.midiInputs().studioRouteBlock (AudioEngine::creatorRoute).getNumEvents(), 2);

    // Releases still reach the song's tracks.
    rig.engine.handleIncomingMidiMessage (nullptr, juce::MidiMessage::noteOff (1, 64));
    rig.engine.handleIncomingMidiMessage (nullptr, juce::MidiMessage::controllerEvent (1, 64, 0));
    rig.engine.handleIncomingMidiMessage (nullptr, juce::MidiMessage::controllerEvent (1, 7, 100));
    rig.render();
    EXPECT_EQ (instrument.lastMidiEvents, 2);

    // Back in the Studio the song hears everything again.
    rig.engine.setMidiFocus (0);
    rig.engine.noteOn (62, 0.8f);
    rig.render();
    EXPECT_EQ (instrument.noteOns, 1);
}

#include "support/engine/EngineRenderTestSupport.h"

#include "support/AllocationCounter.h"

#include <array>

// The studios' hooks in the device's block: the Creator Studio's plugin and
// the Sampling Studio's rack play into the audition pair (Main here), the
// rack from the tap on it or the sampling page's keyboard, and the Sampling
// route's note state moves on only in blocks the rack played.

using namespace engine_render_test;

namespace
{
class CreatorSound : public AudioEngine::CreatorPreview
{
public:
    void render (juce::MidiBuffer& routeMidi, const float* input1, const float* input2, float* left, float* right,
                 int numSamples, const clap_event_transport&) override
    {
        notes += routeMidi.getNumEvents();
        firstInput = input1 != nullptr ? input1[0] : -1.0f;
        secondInput = input2 != nullptr ? input2[0] : -1.0f;
        for (int i = 0; i < numSamples; ++i)
        {
            left[i] += 0.125f;
            right[i] += 0.125f;
        }
    }

    int notes = 0;
    float firstInput = 0.0f, secondInput = 0.0f;
};

class Rack : public AudioEngine::RackPlayer
{
public:
    void prepare (double, int) override {}
    void stop() override {}
    bool ready() override { return isReady; }
    void process (juce::MidiBuffer& rackMidi, juce::MidiBuffer& routeMidi, float* left, float* right, int numSamples,
                  const clap_event_transport& transport) override
    {
        ++blocks;
        rackNotes += rackMidi.getNumEvents();
        routeNotes += routeMidi.getNumEvents();
        tempo = transport.tempo;
        juce::FloatVectorOperations::fill (left, 0.5f, numSamples);
        juce::FloatVectorOperations::fill (right, 0.5f, numSamples);
    }

    bool isReady = true;
    int blocks = 0, rackNotes = 0, routeNotes = 0;
    double tempo = 0.0;
};

// Plays one note in every block at 90 bpm and keeps the loudest sample it takes back.
class Tap : public AudioEngine::SamplingTap
{
public:
    void control (juce::MidiBuffer& midi, int) override { midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.8f), 0); }
    void audioBlock (const float* left, const float*, int numSamples) override
    {
        for (int i = 0; i < numSamples; ++i)
            peak = std::max (peak, std::abs (left[i]));
    }
    double tempo() override { return 90.0; }

    float peak = 0.0f;
};

// Renders blocks with two device inputs at 0.25 and 0.75.
void renderWithInputs (RenderRig& rig, int blocks)
{
    std::vector<float> first (block, 0.25f), second (block, 0.75f);
    const std::array<const float*, 2> inputs { first.data(), second.data() };
    for (int i = 0; i < blocks; ++i)
        rig.engine.audioDeviceIOCallbackWithContext (inputs.data(), 2, rig.outputs.pointers.data(), deviceOutputs,
                                                     block, {});
}
} // namespace

TEST (EngineStudioHooks, TheCreatorsPluginPlaysFromItsRouteAndTheFirstTwoInputs)
{
    RenderRig rig;
    auto& engine = rig.engine;
    CreatorSound creator;
    engine.setCreatorPreview (&creator);
    engine.setMidiFocus (1);
    engine.setCreatorOutputOn (true);

    engine.noteOn (60, 1.0f);
    renderWithInputs (rig, 3);
    EXPECT_EQ (creator.notes, 1);
    EXPECT_EQ (creator.firstInput, 0.25f);
    EXPECT_EQ (creator.secondInput, 0.75f);
    rig.expectSteady (0, 0.125f, "the plugin on Main");

    // An offline render doesn't play it.
    engine.setOfflineRender (true);
    engine_testing::Outputs out { 2, block };
    engine.renderBlock (nullptr, 0, out.pointers.data(), 2, block);
    EXPECT_EQ (out.buffer.getSample (0, 10), 0.0f);
    engine.setOfflineRender (false);

    engine.setCreatorPreview (nullptr);
    rig.render();
    rig.expectSteady (0, 0.0f, "none set");
}

TEST (EngineStudioHooks, TheRackPlaysTheTapsNotesAtItsTempoOrTheSamplingPagesKeyboard)
{
    RenderRig rig;
    auto& engine = rig.engine;
    Rack rack;
    engine.setSamplingRack (&rack);

    rig.render();
    EXPECT_EQ (rack.blocks, 1);
    rig.expectSteady (0, 0.5f, "the rack on Main");

    // The sampling page's keyboard plays the rack when aimed at it, not a track.
    engine.addSamplingPageMidi (juce::MidiMessage::noteOn (1, 64, 1.0f));
    rig.render (2);
    EXPECT_EQ (rack.rackNotes, 1);

    const int lead = rig.instrumentTrack (0.0f);
    engine.setSamplingPageTarget (lead);
    engine.addSamplingPageMidi (juce::MidiMessage::noteOn (1, 65, 1.0f));
    rig.render (2);
    EXPECT_EQ (rack.rackNotes, 1);

    // A live tap on the rack plays its notes at its tempo and takes the rack's sound.
    Tap tap;
    engine.setSamplingTap (&tap, -1, false);
    rack.rackNotes = 0;
    rig.render (2);
    EXPECT_EQ (rack.rackNotes, 2);
    EXPECT_DOUBLE_EQ (rack.tempo, 90.0);
    EXPECT_EQ (tap.peak, 0.5f);

    // An offline tap has the rack to itself; a rack that isn't ready is left out.
    engine.setSamplingTap (&tap, -1, true);
    const int before = rack.blocks;
    engine.setSamplingTap (nullptr);
    rack.isReady = false;
    rig.render (2);
    EXPECT_EQ (rack.blocks, before);
    rig.expectSteady (0, 0.0f, "the rack left out");

    engine.setSamplingRack (nullptr);
}

TEST (EngineStudioHooks, TheSamplingRoutesNotesOnlyMoveOnWithTheRack)
{
    RenderRig rig;
    auto& engine = rig.engine;
    engine.setMidiFocus (2);
    engine.setSamplingRouteOn (true);
    const auto& route = engine.midiInputs().studioRoute (AudioEngine::samplingRoute);
    const auto held = [&route] { return (route.notesHeld[0][0] >> 60) & 1u; };

    // No rack plays the block: the note it heard isn't held.
    engine.noteOn (60, 1.0f);
    rig.render (3);
    EXPECT_EQ (held(), 0u);

    Rack rack;
    engine.setSamplingRack (&rack);
    engine.noteOn (60, 1.0f);
    rig.render (3);
    EXPECT_EQ (rack.routeNotes, 1);
    EXPECT_EQ (held(), 1u);

    testing_support::AllocationCounter allocations;
    rig.render (20);
    EXPECT_EQ (allocations.count(), 0);

    engine.setSamplingRack (nullptr);
}

TEST (EngineStudioHooks, ALiveTapPlaysItsTrackAndTakesItsSoundAnOfflineOneLeavesItToTheSamplingRun)
{
    RenderRig rig;
    auto& engine = rig.engine;
    const int lead = rig.instrumentTrack (0.25f);
    Tap tap;

    engine.setSamplingTap (&tap, lead, false);
    rig.render (2);
    EXPECT_EQ (tap.peak, 0.25f);
    rig.expectSteady (0, 0.25f, "an instrument track sampled live is still heard");

    // The offline run renders the track itself: the device's blocks leave it out.
    engine.setSamplingTap (&tap, lead, true);
    EXPECT_TRUE (engine.renderSamplingStep (block));
    engine.setSamplingTap (nullptr);
    rig.render (2);
    rig.expectSteady (0, 0.25f, "back in the song");
}

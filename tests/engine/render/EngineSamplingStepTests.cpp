#include "support/engine/EngineRenderTestSupport.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <vector>

// The Sampling Studio's offline steps: the studio's renderer plays its notes
// into a track or the sampling rack and takes the sound back, one device
// block at most per step, while the device callback plays silence.

using namespace engine_render_test;

namespace
{
// Plays one note at the first step, and keeps what it is given.
class StepTap : public AudioEngine::SamplingTap
{
public:
    void control (juce::MidiBuffer& midi, int numSamples) override
    {
        lastControl = numSamples;
        if (! notePlayed)
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.8f), 0);
        notePlayed = true;
    }

    void audioBlock (const float* left, const float*, int numSamples) override
    {
        ++blocks;
        lastLength = numSamples;
        lastPeak = 0.0f;
        for (int i = 0; left != nullptr && i < numSamples; ++i)
            lastPeak = std::max (lastPeak, std::abs (left[i]));
    }

    double tempo() override { return 90.0; }

    bool notePlayed = false;
    int blocks = 0, lastControl = 0, lastLength = 0;
    float lastPeak = 0.0f;
};

class StepRack : public AudioEngine::RackPlayer
{
public:
    void prepare (double, int) override {}
    void stop() override {}
    bool ready() override { return true; }
    void process (juce::MidiBuffer& rackMidi, juce::MidiBuffer&, float* left, float* right, int numSamples,
                  const clap_event_transport& transport) override
    {
        notes += rackMidi.getNumEvents();
        tempo = transport.tempo;
        juce::FloatVectorOperations::fill (left, 0.5f, numSamples);
        juce::FloatVectorOperations::fill (right, 0.5f, numSamples);
    }

    int notes = 0;
    double tempo = 0.0;
};
} // namespace

TEST (EngineSamplingStep, AStepRendersOnlyForAnOfflineTapOnASourceThatExists)
{
    RenderRig rig;
    auto& engine = rig.engine;
    const int lead = rig.instrumentTrack (0.25f);
    StepTap tap;
    StepRack rack;

    struct Case
    {
        const char* what;
        AudioEngine::SamplingTap* tap;
        int trackId;
        bool offline;
        bool rackSet;
        bool renders;
    };

    const std::vector<Case> cases {
        { "no tap", nullptr, 0, true, true, false },
        { "a live tap", &tap, lead, false, true, false },
        { "a tap on a track that is gone", &tap, 999, true, true, false },
        { "a tap on the rack, none set", &tap, -1, true, false, false },
        { "a tap on a track", &tap, lead, true, false, true },
        { "a tap on the rack", &tap, -1, true, true, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        engine.setSamplingRack (c.rackSet ? &rack : nullptr);
        engine.setSamplingTap (c.tap, c.trackId, c.offline);
        tap.blocks = 0;

        EXPECT_EQ (engine.renderSamplingStep (block), c.renders);
        EXPECT_EQ (tap.blocks, c.renders ? 1 : 0);

        if (c.renders)
        {
            EXPECT_GT (tap.lastPeak, 0.2f);
        }

        EXPECT_FALSE (engine.renderSamplingStep (0));
        engine.setSamplingTap (nullptr);
    }

    engine.setSamplingRack (nullptr);
}

TEST (EngineSamplingStep, AStepIsAtMostOneDeviceBlockAndTakesTheTapsTempo)
{
    RenderRig rig;
    auto& engine = rig.engine;
    StepTap tap;
    StepRack rack;
    engine.setSamplingRack (&rack);
    engine.setSamplingTap (&tap, -1, true);

    EXPECT_TRUE (engine.renderSamplingStep (100000));
    EXPECT_EQ (tap.lastControl, block);
    EXPECT_EQ (tap.lastLength, block);
    EXPECT_EQ (rack.notes, 1);
    EXPECT_DOUBLE_EQ (rack.tempo, 90.0);

    EXPECT_TRUE (engine.renderSamplingStep (17));
    EXPECT_EQ (tap.lastLength, 17);

    // An offline render has the engine: no step.
    engine.setOfflineRender (true);
    EXPECT_FALSE (engine.renderSamplingStep (block));
    engine.setOfflineRender (false);

    // Steps allocate nothing.
    {
        testing_support::AllocationCounter allocations;
        for (int i = 0; i < 50; ++i)
            engine.renderSamplingStep (block);
        EXPECT_EQ (allocations.count(), 0);
    }

    engine.setSamplingTap (nullptr);
    engine.setSamplingRack (nullptr);
}

TEST (EngineSamplingStep, TheStudiosHooksAreRegisteredAndRemoved)
{
    struct Preview : AudioEngine::CreatorPreview
    {
        void render (juce::MidiBuffer&, const float*, const float*, float*, float*, int,
                     const clap_event_transport&) override
        {
        }
    };

    RenderRig rig;
    Preview preview;
    rig.engine.setCreatorPreview (&preview);
    EXPECT_EQ (rig.engine.creatorPreview(), &preview);
    rig.engine.setCreatorPreview (nullptr);
    EXPECT_EQ (rig.engine.creatorPreview(), nullptr);

    rig.engine.setCreatorOutputOn (true);
    EXPECT_TRUE (rig.engine.isCreatorOutputOn());
    rig.engine.setCreatorOutputOn (false);
    EXPECT_FALSE (rig.engine.isCreatorOutputOn());
}

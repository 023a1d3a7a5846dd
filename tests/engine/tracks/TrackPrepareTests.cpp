#include "support/engine/TrackFixtures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace track_test;

TEST (TrackPrepare, NewTrackDefaults)
{
    Track track (12, Track::audioKind, 0xff102030u);
    EXPECT_EQ (track.id, 12);
    EXPECT_EQ (track.kind, Track::audioKind);
    EXPECT_EQ (track.colour, 0xff102030u);
    EXPECT_TRUE (track.nameIsAutomatic);
    EXPECT_EQ (track.instrumentLevel(), 1.0f);
    EXPECT_FLOAT_EQ (track.instrumentLevelStep(), 1.0f / 480.0f);
    EXPECT_EQ (track.firstInputChannel.load(), -1);
    EXPECT_EQ (track.outputIndex, -1);
    EXPECT_EQ (track.autoMode.load(), AutomationMode::read);
    EXPECT_EQ (track.sampleRate, 48000.0);
    EXPECT_FALSE (track.isFrozen());

    // Rendering before prepare makes nothing and touches nothing.
    Renderer renderer;
    renderer.render (track, 512);
    EXPECT_EQ (track.numSamples, 0);
}

// All sound off, sustain up and all notes off on every channel, in order.
TEST (TrackPrepare, ResetMessages)
{
    Track track (1, Track::instrumentKind, 0);
    std::vector<juce::MidiMessage> messages;
    for (const auto event : track.heldNotesReset())
        messages.push_back (event.getMessage());

    ASSERT_EQ (messages.size(), 48u);

    for (size_t i = 0; i < messages.size(); ++i)
    {
        const int controllers[] = { 120, 64, 123 };
        EXPECT_EQ (messages[i].getChannel(), (int) i / 3 + 1);
        EXPECT_EQ (messages[i].getControllerNumber(), controllers[i % 3]);
        EXPECT_EQ (messages[i].getControllerValue(), 0);
        EXPECT_EQ (messages[i].getTimeStamp(), 0.0);
    }
}

TEST (TrackPrepare, SizesBuffersAndRamp)
{
    struct Case
    {
        double rate;
        int block;
        bool instrumentOff;
        int size;
        float step;
        float gain;
    };

    const std::vector<Case> cases {
        { 48000.0, 512, false, 4096, 1.0f / 480.0f, 1.0f },
        { 44100.0, 3000, true, 6000, 1.0f / 441.0f, 0.0f },
        { 96000.0, 0, false, 4096, 1.0f / 960.0f, 1.0f },
        { 50.0, 64, false, 4096, 1.0f, 1.0f },      // a step never above one per sample
        { -1.0, 64, false, 4096, 1.0f / 480.0f, 1.0f },  // an unusable rate counts as 48 kHz
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.rate) + " " + std::to_string (c.block));
        // A block rendered and tapped before, at another size.
        Track track (1, Track::instrumentKind, 0);
        track.prepare (48000.0, 2048);
        Renderer renderer;
        renderer.render (track, 512);
        track.takeTap (512);
        ASSERT_TRUE (track.tapTaken());

        track.instrumentOff = c.instrumentOff;
        track.sourceReady = true;
        track.liveShowChannel.meterLeftDb = 0.0f;
        track.prepare (c.rate, c.block);

        for (const auto* buffer : std::initializer_list<const juce::AudioBuffer<float>*> {
                 &track.buffer, &track.tap(), &track.inputBuffer, &track.sourceBuffer, &track.fxReturn,
                 &track.busInput })
        {
            EXPECT_EQ (buffer->getNumChannels(), 2);
            EXPECT_EQ (buffer->getNumSamples(), c.size);
        }

        EXPECT_FLOAT_EQ (track.instrumentLevelStep(), c.step);
        EXPECT_EQ (track.instrumentLevel(), c.gain);
        EXPECT_FALSE (track.tapTaken());
        EXPECT_FALSE (track.sourceReady);
        EXPECT_EQ (track.liveShowChannel.meterLeftDb.load(), -100.0f);
        EXPECT_EQ (track.sampleRate, c.rate > 0.0 ? c.rate : 48000.0);
        EXPECT_EQ (track.defaultSynth.getSampleRate(), track.sampleRate);
    }
}

// Preparing again at the same size keeps the buffers where they are and
// clears the output.
TEST (TrackPrepare, PreparingAgainKeepsTheBuffers)
{
    auto track = makeTrack (Track::instrumentKind);
    const auto* before = track->buffer.getReadPointer (0);
    fill (track->buffer, 1.0f, 1.0f);

    track->prepare (rate, blockSize);
    EXPECT_EQ (track->buffer.getReadPointer (0), before);
    EXPECT_EQ (peak (track->buffer.getReadPointer (0), track->buffer.getNumSamples()), 0.0f);
}

TEST (TrackPrepare, KindNumbersAndNames)
{
    struct Case
    {
        int number;
        std::optional<TrackKind> kind;
        juce::String name;
    };

    const std::vector<Case> cases {
        { 0, Track::instrumentKind, "instrument" },
        { 1, Track::audioKind, "audio" },
        { 2, Track::fxKind, "fx" },
        { 3, Track::busKind, "bus" },
        { -1, std::nullopt, {} },
        { 4, std::nullopt, {} },
        { 9, std::nullopt, {} },
    };

    for (const auto& c : cases)
    {
        const auto kind = trackKindFromNumber (c.number);
        EXPECT_EQ (kind, c.kind) << c.number;

        if (kind)
        {
            EXPECT_EQ (Track::kindName (*kind), c.name) << c.number;
        }
    }
}

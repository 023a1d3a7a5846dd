#include "support/engine/TrackFixtures.h"

#include "engine/playback/MidiSequence.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace track_test;
using testing_support::BarePlugin;
using testing_support::GainPlugin;
using testing_support::InstrumentPlugin;

namespace
{
juce::MidiBuffer noteOn (int note, int sample = 0, int channel = 1)
{
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (channel, note, 1.0f), sample);
    return midi;
}

int activeVoices (Track& track)
{
    int count = 0;
    for (int i = 0; i < track.defaultSynth.getNumVoices(); ++i)
        if (track.defaultSynth.getVoice (i)->isVoiceActive())
            ++count;
    return count;
}
} // namespace

// A block is cut to the buffer's length, and what is mixed out never reaches
// past what was rendered.
TEST (TrackRender, BlockLengthIsCutToTheBuffer)
{
    struct Case
    {
        int requested;
        int expected;
    };

    const std::vector<Case> cases {
        { 512, 512 },
        { 4096, 4096 },
        { 10000, 4096 },  // the buffer holds max(4096, 2 x 512)
        { 0, 0 },
        { -5, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.requested);
        auto track = makeTrack (Track::busKind);
        fill (track->busInput, 0.5f, -0.25f);
        track->updateGains (true);
        Renderer renderer;
        renderer.render (*track, c.requested);

        EXPECT_EQ (track->numSamples, c.expected);

        std::vector<float> left (12000, 0.0f), right (12000, 0.0f);
        track->mixOutput (left.data(), right.data(), (int) left.size(), true);

        for (int n = 0; n < (int) left.size(); ++n)
        {
            const auto inside = n < c.expected;
            ASSERT_EQ (left[(size_t) n], inside ? 0.5f : 0.0f) << n;
            ASSERT_EQ (right[(size_t) n], inside ? -0.25f : 0.0f) << n;
        }
    }
}

// The source sum belongs to one block: an empty block still uses it up.
TEST (TrackRender, EmptyBlockConsumesTheSourceSum)
{
    auto track = makeTrack (Track::audioKind);
    track->monitor = true;
    fill (track->sourceBuffer, 0.5f, 0.5f);
    track->sourceSamples = 512;
    track->sourceReady = true;

    Renderer renderer;
    renderer.render (*track, 0);
    EXPECT_FALSE (track->sourceReady);

    renderer.render (*track, 512);
    EXPECT_EQ (peak (track->buffer.getReadPointer (0), 512), 0.0f);

    // A fresh sum is heard in the block it was made for.
    track->sourceReady = true;
    renderer.render (*track, 512);
    EXPECT_EQ (track->buffer.getSample (0, 100), 0.5f);
    EXPECT_FALSE (track->sourceReady);
}

// Buses and FX channels are nothing but their inserts, so they run them even
// when the others stop before theirs.
TEST (TrackRender, StopBeforeInsertsSparesBusesAndFxChannels)
{
    struct Case
    {
        TrackKind kind;
        bool stopBeforeInserts;
        int expectedCalls;
    };

    const std::vector<Case> cases {
        { Track::fxKind, true, 1 },        { Track::busKind, true, 1 },
        { Track::fxKind, false, 1 },       { Track::instrumentKind, true, 0 },
        { Track::audioKind, true, 0 },     { Track::instrumentKind, false, 1 },
        { Track::audioKind, false, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (Track::kindName (c.kind).toStdString() + (c.stopBeforeInserts ? " stopping" : ""));
        auto track = makeTrack (c.kind);
        fill (track->busInput, 0.25f, 0.25f);
        auto* insert = addInsert (*track, std::make_unique<GainPlugin> (2.0f));

        Renderer renderer;
        renderer.render (*track, 256, nullptr, nullptr, 0, c.stopBeforeInserts);

        EXPECT_EQ (insert->calls, c.expectedCalls);

        if (track->isFxOrBus())
        {
            EXPECT_EQ (track->buffer.getSample (1, 255), 0.5f);
        }
    }
}

// A frozen track (until its frozen render plays) makes no sound of its own;
// a forced live render plays it from its sources.
TEST (TrackRender, FrozenTrackRunsNothingOfItsOwnUnlessForcedLive)
{
    for (const auto forceLive : { false, true })
    {
        SCOPED_TRACE (forceLive);
        auto track = makeTrack (Track::instrumentKind);
        track->frozenFile = "/songs/frozen.wav";
        auto* instrument = setInstrument (*track, std::make_unique<InstrumentPlugin> (0.5f));
        auto* insert = addInsert (*track, std::make_unique<GainPlugin> (2.0f));

        Renderer renderer;
        const auto live = noteOn (60);
        renderer.render (*track, 128, &live, nullptr, 0, false, forceLive);

        EXPECT_EQ (instrument->calls, forceLive ? 1 : 0);
        EXPECT_EQ (insert->calls, forceLive ? 1 : 0);
        EXPECT_EQ (track->buffer.getSample (0, 64), forceLive ? 1.0f : 0.0f);
    }

    for (const auto forceLive : { false, true })
    {
        SCOPED_TRACE (forceLive);
        auto track = makeTrack (Track::audioKind);
        track->frozenFile = "/songs/frozen.wav";
        track->monitor = true;
        track->inputCodes[0] = 4;  // device channel 0, both sides

        std::vector<float> input (128, 0.5f);
        const float* inputs[] = { input.data() };
        Renderer renderer;
        renderer.render (*track, 128, nullptr, inputs, 1, false, forceLive);

        EXPECT_EQ (track->buffer.getSample (1, 10), forceLive ? 0.5f : 0.0f);
        EXPECT_EQ (track->inputPeakLeft.exchange (0.0f), forceLive ? 0.5f : 0.0f);
    }
}

// Which of the instrument, the default synth or nothing sounds.
TEST (TrackRender, InstrumentOrDefaultSynth)
{
    enum Slot
    {
        empty,
        preparedInstrument,
        unpreparedInstrument,
        effectInSlot
    };

    struct Case
    {
        std::string name;
        Slot slot;
        bool away;
        bool synthSounds;
        int pluginCalls;
    };

    const std::vector<Case> cases {
        { "no instrument", empty, false, true, 0 },
        { "no instrument, away", empty, true, false, 0 },
        { "prepared instrument", preparedInstrument, false, false, 1 },
        { "unprepared instrument", unpreparedInstrument, false, true, 0 },
        { "effect in the slot", effectInSlot, false, true, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto track = makeTrack (Track::instrumentKind);
        track->instrumentAway = c.away;
        int* calls = nullptr;

        if (c.slot == preparedInstrument || c.slot == unpreparedInstrument)
        {
            auto* plugin = setInstrument (*track, std::make_unique<InstrumentPlugin> (0.5f));
            plugin->prepared = c.slot == preparedInstrument;
            calls = &plugin->calls;
        }
        else if (c.slot == effectInSlot)
        {
            // Writes 9 wherever it is given an output; the track gives it none.
            calls = &setInstrument (*track, std::make_unique<GainPlugin> (0.0f, 9.0f))->calls;
        }

        Renderer renderer;
        const auto live = noteOn (69);
        renderer.render (*track, 512, &live);

        const auto* left = track->buffer.getReadPointer (0);
        EXPECT_EQ (activeVoices (*track) > 0, c.synthSounds);
        EXPECT_EQ (peak (left, 512) > 0.01f, c.synthSounds || c.slot == preparedInstrument);
        EXPECT_LT (peak (left, 512), 1.0f);

        if (c.slot == preparedInstrument)
        {
            EXPECT_EQ (left[300], 0.5f);
        }

        if (calls != nullptr)
        {
            EXPECT_EQ (*calls, c.pluginCalls);
        }
    }
}

// Switching the instrument off fades it to silence over 10 ms of samples and
// keeps it there; switching it on fades it back in.
TEST (TrackRender, InstrumentOffRampsOverTenMilliseconds)
{
    struct Case
    {
        double rate;
        int rampSamples;
    };

    for (const auto& c : std::vector<Case> { { 48000.0, 480 }, { 44100.0, 441 }, { 96000.0, 960 } })
    {
        SCOPED_TRACE (c.rate);
        auto track = makeTrack (Track::instrumentKind, c.rate, 1024);
        setInstrument (*track, std::make_unique<InstrumentPlugin> (1.0f));
        Renderer renderer;
        const auto length = c.rampSamples + 64;

        track->instrumentOff = true;
        renderer.render (*track, length);
        const auto* left = track->buffer.getReadPointer (0);
        const auto* right = track->buffer.getReadPointer (1);

        for (int n = 0; n < length; ++n)
        {
            const auto expected = std::max (0.0f, 1.0f - (float) (n + 1) / (float) c.rampSamples);
            ASSERT_NEAR (left[n], expected, 1e-4f) << n;
            ASSERT_EQ (left[n], right[n]) << n;
        }

        EXPECT_LT (std::abs (left[c.rampSamples]), 1e-5f);

        renderer.render (*track, 256);
        EXPECT_LT (peak (left, 256), 1e-5f);

        track->instrumentOff = false;
        renderer.render (*track, length);

        for (int n = 0; n < length; ++n)
            ASSERT_NEAR (left[n], std::min (1.0f, (float) (n + 1) / (float) c.rampSamples), 1e-4f) << n;

        EXPECT_EQ (track->instrumentLevel(), 1.0f);
    }
}

// A pending reset puts the 48 reset messages ahead of the block's own MIDI,
// cuts the default synth's voices and is acted on once.
TEST (TrackRender, PendingResetLeadsTheBlocksMidi)
{
    auto track = makeTrack (Track::instrumentKind);
    auto* instrument = setInstrument (*track, std::make_unique<InstrumentPlugin> (0.5f));
    Renderer renderer;

    juce::MidiBuffer live = noteOn (64, 5);
    live.addEvent (juce::MidiMessage::noteOn (1, 65, 1.0f), -1);  // before the block: not this block's

    track->midiResetPending = true;
    renderer.render (*track, 256, &live);

    EXPECT_FALSE (track->midiResetPending.load());
    EXPECT_EQ (instrument->lastMidiEvents, 49);
    EXPECT_EQ (instrument->noteOns, 1);

    std::vector<juce::MidiMessage> given;
    for (const auto event : track->resetBlockMidi())
        given.push_back (event.getMessage());

    ASSERT_EQ (given.size(), 49u);

    for (int i = 0; i < 48; ++i)
    {
        const auto& message = given[(size_t) i];
        const int controllers[] = { 120, 64, 123 };
        EXPECT_TRUE (message.isController());
        EXPECT_EQ (message.getChannel(), i / 3 + 1);
        EXPECT_EQ (message.getControllerNumber(), controllers[i % 3]);
        EXPECT_EQ (message.getControllerValue(), 0);
        EXPECT_EQ (message.getTimeStamp(), 0.0);
    }

    EXPECT_TRUE (given[48].isNoteOn());
    EXPECT_EQ (given[48].getNoteNumber(), 64);
    EXPECT_EQ (given[48].getTimeStamp(), 5.0);

    // The next block hears only its own MIDI.
    renderer.render (*track, 256, &live);
    EXPECT_EQ (instrument->lastMidiEvents, 1);
}

TEST (TrackRender, PendingResetCutsTheDefaultSynthBeforeTheBlocksNotes)
{
    auto track = makeTrack (Track::instrumentKind);
    Renderer renderer;

    const juce::MidiBuffer chord = [] {
        juce::MidiBuffer midi;
        for (const int note : { 60, 64, 67 })
            midi.addEvent (juce::MidiMessage::noteOn (3, note, 0.8f), 0);
        return midi;
    }();

    renderer.render (*track, 512, &chord);
    ASSERT_EQ (activeVoices (*track), 3);

    track->midiResetPending = true;
    renderer.render (*track, 512);
    EXPECT_EQ (activeVoices (*track), 0);
    EXPECT_EQ (peak (track->buffer.getReadPointer (0), 512), 0.0f);

    // In a block that starts with a reset, the block's own notes still play.
    track->midiResetPending = true;
    const auto single = noteOn (72);
    renderer.render (*track, 512, &single);
    EXPECT_EQ (activeVoices (*track), 1);
    EXPECT_GT (peak (track->buffer.getReadPointer (0), 512), 0.05f);
}

// The track's clips reach the instrument through the MIDI player.
TEST (TrackRender, ClipNotesPlayThroughTheInstrument)
{
    auto track = makeTrack (Track::instrumentKind);
    auto* instrument = setInstrument (*track, std::make_unique<InstrumentPlugin> (0.5f));

    MidiClip clip;
    clip.id = 1;
    clip.start = 0.0;
    clip.length = 4.0;
    MidiNote note;
    note.pitch = 62;
    note.start = 0.25;
    note.length = 1.0;
    note.velocity = 0.8f;
    clip.notes.push_back (note);
    track->midiSequence = MidiSequence::build ({ clip }, 0, nullptr);

    Renderer renderer;
    auto& segment = renderer.transport.segments[0];
    segment.startPpq = 0.0;
    segment.numSamples = 512;
    segment.ppqPerSample = 1.0 / 1024.0;
    segment.endPpq = 0.5;
    renderer.transport.segmentCount = 1;

    renderer.render (*track, 512);

    EXPECT_EQ (instrument->noteOns, 1);
    ASSERT_EQ (track->blockMidi().getNumEvents(), 1);
    const auto event = *track->blockMidi().begin();
    EXPECT_EQ (event.samplePosition, 256);
    EXPECT_EQ (event.getMessage().getNoteNumber(), 62);
}

// Render and the mixing operations allocate nothing over many blocks: notes
// start, stop and steal voices, resets come and go, inputs mix with sources.
TEST (TrackRender, ManyBlocksAllocateNothing)
{
    auto synthTrack = makeTrack (Track::instrumentKind);
    addInsert (*synthTrack, std::make_unique<GainPlugin> (0.5f));
    auto pluginTrack = makeTrack (Track::instrumentKind);
    setInstrument (*pluginTrack, std::make_unique<InstrumentPlugin> (0.25f));
    auto audioTrack = makeTrack (Track::audioKind);
    audioTrack->monitor = true;
    audioTrack->inputCodes[0] = 5;
    audioTrack->inputCodes[1] = 10;
    audioTrack->inputCodes[2] = 12;
    fill (audioTrack->sourceBuffer, 0.1f, 0.2f);
    auto bus = makeTrack (Track::busKind);
    addInsert (*bus, std::make_unique<GainPlugin> (1.0f, 0.01f));
    fill (bus->busInput, 0.3f, 0.3f);

    // Every block starts one note and ends one held 12 blocks earlier, so the
    // 16 voices fill up and the synth keeps stealing.
    std::vector<juce::MidiBuffer> blocksMidi (24);
    for (int b = 0; b < 24; ++b)
    {
        blocksMidi[(size_t) b].addEvent (juce::MidiMessage::noteOn (1 + b % 3, 40 + b, 0.7f), b * 7);
        blocksMidi[(size_t) b].addEvent (juce::MidiMessage::noteOff (1 + (b + 12) % 3, 40 + (b + 12) % 24), 100);
        blocksMidi[(size_t) b].addEvent (juce::MidiMessage::controllerEvent (1, 1, b), 200);
    }

    std::vector<float> inputA (blockSize, 0.2f), inputB (blockSize, -0.1f), inputC (blockSize, 0.05f);
    const float* inputs[] = { inputA.data(), inputB.data(), inputC.data() };
    std::vector<float> mainLeft (blockSize), mainRight (blockSize), sendLeft (blockSize), sendRight (blockSize);
    float sendLevel = 0.0f;
    Renderer renderer;

    const auto runBlock = [&] (int b)
    {
        const auto& live = blocksMidi[(size_t) (b % 24)];

        if (b % 50 == 49)
            synthTrack->midiResetPending = true;
        if (b % 30 == 29)
            pluginTrack->midiResetPending = true;

        synthTrack->volume = (float) (b % 7) - 6.0f;
        audioTrack->sourceSamples = blockSize;
        audioTrack->sourceReady = b % 2 == 0;

        for (auto* track : { synthTrack.get(), pluginTrack.get(), audioTrack.get(), bus.get() })
        {
            renderer.render (*track, blockSize, &live, inputs, 3);
            track->mixOutput (mainLeft.data(), mainRight.data(), blockSize, true);
            track->takeTap (blockSize);
            track->mixSend (sendLeft.data(), sendRight.data(), blockSize, 0.5f, sendLevel,
                            b % 2 == 1 ? Track::SendSource::tap : Track::SendSource::output);
        }

        bus->renderInsertsOnSilence (nullptr);
        synthTrack->mixOutput (mainLeft.data(), nullptr, blockSize, b % 3 != 0);
    };

    runBlock (0);  // anything lazily made on first use is made outside the count

    testing_support::AllocationCounter counter;
    for (int b = 1; b < 2000; ++b)
        runBlock (b);

    EXPECT_EQ (counter.count(), 0);
    EXPECT_GT (synthTrack->peakLeft.load(), 0.0f);
}

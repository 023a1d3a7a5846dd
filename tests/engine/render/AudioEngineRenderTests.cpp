#include "engine/AudioEngine.h"

#include "support/engine/AudioEngineTestDevice.h"
#include "support/AllocationCounter.h"
#include "support/TestPlugins.h"
#include "support/engine/InsertSlots.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using engine_testing::FakeDevice;
using engine_testing::Outputs;
using testing_support::BarePlugin;
using testing_support::GainPlugin;
using testing_support::InstrumentPlugin;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 256;

using testing_support::makeSlot;

// An engine started on a fake device, driven block by block through the
// device callback.
class AudioEngineRender : public ::testing::Test
{
protected:
    AudioEngineRender() { engine_testing::startOnFakeDevice (engine, device); }

    // Renders blocks through the device callback; the outputs hold the last one.
    void render (int blocks, int samples = block)
    {
        if (outputs.buffer.getNumSamples() < samples)
            outputs.resize (outputs.buffer.getNumChannels(), samples);

        for (int i = 0; i < blocks; ++i)
            engine.audioDeviceIOCallbackWithContext (nullptr, 0, outputs.pointers.data(),
                                                     (int) outputs.pointers.size(), samples, {});
    }

    float peak (int channel, int samples = block) const { return outputs.peak (channel, samples); }

    Track& track (int id) { return *engine.findTrack (id); }

    InstrumentPlugin& giveInstrument (int trackId, float level = 0.5f)
    {
        auto plugin = std::make_unique<InstrumentPlugin> (level);
        auto& instrument = *plugin;
        track (trackId).instrument = std::move (plugin);
        return instrument;
    }

    AudioEngine engine;
    FakeDevice device { rate, block };
    Outputs outputs { 2, block };
};
} // namespace

TEST_F (AudioEngineRender, StartingTheDevicePreparesEverything)
{
    FakeDevice other { 44100.0, 128 };
    auto instrument = std::make_unique<BarePlugin>();
    auto trackInsert = std::make_unique<BarePlugin>();
    auto mainInsert = std::make_unique<BarePlugin>();
    auto clipEffect = std::make_unique<BarePlugin>();
    std::vector<BarePlugin*> plugins { instrument.get(), trackInsert.get(), mainInsert.get(), clipEffect.get() };
    for (auto* plugin : plugins)
        plugin->prepared = false;

    instrument->roleValue = PluginRole::instrument;
    track (1).instrument = std::move (instrument);
    track (1).inserts.insert (makeSlot (1, std::move (trackInsert)), -1);
    engine.insertChainOf (0)->insert (makeSlot (2, std::move (mainInsert)), -1);
    engine.clipEffects().holdPlugin (3, std::move (clipEffect));

    engine.audioDeviceStopped();
    EXPECT_FALSE (engine.isDeviceRunning());
    EXPECT_EQ (engine.deviceBlockSize(), 0);
    EXPECT_TRUE (track (1).midiResetPending.load());

    engine.audioDeviceAboutToStart (&other);

    EXPECT_TRUE (engine.isDeviceRunning());
    EXPECT_EQ (engine.deviceSampleRate(), 44100.0);
    EXPECT_EQ (engine.deviceBlockSize(), 128);
    EXPECT_EQ (engine.transport().sampleRate, 44100.0);
    EXPECT_EQ (track (1).sampleRate, 44100.0);
    EXPECT_GE (engine.renderBufferSize(), 4096);

    for (auto* plugin : plugins)
    {
        EXPECT_TRUE (plugin->isPrepared()) << plugin->name;
        EXPECT_EQ (plugin->preparedRate, 44100.0);
        EXPECT_EQ (plugin->preparedBlock, 128);
    }

    // A track added while the device runs is prepared at once.
    const int added = engine.addTrack (Track::audioKind, 0);
    EXPECT_EQ (track (added).sampleRate, 44100.0);
    EXPECT_GE (track (added).buffer.getNumSamples(), 4096);
}

TEST_F (AudioEngineRender, StoppingTheDeviceStopsThePlugins)
{
    struct StopCounter : BarePlugin
    {
        void stopProcessing() override { ++stops; }
        int stops = 0;
    };

    auto instrument = std::make_unique<StopCounter>();
    auto trackInsert = std::make_unique<StopCounter>();
    auto mainInsert = std::make_unique<StopCounter>();
    std::vector<StopCounter*> plugins { instrument.get(), trackInsert.get(), mainInsert.get() };
    instrument->roleValue = PluginRole::instrument;
    track (1).instrument = std::move (instrument);
    track (1).inserts.insert (makeSlot (1, std::move (trackInsert)), -1);
    engine.insertChainOf (0)->insert (makeSlot (2, std::move (mainInsert)), -1);

    engine.audioDeviceStopped();

    for (auto* plugin : plugins)
        EXPECT_EQ (plugin->stops, 1);
}

TEST_F (AudioEngineRender, KeyboardNoteOnTheDefaultSynthReachesTheOutput)
{
    render (2);
    EXPECT_EQ (peak (0), 0.0f);
    EXPECT_EQ (engine.mainPeakLeft(), 0.0f);

    engine.noteOn (60, 1.0f);
    render (4);

    EXPECT_GT (peak (0), 0.01f);
    EXPECT_GT (peak (1), 0.01f);
    EXPECT_GT (engine.mainPeakLeft(), 0.01f);
    EXPECT_GT (engine.mainPeakRight(), 0.01f);
}

// Hardware MIDI plays the tracks that monitor or are armed; the page's
// keyboard plays the selected track.
TEST_F (AudioEngineRender, HardwareMidiPlaysMonitoredTracksAndTheKeyboardTheSelectedOne)
{
    auto& first = giveInstrument (1);
    const int secondId = engine.addTrack (Track::instrumentKind, 0);
    auto& second = giveInstrument (secondId);
    engine.setMonitor (1, true, true);
    engine.setMonitor (secondId, false, true);
    engine.selectTrack (secondId);

    engine.handleIncomingMidiMessage (nullptr, juce::MidiMessage::noteOn (1, 62, (juce::uint8) 100));
    EXPECT_EQ (engine.midiInputs().noteOnCount(), 1);

    render (1);
    EXPECT_EQ (first.noteOns, 1);
    EXPECT_EQ (second.noteOns, 0);
    EXPECT_NE (engine.midiInputs().soundingKeys (0) & (uint64_t { 1 } << 62), 0u);

    engine.handleIncomingMidiMessage (nullptr, juce::MidiMessage::noteOff (1, 62));
    render (1);
    EXPECT_EQ (engine.midiInputs().soundingKeys (0) & (uint64_t { 1 } << 62), 0u);

    engine.noteOn (70, 0.5f);
    render (1);
    EXPECT_EQ (first.noteOns, 1);
    EXPECT_EQ (second.noteOns, 1);
}

TEST_F (AudioEngineRender, MainsMixOfAnInstrument)
{
    struct Case
    {
        const char* what;
        std::function<void (AudioEngine&)> setUp;
        float expected;  // every output sample once ramps have settled
    };

    const std::vector<Case> cases {
        { "the instrument alone", [] (AudioEngine&) {}, 0.5f },
        { "Main's insert", [] (AudioEngine& e) { e.insertChainOf (0)->insert (makeSlot (1, std::make_unique<GainPlugin> (2.0f)), -1); }, 1.0f },
        { "the track's insert", [] (AudioEngine& e) { e.findTrack (1)->inserts.insert (makeSlot (1, std::make_unique<GainPlugin> (0.5f)), -1); }, 0.25f },
        { "Main at -6 dB", [] (AudioEngine& e) { e.setMainVolume (-6.0206f); }, 0.25f },
        { "Main at -72 dB", [] (AudioEngine& e) { e.setMainVolume (-72.0f); }, 0.0f },
        { "Main muted", [] (AudioEngine& e) { e.setMainMute (true); }, 0.0f },
        { "the track muted", [] (AudioEngine& e) { e.findTrack (1)->mute = true; }, 0.0f },
        { "another track soloed", [] (AudioEngine& e) { e.findTrack (e.addTrack (Track::audioKind, 0))->solo = true; }, 0.0f },
        { "the track soloed", [] (AudioEngine& e) { e.findTrack (1)->solo = true; }, 0.5f },
        { "an FX channel beside it", [] (AudioEngine& e) { e.addTrack (Track::fxKind, 0); }, 0.5f },
    };

    for (const auto& c : cases)
    {
        AudioEngine engine;
        FakeDevice device { rate, block };
        engine_testing::startOnFakeDevice (engine, device);
        engine.findTrack (1)->instrument = std::make_unique<InstrumentPlugin> (0.5f);
        c.setUp (engine);

        Outputs out { 2, block };
        for (int i = 0; i < 4; ++i)
            engine.renderBlock (nullptr, 0, out.pointers.data(), 2, block);

        for (int channel = 0; channel < 2; ++channel)
        {
            EXPECT_NEAR (out.buffer.getSample (channel, 0), c.expected, 1.0e-4f) << c.what;
            EXPECT_NEAR (out.buffer.getSample (channel, block - 1), c.expected, 1.0e-4f) << c.what;
        }
    }
}

TEST_F (AudioEngineRender, MainsFaderRampsInsteadOfJumping)
{
    giveInstrument (1);
    render (2);
    engine.setMainVolume (-72.0f);
    render (1);

    // Falling over the block, not silent at once.
    EXPECT_GT (outputs.buffer.getSample (0, 0), 0.4f);
    EXPECT_NEAR (outputs.buffer.getSample (0, block - 1), 0.0f, 1.0e-6f);
    EXPECT_GT (outputs.buffer.getSample (0, block / 2), outputs.buffer.getSample (0, block / 2 + 1));
}

TEST_F (AudioEngineRender, OutputsBeyondTheFirstPairAreCleared)
{
    giveInstrument (1);
    outputs.resize (4, block);
    for (int channel = 0; channel < 4; ++channel)
        juce::FloatVectorOperations::fill (outputs.buffer.getWritePointer (channel), 0.7f, block);

    render (2);

    EXPECT_NEAR (outputs.buffer.getSample (0, 10), 0.5f, 1.0e-4f);
    EXPECT_NEAR (outputs.buffer.getSample (1, 10), 0.5f, 1.0e-4f);
    EXPECT_EQ (outputs.peak (2, block), 0.0f);
    EXPECT_EQ (outputs.peak (3, block), 0.0f);
}

TEST_F (AudioEngineRender, OneChannelDeviceHearsBothSidesAtHalf)
{
    giveInstrument (1);
    track (1).pan = 1.0f;  // the right side only
    outputs.resize (1, block);

    render (3);

    EXPECT_NEAR (outputs.buffer.getSample (0, block - 1), 0.25f, 1.0e-4f);
}

TEST_F (AudioEngineRender, BlockLongerThanTheBuffersRendersInPieces)
{
    giveInstrument (1);
    const int longBlock = engine.renderBufferSize() * 2 + 123;

    render (1, longBlock);

    for (const int sample : { 0, longBlock / 2, longBlock - 1 })
    {
        EXPECT_NEAR (outputs.buffer.getSample (0, sample), 0.5f, 1.0e-4f) << sample;
        EXPECT_NEAR (outputs.buffer.getSample (1, sample), 0.5f, 1.0e-4f) << sample;
    }

    EXPECT_EQ (engine.transport().samplePosition, 0);  // stopped: the song doesn't move
}

TEST_F (AudioEngineRender, OfflineRenderSilencesTheDevice)
{
    giveInstrument (1);
    bool insideCallback = false;
    auto gain = std::make_unique<GainPlugin>();
    gain->onProcess = [this, &insideCallback] (const std::string&) { insideCallback = engine.isInCallback(); };
    engine.insertChainOf (0)->insert (makeSlot (1, std::move (gain)), -1);

    render (1);
    EXPECT_TRUE (insideCallback);
    EXPECT_FALSE (engine.isInCallback());
    EXPECT_GT (peak (0), 0.4f);

    engine.setOfflineRender (true);
    render (1);
    EXPECT_EQ (peak (0), 0.0f);
    EXPECT_EQ (peak (1), 0.0f);
    EXPECT_FALSE (engine.isInCallback());
    EXPECT_TRUE (engine.mixdownInProgress());
}

TEST_F (AudioEngineRender, ClipsPlayWhileTheTransportRuns)
{
    auto& instrument = giveInstrument (1);
    auto& song = track (1);

    MidiClip clip;
    clip.id = 1;
    clip.length = 4.0;
    for (int i = 0; i < 4; ++i)
    {
        MidiNote note;
        note.pitch = 60 + i;
        note.start = (double) i;
        note.length = 0.5;
        clip.notes.push_back (note);
    }
    song.clips.push_back (clip);
    engine.rebuildPlayback (song, false);

    render (4);
    EXPECT_EQ (instrument.noteOns, 0);  // stopped

    engine.transport().setPlaying (true);
    // Just under two quarter notes at 120 bpm: the notes at 0 and 1 play.
    render ((int) (rate / block));

    EXPECT_EQ (instrument.noteOns, 2);
    EXPECT_GT (engine.transport().position.load(), 1.99);
    EXPECT_LT (engine.transport().position.load(), 2.0);
}

TEST_F (AudioEngineRender, MetronomeClicksReachTheOutputs)
{
    engine.transport().setMetronome (true, 1.0f);
    engine.transport().setPlaying (true);

    render (4);

    EXPECT_GT (outputs.peak (0, block), 0.01f);
    EXPECT_GT (outputs.peak (1, block), 0.01f);
}

TEST_F (AudioEngineRender, RenderAllocatesNothing)
{
    // A busy song: the default synth playing a clip and the keyboard, an
    // instrument with an insert, an audio track, an FX channel and Main's insert.
    auto& song = track (1);
    MidiClip clip;
    clip.id = 1;
    clip.length = 16.0;
    for (int i = 0; i < 32; ++i)
    {
        MidiNote note;
        note.pitch = 48 + i % 24;
        note.start = i * 0.5;
        note.length = 0.4;
        clip.notes.push_back (note);
    }
    song.clips.push_back (clip);
    engine.rebuildPlayback (song, false);

    const int second = engine.addTrack (Track::instrumentKind, 0);
    giveInstrument (second);
    track (second).inserts.insert (makeSlot (1, std::make_unique<GainPlugin> (0.5f)), -1);
    engine.addTrack (Track::audioKind, 0);
    engine.addTrack (Track::fxKind, 0);
    engine.insertChainOf (0)->insert (makeSlot (2, std::make_unique<GainPlugin>()), -1);
    engine.selectTrack (1);
    engine.transport().setMetronome (true, 0.5f);
    engine.transport().setLoop (true, 0.0, 4.0);
    engine.transport().setPlaying (true);

    render (4);
    engine.noteOn (60, 0.9f);
    engine.noteOn (64, 0.9f);
    engine.handleIncomingMidiMessage (nullptr, juce::MidiMessage::noteOn (1, 67, (juce::uint8) 100));

    testing_support::AllocationCounter counter;
    render (400);

    EXPECT_EQ (counter.count(), 0);
    EXPECT_GT (peak (0), 0.0f);
}

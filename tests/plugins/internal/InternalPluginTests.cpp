#include "plugins/internal/InternalPlugin.h"
#include "plugins/internal/Internals.h"
#include "plugins/header/PluginHeader.h"
#include "plugins/host/PluginFactory.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
constexpr double unit = 2147483648.0;  // CLAP's fixed point: 2^31 per beat or second

// A processor with a stereo main input, a stereo sidechain bus (off until the
// wrapper enables it) and one output channel: out = main left + sidechain
// right. It echoes its MIDI, records what it was given and keeps its play
// head's answer from the last block.
class Probe : public juce::AudioProcessor
{
public:
    Probe()
        : juce::AudioProcessor (BusesProperties()
                                    .withInput ("In", juce::AudioChannelSet::stereo(), true)
                                    .withInput ("Key", juce::AudioChannelSet::stereo(), false)
                                    .withOutput ("Out", juce::AudioChannelSet::mono(), true))
    {
        // "costarring" and "liquid" share their 32-bit FNV-1a hash.
        // Its text names the unit itself above 20 dB.
        addParameter (gain = new juce::AudioParameterFloat (
                          { "costarring", 1 }, "Gain", { -24.0f, 24.0f }, 0.0f,
                          juce::AudioParameterFloatAttributes().withLabel ("dB").withStringFromValueFunction (
                              [] (float v, int) { return juce::String (v, 1) + (v > 20.0f ? " dB" : ""); })));
        addParameter (new juce::AudioParameterFloat ({ "liquid", 1 }, "Tone", { 0.0f, 1.0f }, 0.5f));
        addParameter (bypass = new juce::AudioParameterBool ({ "bypass", 1 }, "Bypass", false));
        addParameter (new juce::AudioParameterChoice ({ "mode", 1 }, "Mode", { "A", "B", "C" }, 0));
        blockSizes.reserve (64);
    }

    const juce::String getName() const override { return "Probe"; }
    void prepareToPlay (double, int) override { ++prepares; }
    void releaseResources() override { ++releases; }
    bool isBusesLayoutSupported (const BusesLayout&) const override { return true; }
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        if (blockSizes.size() < blockSizes.capacity())
            blockSizes.push_back (buffer.getNumSamples());
        channelsSeen = buffer.getNumChannels();
        position = getPlayHead() != nullptr ? getPlayHead()->getPosition() : juce::Optional<juce::AudioPlayHead::PositionInfo>();
        for (const auto metadata : midi)
            if (metadata.getMessage().isNoteOn() && notesSeen < 16)
                noteTimes[notesSeen++] = metadata.samplePosition;
        auto* out = buffer.getWritePointer (0);
        const auto* key = buffer.getReadPointer (3);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            out[i] = out[i] + key[i];
    }
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return true; }
    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override
    {
        struct Editor : juce::AudioProcessorEditor
        {
            explicit Editor (juce::AudioProcessor& p) : juce::AudioProcessorEditor (p) { setSize (300, 200); }
            void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::orange); }
        };
        return new Editor (*this);
    }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& out) override { out.append ("probe", 5); }
    void setStateInformation (const void* data, int size) override { restored = juce::String::fromUTF8 ((const char*) data, size); }
    juce::AudioProcessorParameter* getBypassParameter() const override { return bypass; }

    juce::AudioParameterFloat* gain = nullptr;
    juce::AudioParameterBool* bypass = nullptr;
    int prepares = 0, releases = 0, channelsSeen = 0;
    std::vector<int> blockSizes;
    juce::Optional<juce::AudioPlayHead::PositionInfo> position;
    int noteTimes[16] {};
    int notesSeen = 0;
    juce::String restored;
};

struct Wrapped
{
    Probe* probe;
    std::unique_ptr<InternalPlugin> plugin;
};

Wrapped wrapProbe()
{
    auto probe = std::make_unique<Probe>();
    auto* raw = probe.get();
    return { raw, std::make_unique<InternalPlugin> (std::move (probe), PluginInfo { "velmor.builtin.probe", "Probe", "Velmor", "1.0.0", { "instrument" } },
                                                   0, programFile()) };
}
} // namespace

TEST (InternalPlugin, ParameterIdsHashTheirTextIds)
{
    // FNV-1a's published 32-bit vectors.
    EXPECT_EQ (InternalPlugin::parameterIdHash (""), 0x811c9dc5u);
    EXPECT_EQ (InternalPlugin::parameterIdHash ("a"), 0xe40c292cu);
    EXPECT_EQ (InternalPlugin::parameterIdHash ("foobar"), 0xbf9cf968u);
    EXPECT_EQ (InternalPlugin::parameterIdHash ("costarring"), InternalPlugin::parameterIdHash ("liquid"));

    auto [probe, plugin] = wrapProbe();
    const auto params = plugin->params();
    ASSERT_EQ (params.size(), 4u);
    EXPECT_EQ (params[0].id, InternalPlugin::parameterIdHash ("costarring"));
    EXPECT_EQ (params[1].id, 1u);  // the same hash again: its index stands in
    EXPECT_EQ (params[2].id, InternalPlugin::parameterIdHash ("bypass"));
    EXPECT_TRUE (params[2].hidden);  // the bypass
    EXPECT_TRUE (params[2].stepped);
    EXPECT_TRUE (params[3].stepped);
    EXPECT_FALSE (params[0].hidden);
    EXPECT_DOUBLE_EQ (params[0].defaultValue, 0.5);
    EXPECT_EQ (plugin->indexOfParam (1), 1);
    EXPECT_EQ (plugin->indexOfParam (12345), -1);

    // Texts carry the label once.
    EXPECT_EQ (plugin->paramText (0, 0.75), "12.0 dB");
    EXPECT_EQ (plugin->paramText (0, 1.0), "24.0 dB");
    EXPECT_EQ (plugin->paramText (3, 1.0), "C");
    EXPECT_EQ (plugin->paramText (9, 0.5), "");

    // The page's setter clamps and tells the listeners; automation corrects its hint.
    EXPECT_DOUBLE_EQ (plugin->setParam (0, 3.0), 1.0);
    EXPECT_FLOAT_EQ (probe->gain->get(), 24.0f);
    EXPECT_TRUE (plugin->takeChanged());
    int hint = 3;
    plugin->setParamFromAutomation (params[0].id, hint, 0.5);
    EXPECT_EQ (hint, 0);
    EXPECT_FLOAT_EQ (probe->gain->get(), 0.0f);
    EXPECT_DOUBLE_EQ (plugin->paramValue (0), 0.5);
    EXPECT_EQ (plugin->paramValue (-1), 0.0);

    probe->gain->beginChangeGesture();
    EXPECT_EQ (plugin->takeTouchedParam(), 0);
    EXPECT_EQ (plugin->takeTouchedParam(), -1);
    probe->gain->endChangeGesture();

    juce::MemoryBlock state;
    ASSERT_TRUE (plugin->getState (state));
    EXPECT_EQ (state.toString(), "probe");
    ASSERT_TRUE (plugin->setState (juce::MemoryBlock ("back", 4)));
    EXPECT_EQ (probe->restored, "back");
}

TEST (InternalPlugin, PrepareOnlyWhenSomethingChanged)
{
    auto [probe, plugin] = wrapProbe();
    EXPECT_FALSE (plugin->hasSidechain());
    ASSERT_TRUE (plugin->prepare (48000.0, 512));
    ASSERT_TRUE (plugin->prepare (48000.0, 512));
    ASSERT_TRUE (plugin->prepare (48000.0, 256));
    EXPECT_EQ (probe->prepares, 1);
    ASSERT_TRUE (plugin->prepare (44100.0, 256));
    EXPECT_EQ (probe->prepares, 2);
    EXPECT_EQ (probe->releases, 1);

    EXPECT_TRUE (plugin->hasSidechain());
    EXPECT_EQ (plugin->numInputs(), 2);
    EXPECT_EQ (plugin->numOutputs(), 1);
    EXPECT_TRUE (plugin->producesMidi());
    EXPECT_EQ (plugin->sidechain.getNumChannels(), 2);

    plugin->release();
    EXPECT_FALSE (plugin->isPrepared());
    EXPECT_EQ (probe->releases, 2);
}

TEST (InternalPlugin, AudioSidechainAndMidiMoveThrough)
{
    auto [probe, plugin] = wrapProbe();
    plugin->prepare (48000.0, 128);
    EXPECT_EQ (probe->getBus (true, 1)->isEnabled(), true);

    std::vector<float> inL (128, 0.25f), inR (128, 0.5f), outL (128, 9.0f), outR (128, 9.0f);
    plugin->clearSidechain (128);
    plugin->sidechain.getWritePointer (1)[5] = 1.0f;
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.8f), 17);
    plugin->process (inL.data(), inR.data(), outL.data(), outR.data(), 128, midi, nullptr);

    EXPECT_EQ (probe->channelsSeen, 4);
    // One output channel plays on both sides: main left plus the key's right.
    EXPECT_EQ (outL[0], 0.25f);
    EXPECT_EQ (outR[0], 0.25f);
    EXPECT_EQ (outL[5], 1.25f);
    EXPECT_EQ (outR[5], 1.25f);
    ASSERT_EQ (probe->notesSeen, 1);
    EXPECT_EQ (probe->noteTimes[0], 17);
    // The processor's MIDI comes back as the plugin's output.
    ASSERT_EQ (plugin->midiOut.getNumEvents(), 1);
    EXPECT_EQ ((*plugin->midiOut.begin()).samplePosition, 17);
}

TEST (InternalPlugin, LongBlocksGoInPreparedPiecesAndUnpreparedIsSilent)
{
    auto [probe, plugin] = wrapProbe();
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.8f), 10);
    midi.addEvent (juce::MidiMessage::noteOn (1, 62, 0.8f), 300);
    std::vector<float> inL (600, 0.5f), outL (600, 9.0f), outR (600, 9.0f);

    // Before prepare every output is zeroed.
    plugin->process (inL.data(), nullptr, outL.data(), outR.data(), 600, midi, nullptr);
    EXPECT_EQ (outL, std::vector<float> (600, 0.0f));
    EXPECT_EQ (outR, std::vector<float> (600, 0.0f));
    EXPECT_TRUE (probe->blockSizes.empty());

    // A block longer than prepared: pieces of the prepared size, the MIDI in
    // the piece it falls in, every sample produced.
    plugin->prepare (48000.0, 256);
    plugin->process (inL.data(), nullptr, outL.data(), outR.data(), 600, midi, nullptr);
    EXPECT_EQ (probe->blockSizes, (std::vector<int> { 256, 256, 88 }));
    EXPECT_EQ (outL, std::vector<float> (600, 0.5f));
    EXPECT_EQ (outR, std::vector<float> (600, 0.5f));
    ASSERT_EQ (probe->notesSeen, 2);
    EXPECT_EQ (probe->noteTimes[0], 10);
    EXPECT_EQ (probe->noteTimes[1], 300 - 256);
    ASSERT_EQ (plugin->midiOut.getNumEvents(), 2);
    EXPECT_EQ ((*std::next (plugin->midiOut.begin())).samplePosition, 300);
}

TEST (InternalPlugin, ThePlayHeadFollowsTheClapTransport)
{
    auto [probe, plugin] = wrapProbe();
    plugin->prepare (48000.0, 256);
    std::vector<float> out (512);
    juce::MidiBuffer midi;

    // Without a transport: a stopped 4/4 transport at zero.
    plugin->process (nullptr, nullptr, out.data(), out.data(), 256, midi, nullptr);
    ASSERT_TRUE (probe->position.hasValue());
    EXPECT_FALSE (probe->position->getIsPlaying());
    EXPECT_FALSE (probe->position->getIsLooping());
    EXPECT_EQ (probe->position->getTimeSignature()->numerator, 4);
    EXPECT_EQ (probe->position->getTimeSignature()->denominator, 4);
    EXPECT_EQ (*probe->position->getTimeInSamples(), 0);
    EXPECT_EQ (*probe->position->getPpqPosition(), 0.0);

    clap_event_transport transport {};
    transport.flags = CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_HAS_BEATS_TIMELINE | CLAP_TRANSPORT_HAS_SECONDS_TIMELINE
                      | CLAP_TRANSPORT_HAS_TIME_SIGNATURE | CLAP_TRANSPORT_IS_PLAYING | CLAP_TRANSPORT_IS_LOOP_ACTIVE;
    transport.tempo = 120.0;
    transport.song_pos_beats = (clap_beattime) (8.5 * unit);
    transport.song_pos_seconds = (clap_sectime) (4.25 * unit);
    transport.bar_start = (clap_beattime) (6.0 * unit);
    transport.bar_number = 2;
    transport.loop_start_beats = (clap_beattime) (4.0 * unit);
    transport.loop_end_beats = (clap_beattime) (12.0 * unit);
    transport.tsig_num = 3;
    transport.tsig_denom = 4;

    plugin->process (nullptr, nullptr, out.data(), out.data(), 256, midi, &transport);
    const auto& p = *probe->position;
    EXPECT_TRUE (p.getIsPlaying());
    EXPECT_FALSE (p.getIsRecording());
    EXPECT_TRUE (p.getIsLooping());
    EXPECT_EQ (*p.getBpm(), 120.0);
    EXPECT_EQ (p.getTimeSignature()->numerator, 3);
    EXPECT_DOUBLE_EQ (*p.getPpqPosition(), 8.5);
    EXPECT_DOUBLE_EQ (*p.getPpqPositionOfLastBarStart(), 6.0);
    EXPECT_DOUBLE_EQ (p.getLoopPoints()->ppqStart, 4.0);
    EXPECT_DOUBLE_EQ (p.getLoopPoints()->ppqEnd, 12.0);
    EXPECT_EQ (*p.getBarCount(), 2);
    EXPECT_DOUBLE_EQ (*p.getTimeInSeconds(), 4.25);
    EXPECT_EQ (*p.getTimeInSamples(), 204000);

    // The second piece of a long block is that much further on.
    plugin->process (nullptr, nullptr, out.data(), out.data(), 512, midi, &transport);
    EXPECT_EQ (*probe->position->getTimeInSamples(), 204256);
    EXPECT_NEAR (*probe->position->getPpqPosition(), 8.5 + 256.0 / 48000.0 * 2.0, 1e-9);
}

TEST (InternalPlugin, ManyBlocksAllocateNothing)
{
    auto [probe, plugin] = wrapProbe();
    plugin->prepare (48000.0, 256);
    std::vector<float> l (1024, 0.1f), r (1024, 0.1f);
    clap_event_transport transport {};
    transport.flags = CLAP_TRANSPORT_IS_PLAYING | CLAP_TRANSPORT_HAS_TEMPO;
    transport.tempo = 100.0;
    juce::MidiBuffer midi;
    midi.ensureSize (1024);
    plugin->process (l.data(), r.data(), l.data(), r.data(), 256, midi, &transport);

    testing_support::AllocationCounter counter;
    for (int block = 0; block < 200; ++block)
    {
        midi.clear();
        midi.addEvent (juce::MidiMessage::noteOn (1, 60 + block % 12, 0.5f), block % 256);
        plugin->process (l.data(), r.data(), l.data(), r.data(), block % 3 == 0 ? 1000 : 256, midi, &transport);
    }
    EXPECT_EQ (counter.count(), 0);
}

TEST (InternalPlugin, TheRegistryAndItsErrors)
{
    juce::String error;
    auto tavrik = InternalPlugin::create ("velmor.builtin.tavrik", programFile(), error);
    ASSERT_NE (tavrik, nullptr) << error;
    EXPECT_EQ (tavrik->info().vendor, "Velmor");
    EXPECT_EQ (tavrik->info().version, "1.0.0");
    EXPECT_EQ (tavrik->info().features, juce::StringArray ({ "instrument", "drum-machine", "sampler" }));
    EXPECT_EQ (tavrik->role(), PluginRole::instrument);
    EXPECT_EQ (tavrik->formatName(), "Velmor");
    EXPECT_EQ (tavrik->screenKind(), ScreenKind::native);

    EXPECT_EQ (InternalPlugin::create ("velmor.builtin.nothing", programFile(), error), nullptr);
    EXPECT_EQ (error, "Velmor has no built-in plugin with that id.");
    EXPECT_EQ (Internals::find ("velmor.builtin.Tavrik"), nullptr);
    EXPECT_EQ (Internals::descriptions().size(), 3u);

    // Played, the registry's instruments (for now their shells) are silent.
    auto prax = InternalPlugin::create ("velmor.builtin.prax", programFile(), error);
    ASSERT_NE (prax, nullptr);
    prax->prepare (48000.0, 128);
    std::vector<float> out (128, 1.0f);
    juce::MidiBuffer midi;
    prax->process (nullptr, nullptr, out.data(), out.data(), 128, midi, nullptr);
    EXPECT_EQ (out, std::vector<float> (128, 0.0f));
}

TEST (InternalPlugin, TheWindowShowsTheHeaderAboveTheEditor)
{
    juce::ScopedJuceInitialiser_GUI gui;
    auto [probe, plugin] = wrapProbe();
    EXPECT_EQ (plugin->screenKind(), ScreenKind::native);

    bool flagA = false, flagB = false;
    auto* window = plugin->screenWindow ("Probe on Keys", flagA, flagB);
    ASSERT_NE (window, nullptr);
    EXPECT_TRUE (flagA);
    EXPECT_TRUE (flagB);
    EXPECT_FALSE (window->isVisible());
    EXPECT_EQ (window->getName(), "Probe on Keys");

    ASSERT_TRUE (plugin->openScreen ("Probe"));
    EXPECT_TRUE (window->isVisible());
    EXPECT_EQ (window->getName(), "Probe");
    auto* document = dynamic_cast<juce::DocumentWindow*> (window);
    ASSERT_NE (document, nullptr);
    ASSERT_NE (dynamic_cast<PluginHeader*> (document->getMenuBarComponent()), nullptr);
    auto* editor = document->getContentComponent();
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 300);
    EXPECT_FALSE (document->isResizable());

    // Painted: the header's bar on top, the editor's orange under it.
    const auto image = document->createComponentSnapshot (document->getLocalBounds());
    const auto centre = editor->getScreenBounds().getCentre() - document->getScreenPosition();
    EXPECT_EQ (image.getPixelAt (centre.x, centre.y), juce::Colours::orange);
    const auto headerPoint = document->getMenuBarComponent()->getScreenBounds().getCentre() - document->getScreenPosition();
    EXPECT_NE (image.getPixelAt (headerPoint.x, headerPoint.y), juce::Colours::orange);
    EXPECT_LT (headerPoint.y, editor->getScreenY() - document->getScreenY());

    plugin->closeScreen();
    EXPECT_FALSE (window->isVisible());
    EXPECT_EQ (plugin->screenWindow ("Again", flagA, flagB), window);  // the same window until the plugin goes
}

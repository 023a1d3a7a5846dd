#include "plugins/vst/Vst3Plugin.h"
#include "support/AllocationCounter.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
const juce::String zamComp = "/usr/lib/vst3/ZamComp.vst3";
const juce::String zamDelay = "/usr/lib/vst3/ZamDelay.vst3";
const juce::String lspGate = "/usr/lib/vst/lsp-plugins/gate-stereo.so";

class HostedPlugins : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI gui;

    static std::unique_ptr<Vst3Plugin> loadVst3 (const juce::String& path, const juce::String& id = {})
    {
        juce::String error;
        auto plugin = createVst3Plugin (path, id, error);
        EXPECT_NE (plugin, nullptr) << error;
        EXPECT_TRUE (error.isEmpty()) << error;
        return plugin;
    }
};

struct Tone
{
    explicit Tone (int size, double rate = 48000.0) : left ((size_t) size), right ((size_t) size), outL ((size_t) size, 9.0f), outR ((size_t) size, 9.0f)
    {
        for (size_t i = 0; i < left.size(); ++i)
        {
            left[i] = 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * (double) i / rate);
            right[i] = 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 660.0 * (double) i / rate);
        }
    }

    void run (Plugin& plugin, int offset, int samples, const clap_event_transport* transport = nullptr)
    {
        juce::MidiBuffer midi;
        plugin.process (left.data() + offset, right.data() + offset, outL.data() + offset, outR.data() + offset, samples, midi, transport);
    }

    std::vector<float> left, right, outL, outR;
};

float peak (const std::vector<float>& samples)
{
    float most = 0.0f;
    for (auto s : samples)
        most = std::max (most, std::abs (s));
    return most;
}
} // namespace

TEST_F (HostedPlugins, Vst3ZamCompDescribesItselfAndPlays)
{
    auto plugin = loadVst3 (zamComp);
    ASSERT_NE (plugin, nullptr);

    EXPECT_EQ (plugin->formatName(), "VST3");
    EXPECT_TRUE (plugin->isVst3());
    EXPECT_EQ (plugin->info().name, "ZamComp");
    EXPECT_TRUE (plugin->info().id.startsWith ("VST3-ZamComp-"));
    EXPECT_EQ (plugin->info().id, plugin->info().id.toLowerCase().replace ("vst3-zamcomp-", "VST3-ZamComp-"));
    EXPECT_EQ (plugin->info().features[0], "audio-effect");
    EXPECT_FALSE (plugin->info().vendor.isEmpty());
    ASSERT_EQ (plugin->filePlugins().size(), 1u);
    EXPECT_EQ (plugin->role(), PluginRole::effect);
    EXPECT_EQ (plugin->numInputs(), 1);  // a mono compressor
    EXPECT_EQ (plugin->numOutputs(), 1);
    EXPECT_TRUE (plugin->hasState());

    // Unprepared: outputs zeroed, never left as passed.
    Tone tone (2048);
    tone.run (*plugin, 0, 512);
    EXPECT_EQ (tone.outL[0], 0.0f);
    EXPECT_EQ (tone.outR[511], 0.0f);

    ASSERT_TRUE (plugin->prepare (48000.0, 512));
    EXPECT_TRUE (plugin->isPrepared());
    EXPECT_GE (plugin->latencySamples(), 0);
    for (int offset = 0; offset < 2048; offset += 512)
        tone.run (*plugin, offset, 512);
    EXPECT_GT (peak (tone.outL), 0.05f);
    for (auto sample : tone.outL)
        ASSERT_TRUE (std::isfinite (sample));

    // A mono main input takes the left input only; a mono output feeds both sides.
    EXPECT_EQ (tone.outL, tone.outR);
    Tone leftOnly (512);
    std::fill (leftOnly.right.begin(), leftOnly.right.end(), 0.0f);
    auto second = loadVst3 (zamComp);
    ASSERT_NE (second, nullptr);
    ASSERT_TRUE (second->prepare (48000.0, 512));
    Tone both (512);
    leftOnly.run (*second, 0, 512);
    auto third = loadVst3 (zamComp);
    ASSERT_NE (third, nullptr);
    ASSERT_TRUE (third->prepare (48000.0, 512));
    both.run (*third, 0, 512);
    EXPECT_EQ (leftOnly.outL, both.outL);

    // Blocks after the first allocate nothing.
    {
        testing_support::AllocationCounter counter;
        for (int i = 0; i < 50; ++i)
            tone.run (*plugin, 0, 512);
        EXPECT_EQ (counter.count(), 0);
    }

    plugin->release();
    EXPECT_FALSE (plugin->isPrepared());
}

TEST_F (HostedPlugins, ABlockLongerThanPreparedIsPlayedInPieces)
{
    // The same tone through two fresh instances: one in prepared-size
    // blocks, one in a single block three times as long.
    auto pieces = loadVst3 (zamDelay);
    auto whole = loadVst3 (zamDelay);
    ASSERT_NE (pieces, nullptr);
    ASSERT_NE (whole, nullptr);
    ASSERT_TRUE (pieces->prepare (48000.0, 256));
    ASSERT_TRUE (whole->prepare (48000.0, 256));

    Tone a (768), b (768);
    for (int offset = 0; offset < 768; offset += 256)
        a.run (*pieces, offset, 256);
    b.run (*whole, 0, 768);

    EXPECT_GT (peak (b.outL), 0.0f);
    EXPECT_EQ (a.outL, b.outL);
    EXPECT_EQ (a.outR, b.outR);
}

TEST_F (HostedPlugins, ParametersStateAndPresets)
{
    auto plugin = loadVst3 (zamComp);
    ASSERT_NE (plugin, nullptr);
    const auto list = plugin->params();
    ASSERT_FALSE (list.empty());

    int index = -1;
    for (size_t i = 0; i < list.size() && index < 0; ++i)
        if (! list[i].hidden && ! list[i].stepped)
            index = (int) i;
    ASSERT_GE (index, 0);
    EXPECT_EQ (list[(size_t) index].min, 0.0);
    EXPECT_EQ (list[(size_t) index].max, 1.0);
    EXPECT_EQ (plugin->indexOfParam (list[(size_t) index].id), index);

    plugin->takeChanged();
    EXPECT_EQ (plugin->setParam (index, 1.7), 1.0);
    EXPECT_NEAR (plugin->setParam (index, 0.3), 0.3, 1e-6);
    EXPECT_NEAR (plugin->paramValue (index), 0.3, 1e-3);
    EXPECT_NEAR (plugin->readParamValue (index), 0.3, 1e-3);
    EXPECT_FALSE (plugin->paramText (index, 0.3).isEmpty());
    EXPECT_TRUE (plugin->takeChanged());
    EXPECT_FALSE (plugin->takeChanged());
    EXPECT_EQ (plugin->readParamValue ((int) list.size()), 0.0);
    EXPECT_EQ (plugin->paramText (-1, 0.5), "");

    // Automation by id with a stale hint finds the parameter.
    int hint = index + 1 < (int) list.size() ? index + 1 : 0;
    if (list[(size_t) hint].id == list[(size_t) index].id)
        hint = -5;
    plugin->setParamFromAutomation (list[(size_t) index].id, hint, 0.6);
    EXPECT_EQ (hint, index);
    EXPECT_NEAR (plugin->paramValue (index), 0.6, 1e-3);
    hint = 0;
    plugin->setParamFromAutomation (0xfffffff0u, hint, 0.5);
    EXPECT_EQ (hint, -1);

    // Automation reaches the plugin's processing with the next block.
    ASSERT_TRUE (plugin->prepare (48000.0, 256));
    Tone tone (256);
    tone.run (*plugin, 0, 256);

    juce::MemoryBlock state;
    ASSERT_TRUE (plugin->getState (state));
    EXPECT_GT (state.getSize(), 0u);
    auto other = loadVst3 (zamComp);
    ASSERT_NE (other, nullptr);
    ASSERT_TRUE (other->setState (state));
    EXPECT_NEAR (other->paramValue (index), 0.6, 1e-3);

    const auto preset = plugin->getVst3Preset();
    ASSERT_FALSE (preset.isEmpty());
    auto third = loadVst3 (zamComp);
    ASSERT_NE (third, nullptr);
    third->takeChanged();
    EXPECT_TRUE (third->setVst3Preset (preset));
    EXPECT_TRUE (third->takeChanged());
    EXPECT_NEAR (third->paramValue (index), 0.6, 1e-3);
    EXPECT_FALSE (third->setVst3Preset ({}));
}

TEST_F (HostedPlugins, LoadFailuresAreSentences)
{
    juce::String error;
    EXPECT_EQ (createVst3Plugin ("/nowhere/Missing.vst3", {}, error), nullptr);
    EXPECT_EQ (error, "Missing.vst3 has no VST3 plugin Velmor can load.");
    EXPECT_EQ (createVst3Plugin (zamComp, "VST3-Other-0-0", error), nullptr);
    EXPECT_EQ (error, "ZamComp.vst3 no longer has that plugin.");
    EXPECT_EQ (createHostedPlugin (zamComp, "AU", "Audio Unit", {}, error), nullptr);
    EXPECT_EQ (error, "Audio Unit plugins can't be loaded in this Velmor.");
    EXPECT_EQ (createHostedPlugin ("/nowhere/x.so", "VST", "VST2", {}, error), nullptr);
    EXPECT_EQ (error, "x.so has no VST2 plugin Velmor can load.");

    EXPECT_TRUE (listVst3Plugins ("/nowhere/Missing.vst3", error).empty());
    EXPECT_EQ (error, "Missing.vst3 has no VST3 plugin Velmor can load.");
    const auto listed = listVst3Plugins (zamComp, error);
    ASSERT_EQ (listed.size(), 1u);
    EXPECT_EQ (listed[0].name, "ZamComp");
    EXPECT_TRUE (error.isEmpty());

    // The id a file lists loads that plugin.
    auto byId = loadVst3 (zamComp, listed[0].id);
    ASSERT_NE (byId, nullptr);
    EXPECT_EQ (byId->info().id, listed[0].id);
}

TEST_F (HostedPlugins, Vst2PluginsThroughTheSameWrapper)
{
    juce::String error;
    auto plugin = createHostedPlugin (lspGate, "VST", "VST2", {}, error);
    ASSERT_NE (plugin, nullptr) << error;
    EXPECT_EQ (plugin->formatName(), "VST2");
    EXPECT_FALSE (plugin->isVst3());
    EXPECT_FALSE (plugin->info().name.isEmpty());
    EXPECT_TRUE (plugin->info().id.startsWith ("VST-"));
    EXPECT_FALSE (plugin->params().empty());
    EXPECT_TRUE (plugin->getVst3Preset().isEmpty());

    ASSERT_TRUE (plugin->prepare (48000.0, 512));
    Tone tone (1024);
    tone.run (*plugin, 0, 1024);  // two pieces
    for (auto sample : tone.outL)
        ASSERT_TRUE (std::isfinite (sample));
    EXPECT_NE (tone.outL[1000], 9.0f);

    EXPECT_GE (plugin->latencySamples(), 0);

    // The input gain set, a block played, and the state carries it to a new instance.
    const auto list = plugin->params();
    int index = -1;
    for (size_t i = 0; i < list.size() && index < 0; ++i)
        if (list[i].name == "g_in")
            index = (int) i;
    ASSERT_GE (index, 0);
    plugin->setParam (index, 0.25);
    tone.run (*plugin, 0, 512);

    juce::MemoryBlock state;
    ASSERT_TRUE (plugin->getState (state));
    EXPECT_GT (state.getSize(), 0u);
    auto other = createHostedPlugin (lspGate, "VST", "VST2", {}, error);
    ASSERT_NE (other, nullptr) << error;
    ASSERT_TRUE (other->setState (state));
    EXPECT_NEAR (other->paramValue (index), plugin->paramValue (index), 1e-4);
}

TEST_F (HostedPlugins, ZamPluginsDescribeThemselvesAndPlay)
{
    for (const auto* name : { "ZamDelay", "ZamEQ2" })
    {
        auto plugin = loadVst3 (juce::String ("/usr/lib/vst3/") + name + ".vst3");
        ASSERT_NE (plugin, nullptr) << name;
        EXPECT_EQ (plugin->info().name, name);
        EXPECT_FALSE (plugin->params().empty());
        EXPECT_GE (plugin->latencySamples(), 0);
        ASSERT_TRUE (plugin->prepare (44100.0, 256));
        Tone tone (1024, 44100.0);
        tone.run (*plugin, 0, 1024);
        for (auto sample : tone.outL)
            ASSERT_TRUE (std::isfinite (sample)) << name;
        EXPECT_NE (tone.outL[1023], 9.0f);
    }
}

TEST (Vst3Descriptions, FeaturesFromCategories)
{
    struct Case
    {
        juce::String category;
        bool instrument;
        juce::String vendor;
        juce::StringArray features;
        juce::String shownVendor;
    };
    const std::vector<Case> cases {
        { "Fx|Reverb|Delay", false, "Maker", { "audio-effect", "reverb", "delay" }, "Maker" },
        { "Instrument|Synth|Piano", true, "", { "instrument", "synthesizer" }, "Unknown vendor" },
        { "Fx| Pitch Shift |EQ|Unknown", false, "M", { "audio-effect", "pitch-shifter", "equalizer" }, "M" },
        { "", false, "M", { "audio-effect" }, "M" },
    };
    for (const auto& c : cases)
    {
        juce::PluginDescription description;
        description.name = "Thing";
        description.pluginFormatName = "VST3";
        description.category = c.category;
        description.isInstrument = c.instrument;
        description.manufacturerName = c.vendor;
        const auto info = vst3PluginInfo (description);
        EXPECT_EQ (info.features, c.features) << c.category;
        EXPECT_EQ (info.vendor, c.shownVendor);
    }
}

TEST (Vst3PlayHead, TransportRecordToPosition)
{
    Vst3Plugin::PlayHead head;
    head.setSampleRate (48000.0);
    head.setBlock (nullptr, 0);
    auto position = head.getPosition();
    ASSERT_TRUE (position.hasValue());
    EXPECT_EQ (*position->getTimeInSamples(), 0);
    EXPECT_FALSE (position->getBpm().hasValue());
    EXPECT_FALSE (position->getTimeSignature().hasValue());

    clap_event_transport transport {};
    transport.flags = CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_HAS_BEATS_TIMELINE | CLAP_TRANSPORT_HAS_SECONDS_TIMELINE
                      | CLAP_TRANSPORT_HAS_TIME_SIGNATURE | CLAP_TRANSPORT_IS_PLAYING | CLAP_TRANSPORT_IS_LOOP_ACTIVE;
    transport.tempo = 120.0;
    transport.song_pos_beats = (clap_beattime) (8.5 * 2147483648.0);
    transport.song_pos_seconds = (clap_sectime) (4.25 * 2147483648.0);
    transport.bar_start = (clap_beattime) (8.0 * 2147483648.0);
    transport.bar_number = 2;
    transport.loop_start_beats = 0;
    transport.loop_end_beats = (clap_beattime) (16.0 * 2147483648.0);
    transport.tsig_num = 3;
    transport.tsig_denom = 4;
    head.setBlock (&transport, 0);
    position = head.getPosition();
    EXPECT_TRUE (position->getIsPlaying());
    EXPECT_FALSE (position->getIsRecording());
    EXPECT_TRUE (position->getIsLooping());
    EXPECT_EQ (*position->getBpm(), 120.0);
    EXPECT_EQ (position->getTimeSignature()->numerator, 3);
    EXPECT_DOUBLE_EQ (*position->getPpqPosition(), 8.5);
    EXPECT_DOUBLE_EQ (*position->getPpqPositionOfLastBarStart(), 8.0);
    EXPECT_DOUBLE_EQ (position->getLoopPoints()->ppqEnd, 16.0);
    EXPECT_EQ (*position->getBarCount(), 2);
    EXPECT_DOUBLE_EQ (*position->getTimeInSeconds(), 4.25);
    EXPECT_EQ (*position->getTimeInSamples(), 204000);

    // The second piece of a long block is 0.5 s on: a beat at 120 per minute.
    head.setBlock (&transport, 24000);
    position = head.getPosition();
    EXPECT_DOUBLE_EQ (*position->getPpqPosition(), 9.5);
    EXPECT_EQ (*position->getTimeInSamples(), 228000);
}

TEST_F (HostedPlugins, Vst3EditorWindowIsKeptWhenClosed)
{
    auto plugin = loadVst3 (zamComp);
    ASSERT_NE (plugin, nullptr);
    ASSERT_EQ (plugin->screenKind(), ScreenKind::native);

    bool flagA = false, flagB = false;
    auto* window = plugin->screenWindow ("ZamComp", flagA, flagB);
    ASSERT_NE (window, nullptr);
    EXPECT_TRUE (flagA && flagB);
    EXPECT_FALSE (window->isVisible());
    EXPECT_EQ (window->getName(), "ZamComp");

    ASSERT_TRUE (plugin->openScreen ("ZamComp 1"));
    testing_support::dispatchMessagesFor (100);
    EXPECT_TRUE (window->isVisible());
    EXPECT_EQ (window->getName(), "ZamComp 1");

    auto* document = dynamic_cast<juce::DocumentWindow*> (window);
    ASSERT_NE (document, nullptr);
    document->closeButtonPressed();
    EXPECT_FALSE (window->isVisible());
    ASSERT_TRUE (plugin->openScreen ("ZamComp 2"));
    EXPECT_EQ (plugin->screenWindow ("ZamComp 2", flagA, flagB), window);
    EXPECT_TRUE (window->isVisible());
    plugin->closeScreen();
    EXPECT_FALSE (window->isVisible());
    testing_support::dispatchMessagesFor (50);
}

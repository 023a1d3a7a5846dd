#include "WclapTestHost.h"

#include "plugins/wclap/WclapEngine.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace wclap_test;
using testing::HasSubstr;

namespace
{
class WclapPlugin : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (wclap_global_init (1000));
        wclap = std::make_unique<OpenWclap> (fixture ("test_plugin.wasm"));
        ASSERT_NE (wclap->handle, nullptr);
        factory = wclap->factory();
        ASSERT_NE (factory, nullptr);
    }

    void TearDown() override
    {
        for (auto* p : plugins)
            p->destroy (p);
        wclap.reset();
        wclap_global_deinit();
    }

    const clap_plugin_t* create (const char* id, bool initialise = true)
    {
        const auto* plugin = factory->create_plugin (factory, &host.host, id);
        if (plugin != nullptr)
        {
            plugins.push_back (plugin);
            if (initialise)
            {
                EXPECT_TRUE (plugin->init (plugin));
            }
        }
        return plugin;
    }

    void destroy (const clap_plugin_t* plugin)
    {
        plugins.erase (std::find (plugins.begin(), plugins.end(), plugin));
        plugin->destroy (plugin);
    }

    template <typename T>
    const T* extension (const clap_plugin_t* plugin, const char* id)
    {
        return static_cast<const T*> (plugin->get_extension (plugin, id));
    }

    // One block of stereo audio through the plugin.
    struct Block
    {
        std::vector<float> inL, inR, outL, outR;
        float* in[2];
        float* out[2];
        clap_audio_buffer_t input {}, output {};
        clap_process_t process {};

        Block (uint32_t frames, float inputValue, float outputValue = 0.0f)
            : inL (frames, inputValue), inR (frames, inputValue), outL (frames, outputValue), outR (frames, outputValue)
        {
            in[0] = inL.data();
            in[1] = inR.data();
            out[0] = outL.data();
            out[1] = outR.data();
            input.data32 = in;
            input.channel_count = 2;
            output.data32 = out;
            output.channel_count = 2;
            process.frames_count = frames;
            process.steady_time = -1;
            process.audio_inputs = &input;
            process.audio_outputs = &output;
            process.audio_inputs_count = 1;
            process.audio_outputs_count = 1;
        }
    };

    TestHost host;
    std::unique_ptr<OpenWclap> wclap;
    const clap_plugin_factory_t* factory = nullptr;
    std::vector<const clap_plugin_t*> plugins;
};
} // namespace

TEST_F (WclapPlugin, TheFactoryMirrorsThePluginsDescriptors)
{
    // The plugin lists four entries, the second without a descriptor.
    ASSERT_EQ (factory->get_plugin_count (factory), 3u);
    EXPECT_EQ (factory->get_plugin_descriptor (factory, 3), nullptr);
    const auto* gain = factory->get_plugin_descriptor (factory, 0);
    EXPECT_STREQ (gain->id, "velmor.test.gain");
    EXPECT_STREQ (gain->name, "Test Gain");
    EXPECT_STREQ (gain->vendor, "Velmor Tests");
    EXPECT_EQ (gain->url, nullptr);
    EXPECT_STREQ (gain->version, "1.0");
    EXPECT_STREQ (gain->features[0], "audio-effect");
    EXPECT_STREQ (gain->features[1], "stereo");
    EXPECT_EQ (gain->features[2], nullptr);
    EXPECT_STREQ (factory->get_plugin_descriptor (factory, 1)->id, "velmor.test.wild");
    EXPECT_STREQ (factory->get_plugin_descriptor (factory, 2)->name, "Unknown CLAP plugin");
    EXPECT_EQ (wclap_get_factory (wclap->handle, "clap.preset-discovery-factory/2"), nullptr);
    EXPECT_EQ (wclap->factory(), factory);
}

TEST_F (WclapPlugin, PluginsTakeTheFirstFreeRegistrySlot)
{
    EXPECT_EQ (create ("velmor.test.nothing"), nullptr);
    const auto* a = create ("velmor.test.gain");
    const auto* b = create ("velmor.test.gain");
    const auto* c = create ("velmor.test.gain");
    ASSERT_TRUE (a && b && c);
    auto index = [] (const clap_plugin_t* p) { return wclap::PluginProxy<uint32_t>::from (p).registryIndex; };
    EXPECT_EQ (index (a), 0u);
    EXPECT_EQ (index (b), 1u);
    EXPECT_EQ (index (c), 2u);
    destroy (b);
    const auto* d = create ("velmor.test.gain");
    EXPECT_EQ (index (d), 1u);
    EXPECT_EQ (d->desc, factory->get_plugin_descriptor (factory, 0));
}

TEST_F (WclapPlugin, ProcessingCarriesAudioAndEventsBothWays)
{
    const auto* plugin = create ("velmor.test.gain");
    ASSERT_TRUE (plugin->activate (plugin, 48000.0, 1, 512));
    ASSERT_TRUE (plugin->start_processing (plugin));

    EventList in;
    clap_event_param_value_t gain {};
    gain.header = { sizeof (gain), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0 };
    gain.param_id = 7;
    gain.value = 2.0;
    in.add (gain);
    clap_event_note_t note {};
    note.header = { sizeof (note), 3, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_NOTE_ON, 0 };
    note.key = 60;
    note.velocity = 0.5;
    in.add (note);
    clap_event_note_t foreign = note;
    foreign.header.space_id = 77; // not the core space: never reaches the plugin
    in.add (foreign);
    const uint8_t sysexBytes[5] = { 0xf0, 1, 2, 3, 0xf7 };
    clap_event_midi_sysex_t sysex {};
    sysex.header = { sizeof (sysex), 4, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_MIDI_SYSEX, 0 };
    sysex.buffer = sysexBytes;
    sysex.size = sizeof (sysexBytes);
    in.add (sysex);

    OutputList out;
    Block block (64, 0.25f);
    block.process.in_events = &in.in;
    block.process.out_events = &out.out;
    EXPECT_EQ (plugin->process (plugin, &block.process), CLAP_PROCESS_CONTINUE);
    for (uint32_t f = 0; f < 64; ++f)
    {
        ASSERT_FLOAT_EQ (block.outL[f], 0.5f);
        ASSERT_FLOAT_EQ (block.outR[f], 0.5f);
    }

    ASSERT_EQ (out.events.size(), 2u);
    const auto& echoed = *reinterpret_cast<const clap_event_note_t*> (out.events[0].data());
    EXPECT_EQ (echoed.header.type, CLAP_EVENT_NOTE_ON);
    EXPECT_EQ (echoed.header.time, 3u);
    EXPECT_EQ (echoed.key, 72);
    const auto& sysexOut = *reinterpret_cast<const clap_event_midi_sysex_t*> (out.events[1].data());
    EXPECT_EQ (sysexOut.header.size, sizeof (clap_event_midi_sysex_t));
    ASSERT_EQ (sysexOut.size, 5u);
    EXPECT_EQ (std::vector<uint8_t> (out.events[1].end() - 5, out.events[1].end()),
               std::vector<uint8_t> (sysexBytes, sysexBytes + 5));

    // The plugin counted three events: the foreign one never arrived.
    auto& proxy = wclap::PluginProxy<uint32_t>::from (plugin);
    EXPECT_EQ (proxy.inEventAddresses.size(), 3u);

    // Outside process and flush the plugin's pushes are refused.
    EXPECT_FALSE (proxy.pushOutputEvent (proxy.inEventAddresses[0]));

    // No transport and no buffers.
    clap_process_t bare {};
    bare.frames_count = 16;
    EXPECT_EQ (plugin->process (plugin, &bare), CLAP_PROCESS_CONTINUE);
    plugin->stop_processing (plugin);
    plugin->deactivate (plugin);
}

TEST_F (WclapPlugin, ManyBlocksAllocateNothingOnTheHostSide)
{
    const auto* plugin = create ("velmor.test.gain");
    ASSERT_TRUE (plugin->activate (plugin, 48000.0, 1, 256));
    ASSERT_TRUE (plugin->start_processing (plugin));
    EventList in;
    clap_event_note_t note {};
    note.header = { sizeof (note), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_NOTE_ON, 0 };
    note.key = 60;
    in.add (note);
    OutputList out;
    out.events.reserve (1000);
    Block block (256, 0.1f);
    block.process.in_events = &in.in;
    block.process.out_events = &out.out;
    out.out.try_push = [] (const clap_output_events_t*, const clap_event_header_t*) { return true; };
    EXPECT_EQ (plugin->process (plugin, &block.process), CLAP_PROCESS_CONTINUE); // settles the arena

    testing_support::AllocationCounter counter;
    for (int i = 0; i < 200; ++i)
        plugin->process (plugin, &block.process);
    EXPECT_EQ (counter.count(), 0);
}

TEST_F (WclapPlugin, OutputsOutsideTheAudioRangeAreCleaned)
{
    const auto* plugin = create ("velmor.test.wild");
    ASSERT_TRUE (plugin->activate (plugin, 48000.0, 1, 64));
    Block block (8, 1.0f, 7.0f);
    EXPECT_EQ (plugin->process (plugin, &block.process), CLAP_PROCESS_CONTINUE);
    const float expected[8] = { 0.0f, 0.0f, 0.0f, 0.0f, 99.9f, -99.9f, 0.25f, 0.25f };
    for (int f = 0; f < 8; ++f)
    {
        EXPECT_FLOAT_EQ (block.outL[(size_t) f], expected[f]) << f;
        EXPECT_FLOAT_EQ (block.outR[(size_t) f], expected[f]) << f;
    }
}

TEST_F (WclapPlugin, ATrapIsReportedOnceAndTheWclapStopsCallingThePlugin)
{
    const auto* plugin = create ("velmor.test.trap");
    Block block (32, 1.0f, 5.0f);
    testing::internal::CaptureStdout();
    EXPECT_EQ (plugin->process (plugin, &block.process), CLAP_PROCESS_ERROR);
    EXPECT_EQ (plugin->process (plugin, &block.process), CLAP_PROCESS_ERROR);
    const auto out = testing::internal::GetCapturedStdout();
    EXPECT_THAT (out, HasSubstr ("unreachable"));
    EXPECT_EQ (out.find ("unreachable"), out.rfind ("unreachable"));
    EXPECT_EQ (wclap->error(), "WCLAP function call threw (trapped)");
    // The plugin's outputs were copied back and cleaned: the host's 5.0 stays.
    EXPECT_FLOAT_EQ (block.outL[0], 5.0f);
    EXPECT_FALSE (factory->create_plugin (factory, &host.host, "velmor.test.gain"));
}

TEST (WclapPluginTimeout, AnEndlessLoopIsStoppedByTheTimeBudgetOnce)
{
    ASSERT_TRUE (wclap_global_init (50));
    {
        OpenWclap wclap (fixture ("test_plugin.wasm"));
        ASSERT_NE (wclap.handle, nullptr);
        const auto* factory = wclap.factory();
        TestHost host;
        const auto* plugin = factory->create_plugin (factory, &host.host, "velmor.test.trap");
        ASSERT_NE (plugin, nullptr);
        testing::internal::CaptureStdout();
        EXPECT_FALSE (plugin->activate (plugin, 48000.0, 1, 64));
        EXPECT_FALSE (plugin->activate (plugin, 48000.0, 1, 64));
        const auto out = testing::internal::GetCapturedStdout();
        EXPECT_THAT (out, HasSubstr ("interrupt"));
        EXPECT_EQ (out.find ("interrupt"), out.rfind ("interrupt"));
        EXPECT_EQ (wclap.error(), "WCLAP function call timeout");
        plugin->destroy (plugin);
    }
    wclap_global_deinit();
}

TEST_F (WclapPlugin, ParametersCrossWithTheirTextsTerminated)
{
    const auto* plugin = create ("velmor.test.gain");
    const auto* params = extension<clap_plugin_params_t> (plugin, CLAP_EXT_PARAMS);
    ASSERT_NE (params, nullptr);
    ASSERT_EQ (params->count (plugin), 2u);

    clap_param_info_t info {};
    ASSERT_TRUE (params->get_info (plugin, 0, &info));
    EXPECT_EQ (info.id, 7u);
    EXPECT_EQ ((uint64_t) (uintptr_t) info.cookie, 0xffffffffull);
    EXPECT_STREQ (info.name, "Gain");
    EXPECT_STREQ (info.module, "Tests/Gain");
    EXPECT_EQ (info.max_value, 4.0);
    EXPECT_EQ (info.default_value, 1.0);

    ASSERT_TRUE (params->get_info (plugin, 1, &info));
    EXPECT_EQ (std::strlen (info.name), sizeof (info.name) - 1);
    EXPECT_EQ (std::strlen (info.module), sizeof (info.module) - 1);
    EXPECT_FALSE (params->get_info (plugin, 2, &info));

    double value = -1.0;
    EXPECT_TRUE (params->get_value (plugin, 7, &value));
    EXPECT_EQ (value, 1.0);
    value = -1.0;
    EXPECT_FALSE (params->get_value (plugin, 99, &value));
    EXPECT_EQ (value, 0.0);

    char text[32];
    std::memset (text, '?', sizeof (text));
    EXPECT_TRUE (params->value_to_text (plugin, 7, 1.5, text, sizeof (text)));
    EXPECT_STREQ (text, "1.50");
    EXPECT_TRUE (params->value_to_text (plugin, 8, 0.0, text, sizeof (text)));
    EXPECT_EQ (std::strlen (text), sizeof (text) - 1);
    EXPECT_TRUE (params->text_to_value (plugin, 7, "3", &value));
    EXPECT_EQ (value, 3.0);

    EventList in;
    clap_event_param_value_t gain {};
    gain.header = { sizeof (gain), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0 };
    gain.param_id = 7;
    gain.value = 0.5;
    in.add (gain);
    OutputList out;
    params->flush (plugin, &in.in, &out.out);
    EXPECT_TRUE (params->get_value (plugin, 7, &value));
    EXPECT_EQ (value, 0.5);
}

TEST_F (WclapPlugin, StateTravelsInPiecesBothWays)
{
    const auto* plugin = create ("velmor.test.gain");
    const auto* params = extension<clap_plugin_params_t> (plugin, CLAP_EXT_PARAMS);
    const auto* state = extension<clap_plugin_state_t> (plugin, CLAP_EXT_STATE);
    ASSERT_NE (state, nullptr);

    double value = 0.0;
    ASSERT_TRUE (params->text_to_value (plugin, 7, "3", &value));
    EventList in;
    clap_event_param_value_t gain {};
    gain.header = { sizeof (gain), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0 };
    gain.param_id = 7;
    gain.value = 3.0;
    in.add (gain);
    OutputList out;
    params->flush (plugin, &in.in, &out.out);

    OutStream saved;
    ASSERT_TRUE (state->save (plugin, &saved.stream));
    EXPECT_EQ (saved.bytes.size(), 3012u);
    EXPECT_EQ (saved.calls, 4); // 1000 bytes a call at most from the host's stream
    EXPECT_EQ (std::string (saved.bytes.begin(), saved.bytes.begin() + 4), "VTG1");

    const auto* other = create ("velmor.test.gain");
    const auto* otherState = extension<clap_plugin_state_t> (other, CLAP_EXT_STATE);
    InStream load (saved.bytes);
    ASSERT_TRUE (otherState->load (other, &load.stream));
    EXPECT_TRUE (extension<clap_plugin_params_t> (other, CLAP_EXT_PARAMS)->get_value (other, 7, &value));
    EXPECT_EQ (value, 3.0);

    InStream truncated (std::vector<uint8_t> (saved.bytes.begin(), saved.bytes.begin() + 100));
    EXPECT_FALSE (otherState->load (other, &truncated.stream));
}

TEST_F (WclapPlugin, PortsLatencyTailAndGuiAnswerThroughTheBridge)
{
    const auto* plugin = create ("velmor.test.gain");
    const auto* ports = extension<clap_plugin_audio_ports_t> (plugin, CLAP_EXT_AUDIO_PORTS);
    ASSERT_NE (ports, nullptr);
    EXPECT_EQ (ports->count (plugin, true), 1u);
    clap_audio_port_info_t info {};
    ASSERT_TRUE (ports->get (plugin, 0, true, &info));
    EXPECT_STREQ (info.name, "Main In");
    EXPECT_EQ (info.channel_count, 2u);
    EXPECT_STREQ (info.port_type, "stereo");
    EXPECT_EQ (info.in_place_pair, CLAP_INVALID_ID);
    ASSERT_TRUE (ports->get (plugin, 0, false, &info));
    EXPECT_STREQ (info.port_type, "(unknown WCLAP port type)");
    // The record comes back even when the plugin answers false.
    info.id = 99;
    EXPECT_FALSE (ports->get (plugin, 1, false, &info));
    EXPECT_EQ (info.id, 0u);

    const auto* notes = extension<clap_plugin_note_ports_t> (plugin, CLAP_EXT_NOTE_PORTS);
    clap_note_port_info_t note {};
    ASSERT_TRUE (notes->get (plugin, 0, true, &note));
    EXPECT_EQ (note.id, 3u);
    EXPECT_EQ (std::strlen (note.name), sizeof (note.name) - 1);

    EXPECT_EQ (extension<clap_plugin_latency_t> (plugin, CLAP_EXT_LATENCY)->get (plugin), 64u);
    EXPECT_EQ (extension<wclap_plugin_tail_t> (plugin, WCLAP_EXT_TAIL)->get (plugin), 1234u);

    const auto* gui = extension<clap_plugin_gui_t> (plugin, CLAP_EXT_GUI);
    ASSERT_NE (gui, nullptr);
    EXPECT_FALSE (gui->is_api_supported (plugin, CLAP_WINDOW_API_X11, false));
    EXPECT_FALSE (gui->create (plugin, CLAP_WINDOW_API_X11, false));
    EXPECT_TRUE (gui->set_scale (plugin, 2.0));
    uint32_t w = 0, h = 0;
    EXPECT_TRUE (gui->get_size (plugin, &w, &h)); // the plugin has no size yet: the default
    EXPECT_EQ (w, 640u);
    EXPECT_EQ (h, 400u);
    EXPECT_FALSE (gui->set_size (plugin, 800, 600));
    EXPECT_TRUE (gui->get_size (plugin, &w, &h));
    EXPECT_EQ (w, 800u);
    EXPECT_EQ (h, 600u);
    EXPECT_TRUE (gui->can_resize (plugin));
    clap_gui_resize_hints_t hints;
    std::memset (&hints, 0xff, sizeof (hints));
    EXPECT_TRUE (gui->get_resize_hints (plugin, &hints));
    EXPECT_FALSE (hints.can_resize_horizontally);
    EXPECT_EQ (hints.aspect_ratio_width, 0u);
}

TEST_F (WclapPlugin, HostExtensionsReachTheNativeHost)
{
    testing::internal::CaptureStdout();
    const auto* plugin = create ("velmor.test.gain");
    EXPECT_EQ (plugin->get_extension (plugin, "clap.test-private"), nullptr);
    EXPECT_EQ (plugin->get_extension (plugin, "clap.unknown-to-all"), nullptr);
    const auto out = testing::internal::GetCapturedStdout();
    EXPECT_THAT (out, HasSubstr ("hostExtStr = clap.not-offered\n"));
    EXPECT_THAT (out, HasSubstr ("pluginExtId = clap.test-private\n"));
    EXPECT_EQ (out.find ("clap.unknown-to-all"), std::string::npos);
    ASSERT_EQ (host.logLines.size(), 1u);
    EXPECT_EQ (host.logLines[0], "test plugin starting");

    // Without the native host's log the plugin gets none and logs nothing.
    host.offered.erase (WCLAP_EXT_LOG);
    create ("velmor.test.gain");
    EXPECT_EQ (host.logLines.size(), 1u);
}

TEST_F (WclapPlugin, TrackInfoAndTimersReachThePluginInItsOwnTerms)
{
    struct Case
    {
        const char* hostPortType;
        uint64_t flags;
        bool timerAccepted;
        const char* seen;
    };
    const Case cases[] = {
        { "stereo", WCLAP_TRACK_INFO_HAS_AUDIO_CHANNEL, true, "stereo|17" },
        { "mono", WCLAP_TRACK_INFO_HAS_AUDIO_CHANNEL, true, "mono|17" },
        { "quad", WCLAP_TRACK_INFO_HAS_AUDIO_CHANNEL, true, "(unknown host port type)|17" },
        { "stereo", 0, false, "(unknown host port type)|4242" }, // a refused timer leaves the id alone
    };
    host.offered.insert (WCLAP_EXT_TRACK_INFO);
    host.offered.insert (CLAP_EXT_TIMER_SUPPORT);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.seen);
        host.trackPortType = c.hostPortType;
        host.trackFlags = c.flags;
        host.timerAccepted = c.timerAccepted;
        const auto* plugin = create ("velmor.test.gain");
        char text[64] = {};
        ASSERT_TRUE (extension<clap_plugin_params_t> (plugin, CLAP_EXT_PARAMS)->value_to_text (plugin, 9, 0.0, text, sizeof (text)));
        EXPECT_STREQ (text, c.seen);
    }
}

TEST_F (WclapPlugin, PortConfigurationRequestsUseTheBridgesPortTypeNames)
{
    const auto* plugin = create ("velmor.test.gain");
    const auto* ports = extension<wclap_plugin_configurable_audio_ports_t> (plugin, WCLAP_EXT_CONFIGURABLE_AUDIO_PORTS);
    ASSERT_NE (ports, nullptr);
    const uint8_t map[2] = { 3, 4 };
    const wclap_ambisonic_config_t ambisonic { 1, 2 };
    const wclap_audio_port_configuration_request_t requests[] = {
        { true, 0, 2, "stereo", nullptr },
        { false, 0, 4, "quad", nullptr },
        { false, 1, 2, "surround", map },
        { false, 2, 4, "ambisonic", &ambisonic },
    };
    EXPECT_TRUE (ports->can_apply_configuration (plugin, requests, 4));
    EXPECT_FALSE (ports->apply_configuration (plugin, requests + 1, 1));
    char text[64] = {};
    ASSERT_TRUE (extension<clap_plugin_params_t> (plugin, CLAP_EXT_PARAMS)->value_to_text (plugin, 9, 0.0, text, sizeof (text)));
    EXPECT_STREQ (text, "(unknown host port type);");
    ASSERT_TRUE (ports->can_apply_configuration (plugin, requests, 4));
    extension<clap_plugin_params_t> (plugin, CLAP_EXT_PARAMS)->value_to_text (plugin, 9, 0.0, text, sizeof (text));
    EXPECT_STREQ (text, "stereo;(unknown host port type);surround+3;ambisonic+1;");
}

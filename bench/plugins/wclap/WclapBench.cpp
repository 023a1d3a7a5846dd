// One small CLAP plugin (a stereo gain) built both as a native CLAP library
// and as a WCLAP: the bridge's cost per block beside the native call.

#include "plugins/wclap/WclapBridge.h"

#include <benchmark/benchmark.h>
#include <clap/entry.h>
#include <clap/host.h>
#include <clap/plugin-factory.h>
#include <clap/plugin.h>
#include <clap/process.h>

#include <dlfcn.h>

#include <string>
#include <vector>

namespace
{
const clap_host_t* benchHost()
{
    static clap_host_t host = [] {
        clap_host_t h {};
        h.clap_version = CLAP_VERSION;
        h.name = "Velmor bench";
        h.vendor = "Velmor";
        h.version = "1";
        h.get_extension = [] (const clap_host_t*, const char*) -> const void* { return nullptr; };
        h.request_restart = [] (const clap_host_t*) {};
        h.request_process = [] (const clap_host_t*) {};
        h.request_callback = [] (const clap_host_t*) {};
        return h;
    }();
    return &host;
}

const clap_input_events_t* noEvents()
{
    static const clap_input_events_t events { nullptr, [] (const clap_input_events_t*) -> uint32_t { return 0; },
                                              [] (const clap_input_events_t*, uint32_t) -> const clap_event_header_t* {
                                                  return nullptr;
                                              } };
    return &events;
}

const clap_output_events_t* dropEvents()
{
    static const clap_output_events_t events { nullptr, [] (const clap_output_events_t*, const clap_event_header_t*) {
                                                  return true;
                                              } };
    return &events;
}

void runBlocks (benchmark::State& state, const clap_plugin_t* plugin)
{
    const auto frames = (uint32_t) state.range (0);
    std::vector<float> inL (frames, 0.5f), inR (frames, -0.5f), outL (frames), outR (frames);
    float* in[2] = { inL.data(), inR.data() };
    float* out[2] = { outL.data(), outR.data() };
    clap_audio_buffer_t input {}, output {};
    input.data32 = in;
    input.channel_count = 2;
    output.data32 = out;
    output.channel_count = 2;
    clap_process_t process {};
    process.frames_count = frames;
    process.steady_time = -1;
    process.audio_inputs = &input;
    process.audio_outputs = &output;
    process.audio_inputs_count = 1;
    process.audio_outputs_count = 1;
    process.in_events = noEvents();
    process.out_events = dropEvents();

    plugin->activate (plugin, 48000.0, 1, frames);
    plugin->start_processing (plugin);
    for (auto _ : state)
    {
        benchmark::DoNotOptimize (plugin->process (plugin, &process));
        benchmark::ClobberMemory();
    }
    plugin->stop_processing (plugin);
    plugin->deactivate (plugin);
    state.SetItemsProcessed ((int64_t) state.iterations() * frames);
    // Real-time ratio at 48 kHz: seconds of audio per second of processing.
    state.counters["realtime"] = benchmark::Counter ((double) state.iterations() * frames / 48000.0,
                                                     benchmark::Counter::kIsRate);
}

void nativeProcess (benchmark::State& state)
{
    void* library = dlopen (VELMOR_WCLAP_NATIVE_PLUGIN, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        return state.SkipWithError ("the native test plugin didn't load");
    const auto* entry = static_cast<const clap_plugin_entry_t*> (dlsym (library, "clap_entry"));
    entry->init (VELMOR_WCLAP_NATIVE_PLUGIN);
    const auto* factory = static_cast<const clap_plugin_factory_t*> (entry->get_factory (CLAP_PLUGIN_FACTORY_ID));
    const auto* plugin = factory->create_plugin (factory, benchHost(), "velmor.test.gain");
    plugin->init (plugin);
    runBlocks (state, plugin);
    plugin->destroy (plugin);
    entry->deinit();
    dlclose (library);
}

void bridgeProcess (benchmark::State& state)
{
    if (! wclap_global_init (1000))
        return state.SkipWithError ("the WebAssembly engine didn't start");
    auto* handle = wclap_open (VELMOR_WCLAP_FIXTURES "/test_plugin.wasm");
    if (handle == nullptr)
        return state.SkipWithError ("the WCLAP didn't open");
    const auto* factory = static_cast<const clap_plugin_factory_t*> (wclap_get_factory (handle, CLAP_PLUGIN_FACTORY_ID));
    const auto* plugin = factory->create_plugin (factory, benchHost(), "velmor.test.gain");
    plugin->init (plugin);
    runBlocks (state, plugin);
    plugin->destroy (plugin);
    wclap_close (handle);
}
} // namespace

BENCHMARK (nativeProcess)->RangeMultiplier (2)->Range (64, 1024);
BENCHMARK (bridgeProcess)->RangeMultiplier (2)->Range (64, 1024);

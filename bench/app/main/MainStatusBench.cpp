#include "app/main/MainComponent.h"
#include "engine/AudioEngine.h"

#include <benchmark/benchmark.h>

// The status the page gets twenty times a second, built and turned into
// text, for a song of 128 tracks on an engine without a device.
namespace
{
void statusOf128Tracks (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI toolkit;
    AudioEngine engine;
    engine.deviceManager().closeAudioDevice();
    while (engine.tracks().size() < 128)
        engine.addTrack (Track::instrumentKind, 0);

    velmor::MainComponent main (engine);
    size_t characters = 0;
    main.setEventEmitter ([&] (const juce::String&, const juce::var& payload) {
        characters += (size_t) juce::JSON::toString (payload, true).length();
    });

    for (auto _ : state)
        main.sendStatus();

    state.counters["tracks"] = (double) engine.tracks().size();
    state.counters["characters"] = benchmark::Counter ((double) characters, benchmark::Counter::kAvgIterations);
}
BENCHMARK (statusOf128Tracks)->Unit (benchmark::kMicrosecond);
} // namespace

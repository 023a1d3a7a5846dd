#include "engine/AudioEngine.h"
#include "support/TempFolder.h"
#include "support/TestPlugins.h"
#include "support/engine/AudioEngineTestDevice.h"
#include "support/engine/InsertSlots.h"

#include <benchmark/benchmark.h>

#include <memory>

// An offline mixdown of a 32-track song (each instrument track with two
// inserts, every fourth sending into an FX channel) through startMixdown and
// finishMixdown: ten seconds of song into a file, at 512-sample blocks.
// "realtime_x" is seconds of song rendered per second of wall time, so a
// ratio of real time (the render runs on its own thread). Formats: 0 WAV
// written as it renders, 1 FLAC and 3 MP3 rendered, then converted.
namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;
constexpr int trackCount = 32;
constexpr double seconds = 10.0;

void offlineMixdown (benchmark::State& state)
{
    const int format = (int) state.range (0);
    testing_support::TempFolder folder ("velmor-mixdown-bench");

    AudioEngine engine;
    engine_testing::FakeDevice device { rate, block, 2 };
    engine_testing::startOnFakeDevice (engine, device);
    engine.clearSong (false);

    const int fx = engine.addTrack (Track::fxKind, 0);
    engine.insertChainOf (fx)->insert (
        testing_support::makeSlot (engine.takePluginId(), std::make_unique<testing_support::GainPlugin> (0.5f)), -1);

    for (int i = 0; i < trackCount; ++i)
    {
        const int id = engine.addTrack (Track::instrumentKind, 0);
        engine.findTrack (id)->instrument = std::make_unique<testing_support::InstrumentPlugin> (0.01f);
        for (int k = 0; k < 2; ++k)
            engine.insertChainOf (id)->insert (
                testing_support::makeSlot (engine.takePluginId(), std::make_unique<testing_support::GainPlugin> (0.9f)),
                -1);
        if (i % 4 == 0)
            engine.addSend (id, { 0, false, fx, 0, -6.0f });
    }
    engine.planLatencies();

    AudioEngine::MixdownSettings settings;
    settings.end = seconds * 2.0;  // 120 bpm
    settings.tail = 0.0;
    settings.format = format;
    settings.mainFile = folder.path ("Song" + AudioEngine::mixdownExtension (format));

    for (auto _ : state)
    {
        if (const auto refusal = engine.startMixdown (settings); refusal.isNotEmpty())
        {
            state.SkipWithError (refusal.toRawUTF8());
            break;
        }

        juce::String status, file;
        while (! engine.finishMixdown (status, file))
            juce::Thread::sleep (1);

        if (status.isNotEmpty())
        {
            state.SkipWithError (status.toRawUTF8());
            break;
        }
    }

    state.counters["realtime_x"] = benchmark::Counter ((double) state.iterations() * seconds, benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK (offlineMixdown)->Arg (0)->Arg (1)->Arg (3)->ArgName ("format")->Unit (benchmark::kMillisecond)->UseRealTime();

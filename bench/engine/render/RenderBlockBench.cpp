#include "engine/AudioEngine.h"
#include "support/TestPlugins.h"
#include "support/engine/AudioEngineTestDevice.h"
#include "support/engine/InsertSlots.h"

#include <benchmark/benchmark.h>

#include <memory>

// AudioEngine::renderBlock through the device callback for songs of 16, 64
// and 128 instrument tracks, each with two inserts, half of them sending into
// one of four FX channels (each with an insert), at 64-, 128- and 512-sample
// blocks. "realtime" is the audio rendered per second of CPU time: a ratio of
// real time (above 1 keeps up).
namespace
{
constexpr double rate = 48000.0;
constexpr int fxCount = 4;

void renderBlock (benchmark::State& state)
{
    const int trackCount = (int) state.range (0);
    const int block = (int) state.range (1);

    AudioEngine engine;
    engine_testing::FakeDevice device { rate, block, 2 };
    engine_testing::startOnFakeDevice (engine, device);
    engine.clearSong (false);

    std::vector<int> fxIds;
    for (int i = 0; i < fxCount; ++i)
    {
        const int id = engine.addTrack (Track::fxKind, 0);
        engine.insertChainOf (id)->insert (
            testing_support::makeSlot (engine.takePluginId(), std::make_unique<testing_support::GainPlugin> (0.5f)), -1);
        fxIds.push_back (id);
    }

    for (int i = 0; i < trackCount; ++i)
    {
        const int id = engine.addTrack (Track::instrumentKind, 0);
        engine.findTrack (id)->instrument = std::make_unique<testing_support::InstrumentPlugin> (0.01f);
        for (int k = 0; k < 2; ++k)
            engine.insertChainOf (id)->insert (
                testing_support::makeSlot (engine.takePluginId(), std::make_unique<testing_support::GainPlugin> (0.9f)),
                -1);
        if (i % 2 == 0)
            engine.addSend (id, { 0, false, fxIds[(size_t) (i / 2) % fxIds.size()], 0, -6.0f });
    }

    engine.planLatencies();
    engine.transport().setPlaying (true);

    engine_testing::Outputs outputs { 2, block };
    for (auto _ : state)
    {
        engine.audioDeviceIOCallbackWithContext (nullptr, 0, outputs.pointers.data(), 2, block, {});
        benchmark::DoNotOptimize (outputs.buffer.getReadPointer (0));
    }

    state.counters["realtime"] = benchmark::Counter ((double) state.iterations() * block / rate,
                                                     benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK (renderBlock)->ArgsProduct ({ { 16, 64, 128 }, { 64, 128, 512 } })->ArgNames ({ "tracks", "block" });

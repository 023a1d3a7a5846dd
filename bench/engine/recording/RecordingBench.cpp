#include "engine/AudioEngine.h"
#include "services/settings/UserData.h"
#include "support/TestPlugins.h"
#include "support/engine/AudioEngineTestDevice.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

// A block of 32 tracks (16 instrument tracks and 16 audio tracks hearing a
// mono input) through the device callback, once while the 16 audio tracks
// record into their takes and once without recording, at 128- and
// 512-sample blocks. The takes go to a home folder of the benchmark's own,
// removed afterwards; the iterations are bounded so the files stay small.
// "realtime" is the audio rendered per second of CPU time.
namespace
{
constexpr double rate = 48000.0;
constexpr int trackPairs = 16;

// A home folder of the run's own, so no take lands in the user's documents.
struct OwnHome
{
    OwnHome()
    {
        std::string pattern = "/tmp/velmor-bench-home-XXXXXX";
        if (::mkdtemp (pattern.data()) != nullptr)
        {
            path = pattern;
            ::setenv ("HOME", path.c_str(), 1);
        }
    }

    ~OwnHome()
    {
        if (! path.empty())
            juce::File (path).deleteRecursively();
    }

    std::string path;
};

void renderWhileRecording (benchmark::State& state)
{
    static OwnHome home;
    const bool recording = state.range (0) != 0;
    const int block = (int) state.range (1);

    AudioEngine engine;
    engine_testing::FakeDevice device { rate, block, 2 };
    engine_testing::startOnFakeDevice (engine, device);
    engine.clearSong (false);
    engine.setRecordBits (16);

    for (int i = 0; i < trackPairs; ++i)
    {
        const int instrument = engine.addTrack (Track::instrumentKind, 0);
        engine.findTrack (instrument)->instrument = std::make_unique<testing_support::InstrumentPlugin> (0.01f);

        const int audio = engine.addTrack (Track::audioKind, 0);
        engine.setTrackInput (audio, { i % 2 == 0 ? "input:1" : "input:2" });
        engine.setRecordArm (audio, true);
    }

    engine.planLatencies();
    engine.transport().setPlaying (true);

    if (recording)
    {
        engine.transport().recordOn = true;
        engine.startRecording();
    }

    juce::AudioBuffer<float> input (2, block);
    for (int i = 0; i < block; ++i)
    {
        input.setSample (0, i, 0.1f * std::sin (0.01f * (float) i));
        input.setSample (1, i, -0.1f * std::sin (0.01f * (float) i));
    }

    engine_testing::Outputs outputs { 2, block };
    for (auto _ : state)
    {
        engine.audioDeviceIOCallbackWithContext (input.getArrayOfReadPointers(), 2, outputs.pointers.data(), 2,
                                                 block, {});
        benchmark::DoNotOptimize (outputs.buffer.getReadPointer (0));
    }

    state.counters["realtime"] = benchmark::Counter ((double) state.iterations() * block / rate,
                                                     benchmark::Counter::kIsRate);

    engine.abandonRecording();
    UserData::recordingsFolder().deleteRecursively();
}
} // namespace

BENCHMARK (renderWhileRecording)
    ->ArgsProduct ({ { 0, 1 }, { 128, 512 } })
    ->ArgNames ({ "recording", "block" })
    ->Iterations (4000);

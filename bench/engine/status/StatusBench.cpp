#include "engine/AudioEngine.h"

#include <benchmark/benchmark.h>

// The status snapshot the main window's timer takes many times a second, for
// a song of 128 tracks with automation lanes and two sub outputs.
namespace
{
void statusSnapshot (benchmark::State& state)
{
    AudioEngine engine;
    engine.deviceManager().closeAudioDevice();
    engine.clearSong (false);

    engine.setOutputs ({ Output { 0, "Main", 0, 1 }, Output { -1, "Monitors", 2, 3 }, Output { -1, "Phones", 4, 5 } });

    for (int i = 0; i < (int) state.range (0); ++i)
    {
        const int id = engine.addTrack (i % 2 == 0 ? Track::instrumentKind : Track::audioKind, 0);
        AutomationLane pan;
        pan.kind = AutomationLane::pan;
        pan.points = { { 0.0, -1.0 }, { 16.0, 1.0 } };
        AutomationLane volume;
        volume.points = { { 0.0, -6.0 } };
        engine.setAutomation (id, { i % 3 == 0 ? pan : volume });
    }

    for (auto _ : state)
        benchmark::DoNotOptimize (engine.getStatus());

    state.SetItemsProcessed (state.iterations());
}
} // namespace

BENCHMARK (statusSnapshot)->Arg (128)->Unit (benchmark::kMicrosecond);

#include "app/main/MainComponent.h"
#include "engine/AudioEngine.h"

#include <benchmark/benchmark.h>

// One tick of the automation timer with 32 controls being recorded (the
// volumes of 32 tracks in Latch), each moved on every tick.
namespace
{
void automationTickWith32Touches (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    AudioEngine engine;
    velmor::MainComponent main (engine);
    double clockMs = 0.0;
    main.getAutomationRecording().clock = [&clockMs] { return clockMs; };

    std::vector<int> ids;
    for (int i = 0; i < 32; ++i)
    {
        ids.push_back (engine.addTrack (Track::instrumentKind, 0));
        engine.setAutomationMode (ids.back(), (int) AutomationMode::latch);
    }

    engine.transport().playing.store (true);
    engine.transport().position.store (0.0);
    main.automationTick();
    for (const int id : ids)
        main.touchAutomation (id, { 0, 0, 0 });

    double position = 0.0;
    float value = 0.0f;
    int ticks = 0;

    for (auto _ : state)
    {
        value = value > -10.0f ? value - 0.01f : 0.0f;
        for (const int id : ids)
            engine.findTrack (id)->volume.store (value);

        position += 0.032;
        clockMs += 16.0;
        engine.transport().position.store (position);
        main.automationTick();

        if (++ticks % 4096 == 0)
        {
            // Keep the recorded points from growing without end.
            state.PauseTiming();
            for (auto& touch : main.getAutomationRecording().touches)
                touch.points.resize (1);
            state.ResumeTiming();
        }
    }

    state.SetItemsProcessed (state.iterations());
}
BENCHMARK (automationTickWith32Touches);
} // namespace

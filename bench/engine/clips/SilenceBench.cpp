#include "engine/clips/SilenceFinder.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

// Strip silence's search over ten minutes of stereo audio at 48 kHz (speech
// with pauses: a second of tone, half a second of silence). Cold: the
// window peaks are worked out first, as on a file's first search. Warm: the
// peaks are kept and only the threshold moves, as while the page's preview
// follows its slider. "audio_x" is seconds of audio searched per second.
namespace
{
constexpr double rate = 48000.0;
constexpr int seconds = 600;

std::shared_ptr<const AudioData> tenMinutes()
{
    static const auto data = []
    {
        auto made = std::make_shared<AudioData>();
        const int frames = (int) rate * seconds;
        made->samples.setSize (2, frames);
        made->sampleRate = made->sourceSampleRate = rate;
        made->lengthSeconds = seconds;

        for (int channel = 0; channel < 2; ++channel)
        {
            auto* samples = made->samples.getWritePointer (channel);
            for (int i = 0; i < frames; ++i)
                samples[i] = (i % 72000) < 48000 ? 0.5f * (float) std::sin (i * 0.05) : 0.0f;
        }

        return std::shared_ptr<const AudioData> (std::move (made));
    }();

    return data;
}

void reportAudio (benchmark::State& state)
{
    state.counters["audio_x"] = benchmark::Counter ((double) state.iterations() * seconds, benchmark::Counter::kIsRate);
}

void findSilenceCold (benchmark::State& state)
{
    const auto data = tenMinutes();
    const SilenceSettings settings { true, -50.0, 0.15, 0.01 };

    for (auto _ : state)
    {
        SilenceFinder finder;
        benchmark::DoNotOptimize (finder.find (data, settings));
    }

    reportAudio (state);
}

void findSilenceWarm (benchmark::State& state)
{
    const auto data = tenMinutes();
    SilenceFinder finder;
    finder.find (data, {});
    double threshold = -60.0;

    for (auto _ : state)
    {
        threshold = threshold >= -20.0 ? -60.0 : threshold + 1.0;
        benchmark::DoNotOptimize (finder.find (data, { true, threshold, 0.15, 0.01 }));
    }

    reportAudio (state);
}
} // namespace

BENCHMARK (findSilenceCold)->Unit (benchmark::kMillisecond);
BENCHMARK (findSilenceWarm)->Unit (benchmark::kMicrosecond);

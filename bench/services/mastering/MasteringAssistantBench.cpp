#include "services/mastering/MasteringAssistant.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

// The mastering assistant over a five-minute stereo song: every pass it
// makes, read from a WAV file as the mastering glue renders it.
namespace
{
constexpr double rate = 48000.0;
constexpr int seconds = 300;

struct BenchSong
{
    juce::File file;
    ~BenchSong() { file.deleteFile(); }
};

// A beat of noise bursts over a chord that swells, quieter than any target.
const juce::File& song()
{
    static const BenchSong made { []
    {
        auto f = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getNonexistentChildFile ("velmor-mastering-bench", ".wav", false);
        juce::AudioBuffer<float> buffer (2, (int) rate * seconds);
        std::mt19937 random (11);
        std::normal_distribution<float> noise (0.0f, 0.1f);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const double t = i / rate;
            const double hit = std::exp (-std::fmod (t, 0.5) * 30.0);
            const double chord = 0.05 * (std::sin (2 * M_PI * 110.0 * t) + std::sin (2 * M_PI * 165.0 * t)
                                         + std::sin (2 * M_PI * 277.2 * t));
            const double swell = 0.6 + 0.4 * std::sin (2 * M_PI * 0.05 * t);
            buffer.setSample (0, i, (float) (swell * chord + hit * noise (random)));
            buffer.setSample (1, i, (float) (swell * chord + hit * noise (random)));
        }
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::OutputStream> stream = std::make_unique<juce::FileOutputStream> (f);
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 2, 24, {}, 0));
        if (writer != nullptr)
        {
            stream.release();
            writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
        }
        return f;
    }() };
    return made.file;
}

void masterFiveMinutes (benchmark::State& state)
{
    MasteringAssistant::Choice choice;
    choice.loudness = (int) state.range (0);
    int passes = 0;
    for (auto _ : state)
    {
        const auto result = MasteringAssistant::listen (song(), choice, {});
        if (! result.ok)
            state.SkipWithError (result.error.toRawUTF8());
        passes = result.passes;
        benchmark::DoNotOptimize (result.afterLufs);
    }
    state.counters["loudnessPasses"] = passes;
    // Seconds of song per second of work.
    state.counters["realTime"] = benchmark::Counter ((double) seconds * (double) state.iterations(),
                                                     benchmark::Counter::kIsRate);
}
BENCHMARK (masterFiveMinutes)->Arg (0)->Arg (2)->Unit (benchmark::kMillisecond)->Iterations (1);
} // namespace

#include "services/podcast/PodcastExport.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

namespace
{
constexpr double rate = 48000.0;
constexpr int minutes = 1;

// One minute of stereo speech-like noise in a WAV in the temporary folder,
// made once and deleted when the benchmark ends.
struct BenchRecording
{
    juce::File file;
    ~BenchRecording() { file.deleteFile(); }
};

const juce::File& recording()
{
    static const BenchRecording made { []
    {
        auto f = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getNonexistentChildFile ("velmor-podcast-bench", ".wav", false);
        juce::AudioBuffer<float> buffer (2, (int) rate * 60 * minutes);
        std::mt19937 random (5);
        std::normal_distribution<float> noise (0.0f, 0.05f);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const float swell = 0.5f + 0.5f * (float) std::sin (2.0 * M_PI * 1.3 * i / rate);
            buffer.setSample (0, i, swell * noise (random));
            buffer.setSample (1, i, swell * noise (random));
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

// The whole export (three passes) of a minute of audio, as WAV and as MP3.
void podcastPerMinute (benchmark::State& state, const char* extension)
{
    PodcastExport::Settings settings;
    settings.source = recording();
    settings.output = recording().getSiblingFile (juce::String ("velmor-podcast-bench-out.") + extension);
    for (auto _ : state)
    {
        const auto result = PodcastExport::make (settings, [] (double) { return true; });
        if (! result.ok)
            state.SkipWithError (result.error.toRawUTF8());
    }
    settings.output.withFileExtension ("mp3").deleteFile();
    settings.output.withFileExtension ("wav").deleteFile();
    state.counters["audioMinutesPerSecond"] = benchmark::Counter ((double) minutes * (double) state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK_CAPTURE (podcastPerMinute, wav, "wav")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (podcastPerMinute, mp3, "mp3")->Unit (benchmark::kMillisecond);
} // namespace

#include "app/main/MainComponent.h"
#include "engine/AudioEngine.h"
#include "support/TempFolder.h"
#include "support/engine/AudioEngineTestDevice.h"

#include <benchmark/benchmark.h>

#include <cmath>

// The main window's clip export of a five-minute audio clip: the clip
// rendered on the engine's render thread, then written again as a 24-bit
// WAV with its acid chunk. "realtime_x" is seconds of clip exported per
// second of wall time.
namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;
constexpr double seconds = 300.0;

juce::File fiveMinutes (const juce::File& file)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), rate, 2, 16, {}, 0));
    juce::AudioBuffer<float> chunk (2, 48000);
    for (int i = 0; i < chunk.getNumSamples(); ++i)
        for (int c = 0; c < 2; ++c)
            chunk.setSample (c, i, 0.25f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * i / rate));
    for (int s = 0; s < (int) seconds; ++s)
        writer->writeFromAudioSampleBuffer (chunk, 0, chunk.getNumSamples());
    return file;
}

void clipExport (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    testing_support::TempFolder folder ("velmor-clip-export-bench");
    const auto exports = folder.file ("Exports");
    exports.createDirectory();

    AudioEngine engine;
    engine_testing::FakeDevice device { rate, block, 2 };
    engine_testing::startOnFakeDevice (engine, device);
    engine.clearSong (false);
    const int track = engine.addTrack (Track::audioKind, 0);
    engine.renameTrack (track, "Loop");
    const int clip = engine.addAudioFileClip (track, fiveMinutes (folder.file ("long.wav")).getFullPathName(), 0.0);

    velmor::MainComponent main (engine);
    for (auto _ : state)
    {
        main.startClipExport (track, clip, exports);
        if (! main.isClipExportPending())
        {
            state.SkipWithError ("the export didn't start");
            break;
        }
        while (main.isClipExportPending())
        {
            main.finishClipExport();
            juce::Thread::sleep (1);
        }
        state.PauseTiming();
        for (const auto& file : exports.findChildFiles (juce::File::findFiles, false))
            file.deleteFile();
        state.ResumeTiming();
    }
    state.counters["realtime_x"] = benchmark::Counter ((double) state.iterations() * seconds, benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK (clipExport)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (3);

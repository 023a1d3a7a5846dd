#include "engine/AudioEngine.h"
#include "services/clipops/AudioJobs.h"
#include "services/clipops/AudioRender.h"
#include "services/clipops/ClipLooks.h"
#include "support/TempFolder.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
constexpr double rate = 48000.0;

// Seconds of a stereo chord with a little noise, written as 32-bit float WAV.
juce::File writeMusic (const juce::File& folder, double seconds)
{
    const auto file = folder.getChildFile ("music.wav");
    const int frames = (int) (seconds * rate);
    juce::AudioBuffer<float> buffer (2, frames);
    juce::Random random (7);
    for (int n = 0; n < frames; ++n)
    {
        const double t = n / rate;
        const float v = (float) (0.2 * std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * t)
                                 + 0.15 * std::sin (2.0 * juce::MathConstants<double>::pi * 277.2 * t)
                                 + 0.1 * std::sin (2.0 * juce::MathConstants<double>::pi * 329.6 * t))
                      + (random.nextFloat() - 0.5f) * 0.02f;
        buffer.setSample (0, n, v);
        buffer.setSample (1, n, v * 0.9f);
    }
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), rate, 2, 32, {}, 0));
    writer->writeFromAudioSampleBuffer (buffer, 0, frames);
    return file;
}

// One minute of stereo rendered 1.5 times as long and a fifth up; the
// counter is seconds of output per second of work (the real-time ratio).
void clipRenderOfAMinute (benchmark::State& state)
{
    testing_support::TempFolder folder ("velmor-render-bench");
    const auto source = writeMusic (folder.folder, 60.0);
    AudioRender::Job job;
    job.source = source;
    job.length = 60.0;
    job.semitones = 7.0;
    job.warp = { { 0.0, 0.0 }, { 90.0, 60.0 } };
    job.outputLength = 90.0;
    job.folder = folder.file ("Media");
    double seconds = 0.0;
    for (auto _ : state)
    {
        AudioRender::outputFile (job).deleteFile();  // render afresh, never reuse
        const auto result = AudioRender::render (job, nullptr);
        if (! result.ok)
            state.SkipWithError (result.error.toRawUTF8());
        seconds += result.seconds;
    }
    state.counters["realtime"] = benchmark::Counter (seconds, benchmark::Counter::kIsRate);
}
BENCHMARK (clipRenderOfAMinute)->Unit (benchmark::kSecond)->Iterations (2);

// The refresh's signature of a song with 1000 clips that play renders, as
// every idle tick of the window's timer builds it.
void refreshSignatureOf1000Clips (benchmark::State& state)
{
    AudioEngine engine;
    for (int t = 0; t < 10; ++t)
    {
        const int track = engine.addTrack (TrackKind::audio, 0);
        std::vector<MidiClip> clips;
        for (int c = 0; c < 100; ++c)
        {
            MidiClip clip;
            clip.id = c + 1;
            clip.start = c * 4.0;
            clip.audioFile = "/songs/Media/take " + juce::String (c) + " (+2 st) 0123456789.wav";
            clip.sourceFile = "/songs/take " + juce::String (c) + ".wav";
            clip.audioLength = 2.0;
            clip.sourceLength = 2.0;
            clip.pitch = 2.0;
            clips.push_back (clip);
        }
        engine.setClips (track, clips);
    }
    AudioJobHost host;
    host.engine = &engine;
    host.songSerial = [] { return 1; };
    AudioJobs jobs (host);
    for (auto _ : state)
        benchmark::DoNotOptimize (jobs.renderSignature());
    state.SetItemsProcessed ((int64_t) state.iterations() * 1000);
}
BENCHMARK (refreshSignatureOf1000Clips)->Unit (benchmark::kMicrosecond);

// Transients over ten minutes of stereo hits; the counter is the real-time ratio.
void transientsOfTenMinutes (benchmark::State& state)
{
    AudioData audio;
    audio.sampleRate = rate;
    const int frames = (int) (600.0 * rate);
    audio.samples.setSize (2, frames);
    audio.samples.clear();
    juce::Random random (3);
    for (int hit = 0; hit < 1200; ++hit)
        for (int n = 0; n < 2400; ++n)
        {
            const float v = (random.nextFloat() - 0.5f) * std::exp (-n / 600.0f);
            audio.samples.setSample (0, hit * 24000 + n, v);
            audio.samples.setSample (1, hit * 24000 + n, v);
        }
    for (auto _ : state)
        benchmark::DoNotOptimize (ClipLooks::transientTimes (audio, 0.0, 600.0, 0.5));
    state.counters["realtime"] = benchmark::Counter ((double) state.iterations() * 600.0, benchmark::Counter::kIsRate);
}
BENCHMARK (transientsOfTenMinutes)->Unit (benchmark::kMillisecond);
} // namespace

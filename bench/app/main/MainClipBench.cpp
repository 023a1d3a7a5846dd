#include "app/main/MainComponent.h"
#include "app/main/TakeWaveSender.h"
#include "engine/AudioEngine.h"

#include <benchmark/benchmark.h>

#include <cmath>

// The page's clip handlers on their heavy paths: one clip edit list moving a
// hundred clips, a note commit of 10,000 notes, the fine waveform of five
// minutes of stereo audio and one take-wave message for 16 recording tracks.
namespace
{
using velmor::MainComponent;

struct Rig
{
    Rig()
    {
        trackId = engine.addTrack (TrackKind::instrument, 0);
        main.setEventEmitter ([] (const juce::String&, const juce::var&) {});
    }

    juce::ScopedJuceInitialiser_GUI gui;
    AudioEngine engine;
    MainComponent main { engine };
    int trackId = 0;
};

juce::var notesList (int count)
{
    juce::Array<juce::var> notes;
    for (int i = 0; i < count; ++i)
        notes.add (juce::Array<juce::var> { 36 + i % 60, i * 0.25, 0.25, 100 });
    return notes;
}

void BM_ClipEditsMovingAHundredClips (benchmark::State& state)
{
    Rig rig;
    std::vector<int> ids;
    for (int i = 0; i < 100; ++i)
    {
        MidiClip clip;
        clip.start = i * 4.0;
        clip.length = 4.0;
        for (int n = 0; n < 16; ++n)
            clip.notes.push_back ({ 60 + n, n * 0.25, 0.25 });
        ids.push_back (rig.engine.addClip (rig.trackId, clip, false));
    }

    double shift = 0.0;
    for (auto _ : state)
    {
        shift = shift > 0.0 ? 0.0 : 1.0;
        juce::Array<juce::var> edits;
        for (int i = 0; i < 100; ++i)
        {
            auto* edit = new juce::DynamicObject();
            edit->setProperty ("op", "move");
            edit->setProperty ("trackId", rig.trackId);
            edit->setProperty ("clipId", ids[(size_t) i]);
            edit->setProperty ("start", i * 4.0 + shift);
            edits.add (juce::var (edit));
        }
        rig.main.applyClipEdits (edits, {});
    }
    state.SetItemsProcessed (state.iterations() * 100);
}
BENCHMARK (BM_ClipEditsMovingAHundredClips)->Unit (benchmark::kMillisecond);

void BM_NoteCommitOfTenThousandNotes (benchmark::State& state)
{
    Rig rig;
    MidiClip clip;
    clip.length = 2600.0;
    const int clipId = rig.engine.addClip (rig.trackId, clip, false);

    auto* payload = new juce::DynamicObject();
    payload->setProperty ("trackId", rig.trackId);
    payload->setProperty ("clipId", clipId);
    payload->setProperty ("notes", notesList (10000));
    const juce::var commit (payload);

    for (auto _ : state)
        rig.main.commitClipNotes (commit);
    state.SetItemsProcessed (state.iterations() * 10000);
}
BENCHMARK (BM_NoteCommitOfTenThousandNotes)->Unit (benchmark::kMillisecond);

void BM_FinePeaksOfFiveMinutes (benchmark::State& state)
{
    constexpr int frames = 48000 * 300;
    AudioData data;
    data.sampleRate = 48000.0;
    data.samples.setSize (2, frames);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < frames; ++i)
            data.samples.setSample (ch, i, 0.8f * (float) std::sin (i * (0.01 + ch * 0.003)));

    for (auto _ : state)
    {
        auto peaks = data.finePeaks();
        benchmark::DoNotOptimize (peaks.data());
    }
    // Seconds of audio a second.
    state.counters["realtime"] = benchmark::Counter (300.0 * (double) state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK (BM_FinePeaksOfFiveMinutes)->Unit (benchmark::kMillisecond);

void BM_TakeWaveForSixteenTracks (benchmark::State& state)
{
    std::vector<velmor::TakeWaveSender::Take> takes (16);
    for (int t = 0; t < 16; ++t)
    {
        takes[(size_t) t].trackId = t + 1;
        takes[(size_t) t].peaks.assign (2 * 20000, (int8_t) 40);
    }

    double now = 0.0;
    for (auto _ : state)
    {
        // A fresh sender each time: every track sends its first 20000 buckets.
        velmor::TakeWaveSender sender;
        auto tracks = sender.next (takes, now);
        benchmark::DoNotOptimize (tracks.size());
        now += 100.0;
    }
}
BENCHMARK (BM_TakeWaveForSixteenTracks)->Unit (benchmark::kMillisecond);
} // namespace

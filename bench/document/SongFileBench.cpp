#include "document/SongDocument.h"
#include "engine/AudioEngine.h"
#include "song/MidiClip.h"

#include <benchmark/benchmark.h>

namespace
{
// A generated song of 500 tracks, each with a MIDI clip of 64 notes and a
// send to the first track (an FX channel).
std::unique_ptr<AudioEngine> bigSong()
{
    auto engine = std::make_unique<AudioEngine>();
    const int fx = engine->addTrack (TrackKind::fx, 0);

    for (int t = 1; t < 500; ++t)
    {
        const int id = engine->addTrack (TrackKind::instrument, 0);
        MidiClip clip;
        clip.length = 16;
        for (int n = 0; n < 64; ++n)
        {
            MidiNote note;
            note.pitch = 36 + n % 48;
            note.start = n * 0.25;
            note.length = 0.25;
            clip.notes.push_back (note);
        }
        engine->addClip (id, std::move (clip), false);
        Send send;
        send.target = fx;
        engine->setSends (id, { send });
    }

    return engine;
}

void songFileWrite (benchmark::State& state)
{
    auto engine = bigSong();
    size_t bytes = 0;

    for (auto _ : state)
    {
        const auto text = juce::JSON::toString (SongFile::write (*engine, "Big", {}, {}, false));
        bytes = (size_t) text.getNumBytesAsUTF8();
        benchmark::DoNotOptimize (bytes);
    }

    state.SetBytesProcessed ((int64_t) (bytes * state.iterations()));
}
BENCHMARK (songFileWrite)->Unit (benchmark::kMillisecond);

void songFileRead (benchmark::State& state)
{
    auto source = bigSong();
    const auto text = juce::JSON::toString (SongFile::write (*source, "Big", {}, {}, false));
    source.reset();
    AudioEngine engine;

    for (auto _ : state)
    {
        juce::StringArray problems;
        const auto root = juce::JSON::parse (text);
        benchmark::DoNotOptimize (SongFile::read (engine, root, problems, {}));
    }

    state.SetBytesProcessed ((int64_t) text.getNumBytesAsUTF8() * state.iterations());
}
BENCHMARK (songFileRead)->Unit (benchmark::kMillisecond);

// One undo snapshot of the whole song (ids kept), written and read back.
void undoSnapshotRoundTrip (benchmark::State& state)
{
    auto engine = bigSong();

    for (auto _ : state)
    {
        const auto text = juce::JSON::toString (SongFile::write (*engine, "Big", {}, {}, true));
        juce::StringArray problems;
        benchmark::DoNotOptimize (SongFile::read (*engine, juce::JSON::parse (text), problems, {}));
    }
}
BENCHMARK (undoSnapshotRoundTrip)->Unit (benchmark::kMillisecond);
} // namespace

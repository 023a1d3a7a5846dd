#include "app/main/MainComponent.h"
#include "engine/AudioEngine.h"
#include "support/song/SongBuilders.h"

#include <benchmark/benchmark.h>

// The whole-song snapshot of an AI turn on a 500-track song: the song as
// text (taken when a turn starts and again when it ends) and the song read
// back from text (an undo or redo of the turn's step, with "tracks" and
// "song" sent after it). Each track has an EQ insert and four clips of
// sixteen notes. "bytes_per_second" is song text written or read per second
// of message-thread time.
namespace
{
struct SnapshotSong
{
    SnapshotSong()
    {
        std::vector<MidiNote> notes;
        for (int n = 0; n < 16; ++n)
            notes.push_back (song_test::makeNote (48 + (n * 5) % 24, n * 0.25, 0.2));

        for (const int id : engine.trackIds())  // a new engine's own track
            engine.deleteTrack (id);

        for (int t = 0; t < 500; ++t)
        {
            const int id = engine.addTrack (TrackKind::instrument, 0);
            int insertId = 0;
            engine.loadPlugin (id, {}, "velmor.builtin.eq", -1, 0, insertId, nullptr, 0);
            for (auto& clip : song_test::copies (4, notes))
            {
                clip.id = 0;
                engine.addClip (id, std::move (clip), false);
            }
        }

        main.setEventEmitter ([this] (const juce::String&, const juce::var& payload) {
            benchmark::DoNotOptimize (payload);
            ++events;
        });
        text = main.songText();
    }

    juce::ScopedJuceInitialiser_GUI gui;
    AudioEngine engine;
    velmor::MainComponent main { engine };
    juce::String text;
    int64_t events = 0;
};

void songTextOf500Tracks (benchmark::State& state)
{
    SnapshotSong song;
    size_t bytes = 0;
    for (auto _ : state)
    {
        const auto text = song.main.songText();
        bytes = text.getNumBytesAsUTF8();
        benchmark::DoNotOptimize (text);
    }
    state.SetBytesProcessed ((int64_t) (bytes * (size_t) state.iterations()));
    state.counters["text_kb"] = (double) bytes / 1024.0;
}
BENCHMARK (songTextOf500Tracks)->Unit (benchmark::kMillisecond);

void restoreSongTextOf500Tracks (benchmark::State& state)
{
    SnapshotSong song;
    for (auto _ : state)
        song.main.restoreSongText (song.text);
    state.SetBytesProcessed ((int64_t) (song.text.getNumBytesAsUTF8() * (size_t) state.iterations()));
    state.counters["tracks"] = (double) song.engine.trackIds().size();
}
BENCHMARK (restoreSongTextOf500Tracks)->Unit (benchmark::kMillisecond);

// One AI turn that changed nothing: the text taken at its start and at its
// end, compared; no step is recorded, and "tracks" and "song" are sent.
void aiTurnOf500Tracks (benchmark::State& state)
{
    SnapshotSong song;
    for (auto _ : state)
    {
        song.main.turnStarts ("make the drums louder");
        song.main.turnEnds ("make the drums louder", true);
    }
    state.SetItemsProcessed (state.iterations());
}
BENCHMARK (aiTurnOf500Tracks)->Unit (benchmark::kMillisecond);
} // namespace

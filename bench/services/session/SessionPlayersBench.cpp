#include "services/session/ChordsFromNotes.h"
#include "services/session/SessionPlayer.h"

#include <benchmark/benchmark.h>

namespace
{
const char* progression = "C | Am7 | Dm9 | G7sus4 G7 | Em | A7 | Dm7 | Fmaj7/G";

// One item is one bar written by one player: drums, bass and keys over 64 bars.
void writeThreePlayers (benchmark::State& state)
{
    std::vector<ChordEvent> chords;
    SessionPlayers::make (progression, 0.0, 4.0, 4, 8, chords);
    const double end = chords.back().start + chords.back().length;
    const auto style = (SessionStyle) state.range (0);

    for (auto _ : state)
        for (auto role : { PlayerRole::drums, PlayerRole::bass, PlayerRole::keys })
            benchmark::DoNotOptimize (SessionPlayers::writePart (role, style, chords, 0.0, end, 4, 4, 0.8, 1234));

    state.SetItemsProcessed (state.iterations() * 3 * 64);
}
BENCHMARK (writeThreePlayers)->DenseRange (0, 5)->Unit (benchmark::kMicrosecond);

// One item is one bar of a 200-bar keys track read back as chords.
void chordsToText (benchmark::State& state)
{
    std::vector<ChordEvent> chords;
    SessionPlayers::make (progression, 0.0, 4.0, 4, 25, chords);
    MidiClip clip;
    clip.length = 800.0;
    clip.notes = SessionPlayers::writePart (PlayerRole::keys, SessionStyle::pop, chords, 0.0, 800.0, 4, 4, 0.5, 7);
    const std::vector<MidiClip> clips { clip };
    const TempoMap map;

    for (auto _ : state)
    {
        int first = 0, bars = 0;
        benchmark::DoNotOptimize (SessionPlayers::chordsToText (clips, map, first, bars));
    }
    state.SetItemsProcessed (state.iterations() * 200);
}
BENCHMARK (chordsToText)->Unit (benchmark::kMillisecond);
} // namespace

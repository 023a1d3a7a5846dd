#include "song/time/TempoMap.h"
#include "support/song/SongBuilders.h"

#include <benchmark/benchmark.h>

namespace
{
// A long song: 1000 tempo points, every other one ramping, and a signature
// change every 50 bars.
TempoMap busyMap()
{
    std::vector<TempoMap::TempoPoint> tempos;
    for (int i = 0; i < 1000; ++i)
        tempos.push_back ({ i * 4.0, 80.0 + (i * 37) % 120, i % 2 == 0 });

    std::vector<TempoMap::Signature> signatures;
    const int numerators[] { 4, 3, 7, 5, 6 };
    const int denominators[] { 4, 4, 8, 4, 8 };
    for (int i = 0; i < 20; ++i)
        signatures.push_back ({ i * 50, numerators[i % 5], denominators[i % 5] });

    return song_test::mapWith (std::move (tempos), std::move (signatures));
}

// One item is one position sent through the four conversions.
void tempoMapConversions (benchmark::State& state)
{
    const auto map = busyMap();
    const double songEnd = 4000.0;
    const double step = 0.3713;  // not a multiple of any bar, so searches land everywhere
    double ppq = 0.0;

    for (auto _ : state)
    {
        const double seconds = map.ppqToSeconds (ppq);
        benchmark::DoNotOptimize (seconds);
        benchmark::DoNotOptimize (map.secondsToPpq (seconds));
        benchmark::DoNotOptimize (map.barAt (ppq));
        benchmark::DoNotOptimize (map.tempoAt (ppq));

        ppq += step;
        if (ppq > songEnd)
            ppq -= songEnd;
    }

    state.SetItemsProcessed (state.iterations());
}
} // namespace

BENCHMARK (tempoMapConversions);

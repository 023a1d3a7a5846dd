#include "plugins/midifx/MidiFxContext.h"

#include <algorithm>
#include <cmath>

namespace MidiFx
{
void Context::prepare (const TempoMap& songChannel, double from, double to, bool playing)
{
    if (! std::isfinite (from))
        from = 0.0;

    if (! std::isfinite (to))
        to = from;

    start = from;
    end = std::max (to, from + 1.0e-9);
    offline = true;

    segments[0] = { from, end - from, 0, 1, playing, from, playing ? 0 : -1 };
    segmentCount = 1;

    gridCount = Transport::addBarMarks (songChannel, from, end, 0, grid.data(), 0, Transport::maxBarMarks);
    chordCount = songChannel.chordsInRange (from, end, 0, chords.data(), Transport::maxChordMarks);
    tempo = songChannel.tempoAt (from);
}
} // namespace MidiFx

#include "dsp/BoardMastering.h"

void BoardMastering::prepare (double, int) {}

void BoardMastering::reset() noexcept { playbackStarted = false; }

void BoardMastering::process (float*, float*, int, bool, bool, bool) noexcept {}

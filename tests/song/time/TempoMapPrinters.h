#pragma once

#include "song/time/TempoMap.h"
#include "support/song/SongBuilders.h"

#include <ostream>

// Readable failure messages for the song channel's records.

inline void PrintTo (const TempoMap::TempoPoint& p, std::ostream* os)
{
    *os << "{ppq " << p.ppq << ", bpm " << p.bpm << (p.ramp ? ", ramp}" : "}");
}

inline void PrintTo (const TempoMap::Signature& s, std::ostream* os)
{
    *os << "{bar " << s.bar << ", " << s.numerator << "/" << s.denominator << "}";
}

inline void PrintTo (const TempoMap::Key& k, std::ostream* os)
{
    *os << "{bar " << k.bar << ", root " << k.root << ", \"" << k.scale << "\"}";
}

inline void PrintTo (const TempoMap::Chord& c, std::ostream* os)
{
    *os << "{ppq " << c.ppq << ", root " << c.root << ", \"" << c.quality << "\", bass " << c.bass << "}";
}

using song_test::mapWith;

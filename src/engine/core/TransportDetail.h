#pragma once

#include "song/time/TempoMap.h"

// Tolerances the transport's block plan shares between its source files.
namespace transport_detail
{
constexpr double barTolerance = 1.0e-9;      // a position a hair before a bar line counts as on it
constexpr double markTolerance = 1.0e-7;     // bar marks: what counts as on a bar line
constexpr double sampleTolerance = 1.0e-6;   // seconds × rate that are a whole sample up to rounding
constexpr double barLineTolerance = 1.0e-6;  // a bar found past a bar line must start on it

inline double barLength (const TempoMap::Bar& bar) noexcept
{
    return 4.0 * bar.numerator / bar.denominator;
}
} // namespace transport_detail

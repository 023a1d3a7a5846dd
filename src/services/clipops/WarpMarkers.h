#pragma once

#include "song/MidiClip.h"

#include <vector>

// Lists of warp points (x = seconds of the render, y = seconds of the
// window), as the render operations edit them.

// The y at x along the list: the empty list gives x; before the first point
// its y, after the last the last y; linear between.
double warpAt (const std::vector<WarpPoint>& list, double x);

// Sorted by x then y; a point within 1e-6 s of the last kept x is dropped;
// each kept y is raised to the last kept one (the first to 0).
void normaliseWarpMarkers (std::vector<WarpPoint>& list);

// The part a..b stretched to length L: later points move by L - (b - a).
std::vector<WarpPoint> stretchWarpRange (const std::vector<WarpPoint>& list, double a, double b, double L);

// The marker at m between a and b moved to n; the points between stretch along.
std::vector<WarpPoint> moveWarpMarker (const std::vector<WarpPoint>& list, double a, double m, double b, double n);

// The list without the first inner point within 2 ms of at; false when none was.
bool removeWarpMarker (std::vector<WarpPoint>& list, double at);

// The list played backwards: from the last point to the first, (X - x, Y - y).
std::vector<WarpPoint> mirrorWarpMarkers (const std::vector<WarpPoint>& list);

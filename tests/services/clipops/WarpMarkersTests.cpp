#include "services/clipops/WarpMarkers.h"

#include <gtest/gtest.h>

TEST (WarpMarkers, StretchingAPartMovesTheLaterMarkersByTheGrowth)
{
    // 1 s..2 s of a 4 s clip stretched to 1.5 s: markers at and after 2 s move by 0.5 s.
    const std::vector<WarpPoint> list { { 0.0, 0.0 }, { 2.0, 2.0 }, { 3.0, 3.0 }, { 4.0, 4.0 } };
    const auto stretched = stretchWarpRange (list, 1.0, 2.0, 1.5);
    const std::vector<WarpPoint> expected { { 0.0, 0.0 }, { 1.0, 1.0 }, { 2.5, 2.0 }, { 3.5, 3.0 }, { 4.5, 4.0 } };
    EXPECT_EQ (stretched, expected);
}

TEST (WarpMarkers, LookupsMovesRemovalsAndMirrors)
{
    const std::vector<WarpPoint> list { { 0.0, 0.0 }, { 1.0, 2.0 }, { 3.0, 3.0 } };
    EXPECT_DOUBLE_EQ (warpAt (list, 0.5), 1.0);
    EXPECT_DOUBLE_EQ (warpAt (list, -1.0), 0.0);
    EXPECT_DOUBLE_EQ (warpAt (list, 9.0), 3.0);
    EXPECT_DOUBLE_EQ (warpAt ({}, 7.0), 7.0);

    const auto moved = moveWarpMarker (list, 0.0, 1.0, 3.0, 2.0);
    const std::vector<WarpPoint> movedExpected { { 0.0, 0.0 }, { 2.0, 2.0 }, { 3.0, 3.0 } };
    EXPECT_EQ (moved, movedExpected);

    auto removed = list;
    EXPECT_FALSE (removeWarpMarker (removed, 0.0));  // the ends stay
    EXPECT_FALSE (removeWarpMarker (removed, 1.003));
    EXPECT_TRUE (removeWarpMarker (removed, 1.0015));
    EXPECT_EQ (removed.size(), 2u);

    const std::vector<WarpPoint> mirrorExpected { { 0.0, 0.0 }, { 2.0, 1.0 }, { 3.0, 3.0 } };
    EXPECT_EQ (mirrorWarpMarkers (list), mirrorExpected);

    std::vector<WarpPoint> messy { { 2.0, 1.0 }, { 0.0, -1.0 }, { 1.0, 0.5 }, { 1.0000001, 9.0 }, { 3.0, 0.2 } };
    normaliseWarpMarkers (messy);
    const std::vector<WarpPoint> tidy { { 0.0, 0.0 }, { 1.0, 0.5 }, { 2.0, 1.0 }, { 3.0, 1.0 } };
    EXPECT_EQ (messy, tidy);
}

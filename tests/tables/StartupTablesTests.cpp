#include "tables/StartupTables.h"

#include <gtest/gtest.h>

namespace
{
using namespace velmor;

TEST (StartupTables, ListsHaveTheirLengthsAndOrder)
{
    EXPECT_EQ (codeSkippedFolders.size(), 25);
    EXPECT_EQ (referenceSkippedFolders.size(), 23);
    EXPECT_EQ (sourceExtensions.size(), 52);
    EXPECT_EQ (attachTextExtensions.size(), 21);
    EXPECT_EQ (attachImageExtensions.size(), 5);
    EXPECT_EQ (galleryPages.size(), 12u);
    EXPECT_EQ (galleryPages.back().name, "Layouts");

    for (const auto* list : { &meterModes, &filterTypes, &shapeKinds, &arrowOptions, &lineEnds, &lineCaps })
        EXPECT_EQ (list->keys.size(), list->names.size());

    // The cycle holds the same shapes as the badge list, with "none" last.
    auto cycle = badgeShapeCycle;
    EXPECT_EQ (cycle.strings.getLast(), "none");
    cycle.sort (false);
    auto shapes = badgeShapes;
    shapes.sort (false);
    EXPECT_EQ (cycle, shapes);

    EXPECT_EQ (endPercentMarks[1], "");
    EXPECT_EQ (panelInkSoft.getAlpha(), 0xB8);
    EXPECT_EQ (panelInkFaint.getARGB(), 0x8cf1eee6u);
    EXPECT_EQ (minusSign.length(), 1);
    EXPECT_EQ ((juce::juce_wchar) minusSign[0], (juce::juce_wchar) 0x2212);
    EXPECT_EQ (CreatorSettingsKeys::finishSound.toString(), "finishSound");
}
} // namespace

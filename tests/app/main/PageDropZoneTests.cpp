#include "app/main/PageDropZone.h"

#include <gtest/gtest.h>

// The drop zone over an area of the hub page: which drags it takes, the
// points it hands on in the page's coordinates, hiding, and how it looks.
namespace
{
using velmor::PageDropZone;

struct Recorder
{
    explicit Recorder (PageDropZone& zone)
    {
        zone.onDrop = [this] (const juce::StringArray& files, juce::Point<int> at) { dropped = files; dropPoint = at; };
        zone.onDragMove = [this] (const juce::StringArray& files, juce::Point<int> at) { moved = files; movePoint = at; };
        zone.onLeave = [this] { ++leaves; };
    }

    juce::StringArray dropped, moved;
    juce::Point<int> dropPoint, movePoint;
    int leaves = 0;
};

TEST (PageDropZone, TakesADragWhenAnyFileIsAcceptedAndHandsOnAllOfThem)
{
    PageDropZone zone ("Drop audio here");
    const juce::StringArray files { "/a.txt", "/b.wav", "/c.txt" };
    EXPECT_FALSE (zone.isInterestedInFileDrag (files)) << "no accepts: never";

    zone.accepts = [] (const juce::File& f) { return f.hasFileExtension ("wav"); };
    EXPECT_TRUE (zone.isInterestedInFileDrag (files));
    EXPECT_FALSE (zone.isInterestedInFileDrag ({ "/a.txt" }));

    Recorder seen (zone);
    zone.showOver ({ 300, 150, 400, 200 }, { 300, 150 });
    zone.fileDragEnter (files, 1, 2);
    EXPECT_TRUE (zone.isDragging());
    EXPECT_EQ (seen.moved, files);
    EXPECT_EQ (seen.movePoint, juce::Point<int> (301, 152));

    zone.filesDropped (files, 10, 20);
    EXPECT_EQ (seen.dropped, files);
    EXPECT_EQ (seen.dropPoint, juce::Point<int> (310, 170));
    EXPECT_FALSE (zone.isVisible()) << "hidden before onDrop";
    EXPECT_EQ (seen.leaves, 1);
}

TEST (PageDropZone, LeavesOnlyWhenShownAndHidesItselfAfterItsGrace)
{
    PageDropZone zone ({});
    Recorder seen (zone);

    zone.fileDragExit ({});
    EXPECT_EQ (seen.leaves, 0) << "already hidden";

    zone.showOver ({ 0, 0, 100, 100 }, {});
    const double shown = juce::Time::getMillisecondCounterHiRes();
    zone.checkStillWanted (shown + 1000.0, true);
    EXPECT_TRUE (zone.isVisible()) << "a button is still held";
    zone.checkStillWanted (shown + 100.0, false);
    EXPECT_TRUE (zone.isVisible()) << "within 300 ms of showing";
    zone.checkStillWanted (shown + 1000.0, false);
    EXPECT_FALSE (zone.isVisible());
    EXPECT_EQ (seen.leaves, 1);
}

// The colour at a point of the zone painted over black.
juce::Colour paintedAt (PageDropZone& zone, int x, int y)
{
    juce::Image image (juce::Image::ARGB, zone.getWidth(), zone.getHeight(), true);
    juce::Graphics g (image);
    g.fillAll (juce::Colours::black);
    zone.paint (g);
    return image.getPixelAt (x, y);
}

TEST (PageDropZone, PaintsItsTintOutlineAndCaption)
{
    PageDropZone plain ({});
    plain.setSize (100, 60);
    const auto edge = paintedAt (plain, 0, 0);
    const auto outline = juce::Colours::black.interpolatedWith (juce::Colour (0xff46c27a), 0xd9 / 255.0f);
    EXPECT_NEAR (edge.getRed(), outline.getRed(), 2) << "the solid outline";
    EXPECT_NEAR (edge.getGreen(), outline.getGreen(), 2);
    EXPECT_NEAR (edge.getBlue(), outline.getBlue(), 2);
    const auto inside = paintedAt (plain, 50, 30);
    EXPECT_GT (inside.getGreen(), 0);
    EXPECT_LT (inside.getGreen(), 30) << "a faint tint";

    PageDropZone captioned ("Drop here");
    captioned.setSize (200, 80);
    const auto idle = paintedAt (captioned, 20, 70).getGreen();
    captioned.fileDragEnter ({}, 0, 0);
    EXPECT_GT (paintedAt (captioned, 20, 70).getGreen(), idle) << "stronger while dragging";

    captioned.setSize (3, 3);  // too small for anything: nothing fails
    paintedAt (captioned, 1, 1);
}
} // namespace

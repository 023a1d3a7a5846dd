#include "app/main/MainComponent.h"
#include "document/Edits.h"
#include "engine/AudioEngine.h"
#include "support/engine/EngineAutomationTestSupport.h"

#include <gtest/gtest.h>

// What follows a clip edit: automation moved or copied with its clips, and
// clips trimmed where an edited clip lands.
namespace
{
using engine_automation_test::volumeLane;
using velmor::MainComponent;

class ClipFollowUpsTest : public ::testing::Test
{
protected:
    int addClip (int trackId, double start, double length)
    {
        MidiClip clip;
        clip.start = start;
        clip.length = length;
        return engine.addClip (trackId, clip, false);
    }

    std::vector<LanePoint> volumePoints (int trackId)
    {
        if (auto* lanes = engine.automationLanes (trackId))
            for (const auto& lane : *lanes)
                if (lane.kind == AutomationLane::volume)
                    return lane.points;
        return {};
    }

    // A clip edit as the page's handler records it: its own step first.
    void clipEditStep()
    {
        main.performEdit ("Move Clips",
                          std::make_unique<Edits::AutomationChanged> (engine, trackA, std::vector<AutomationLane>(),
                                                                      std::vector<AutomationLane>()),
                          false);
    }

    juce::ScopedJuceInitialiser_GUI gui;
    AudioEngine engine;
    MainComponent main { engine };
    int trackA = engine.addTrack (Track::instrumentKind, 0);
    int trackB = engine.addTrack (Track::instrumentKind, 0);
};

TEST_F (ClipFollowUpsTest, AMovedClipTakesItsAutomationAlong)
{
    engine.setAutomation (trackA, { volumeLane ({ { 0.0, 0.0 }, { 2.0, -4.0 }, { 8.0, -8.0 } }) });
    clipEditStep();
    const int stepsBefore = (int) main.getEditCount();

    main.moveAutomationWithClips ({ { trackA, trackA, 1.0, 3.0, 4.0, false } });

    const auto points = volumePoints (trackA);
    // The point under the clip moved by 4; its old place keeps none of its own.
    for (const auto& point : points)
        EXPECT_FALSE (point.time > 1.0 && point.time < 3.0) << point.time;

    auto at = [&points] (double time) {
        for (const auto& point : points)
            if (std::abs (point.time - time) < 1e-9)
                return point.value;
        return std::nan ("");
    };
    EXPECT_NEAR (at (5.0), -2.0, 1e-9);  // the lane's value at the clip's old start
    EXPECT_NEAR (at (6.0), -4.0, 1e-9);  // the moved point
    EXPECT_NEAR (at (7.0), laneValueAt ({ { 0.0, 0.0 }, { 2.0, -4.0 }, { 8.0, -8.0 } }, 3.0), 1e-9);
    // The old curve is kept up to the moved block and just after it.
    EXPECT_FALSE (std::isnan (at (5.0 - 0.001)));
    EXPECT_FALSE (std::isnan (at (7.0 + 0.001)));

    // Joined to the clip edit's step.
    EXPECT_EQ ((int) main.getEditCount(), stepsBefore);
}

TEST_F (ClipFollowUpsTest, CopiesKeepTheSourceAndMovesWithoutAnEnvelopeCarryNothing)
{
    const std::vector<LanePoint> original { { 0.0, 0.0 }, { 2.0, -4.0 }, { 8.0, -8.0 } };
    engine.setAutomation (trackA, { volumeLane (original) });
    clipEditStep();

    // Onto a track without a volume envelope: nothing moves, nothing is removed.
    main.moveAutomationWithClips ({ { trackA, trackB, 1.0, 3.0, 0.0, false } });
    EXPECT_EQ (volumePoints (trackA).size(), original.size());
    EXPECT_TRUE (volumePoints (trackB).empty());

    // A zero move on one track does nothing.
    main.moveAutomationWithClips ({ { trackA, trackA, 1.0, 3.0, 0.0, false } });
    EXPECT_EQ (volumePoints (trackA).size(), original.size());

    // A copy: the source stays, the copy lands under the new clip.
    engine.setAutomation (trackB, { volumeLane ({ { 0.0, -1.0 } }) });
    main.moveAutomationWithClips ({ { trackA, trackB, 1.0, 3.0, 8.0, true } });
    EXPECT_EQ (volumePoints (trackA).size(), original.size());
    bool copied = false;
    for (const auto& point : volumePoints (trackB))
        copied = copied || (std::abs (point.time - 10.0) < 1e-9 && std::abs (point.value + 4.0) < 1e-9);
    EXPECT_TRUE (copied);
}

TEST_F (ClipFollowUpsTest, OverlapsAreSplitTrimmedAndDeleted)
{
    struct Case
    {
        const char* what;
        double otherStart, otherLength;  // the clip lying there
        double placedStart, placedLength;
        std::vector<std::pair<double, double>> left;  // the other clip's pieces afterwards (start, length)
    };

    const Case cases[] = {
        { "dropped into the middle splits it", 0.0, 8.0, 2.0, 2.0, { { 0.0, 2.0 }, { 4.0, 4.0 } } },
        { "covering its end trims it", 0.0, 4.0, 2.0, 4.0, { { 0.0, 2.0 } } },
        { "covering its start trims it", 3.0, 4.0, 2.0, 2.0, { { 4.0, 3.0 } } },
        { "covering it whole deletes it", 2.0, 1.0, 1.0, 4.0, {} },
        { "a piece shorter than 1/16 before goes", 0.0, 4.0, 0.03, 2.0, { { 2.03, 1.97 } } },
        { "a piece shorter than 1/16 after goes", 2.0, 2.05, 0.0, 4.0, {} },
        { "touching is no overlap", 4.0, 2.0, 2.0, 2.0, { { 4.0, 2.0 } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        AudioEngine caseEngine;
        MainComponent caseMain { caseEngine };
        const int track = caseEngine.addTrack (Track::instrumentKind, 0);
        MidiClip other, placed;
        other.start = c.otherStart;
        other.length = c.otherLength;
        placed.start = c.placedStart;
        placed.length = c.placedLength;
        const int otherId = caseEngine.addClip (track, other, false);
        const int placedId = caseEngine.addClip (track, placed, false);

        caseMain.trimOverlaps ({ { track, placedId } });

        std::vector<std::pair<double, double>> pieces;
        bool placedKept = false;
        for (const auto& clip : caseEngine.getClips (track))
        {
            if (clip.id == placedId)
                placedKept = std::abs (clip.start - c.placedStart) < 1e-9
                             && std::abs (clip.length - c.placedLength) < 1e-9;
            else
                pieces.emplace_back (clip.start, clip.length);
        }
        std::sort (pieces.begin(), pieces.end());
        EXPECT_TRUE (placedKept);
        ASSERT_EQ (pieces.size(), c.left.size());
        for (size_t i = 0; i < pieces.size(); ++i)
        {
            EXPECT_NEAR (pieces[i].first, c.left[i].first, 1e-9);
            EXPECT_NEAR (pieces[i].second, c.left[i].second, 1e-9);
        }
        (void) otherId;
    }
}

TEST_F (ClipFollowUpsTest, EditedClipsNeverTrimOneAnother)
{
    const int first = addClip (trackA, 0.0, 4.0);
    const int second = addClip (trackA, 2.0, 4.0);
    main.trimOverlaps ({ { trackA, first }, { trackA, second }, { 999, 1 } });
    EXPECT_EQ (engine.getClips (trackA).size(), 2u);
}
} // namespace

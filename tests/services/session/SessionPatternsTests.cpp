#include "services/session/SessionPatterns.h"
#include "services/session/SessionPlayer.h"

#include <gtest/gtest.h>

using namespace SessionPatterns;

namespace
{
juce::String laneOf (const PatternSet& set, int note)
{
    for (const auto& lane : set.drumLanes)
        if (lane.note == note)
            return lane.pattern;
    return "(none)";
}

std::vector<int> laneNotes (const PatternSet& set)
{
    std::vector<int> notes;
    for (const auto& lane : set.drumLanes)
        notes.push_back (lane.note);
    return notes;
}
} // namespace

TEST (SessionPatterns, IntensityBecomesALevel)
{
    const struct { double intensity; int level; } cases[] {
        { -3.0, 0 }, { 0.0, 0 }, { 0.33, 0 }, { 0.3399, 0 }, { 0.34, 1 }, { 0.66, 1 }, { 0.67, 2 }, { 1.0, 2 }, { 7.0, 2 },
        { std::nan (""), 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (levelOf (c.intensity), c.level) << c.intensity;
}

// Every style and level has its lanes in set order, 16-step texts of known
// letters, and a bass and keys part; the sets differ by level.
TEST (SessionPatterns, EveryStyleAndLevelIsThere)
{
    const std::vector<std::vector<int>> lanes {
        { 36, 38, 42, 46 }, { 36, 38, 42, 51 }, { 36, 37, 38, 42 }, { 36, 38, 42, 46 }, { 36, 39, 42, 46 }, { 36, 38, 42 },
    };
    for (int style = 0; style < 6; ++style)
    {
        juce::StringArray seen;
        for (int level = 0; level < 3; ++level)
        {
            SCOPED_TRACE (testing::Message() << "style " << style << " level " << level);
            const auto set = fourFour ((SessionStyle) style, level);
            EXPECT_EQ (laneNotes (set), lanes[(size_t) style]);
            for (const auto& lane : set.drumLanes)
            {
                EXPECT_EQ (lane.pattern.length(), 16);
                EXPECT_TRUE (lane.pattern.containsOnly (".-Xxg")) << lane.pattern;
            }
            EXPECT_EQ (set.bass.length(), 16);
            EXPECT_TRUE (set.bass.containsOnly (".-RrO35bA")) << set.bass;
            EXPECT_EQ (set.keys.length(), 16);
            EXPECT_TRUE (set.keys.containsOnly (".-BbCca")) << set.keys;
            seen.add (set.bass + set.keys + laneOf (set, 36) + laneOf (set, 42) + laneOf (set, 38) + laneOf (set, 39));
        }
        seen.removeDuplicates (false);
        EXPECT_EQ (seen.size(), 3) << "style " << style;
    }

    // A style outside the list plays pop.
    const auto other = fourFour ((SessionStyle) 17, 1);
    const auto pop = fourFour (SessionStyle::pop, 1);
    EXPECT_EQ (other.bass, pop.bass);
    EXPECT_EQ (laneOf (other, 36), laneOf (pop, 36));

    const auto rock = fourFour (SessionStyle::rock, 1);
    EXPECT_EQ (laneOf (rock, 36), "X.......X.X.....");
    EXPECT_EQ (laneOf (rock, 38), "....X.......X...");
    EXPECT_EQ (laneOf (rock, 42), "X.x.X.x.X.x.X.x.");
    EXPECT_EQ (laneOf (rock, 51), "................");
    EXPECT_EQ (rock.bass, "R-R-R-R-R-R-R-R-");
    EXPECT_EQ (rock.keys, "B---C---C---C---");

    for (int level = 0; level < 3; ++level)
        for (const auto& set : { threeFour (level), sixEight (level) })
        {
            EXPECT_EQ (laneNotes (set), (std::vector<int> { 36, 37, 38, 42 }));
            EXPECT_EQ (set.bass.length(), 12);
            EXPECT_EQ (set.keys.length(), 12);
        }
    EXPECT_EQ (threeFour (2).keys, "b-a-a-a-a-a-");
    EXPECT_EQ (sixEight (1).bass, "R-----5-----");
}

TEST (SessionPatterns, FeelPerStyle)
{
    const struct { SessionStyle style; double swing; bool shortNotes, tight; int fill; } cases[] {
        { SessionStyle::pop, 0.5, false, false, 4 },    { SessionStyle::rock, 0.5, false, false, 4 },
        { SessionStyle::ballad, 0.5, false, false, 8 }, { SessionStyle::funk, 0.54, true, false, 4 },
        { SessionStyle::house, 0.5, true, true, 8 },    { SessionStyle::hiphop, 0.58, false, true, 4 },
        { (SessionStyle) 9, 0.5, false, false, 4 },
    };
    for (const auto& c : cases)
    {
        const auto feel = SessionPlayer::feelFor (c.style);
        EXPECT_DOUBLE_EQ (feel.swing, c.swing);
        EXPECT_EQ (feel.shortNotes, c.shortNotes);
        EXPECT_EQ (feel.tightDrums, c.tight);
        EXPECT_EQ (feel.fillEvery, c.fill);
    }
}

TEST (SessionPatterns, OtherMetresGetBuiltSets)
{
    const struct
    {
        const char* what;
        int steps, denominator, level;
        const char *kick, *snare, *hat, *bass, *keys;
    } cases[] {
        { "5/4 medium", 20, 4, 1, "X...................", "....X.......X.......", "x.x.x.x.x.x.x.x.x.x.",
          "R-------5-----------", "b---C---C---C---C---" },
        { "5/4 high", 20, 4, 2, "X.......x.......x...", "....X.......X.......", "x.x.x.x.x.x.x.x.x.x.",
          "R-------5-----------", "b---C---C---C---C---" },
        { "7/8 low", 14, 8, 0, "X.............", "..x...x...x...", "x.x.x.x.x.x.x.", "R-------------",
          "B-------------" },
        { "2/2 medium", 16, 2, 1, "X...............", "....X.......X...", "x.x.x.x.x.x.x.x.", "R-------5-------",
          "b---C---C---C---" },
        { "5/32 low", 3, 32, 0, "X..", "...", "x.x", "R--", "B--" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto set = anyMetre (c.steps, c.denominator, c.level);
        EXPECT_EQ (laneNotes (set), (std::vector<int> { 36, 38, 42 }));
        EXPECT_EQ (laneOf (set, 36), c.kick);
        EXPECT_EQ (laneOf (set, 38), c.snare);
        EXPECT_EQ (laneOf (set, 42), c.hat);
        EXPECT_EQ (set.bass, c.bass);
        EXPECT_EQ (set.keys, c.keys);
    }
}

// How a time signature picks its steps and its pattern set.
TEST (SessionPatterns, PlayersPickStepsAndSetsFromTheSignature)
{
    const std::vector<ChordEvent> none;
    const struct { int numerator, denominator, steps; double stepLength; const char* bass; } cases[] {
        { 4, 4, 16, 0.25, "R.rR..R.O.R..5.A" },
        { 3, 4, 12, 0.25, "R---5---5---" },
        { 6, 8, 12, 0.25, "R-----5-----" },
        { 12, 8, 24, 0.25, "R-----5-----" },
        { 5, 4, 20, 0.25, "R-------5-----------" },
        { 7, 8, 14, 0.25, "R-----5-------" },
        { 2, 2, 16, 0.25, "R-------5-------" },
        { 5, 32, 3, 0.625 / 3.0, "R--" },
    };
    for (const auto& c : cases)
    {
        SessionPlayer player (PlayerRole::bass, SessionStyle::funk, none, 0.0, 4.0, c.numerator, c.denominator, 0.5, 1);
        EXPECT_EQ (player.stepsPerBar(), c.steps) << c.numerator << "/" << c.denominator;
        EXPECT_DOUBLE_EQ (player.stepLength(), c.stepLength) << c.numerator << "/" << c.denominator;
        EXPECT_EQ (player.patterns().bass, c.bass) << c.numerator << "/" << c.denominator;
    }
}

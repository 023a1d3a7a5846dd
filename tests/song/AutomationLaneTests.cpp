#include "song/AutomationLane.h"
#include "support/AllocationCounter.h"

#include "support/Json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>

// Internal linkage: other test files of this binary may print points too.
static void PrintTo (const LanePoint& p, std::ostream* os)
{
    *os << "(" << p.time << ", " << p.value << ")";
}

namespace
{
using testing_support::compact;
using testing_support::parse;
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

using Points = std::vector<LanePoint>;

constexpr auto volume = AutomationLane::volume;
constexpr auto pan = AutomationLane::pan;
constexpr auto parameter = AutomationLane::parameter;



AutomationLane lane (AutomationLane::Kind kind, int slot, int param, Points points, juce::var shapes = {})
{
    AutomationLane l;
    l.kind = kind;
    l.slot = slot;
    l.param = param;
    l.points = std::move (points);
    l.shapes = std::move (shapes);
    return l;
}

void expectSameLane (const AutomationLane& actual, const AutomationLane& expected)
{
    EXPECT_EQ (actual.kind, expected.kind);
    EXPECT_EQ (actual.slot, expected.slot);
    EXPECT_EQ (actual.param, expected.param);
    EXPECT_EQ (actual.points, expected.points);
    EXPECT_EQ (compact (actual.shapes), compact (expected.shapes));
}
} // namespace

//==============================================================================
TEST (AutomationPoints, CleaningDropsUnusablePointsAndSortsStably)
{
    struct Case
    {
        const char* name;
        Points in;
        Points out;
    };

    const std::vector<Case> cases {
        { "equal times keep their order and both stay",
          { { 2, 0.5 }, { notANumber, 1 }, { -1, 0.2 }, { 1, infinity }, { 1, 0.3 }, { 1, 0.1 } },
          { { 1, 0.3 }, { 1, 0.1 }, { 2, 0.5 } } },
        { "nothing", {}, {} },
        { "time zero stays, any negative time goes", { { 0, 1 }, { -1e-9, 2 }, { -infinity, 3 } }, { { 0, 1 } } },
        { "a NaN value goes", { { 1, notANumber }, { 2, -infinity }, { 3, 7 } }, { { 3, 7 } } },
        { "values are neither clamped nor merged", { { 4, 500 }, { 4, -500 }, { 0, 1e12 } },
          { { 0, 1e12 }, { 4, 500 }, { 4, -500 } } },
        { "a step of three keeps its order", { { 3, 3 }, { 1, 10 }, { 1, 20 }, { 1, 30 }, { 0, 0 } },
          { { 0, 0 }, { 1, 10 }, { 1, 20 }, { 1, 30 }, { 3, 3 } } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (sortAutomationPoints (c.in), c.out) << c.name;
}

TEST (AutomationTargets, KeysPackKindSlotAndParameter)
{
    struct Case
    {
        const char* name;
        AutomationLane::Kind kind;
        int slot, param;
        std::uint64_t key;
    };

    const std::vector<Case> cases {
        { "volume", volume, 0, 0, 0x4000000000000000ull },
        { "pan", pan, 0, 0, 0x8000000000000000ull },
        { "volume ignores slot and param", volume, 5, 7, 0x4000000000000000ull },
        { "pan ignores slot and param", pan, 5, 7, 0x8000000000000000ull },
        { "the instrument's first parameter is not 0", parameter, 0, 0, 0xC000000000000000ull },
        { "insert 5, parameter 7", parameter, 5, 7, 0xC000000500000007ull },
        { "the slot keeps its low 30 bits", parameter, 0x7FFFFFFF, 1, 0xFFFFFFFF00000001ull },
        { "a negative slot keeps its low 30 bits", parameter, -1, 0, 0xFFFFFFFF00000000ull },
        { "the parameter is unsigned 32-bit", parameter, 1, -1, 0xC0000001FFFFFFFFull },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (automationTargetKey (c.kind, c.slot, c.param), c.key) << c.name;
        EXPECT_EQ (lane (c.kind, c.slot, c.param, {}).targetKey(), c.key) << c.name;
    }
}

TEST (AutomationTargets, SameTargetComparesSlotAndParamOnlyForParameterLanes)
{
    EXPECT_TRUE (lane (volume, 3, 4, {}).sameTarget (lane (volume, 0, 0, {})));
    EXPECT_TRUE (lane (pan, 3, 4, {}).sameTarget (lane (pan, 9, 9, {})));
    EXPECT_FALSE (lane (volume, 0, 0, {}).sameTarget (lane (pan, 0, 0, {})));
    EXPECT_TRUE (lane (parameter, 3, 4, {}).sameTarget (lane (parameter, 3, 4, {})));
    EXPECT_FALSE (lane (parameter, 3, 4, {}).sameTarget (lane (parameter, 3, 5, {})));
    EXPECT_FALSE (lane (parameter, 3, 4, {}).sameTarget (lane (parameter, 0, 4, {})));
}

//==============================================================================
TEST (AutomationLanes, TakingAListCleansEveryLaneAndDropsEmptyOnes)
{
    const auto kept = cleanAutomationLanes ({
        lane (volume, 0, 0, { { 2, -6 }, { 1, 0 } }),
        lane (pan, 0, 0, { { notANumber, 0.5 }, { -2, 0 } }),
        lane (parameter, 4, 1, {}),
        lane (parameter, 4, 2, { { 0, 0.25 } }, parse ("[{\"a\": 1}]")),
    });

    ASSERT_EQ (kept.size(), 2u);
    expectSameLane (kept[0], lane (volume, 0, 0, { { 1, 0 }, { 2, -6 } }));
    expectSameLane (kept[1], lane (parameter, 4, 2, { { 0, 0.25 } }, parse ("[{\"a\": 1}]")));
}

TEST (AutomationLanes, PuttingOneLaneReplacesAppendsOrRemovesItsTarget)
{
    const auto start = [] {
        return std::vector<AutomationLane> {
            lane (volume, 0, 0, { { 0, -3 } }, parse ("[1]")),
            lane (parameter, 5, 1, { { 0, 0.5 } }, parse ("[2]")),
            lane (pan, 0, 0, { { 0, 0.1 } }),
        };
    };

    struct Case
    {
        const char* name;
        AutomationLane put;
        bool changed;
        std::vector<AutomationLane> after;
    };

    const std::vector<Case> cases {
        { "void shapes keep the old lane's shapes", lane (volume, 9, 9, { { 1, 2 }, { 0, 1 } }), true,
          { lane (volume, 9, 9, { { 0, 1 }, { 1, 2 } }, parse ("[1]")), lane (parameter, 5, 1, { { 0, 0.5 } }, parse ("[2]")),
            lane (pan, 0, 0, { { 0, 0.1 } }) } },
        { "new shapes replace the old", lane (parameter, 5, 1, { { 0, 1 } }, parse ("[]")), true,
          { lane (volume, 0, 0, { { 0, -3 } }, parse ("[1]")), lane (parameter, 5, 1, { { 0, 1 } }, parse ("[]")),
            lane (pan, 0, 0, { { 0, 0.1 } }) } },
        { "another parameter is appended", lane (parameter, 5, 2, { { 0, 1 } }), true,
          { lane (volume, 0, 0, { { 0, -3 } }, parse ("[1]")), lane (parameter, 5, 1, { { 0, 0.5 } }, parse ("[2]")),
            lane (pan, 0, 0, { { 0, 0.1 } }), lane (parameter, 5, 2, { { 0, 1 } }) } },
        { "an empty pan lane removes the pan lane", lane (pan, 0, 0, {}), true,
          { lane (volume, 0, 0, { { 0, -3 } }, parse ("[1]")), lane (parameter, 5, 1, { { 0, 0.5 } }, parse ("[2]")) } },
        { "a lane whose points all clean away removes its target", lane (volume, 0, 0, { { -1, 0 } }), true,
          { lane (parameter, 5, 1, { { 0, 0.5 } }, parse ("[2]")), lane (pan, 0, 0, { { 0, 0.1 } }) } },
        { "an empty lane of a target nobody has changes nothing", lane (parameter, 6, 1, {}), false, start() },
    };

    for (const auto& c : cases)
    {
        auto lanes = start();
        EXPECT_EQ (putAutomationLane (lanes, c.put), c.changed) << c.name;
        ASSERT_EQ (lanes.size(), c.after.size()) << c.name;

        for (size_t i = 0; i < lanes.size(); ++i)
        {
            SCOPED_TRACE (c.name);
            expectSameLane (lanes[i], c.after[i]);
        }
    }
}

//==============================================================================
namespace
{
class TouchedTargetsTest : public ::testing::Test
{
protected:
    TouchedTargets targets;

    int slotsInUse() const
    {
        int n = 0;
        for (const auto& s : targets.slots)
            n += s.load() != 0 ? 1 : 0;
        return n;
    }
};
} // namespace

TEST_F (TouchedTargetsTest, ThirtyThirdTargetDoesNotFit)
{
    for (int param = 0; param < 32; ++param)
        ASSERT_TRUE (markAutomationTouched (targets, parameter, 1, param, true)) << param;

    EXPECT_EQ (slotsInUse(), 32);
    EXPECT_FALSE (markAutomationTouched (targets, volume, 0, 0, true));
    EXPECT_FALSE (isAutomationTouched (targets, automationTargetKey (volume, 0, 0)));

    // Letting one go frees its slot for the next.
    EXPECT_TRUE (markAutomationTouched (targets, parameter, 1, 17, false));
    EXPECT_TRUE (markAutomationTouched (targets, volume, 0, 0, true));
    EXPECT_TRUE (isAutomationTouched (targets, automationTargetKey (volume, 0, 0)));
    EXPECT_FALSE (isAutomationTouched (targets, automationTargetKey (parameter, 1, 17)));
    EXPECT_EQ (targets.slots[17].load(), automationTargetKey (volume, 0, 0));
}

TEST_F (TouchedTargetsTest, TouchingTwiceUsesOneSlotAndReleasingTheUntouchedIsFine)
{
    EXPECT_TRUE (markAutomationTouched (targets, pan, 0, 0, true));
    EXPECT_TRUE (markAutomationTouched (targets, pan, 7, 7, true)); // the same pan target
    EXPECT_EQ (slotsInUse(), 1);

    EXPECT_TRUE (markAutomationTouched (targets, volume, 0, 0, false));
    EXPECT_EQ (slotsInUse(), 1);

    EXPECT_TRUE (markAutomationTouched (targets, pan, 0, 0, false));
    EXPECT_EQ (slotsInUse(), 0);
    EXPECT_FALSE (isAutomationTouched (targets, automationTargetKey (pan, 0, 0)));
}

TEST_F (TouchedTargetsTest, EndOfPassClearsEverySlot)
{
    for (int param = 0; param < 32; ++param)
        markAutomationTouched (targets, parameter, 0, param, true);

    clearAutomationTouched (targets);
    EXPECT_EQ (slotsInUse(), 0);
    EXPECT_TRUE (markAutomationTouched (targets, parameter, 0, 40, true));
}

TEST_F (TouchedTargetsTest, MarkingAndReadingAllocateNothing)
{
    testing_support::AllocationCounter counter;

    for (int param = 0; param < 40; ++param)
        markAutomationTouched (targets, parameter, 3, param, true);

    bool any = false;
    for (int param = 0; param < 40; ++param)
        any = isAutomationTouched (targets, automationTargetKey (parameter, 3, param)) || any;

    clearAutomationTouched (targets);
    EXPECT_TRUE (any);
    EXPECT_EQ (counter.count(), 0);
}

//==============================================================================
TEST (AutomationLaneJson, WritesKeysInOrderForEachKindAndMode)
{
    const std::vector<int> inserts { 12, 30 };

    struct Case
    {
        const char* name;
        AutomationLane lane;
        bool keepIds;
        const char* json; // empty: the lane is left out
    };

    const std::vector<Case> cases {
        { "volume", lane (volume, 0, 0, { { 0, -6 }, { 4.5, 0 } }), false,
          R"({"target": "volume", "points": [[0.0, -6.0], [4.5, 0.0]]})" },
        { "pan without points", lane (pan, 0, 0, {}), false, R"({"target": "pan", "points": []})" },
        { "the instrument", lane (parameter, 0, 3, { { 1, 0.5 } }), false,
          R"({"target": "param", "insert": -1, "param": 3, "points": [[1.0, 0.5]]})" },
        { "the second insert", lane (parameter, 30, 7, {}), false,
          R"({"target": "param", "insert": 1, "param": 7, "points": []})" },
        { "the second insert, ids kept", lane (parameter, 30, 7, {}), true,
          R"({"target": "param", "insert": 1, "slot": 30, "param": 7, "points": []})" },
        { "the instrument, ids kept", lane (parameter, 0, 7, {}), true,
          R"({"target": "param", "insert": -1, "slot": 0, "param": 7, "points": []})" },
        { "a gone insert is left out of a saved song", lane (parameter, 99, 1, { { 0, 1 } }), false, "" },
        { "a gone insert stays in a snapshot by its slot", lane (parameter, 99, 1, { { 0, 1 } }), true,
          R"({"target": "param", "slot": 99, "param": 1, "points": [[0.0, 1.0]]})" },
        { "an empty shapes array is not written", lane (volume, 0, 0, {}, parse ("[]")), false,
          R"({"target": "volume", "points": []})" },
        { "shapes that are not an array are not written", lane (volume, 0, 0, {}, parse ("{\"a\": 1}")), false,
          R"({"target": "volume", "points": []})" },
        { "shapes are written after the points", lane (pan, 0, 0, {}, parse ("[{\"from\": 1}]")), false,
          R"({"target": "pan", "points": [], "shapes": [{"from": 1}]})" },
        { "points that JSON can't hold are left out",
          lane (volume, 0, 0, { { notANumber, 1 }, { 1, infinity }, { -2, 3 } }), false,
          R"({"target": "volume", "points": [[-2.0, 3.0]]})" },
    };

    for (const auto& c : cases)
    {
        const auto written = SongFile::writeAutomationLane (c.lane, inserts, c.keepIds);

        if (juce::String (c.json).isEmpty())
            EXPECT_TRUE (written.isVoid()) << c.name;
        else
            EXPECT_EQ (compact (written), compact (parse (c.json))) << c.name << "\n" << compact (written);
    }
}

TEST (AutomationLaneJson, WrittenPointsAreDoublesAndShapesADeepCopy)
{
    auto source = lane (parameter, 0, 1, { { 1, 2 } }, parse ("[{\"from\": 1}]"));
    const auto written = SongFile::writeAutomationLane (source, {}, false);

    const auto& point = written["points"][0];
    EXPECT_TRUE (point[0].isDouble());
    EXPECT_TRUE (point[1].isDouble());
    EXPECT_TRUE (written["param"].isInt());
    EXPECT_TRUE (written["insert"].isInt());

    source.shapes[0].getDynamicObject()->setProperty ("from", 5);
    EXPECT_EQ (static_cast<int> (written["shapes"][0]["from"]), 1);
}

TEST (AutomationLaneJson, ReadsTargetsAndResolvesInserts)
{
    // The track made three inserts; the second failed to load.
    const std::vector<int> inserts { 101, 0, 103 };

    struct Case
    {
        const char* name;
        const char* json;
        bool keepIds;
        bool read;
        AutomationLane::Kind kind = volume;
        int slot = 0, param = 0;
    };

    const std::vector<Case> cases {
        { "volume", R"({"target": "volume"})", false, true, volume },
        { "pan", R"({"target": "pan"})", false, true, pan },
        { "Pan with a capital reads as volume", R"({"target": "Pan"})", false, true, volume },
        { "a missing target is volume", R"({})", false, true, volume },
        { "a number target is volume", R"({"target": 1})", false, true, volume },
        { "the instrument", R"({"target": "param", "insert": -1, "param": 4})", false, true, parameter, 0, 4 },
        { "the first insert", R"({"target": "param", "insert": 0, "param": 2})", false, true, parameter, 101, 2 },
        { "a fractional position is cut", R"({"target": "param", "insert": 2.9, "param": 2})", false, true, parameter, 103,
          2 },
        { "a position past the inserts is skipped", R"({"target": "param", "insert": 5})", false, false },
        { "a failed insert is skipped", R"({"target": "param", "insert": 1})", false, false },
        { "a missing insert is skipped", R"({"target": "param", "param": 1})", false, false },
        { "a text insert is skipped", R"({"target": "param", "insert": "0"})", false, false },
        { "below -1 is skipped", R"({"target": "param", "insert": -2})", false, false },
        { "ids mode takes the slot", R"({"target": "param", "insert": 0, "slot": 77, "param": 1})", true, true, parameter, 77,
          1 },
        { "ids mode takes the slot without insert", R"({"target": "param", "slot": 77.8})", true, true, parameter, 77 },
        { "ids mode without slot resolves the position", R"({"target": "param", "insert": 2})", true, true, parameter,
          103 },
        { "ids mode without slot skips a position past the inserts", R"({"target": "param", "insert": 5})", true,
          false },
        { "a slot outside ids mode is ignored", R"({"target": "param", "insert": 0, "slot": 77})", false, true, parameter,
          101 },
        { "a missing param is 0", R"({"target": "param", "insert": -1})", false, true, parameter, 0, 0 },
        { "a param is rounded half to even", R"({"target": "param", "insert": -1, "param": 2.5})", false, true, parameter,
          0, 2 },
        { "a huge param is clamped", R"({"target": "param", "insert": -1, "param": 1e20})", false, true, parameter, 0,
          std::numeric_limits<int>::max() },
        { "volume lanes ignore slot and param", R"({"insert": 0, "slot": 5, "param": 3})", true, true, volume, 0, 0 },
    };

    for (const auto& c : cases)
    {
        const auto lane = SongFile::readAutomationLane (parse (c.json), inserts, c.keepIds);
        ASSERT_EQ (lane.has_value(), c.read) << c.name;

        if (lane)
        {
            EXPECT_EQ (lane->kind, c.kind) << c.name;
            EXPECT_EQ (lane->slot, c.slot) << c.name;
            EXPECT_EQ (lane->param, c.param) << c.name;
        }
    }
}

TEST (AutomationLaneJson, ReadsPointElementsOfExactlyTwoItems)
{
    struct Case
    {
        const char* name;
        const char* points;
        Points read;
    };

    const std::vector<Case> cases {
        { "pairs in order", "[[2, 0.5], [1, -1]]", { { 2, 0.5 }, { 1, -1 } } },
        { "three numbers are skipped", "[[1, 2, 3], [4, 5]]", { { 4, 5 } } },
        { "one number is skipped", "[[3], 7, \"x\", {}]", {} },
        { "a text time reads -1", "[[\"x\", 0.5]]", { { -1, 0.5 } } },
        { "a null time reads -1", "[[null, 0.5]]", { { -1, 0.5 } } },
        { "a text value reads 0", "[[1, \"y\"]]", { { 1, 0 } } },
        { "a bool value reads 0", "[[1, true]]", { { 1, 0 } } },
        { "not an array", "{\"a\": [1, 2]}", {} },
    };

    for (const auto& c : cases)
    {
        const auto object = parse ((juce::String ("{\"target\": \"pan\", \"points\": ") + c.points + "}").toRawUTF8());
        const auto lane = SongFile::readAutomationLane (object, {}, false);
        ASSERT_TRUE (lane.has_value()) << c.name;
        EXPECT_EQ (lane->points, c.read) << c.name;
        EXPECT_EQ (SongFile::readAutomationPoints (parse (c.points)), c.read) << c.name;
    }

    // The text time is dropped once the engine cleans the lane.
    EXPECT_EQ (sortAutomationPoints (SongFile::readAutomationPoints (parse ("[[\"x\", 1], [2, 3]]"))),
               (Points { { 2, 3 } }));
}

TEST (AutomationLaneJson, ReadsShapesAsADeepCopyOfAnArray)
{
    auto object = parse (R"({"shapes": [{"from": 1, "to": [2, 3]}]})");
    const auto lane = SongFile::readAutomationLane (object, {}, false);
    ASSERT_TRUE (lane.has_value());
    EXPECT_EQ (compact (lane->shapes), compact (parse (R"([{"from": 1, "to": [2, 3]}])")));

    object["shapes"][0].getDynamicObject()->setProperty ("from", 9);
    EXPECT_EQ (static_cast<int> (lane->shapes[0]["from"]), 1);

    EXPECT_TRUE (SongFile::readAutomationLane (parse (R"({"shapes": {"a": 1}})"), {}, false)->shapes.isVoid());
    EXPECT_TRUE (SongFile::readAutomationLane (parse (R"({"shapes": "x"})"), {}, false)->shapes.isVoid());
}

TEST (AutomationLaneJson, ATrackArrayRoundTripsThroughTextWithNewInsertIds)
{
    const std::vector<AutomationLane> lanes {
        lane (volume, 0, 0, { { 0, -6 }, { 0.1, 1.0 / 3.0 }, { 1e6, 10 } }, parse ("[{\"curve\": 0.25}]")),
        lane (pan, 0, 0, { { 2, -1 }, { 2, 1 } }),
        lane (parameter, 0, 11, { { 1, 0.123456789012345 } }),
        lane (parameter, 9, 2, { { 3, 1 } }),
        lane (parameter, 44, 5, { { 3, 0 } }), // its insert has gone
    };

    // Saved with inserts 7 and 9; read back where those became 201 and 202.
    const auto saved = juce::JSON::parse (juce::JSON::toString (SongFile::writeAutomation (lanes, { 7, 9 }, false)));
    const auto read = SongFile::readAutomation (saved, { 201, 202 }, false);

    ASSERT_EQ (read.size(), 4u);
    expectSameLane (read[0], lanes[0]);
    expectSameLane (read[1], lanes[1]);
    expectSameLane (read[2], lanes[2]);
    expectSameLane (read[3], lane (parameter, 202, 2, { { 3, 1 } }));

    // A snapshot keeps every id, the gone insert's lane included.
    const auto snapshot = juce::JSON::parse (juce::JSON::toString (SongFile::writeAutomation (lanes, { 7, 9 }, true)));
    const auto restored = SongFile::readAutomation (snapshot, { 7, 9 }, true);

    ASSERT_EQ (restored.size(), lanes.size());
    for (size_t i = 0; i < lanes.size(); ++i)
        expectSameLane (restored[i], lanes[i]);
}

TEST (AutomationLaneJson, ReadingAnArraySkipsOnlyTheLanesThatCantBeRead)
{
    const auto read = SongFile::readAutomation (
        parse (R"([{"target": "param", "insert": 3}, "junk", {"target": "pan", "points": [[1, 0]]}])"), { 5 }, false);

    ASSERT_EQ (read.size(), 2u);
    EXPECT_EQ (read[0].kind, volume); // the stray string reads as an empty volume lane, which the engine drops
    EXPECT_EQ (read[1].kind, pan);

    EXPECT_TRUE (SongFile::readAutomation (parse (R"({"target": "pan"})"), {}, false).empty());
    EXPECT_TRUE (cleanAutomationLanes (SongFile::readAutomation (parse (R"(["junk"])"), {}, false)).empty());
}

TEST (AutomationLaneJson, MainsBarePointListIgnoresOddElements)
{
    const auto points = SongFile::readAutomationPoints (parse ("[[3], [1, 2, 3], [null, 0.5], [4, -6], [2, 0]]"));
    EXPECT_EQ (points, (Points { { -1, 0.5 }, { 4, -6 }, { 2, 0 } }));
    EXPECT_EQ (sortAutomationPoints (points), (Points { { 2, 0 }, { 4, -6 } }));

    EXPECT_EQ (compact (SongFile::writeAutomationPoints ({ { 2, 0 }, { 4, -6 } })), "[[2.0, 0.0], [4.0, -6.0]]");
    EXPECT_EQ (compact (SongFile::writeAutomationPoints ({})), "[]");
}

// The automation modes' texts in the song file and the page, "read" both ways for anything else.
TEST (AutomationModeNames, NameAndParseWithReadAsTheFallback)
{
    const struct
    {
        int mode;
        const char* name;
    } names[] = { { 0, "off" }, { 1, "read" }, { 2, "touch" }, { 3, "latch" }, { 4, "write" }, { 7, "read" }, { -1, "read" } };
    for (const auto& n : names)
        EXPECT_EQ (automationModeName (n.mode), n.name) << n.mode;

    const struct
    {
        const char* name;
        int mode;
    } parsed[] = { { "off", 0 }, { "read", 1 }, { "touch", 2 }, { "latch", 3 }, { "write", 4 },
                   { "", 1 }, { "Write", 1 }, { "Off", 1 } };
    for (const auto& p : parsed)
        EXPECT_EQ (automationModeFromName (p.name), p.mode) << p.name;
}

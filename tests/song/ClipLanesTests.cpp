#include "song/ClipLanes.h"
#include "song/SongFile.h"

#include "support/Json.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
using testing_support::parse;
using testing_support::compact;
const double notANumber = std::numeric_limits<double>::quiet_NaN();
const double infinity = std::numeric_limits<double>::infinity();



std::string describe (const std::vector<ControlPoint>& lane)
{
    juce::String text;

    for (const auto& p : lane)
        text << "(" << p.time << ", " << p.value << ") ";

    return text.toStdString();
}

std::string describe (const std::vector<ClipEnvelope>& envelopes)
{
    juce::String text;

    for (const auto& e : envelopes)
    {
        text << e.key << ":";

        for (const auto& p : e.points)
            text << " (" << p.time << ", " << p.value << ")";

        text << "; ";
    }

    return text.toStdString();
}

ClipEnvelope envelope (const char* key, std::vector<LanePoint> points)
{
    return { key, std::move (points) };
}
} // namespace

TEST (ClipLanes, NormalisesControllerLanes)
{
    struct Case
    {
        const char* name;
        std::vector<ControlPoint> lane;
        int low, high;
        std::vector<ControlPoint> expected;
    };

    const std::vector<Case> cases {
        { "pitch bend", { { 1, 9000 }, { 0.5, -9000 }, { 1, 100 } }, -8192, 8191, { { 0.5, -8192 }, { 1, 100 } } },
        { "aftertouch", { { 0, 200 }, { 2, -5 }, { 1, 64 } }, 0, 127, { { 0, 127 }, { 1, 64 }, { 2, 0 } } },
        { "non-finite times", { { notANumber, 1 }, { 2, 2 }, { infinity, 3 }, { -infinity, 4 }, { 1, 5 } }, 0, 127, { { 1, 5 }, { 2, 2 } } },
        { "last of equal times wins", { { 1, 1 }, { 0, 9 }, { 1, 2 }, { 1, 3 } }, 0, 127, { { 0, 9 }, { 1, 3 } } },
        { "empty", {}, 0, 127, {} },
    };

    for (auto c : cases)
    {
        SCOPED_TRACE (c.name);
        normaliseControlPoints (c.lane, c.low, c.high);
        EXPECT_EQ (describe (c.lane), describe (c.expected));
    }
}

TEST (ClipLanes, ReadsAndWritesControllerLanes)
{
    struct Case
    {
        const char* json;
        int low, high;
        std::vector<ControlPoint> expected;
    };

    const std::vector<Case> cases {
        { "[[1, 9000], [0.5, -9000], [1, 100]]", -8192, 8191, { { 0.5, -8192 }, { 1, 100 } } },
        // A time that isn't a number reads as 0 and the point stays.
        { "[[\"x\", 5]]", -8192, 8191, { { 0, 5 } } },
        { "[[0, 63.5], [1, 62.5], [2, \"7\"]]", 0, 127, { { 0, 64 }, { 1, 62 }, { 2, 0 } } },
        { "[[0], 5, \"a\", {}, [1, 3, 99]]", 0, 127, { { 1, 3 } } },
        { "[[0, 1e300], [1, -1e300]]", -8192, 8191, { { 0, 8191 }, { 1, -8192 } } },
        { "{\"0\": 1}", 0, 127, {} },
        { "null", 0, 127, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.json);
        EXPECT_EQ (describe (SongFile::readControlPoints (parse (c.json), c.low, c.high)), describe (c.expected));
    }

    const std::vector<ControlPoint> lane { { 0.5, -8192 }, { 1.0, 100 }, { notANumber, 3 } };
    EXPECT_EQ (compact (SongFile::writeControlPoints (lane)), compact (parse ("[[0.5, -8192], [1.0, 100]]")));
    EXPECT_EQ (compact (SongFile::writeControlPoints ({})), "[]");
}

TEST (ClipLanes, EnvelopeKeysAndRanges)
{
    struct Case
    {
        const char* key;
        bool audio;
        bool valid;
    };

    const std::vector<Case> cases {
        { "cc:7", false, true },    { "cc:07", false, true },  { "cc:007", false, true }, { "cc:127", false, true },
        { "cc:0", false, true },    { "cc:128", false, false }, { "cc:", false, false },   { "cc:7a", false, false },
        { "CC:7", false, false },   { "gain", false, false },  { "fx:1", false, false },  { "cc:-1", false, false },
        { "cc:99999999999999999999", false, false },           { "cc:0000000000000000127", false, true },
        { "gain", true, true },     { "pan", true, true },     { "fx:12", true, true },   { "fx:0", true, true },
        { "fx:", true, false },     { "fx:-1", true, false },  { "Gain", true, false },   { "cc:7", true, false },
        { "gain ", true, false },   { "", true, false },       { "", false, false },      { "fx:1.5", true, false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (isValidEnvelopeKey (c.key, c.audio), c.valid) << c.key << (c.audio ? " on audio" : " on MIDI");

    EXPECT_EQ (envelopeRange ("gain"), std::make_pair (-60.0, 12.0));
    EXPECT_EQ (envelopeRange ("pan"), std::make_pair (-1.0, 1.0));
    EXPECT_EQ (envelopeRange ("cc:7"), std::make_pair (0.0, 127.0));
    EXPECT_EQ (envelopeRange ("fx:3"), std::make_pair (-1.0e12, 1.0e12));
}

TEST (ClipLanes, NormalisesEnvelopes)
{
    struct Case
    {
        const char* name;
        bool audio;
        std::vector<ClipEnvelope> envelopes;
        std::vector<ClipEnvelope> expected;
    };

    const std::vector<Case> cases {
        { "clamped into the key's range", true,
          { envelope ("gain", { { 1, -80 }, { 0, 20 } }), envelope ("fx:3", { { 0, 5 }, { 1, 2e12 } }),
            envelope ("pan", { { 0, -3 } }) },
          { envelope ("gain", { { 0, 12 }, { 1, -60 } }), envelope ("fx:3", { { 0, 5 }, { 1, 1e12 } }),
            envelope ("pan", { { 0, -1 } }) } },
        { "controller values", false,
          { envelope ("cc:7", { { 0, 200 }, { 1, -1 } }), envelope ("gain", { { 0, 1 } }) },
          { envelope ("cc:7", { { 0, 127 }, { 1, 0 } }) } },
        { "first of a key wins", true,
          { envelope ("pan", { { 0, 0.5 } }), envelope ("gain", { { 0, 1 } }), envelope ("pan", { { 0, -0.5 } }) },
          { envelope ("pan", { { 0, 0.5 } }), envelope ("gain", { { 0, 1 } }) } },
        { "an empty first makes way", true,
          { envelope ("pan", { { notANumber, 0.5 } }), envelope ("gain", { { 0, 1 } }), envelope ("pan", { { 0, -0.5 } }) },
          { envelope ("gain", { { 0, 1 } }), envelope ("pan", { { 0, -0.5 } }) } },
        { "unusable points", true,
          { envelope ("gain", { { 2e7, 1 }, { -5, 2 }, { -2e6, 3 }, { 1e7, 4 }, { 1, notANumber }, { 3, infinity }, { -1e6, 5 } }) },
          { envelope ("gain", { { -1e6, 5 }, { -5, 2 }, { 1e7, 4 } }) } },
        { "sorted stably", false,
          { envelope ("cc:1", { { 2, 1 }, { 1, 2 }, { 2, 3 }, { 1, 4 } }) },
          { envelope ("cc:1", { { 1, 2 }, { 1, 4 }, { 2, 1 }, { 2, 3 } }) } },
        { "emptied envelope disappears", false, { envelope ("cc:1", { { infinity, 1 } }), envelope ("cc:2", {}) }, {} },
    };

    for (auto c : cases)
    {
        SCOPED_TRACE (c.name);
        normaliseClipEnvelopes (c.envelopes, c.audio);
        EXPECT_EQ (describe (c.envelopes), describe (c.expected));
    }
}

TEST (ClipLanes, KeepsTheEarliestPointsOfALongEnvelope)
{
    std::vector<LanePoint> points;

    for (int i = 25000; --i >= 0;)
        points.push_back ({ static_cast<double> (i), 0.0 });

    std::vector<ClipEnvelope> envelopes { envelope ("pan", points) };
    normaliseClipEnvelopes (envelopes, true);

    ASSERT_EQ (envelopes.size(), 1u);
    ASSERT_EQ (envelopes[0].points.size(), 20000u);
    EXPECT_EQ (envelopes[0].points.front().time, 0.0);
    EXPECT_EQ (envelopes[0].points.back().time, 19999.0);
}

TEST (ClipLanes, EnvelopeJson)
{
    struct Case
    {
        const char* json;
        bool audio;
        std::vector<ClipEnvelope> expected;
    };

    const std::vector<Case> cases {
        { R"([{"key": "gain", "points": [[1, -80], [0, 3]]}])", true, { envelope ("gain", { { 0, 3 }, { 1, -60 } }) } },
        // Unlike a controller lane, a point whose time isn't a number is dropped.
        { R"([{"key": "cc:7", "points": [["x", 5], [1, 6]]}])", false, { envelope ("cc:7", { { 1, 6 } }) } },
        { R"([{"key": "cc:7", "points": [[0, "5"], [1]]}])", false, {} },
        { R"([{"points": [[0, 1]]}, {"key": 7, "points": [[0, 1]]}, {"key": "pan", "points": 3}])", true, {} },
        { R"([{"key": "cc:7", "points": [[0, 1]]}, {"key": "gain", "points": [[0, 1]]}])", false,
          { envelope ("cc:7", { { 0, 1 } }) } },
        { R"({"key": "gain", "points": [[0, 1]]})", true, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.json);
        EXPECT_EQ (describe (envelopesFromVar (parse (c.json), c.audio)), describe (c.expected));
    }

    const std::vector<ClipEnvelope> list { envelope ("pan", { { 0, 0.5 }, { 1.5, -1 } }), envelope ("fx:2", { { 0, 3 } }) };
    const auto written = envelopesToVar (list);
    EXPECT_EQ (compact (written),
               compact (parse (R"([{"key": "pan", "points": [[0.0, 0.5], [1.5, -1.0]]},
                                   {"key": "fx:2", "points": [[0.0, 3.0]]}])")));
    EXPECT_EQ (envelopesFromVar (written, true), list);
}

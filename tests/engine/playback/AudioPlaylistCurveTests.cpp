#include "engine/playback/AudioPlaylist.h"
#include "support/engine/AudioPlaylistFixtures.h"
#include "support/AllocationCounter.h"
#include "support/TestPlugins.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

using namespace playlist_fixtures;

namespace
{
AudioPlaylist::Curve makeCurve (std::vector<int64_t> positions, std::vector<float> values)
{
    return { std::move (positions), std::move (values) };
}

// A point list with two points on one position (100).
const AudioPlaylist::Curve stepCurve = makeCurve ({ 0, 100, 100, 200 }, { 0.0f, 5.0f, 9.0f, 1.0f });
} // namespace

TEST (AudioPlaylistCurve, IndexAtFindsLastPointAtOrBefore)
{
    const auto points = makeCurve ({ 100, 200, 200, 300 }, { 0.0f, 0.0f, 0.0f, 0.0f });

    const std::vector<std::pair<int64_t, int>> cases {
        { 50, 0 }, { 100, 0 }, { 150, 0 }, { 200, 2 }, { 250, 2 }, { 300, 3 }, { 1000, 3 },
    };

    for (const auto& [position, index] : cases)
        EXPECT_EQ (points.indexAt (position), index) << "position " << position;

    EXPECT_EQ (AudioPlaylist::Curve {}.indexAt (10), 0);
}

TEST (AudioPlaylistCurve, ValueAtJoinsPointsWithLines)
{
    struct Case
    {
        std::string what;
        AudioPlaylist::Curve curve;
        int64_t position;
        int cursor;
        float expected;
    };

    const auto line = makeCurve ({ 0, 100 }, { 0.0f, 10.0f });

    const std::vector<Case> cases {
        { "no points", {}, 5, 0, 0.0f },
        { "one point, before", makeCurve ({ 50 }, { 4.0f }), 0, 0, 4.0f },
        { "one point, after", makeCurve ({ 50 }, { 4.0f }), 100, 0, 4.0f },
        { "before the first", line, -5, 0, 0.0f },
        { "on the first", line, 0, 0, 0.0f },
        { "quarter way", line, 25, 0, 2.5f },
        { "on the last", line, 100, 0, 10.0f },
        { "after the last", line, 1000, 0, 10.0f },
        { "just before a doubled position", stepCurve, 99, 0, 4.95f },
        { "on a doubled position: the second point", stepCurve, 100, 0, 9.0f },
        { "after a doubled position", stepCurve, 150, 0, 5.0f },
        { "stale cursor ahead", stepCurve, 50, 2, 2.5f },
        { "cursor out of range above", stepCurve, 150, 99, 5.0f },
        { "cursor out of range below", stepCurve, 150, -7, 5.0f },
    };

    for (const auto& c : cases)
    {
        int cursor = c.cursor;
        EXPECT_NEAR (c.curve.valueAt (c.position, cursor), c.expected, 1.0e-5f) << c.what;
    }
}

// The cursor only makes reads fast: walking forwards, backwards or jumping
// with one cursor gives what a fresh cursor gives.
TEST (AudioPlaylistCurve, CursorWalksGiveTheSameValues)
{
    const auto curve = makeCurve ({ 0, 10, 10, 25, 40, 41, 100 }, { 1.0f, 3.0f, -2.0f, 6.0f, 0.0f, 8.0f, 2.0f });

    auto fresh = [&curve] (int64_t x)
    {
        int cursor = curve.indexAt (x);
        return curve.valueAt (x, cursor);
    };

    int cursor = 0;
    for (int64_t x = -5; x <= 110; ++x)
        ASSERT_EQ (curve.valueAt (x, cursor), fresh (x)) << "forward " << x;

    for (int64_t x = 110; x >= -5; --x)
        ASSERT_EQ (curve.valueAt (x, cursor), fresh (x)) << "backward " << x;

    for (const int64_t x : { 90, 3, 41, 10, 99, 0, 26 })
        ASSERT_EQ (curve.valueAt (x, cursor), fresh (x)) << "jump " << x;
}

namespace
{
// Records what the playlist sends and answers each parameter's index hint
// as the plugin would once it found it (its id + 100).
class AutomatedPlugin : public testing_support::GainPlugin
{
public:
    struct Call
    {
        uint32_t id;
        int hintGiven;
        double value;
    };

    AutomatedPlugin() { calls.reserve (1024); }

    void setParamFromAutomation (uint32_t id, int& indexHint, double value) override
    {
        calls.push_back ({ id, indexHint, value });
        indexHint = static_cast<int> (id) + 100;
    }

    std::vector<Call> calls;
};

std::shared_ptr<AudioPlaylist::ParamCurves> paramCurves (std::vector<std::pair<uint32_t, AudioPlaylist::Curve>> list)
{
    auto result = std::make_shared<AudioPlaylist::ParamCurves>();

    for (auto& [id, c] : list)
    {
        result->params.push_back (id);
        result->curves.push_back (std::move (c));
    }

    result->lastValues.assign (result->params.size(), std::numeric_limits<double>::quiet_NaN());
    result->hints.assign (result->params.size(), -1);
    return result;
}

AudioPlaylist::Item automatedItem (int slot, int64_t start, int64_t length,
                                   std::shared_ptr<AudioPlaylist::ParamCurves> curves, int64_t offset = 0)
{
    auto it = item (unitData (16), start, length, offset);
    it.slot = slot;
    it.paramCurves = std::move (curves);
    return it;
}

class ApplyParamCurvesTest : public ::testing::Test
{
protected:
    void applyAt (int64_t songPosition, int lane = 1)
    {
        const Transport::Segment s = segment (0, 512, songPosition);
        AudioPlaylist::applyParamCurves (&playlist, { &s, 1 }, lane, &plugin);
    }

    AudioPlaylist playlist;
    AutomatedPlugin plugin;
};
} // namespace

TEST_F (ApplyParamCurvesTest, ConstantCurveSendsInTheFirstBlockOnly)
{
    playlist.items.push_back (automatedItem (1, 0, 48000, paramCurves ({ { 12, makeCurve ({ 0 }, { 0.25f }) } })));

    for (int block = 0; block < 4; ++block)
        applyAt (block * 512);

    ASSERT_EQ (plugin.calls.size(), 1u);
    EXPECT_EQ (plugin.calls[0].id, 12u);
    EXPECT_EQ (plugin.calls[0].hintGiven, -1);
    EXPECT_EQ (plugin.calls[0].value, 0.25);
}

TEST_F (ApplyParamCurvesTest, ChangingCurveSendsEachBlockStartWithTheHint)
{
    playlist.items.push_back (automatedItem (1, 0, 48000, paramCurves ({ { 7, makeCurve ({ 0, 4800 }, { 0.0f, 1.0f }) },
                                                                        { 9, makeCurve ({ 0 }, { 0.5f }) } })));

    applyAt (0);
    applyAt (480);
    applyAt (960);

    // Block 1 sends both; later blocks only the ramp, at its block-start value.
    ASSERT_EQ (plugin.calls.size(), 4u);
    EXPECT_EQ (plugin.calls[0].id, 7u);
    EXPECT_EQ (plugin.calls[0].value, 0.0);
    EXPECT_EQ (plugin.calls[1].id, 9u);
    EXPECT_EQ (plugin.calls[1].value, 0.5);
    EXPECT_EQ (plugin.calls[2].id, 7u);
    EXPECT_NEAR (plugin.calls[2].value, 0.1, 1.0e-6);
    EXPECT_EQ (plugin.calls[2].hintGiven, 107);
    EXPECT_NEAR (plugin.calls[3].value, 0.2, 1.0e-6);
    EXPECT_EQ (playlist.items[0].paramCurves->hints[1], 109);
}

TEST_F (ApplyParamCurvesTest, ReadsAtTheAudioIndexOfTheFirstSegment)
{
    // The item starts at song sample 48000, 1000 frames into its data.
    playlist.items.push_back (automatedItem (1, 48000, 10000, paramCurves ({ { 3, makeCurve ({ 0, 3000 }, { 0.0f, 1.0f }) } }), 1000));

    const Transport::Segment wrap[] { segment (0, 100, 48500), segment (100, 412, 40000) };
    AudioPlaylist::applyParamCurves (&playlist, wrap, 1, &plugin);

    ASSERT_EQ (plugin.calls.size(), 1u);
    EXPECT_NEAR (plugin.calls[0].value, 0.5, 1.0e-6); // data frame 1500
}

TEST (AudioPlaylistParamCurves, ChoosesTheFirstCoveringItemOfTheLane)
{
    struct Case
    {
        std::string what;
        std::vector<AudioPlaylist::Item> items;
        int64_t position;
        std::vector<double> sent; // values, lane 1
    };

    auto constant = [] (float v) { return paramCurves ({ { 1, makeCurve ({ 0 }, { v }) } }); };

    const std::vector<Case> cases {
        { "other lane ignored", { automatedItem (2, 0, 1000, constant (0.7f)), automatedItem (1, 0, 1000, constant (0.3f)) }, 10, { 0.3 } },
        { "between items", { automatedItem (1, 1000, 500, constant (0.9f)), automatedItem (1, 0, 500, constant (0.4f)) }, 600, {} },
        { "later item covers", { automatedItem (1, 1000, 500, constant (0.9f)), automatedItem (1, 0, 500, constant (0.4f)) }, 1000, { 0.9 } },
        { "earlier item covers", { automatedItem (1, 1000, 500, constant (0.9f)), automatedItem (1, 0, 500, constant (0.4f)) }, 499, { 0.4 } },
        { "item end is outside", { automatedItem (1, 0, 500, constant (0.4f)) }, 500, {} },
        { "first in list order wins", { automatedItem (1, 0, 1000, constant (0.1f)), automatedItem (1, 0, 1000, constant (0.2f)) }, 10, { 0.1 } },
        { "item without curves is passed over", { automatedItem (1, 0, 1000, nullptr), automatedItem (1, 0, 1000, constant (0.2f)) }, 10, { 0.2 } },
        { "first covering item with an empty list stops", { automatedItem (1, 0, 1000, paramCurves ({})), automatedItem (1, 0, 1000, constant (0.2f)) }, 10, {} },
    };

    for (const auto& c : cases)
    {
        AudioPlaylist playlist;
        playlist.items = c.items;
        AutomatedPlugin plugin;
        const Transport::Segment s = segment (0, 512, c.position);
        AudioPlaylist::applyParamCurves (&playlist, { &s, 1 }, 1, &plugin);

        SCOPED_TRACE (c.what);
        ASSERT_EQ (plugin.calls.size(), c.sent.size());
        for (size_t i = 0; i < c.sent.size(); ++i)
            EXPECT_NEAR (plugin.calls[i].value, c.sent[i], 1.0e-6);
    }
}

TEST (AudioPlaylistParamCurves, NothingWithoutPlaylistSegmentsOrPlugin)
{
    AudioPlaylist playlist;
    playlist.items.push_back (automatedItem (1, 0, 1000, paramCurves ({ { 1, makeCurve ({ 0 }, { 0.5f }) } })));
    AutomatedPlugin plugin;
    const Transport::Segment s = segment (0, 512, 0);

    AudioPlaylist::applyParamCurves (nullptr, { &s, 1 }, 1, &plugin);
    AudioPlaylist::applyParamCurves (&playlist, {}, 1, &plugin);
    AudioPlaylist::applyParamCurves (&playlist, { &s, 1 }, 1, nullptr);

    EXPECT_TRUE (plugin.calls.empty());
    EXPECT_TRUE (std::isnan (playlist.items[0].paramCurves->lastValues[0]));
}

TEST_F (ApplyParamCurvesTest, SendingAllocatesNothing)
{
    playlist.items.push_back (automatedItem (1, 0, 480000, paramCurves ({ { 7, makeCurve ({ 0, 480000 }, { 0.0f, 1.0f }) },
                                                                         { 8, makeCurve ({ 0, 1000, 2000 }, { 1.0f, 0.0f, 1.0f }) } })));
    testing_support::AllocationCounter counter;

    for (int block = 0; block < 200; ++block)
        applyAt (block * 512);

    EXPECT_EQ (counter.count(), 0);
    EXPECT_GT (plugin.calls.size(), 200u);
}

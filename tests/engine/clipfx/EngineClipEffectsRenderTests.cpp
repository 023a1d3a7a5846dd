#include "support/engine/EngineClipEffectsTestSupport.h"
#include "support/engine/TrackFixtures.h"
#include "support/engine/AudioPlaylistFixtures.h"
#include "support/AllocationCounter.h"

#include <cmath>
#include <limits>

// An audio track's clip effects on the audio thread: each slot's clip through
// its plugin, its parameter curves, its alignment delay, and the track's
// clip-effect latency.

using clip_effects_test::ClipFx;

namespace
{
constexpr int block = 256;
constexpr int slotId = 5;
constexpr int64_t clipLength = 100000;

// Far enough into the clips that no de-click ramp shows.
constexpr int64_t playFrom = 1000;

class ClipEffectRender : public ::testing::Test
{
protected:
    ClipEffectRender()
    {
        // A dry clip and a clip that goes through slot 5, both of 1.0.
        auto list = std::make_unique<AudioPlaylist>();
        list->items.push_back (playlist_fixtures::item (playlist_fixtures::unitData ((int) clipLength), 0, clipLength));
        auto throughSlot = playlist_fixtures::item (playlist_fixtures::unitData ((int) clipLength), 0, clipLength);
        throughSlot.slot = slotId;
        list->items.push_back (throughSlot);
        track->playlist = std::move (list);
    }

    ClipFx* addSlot (float gain, int latency = 0, int id = slotId)
    {
        auto plugin = std::make_unique<ClipFx>();
        plugin->gain = gain;
        plugin->latency = latency;
        auto* raw = plugin.get();

        auto slot = std::make_shared<Track::ClipEffectSlot>();
        slot->id = id;
        slot->clipId = id;
        slot->plugin = std::move (plugin);
        slot->buffer.setSize (2, track->buffer.getNumSamples());
        track->clipEffects.live().push_back (slot);
        return raw;
    }

    Track::ClipEffectSlot& slot (size_t index = 0) { return *track->clipEffects.live()[index]; }

    void giveDelay (Track::ClipEffectSlot& s)
    {
        s.delay = std::make_unique<LatencyDelay>();
        s.delay->prepare();
    }

    // What the track's render does around the clip effects: a cleared
    // buffer, the block counted, then the slots.
    void renderAt (int64_t position, int n = block)
    {
        transport.segments[0] = playlist_fixtures::segment (0, n, position);
        transport.segmentCount = 1;
        track->numSamples = n;
        juce::FloatVectorOperations::clear (track->buffer.getWritePointer (0), n);
        juce::FloatVectorOperations::clear (track->buffer.getWritePointer (1), n);
        ++track->blockCount;
        track->renderClipEffects (transport, &event);
    }

    float left (int i) const { return track->buffer.getSample (0, i); }

    // The first sample of the block that isn't silent, or -1.
    int firstSound (int n = block) const
    {
        for (int i = 0; i < n; ++i)
            if (left (i) != 0.0f)
                return i;
        return -1;
    }

    std::unique_ptr<Track> track = track_test::makeTrack (Track::audioKind, track_test::rate, block);
    Transport transport;
    clap_event_transport event {};
};
} // namespace

TEST_F (ClipEffectRender, TheSlotsClipPlaysThroughItsPluginAlone)
{
    auto* plugin = addSlot (0.5f);

    renderAt (playFrom);

    EXPECT_FLOAT_EQ (left (0), 0.5f) << "the slot's clip, halved; the dry clip is the render's own step";
    EXPECT_FLOAT_EQ (left (block - 1), 0.5f);
    EXPECT_FLOAT_EQ (track->buffer.getSample (1, 100), 0.5f);
    EXPECT_EQ (plugin->calls, 1);
    EXPECT_EQ (plugin->lastTransport, &event);
}

TEST_F (ClipEffectRender, ASlotThatCantProcessPlaysItsClipDry)
{
    struct DryCase
    {
        const char* what;
        std::function<void (Track::ClipEffectSlot&, ClipFx&)> spoil;
    };

    const std::vector<DryCase> cases {
        { "no plugin", [] (Track::ClipEffectSlot& s, ClipFx&) { s.plugin.reset(); } },
        { "a plugin not prepared", [] (Track::ClipEffectSlot&, ClipFx& p) { p.prepared = false; } },
        { "a plugin being restarted", [] (Track::ClipEffectSlot& s, ClipFx&) { s.busy.store (true); } },
        { "a buffer shorter than the block", [] (Track::ClipEffectSlot& s, ClipFx&) { s.buffer.setSize (2, block - 1); } },
        { "a buffer of no channels", [] (Track::ClipEffectSlot& s, ClipFx&) { s.buffer.setSize (0, 0); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        track->clipEffects.live().clear();
        auto* plugin = addSlot (0.5f);
        int calls = 0;
        plugin->onProcess = [&calls] (const std::string&) { ++calls; };
        c.spoil (slot(), *plugin);

        renderAt (playFrom);

        EXPECT_FLOAT_EQ (left (0), 1.0f);
        EXPECT_FLOAT_EQ (left (block - 1), 1.0f);
        EXPECT_EQ (calls, 0);
    }
}

TEST_F (ClipEffectRender, NothingPlaysPastTheSamplesTheTrackRenders)
{
    // The block asks for more than the track renders (its buffer's length):
    // the segments are cut there, even where a buffer would have room.
    addSlot (1.0f);
    const int rendered = track->buffer.getNumSamples();
    slot().buffer.setSize (2, 2 * rendered);
    slot().buffer.clear();

    transport.segments[0] = playlist_fixtures::segment (0, 2 * rendered, playFrom);
    transport.segmentCount = 1;
    track->numSamples = rendered;
    track->renderClipEffects (transport, &event);

    EXPECT_FLOAT_EQ (left (rendered - 1), 1.0f);
    EXPECT_EQ (slot().buffer.getMagnitude (0, rendered, rendered), 0.0f);
}

TEST_F (ClipEffectRender, EachSlotTakesOnlyItsOwnClip)
{
    addSlot (0.5f);
    addSlot (3.0f, 0, 9);  // no clip plays through slot 9

    renderAt (playFrom);

    EXPECT_FLOAT_EQ (left (10), 0.5f);
}

TEST_F (ClipEffectRender, ParameterCurvesAreSentBeforeProcessingAndOnlyWhenTheyChange)
{
    auto curves = std::make_shared<AudioPlaylist::ParamCurves>();
    curves->params = { 3 };
    curves->curves.push_back (*playlist_fixtures::curve ({ 0, 2000, 2001 }, { 0.2f, 0.2f, 0.8f }));
    curves->lastValues = { std::numeric_limits<double>::quiet_NaN() };
    curves->hints = { -1 };
    track->playlist->items[1].paramCurves = curves;

    auto* plugin = addSlot (1.0f);
    int sentWhenProcessed = -1;
    plugin->onProcess = [&] (const std::string&) { sentWhenProcessed = plugin->sentCount; };

    renderAt (playFrom);
    EXPECT_EQ (plugin->sentCount, 1);
    EXPECT_EQ (sentWhenProcessed, 1) << "sent before the block is processed";
    EXPECT_EQ (plugin->sent[0].id, 3u);
    EXPECT_DOUBLE_EQ (plugin->sent[0].value, (double) 0.2f);

    renderAt (playFrom + block);
    EXPECT_EQ (plugin->sentCount, 1) << "an unchanged value is not sent again";

    renderAt (2100);
    ASSERT_EQ (plugin->sentCount, 2);
    EXPECT_DOUBLE_EQ (plugin->sent[1].value, (double) 0.8f);
    EXPECT_EQ (curves->hints[0], 3) << "the plugin's index hint is kept for the next block";
}

TEST_F (ClipEffectRender, TheSlotsDelayMakesUpWhatItsPluginDoesntTake)
{
    struct DelayCase
    {
        const char* what;
        int pluginLatency;
        bool busy;
        int expectedFirstSound;
    };

    const std::vector<DelayCase> cases {
        { "a plugin with part of the latency", 30, false, 70 },
        { "the plugin with the largest latency", 100, false, 0 },
        { "a plugin beyond the track's latency", 150, false, 0 },
        { "a plugin being restarted: the dry clip waits the whole latency", 30, true, 100 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        track->clipEffects.live().clear();
        addSlot (1.0f, c.pluginLatency);
        giveDelay (slot());
        slot().busy.store (c.busy);
        track->clipLatency = 100;

        renderAt (playFrom);

        EXPECT_EQ (firstSound(), c.expectedFirstSound);
    }
}

TEST_F (ClipEffectRender, TheClipEffectsAllocateNothing)
{
    auto curves = std::make_shared<AudioPlaylist::ParamCurves>();
    curves->params = { 1 };
    curves->curves.push_back (*playlist_fixtures::curve ({ 0, clipLength }, { 0.0f, 1.0f }));
    curves->lastValues = { std::numeric_limits<double>::quiet_NaN() };
    curves->hints = { -1 };
    track->playlist->items[1].paramCurves = curves;
    addSlot (0.5f, 10);
    giveDelay (slot());
    track->clipLatency = 40;
    renderAt (playFrom);

    testing_support::AllocationCounter counter;

    for (int i = 1; i <= 4; ++i)
        renderAt (playFrom + i * block);

    EXPECT_EQ (counter.count(), 0);
}

TEST_F (ClipEffectRender, PrepareSizesTheSlotBuffersLikeTheTracks)
{
    addSlot (1.0f);
    slot().buffer.setSize (2, 16);
    slot().buffer.setSample (0, 3, 0.7f);

    track->prepare (48000.0, 4096);

    EXPECT_EQ (slot().buffer.getNumChannels(), 2);
    EXPECT_EQ (slot().buffer.getNumSamples(), track->buffer.getNumSamples());
    EXPECT_EQ (slot().buffer.getNumSamples(), 8192);
    EXPECT_EQ (slot().buffer.getSample (0, 3), 0.0f) << "a grown buffer starts clear";
}

TEST_F (ClipEffectRender, ClipEffectLatencyIsTheLargestOfThePluginsThatRun)
{
    struct LatencyCase
    {
        const char* what;
        TrackKind kind;
        std::vector<int> latencies;
        int unprepared;  // index of a slot whose plugin isn't prepared, or -1
        int busy;        // index of a busy slot, or -1
        int expected;
    };

    const std::vector<LatencyCase> cases {
        { "no clip effects", Track::audioKind, {}, -1, -1, 0 },
        { "the largest", Track::audioKind, { 10, 40, 25 }, -1, -1, 40 },
        { "an unprepared plugin doesn't count", Track::audioKind, { 10, 400 }, 1, -1, 10 },
        { "a busy slot doesn't count", Track::audioKind, { 400, 10 }, -1, 0, 10 },
        { "cut to what a delay line holds", Track::audioKind, { 40000 }, -1, -1, 32767 },
        { "an instrument track has none", Track::instrumentKind, { 40 }, -1, -1, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        track = track_test::makeTrack (c.kind, track_test::rate, block);

        for (size_t i = 0; i < c.latencies.size(); ++i)
        {
            auto* plugin = addSlot (1.0f, c.latencies[i], (int) i + 1);
            plugin->prepared = (int) i != c.unprepared;
            slot (i).busy.store ((int) i == c.busy);
        }

        EXPECT_EQ (track->clipEffectLatency(), c.expected);
    }

    // A slot without a plugin is passed over.
    track = track_test::makeTrack (Track::audioKind, track_test::rate, block);
    addSlot (1.0f, 50);
    slot().plugin.reset();
    EXPECT_EQ (track->clipEffectLatency(), 0);
}

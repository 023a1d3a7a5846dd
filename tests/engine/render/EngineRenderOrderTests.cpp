#include "support/engine/EngineLatencyTestSupport.h"
#include "plugins/midifx/MidiFxTestDevices.h"
#include "support/AllocationCounter.h"

#include <string>
#include <utility>
#include <vector>

using namespace engine_latency_test;

namespace
{
struct OrderTrack
{
    TrackKind kind = Track::instrumentKind;
    std::vector<int> hears;                         // indices of the tracks whose output it hears
    std::vector<std::pair<int, bool>> keys;         // sidechain sends: (index of the target track, on)
    std::vector<int> midi;                          // indices of the tracks whose MIDI it hears
    std::vector<std::pair<int, bool>> follows;      // MIDI FX devices: (index of the followed track, on)
};

struct OrderCase
{
    std::string name;
    std::vector<OrderTrack> tracks;
    std::vector<int> expected;  // indices, in render order
};
} // namespace

class EngineRenderOrderTest : public EngineLatencyTest
{
protected:
    // Builds the tracks; sidechain sends go straight into the running lists,
    // as the render sees them, keyed to the target's instrument slot.
    std::vector<int> build (const std::vector<OrderTrack>& specs)
    {
        freshEngine();
        std::vector<int> ids;

        for (const auto& spec : specs)
            ids.push_back (addTrack (spec.kind));

        for (size_t i = 0; i < specs.size(); ++i)
        {
            auto& t = track (ids[i]);

            for (const int source : specs[i].hears)
                t.sourceTrackIds.live().push_back (source >= 0 ? ids[(size_t) source] : 9999);

            for (const int source : specs[i].midi)
                t.midiSourceTracks.push_back (ids[(size_t) source]);

            int fxId = 1;
            for (const auto& [followed, on] : specs[i].follows)
                EXPECT_TRUE (t.midiFx.insert (midifx_test::makeSlot (fxId++, ids[(size_t) followed], on), -1));

            int sendId = 1;
            for (const auto& [target, on] : specs[i].keys)
            {
                Send send;
                send.id = sendId++;
                send.sidechain = true;
                send.target = ids[(size_t) target];
                send.on = on;
                t.liveSends.live().push_back (send);
            }
        }

        return ids;
    }

    std::vector<int> order (const std::vector<int>& ids)
    {
        std::vector<int> indices;

        const auto& rendered = engine->renderOrder();

        for (int k = 0; k < rendered.count(); ++k)
            for (size_t i = 0; i < ids.size(); ++i)
                if (rendered.at (k)->id == ids[i])
                    indices.push_back ((int) i);

        return indices;
    }
};

TEST_F (EngineRenderOrderTest, SourcesRenderBeforeWhatListensThenBusesThenFxChannels)
{
    const std::vector<OrderCase> cases {
        { "no links: list order, then buses, then FX channels",
          { { instrumentKind }, { busKind }, { audioKind }, { fxKind }, { instrumentKind } }, { 0, 2, 4, 1, 3 } },
        { "a track hearing a later track's output waits for it",
          { { audioKind, { 2 } }, { instrumentKind }, { instrumentKind } }, { 1, 2, 0 } },
        { "a track placed earlier in the same pass counts as ready",
          { { instrumentKind }, { audioKind, { 0 } } }, { 0, 1 } },
        { "a chain in reverse takes a pass per link",
          { { audioKind, { 1 } }, { audioKind, { 2 } }, { instrumentKind } }, { 2, 1, 0 } },
        { "a sidechain send that is on puts its sender first",
          { { instrumentKind }, { instrumentKind }, { audioKind, {}, { { 0, true } } } }, { 1, 2, 0 } },
        { "a track whose key has rendered waits no longer",
          { { instrumentKind }, { audioKind, { 3 } }, { audioKind, {}, { { 0, true } } }, { instrumentKind } },
          { 2, 3, 0, 1 } },
        { "a sidechain send that is off makes no link",
          { { instrumentKind }, { audioKind, {}, { { 0, false } } } }, { 0, 1 } },
        { "two tracks hearing each other render in list order",
          { { instrumentKind, { 1 } }, { instrumentKind, { 0 } } }, { 0, 1 } },
        { "a cycle is broken at its first track once the free ones are placed",
          { { audioKind, { 1 } }, { audioKind, { 0 } }, { instrumentKind } }, { 2, 0, 1 } },
        { "a bus keying a track makes no link: buses come later anyway",
          { { instrumentKind }, { busKind, {}, { { 0, true } } } }, { 0, 1 } },
        { "a track hearing a bus makes no link",
          { { audioKind, { 1 } }, { busKind } }, { 0, 1 } },
        { "a missing source and the track itself make no link",
          { { audioKind, { -1, 0 } }, { instrumentKind } }, { 0, 1 } },
        { "a bus that sends to an FX channel renders before it",
          { { fxKind }, { busKind }, { instrumentKind } }, { 2, 1, 0 } },
        { "a track hearing a later track's MIDI waits for it",
          { { instrumentKind, {}, {}, { 2 } }, { audioKind }, { instrumentKind } }, { 1, 2, 0 } },
        { "a MIDI FX device that follows a later track waits for it",
          { { instrumentKind, {}, {}, {}, { { 1, true } } }, { instrumentKind } }, { 1, 0 } },
        { "a MIDI FX device that is off makes no link",
          { { instrumentKind, {}, {}, {}, { { 1, false } } }, { instrumentKind } }, { 0, 1 } },
        { "every link counts: MIDI, a followed track and an input",
          { { instrumentKind, {}, {}, { 3 }, { { 2, true } } }, { audioKind, { 0 } }, { instrumentKind },
            { instrumentKind } },
          { 2, 3, 0, 1 } },
        { "two tracks hearing each other's MIDI render in list order",
          { { instrumentKind, {}, {}, { 1 } }, { instrumentKind, {}, {}, { 0 } } }, { 0, 1 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto ids = build (c.tracks);

        ASSERT_TRUE (engine->computeRenderOrder());
        EXPECT_EQ (order (ids), c.expected);

        for (size_t i = 0; i < ids.size(); ++i)
            EXPECT_TRUE (engine->renderOrder().placed ((int) i)) << "track " << i;
    }
}

TEST_F (EngineRenderOrderTest, DependsOnPendingAnswersAgainstThePlacementSoFar)
{
    const auto ids = build ({ { audioKind, { 1 } }, { instrumentKind }, { instrumentKind, {}, { { 1, true } } } });
    ASSERT_TRUE (engine->computeRenderOrder());

    // All placed: nobody waits any more.
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE (engine->dependsOnPending (i));

    // An order only started has placed nobody: each link shows again.
    RenderOrder started;
    ASSERT_TRUE (started.start (engine->tracks()));
    EXPECT_TRUE (started.dependsOnPending (engine->tracks(), 0));   // hears track 1
    EXPECT_TRUE (started.dependsOnPending (engine->tracks(), 1));   // track 2 keys it
    EXPECT_FALSE (started.dependsOnPending (engine->tracks(), 2));
    EXPECT_FALSE (started.dependsOnPending (engine->tracks(), 7));
}

TEST_F (EngineRenderOrderTest, MoreTracksThanTheOrderHoldsLeavesItUnchanged)
{
    const auto ids = build ({ { instrumentKind }, { busKind } });
    ASSERT_TRUE (engine->computeRenderOrder());
    ASSERT_EQ (engine->renderOrder().count(), 2);

    // Bare tracks: the test needs the count, not tracks that play.
    while ((int) engine->tracks().size() <= AudioEngine::maxRenderOrder)
    {
        const int count = (int) engine->tracks().size();
        engine->insertTrack (std::make_unique<Track> (100000 + count, instrumentKind, 0u), count);
    }

    EXPECT_FALSE (engine->computeRenderOrder());
    EXPECT_EQ (engine->renderOrder().count(), 2);
    EXPECT_EQ (order (ids), (std::vector<int> { 0, 1 }));
}

TEST_F (EngineRenderOrderTest, BuildingTheOrderAllocatesNothing)
{
    std::vector<OrderTrack> specs;

    for (int i = 0; i < 40; ++i)
    {
        OrderTrack spec { i % 5 == 4 ? busKind : (i % 7 == 6 ? fxKind : audioKind) };

        if (spec.kind == audioKind && i + 1 < 40)
            spec.hears.push_back (i + 1);

        if (i % 3 == 0 && i >= 2)
            spec.keys.push_back ({ i - 2, true });

        if (i % 4 == 1 && i + 2 < 40)
        {
            spec.midi.push_back (i + 2);
            spec.follows.push_back ({ i + 1, true });
        }

        specs.push_back (spec);
    }

    build (specs);
    ASSERT_TRUE (engine->computeRenderOrder());

    testing_support::AllocationCounter counter;

    for (int block = 0; block < 200; ++block)
        engine->computeRenderOrder();

    EXPECT_EQ (counter.count(), 0);
}

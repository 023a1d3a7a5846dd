#include "support/engine/EngineLatencyTestSupport.h"

#include <array>
#include <string>
#include <vector>

using namespace engine_latency_test;

namespace
{
struct TrackSpec
{
    TrackKind kind = Track::instrumentKind;
    std::vector<int> inserts;  // latencies
    int instrument = -1;       // latency of an instrument plugin; -1: none
    bool frozen = false;
};

struct PlanCase
{
    std::string name;
    std::vector<TrackSpec> tracks;
    std::vector<int> mainInserts;
    bool board = false;
    int outputs = 1;                 // Main and the sub outputs
    std::array<int, 4> stages {};    // L0 tracks, L1 buses, L2 FX channels, L3 Main's inserts
    std::vector<int> compensation;   // per track, in list order
};
} // namespace

class EngineLatencyPlanTest : public EngineLatencyTest
{
protected:
    std::vector<int> build (const PlanCase& c)
    {
        freshEngine();
        std::vector<int> ids;

        for (const auto& spec : c.tracks)
        {
            const int id = addTrack (spec.kind);
            ids.push_back (id);

            if (spec.instrument >= 0)
                setInstrument (id, spec.instrument);

            for (const int latency : spec.inserts)
                addInsert (id, latency);

            if (spec.frozen)
                track (id).frozenFile = "/frozen/track.wav";
        }

        for (const int latency : c.mainInserts)
            addInsert (0, latency);

        engine->setBoardMixing (c.board);
        engine->setOutputs (std::vector<Output> ((size_t) c.outputs - 1));  // Main and the subs
        return ids;
    }
};

TEST_F (EngineLatencyPlanTest, StagesCompensationAndDelayLinesFollowTheLatestChannelOfEachStage)
{
    const std::vector<PlanCase> cases {
        { "an instrument track of 1000 beside one of none",
          { { instrumentKind, { 1000 } }, { instrumentKind } }, {}, false, 1, { 1000, 0, 0, 0 }, { 0, 1000 } },
        { "buses of 200 and 50 behind tracks of 100",
          { { instrumentKind, { 100 } }, { audioKind, { 100 } }, { busKind, { 200 } }, { busKind, { 50 } } },
          {}, false, 1, { 100, 200, 0, 0 }, { 0, 0, 0, 150 } },
        { "a frozen bus counts with latency 0",
          { { instrumentKind }, { busKind, { 300 }, -1, true }, { busKind, { 20 } } },
          {}, false, 1, { 0, 20, 0, 0 }, { 0, 20, 0 } },
        { "on the board only the instruments count",
          { { instrumentKind, { 500 }, 64 }, { instrumentKind }, { busKind, { 200 } }, { fxKind, { 100 } } },
          { 50 }, true, 1, { 64, 0, 0, 0 }, { 0, 64, 0, 0 } },
        { "L0 of 32000 leaves a bus 767",
          { { instrumentKind, { 32000 } }, { busKind, { 2000 } } }, {}, false, 1, { 32000, 767, 0, 0 }, { 0, 0 } },
        { "latencies past 32767 are cut",
          { { audioKind, { 40000 } }, { instrumentKind } }, {}, false, 1, { 32767, 0, 0, 0 }, { 0, 32767 } },
        { "FX channels and Main's inserts",
          { { instrumentKind, { 10 } }, { fxKind, { 300 } }, { fxKind } }, { 30, 34 }, false, 1,
          { 10, 0, 300, 64 }, { 0, 0, 300 } },
        { "an FX channel behind buses",
          { { instrumentKind }, { busKind, { 100 } }, { fxKind, { 10 } } }, {}, false, 2, { 0, 100, 10, 0 },
          { 0, 0, 0 } },
        { "four outputs behind Main inserts of 64",
          { { instrumentKind } }, { 64 }, false, 4, { 0, 0, 0, 64 }, { 0 } },
        { "a frozen instrument track is compensated like a silent one",
          { { instrumentKind, { 200 }, -1, true }, { instrumentKind, { 50 } } }, {}, false, 1, { 50, 0, 0, 0 },
          { 50, 0 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto ids = build (c);
        engine->planLatencies();

        const auto [l0, l1, l2, l3] = c.stages;
        EXPECT_EQ (engine->latencyPlan().trackStageLatency(), l0);
        EXPECT_EQ (engine->latencyPlan().busStageLatency(), l1);
        EXPECT_EQ (engine->latencyPlan().fxStageLatency(), l2);
        EXPECT_EQ (engine->latencyPlan().mainStageLatency(), l3);
        EXPECT_EQ (engine->latencyPlan().planTrackToMain(), l1 + l2);
        EXPECT_EQ (engine->latencyPlan().planBusToMain(), l2);
        EXPECT_EQ (engine->latencyPlan().planTrackToFx(), l1);
        EXPECT_EQ (engine->latencyPlan().planMainInsert(), l3);
        EXPECT_EQ (engine->latencyPlan().trackReadAhead(), l0);
        EXPECT_EQ (engine->latencyPlan().busReadAhead(), l0 + l1);
        EXPECT_EQ (engine->latencyPlan().fxReadAhead(), l0 + l1 + l2);
        EXPECT_EQ (engine->latencyPlan().totalLatency(), l0 + l1 + l2 + l3);

        for (size_t i = 0; i < ids.size(); ++i)
        {
            SCOPED_TRACE ("track " + std::to_string (i));
            const auto& t = track (ids[i]);
            EXPECT_EQ (t.outputDelaySamples, c.compensation[i]);
            EXPECT_EQ (t.outputDelay != nullptr, c.compensation[i] > 0);
            EXPECT_EQ (t.fxDelay != nullptr, t.kind == fxKind && l1 > 0);
        }

        for (int slot = 0; slot < AudioEngine::outputSlots; ++slot)
        {
            SCOPED_TRACE ("output slot " + std::to_string (slot));
            const bool used = slot < c.outputs;
            EXPECT_EQ (engine->latencyPlan().hasGroupDelay (0, slot), used && l1 + l2 > 0);
            EXPECT_EQ (engine->latencyPlan().hasGroupDelay (1, slot), used && l2 > 0);

            if (slot > 0)
            {
                EXPECT_EQ (engine->latencyPlan().hasMainAlignDelay (slot - 1), used && l3 > 0);
            }
        }
    }
}

TEST_F (EngineLatencyPlanTest, MainInsertsCountOnlyWhenPreparedAndNotBypassed)
{
    addTrack (instrumentKind);
    addInsert (0, 64);
    addInsert (0, 1000);
    engine->mainInserts().slots.back()->bypassed.store (true);
    addInsert (0, 500)->prepared = false;

    engine->planLatencies();

    EXPECT_EQ (engine->latencyPlan().mainStageLatency(), 64);
    EXPECT_EQ (engine->latencyPlan().totalLatency(), 64);
}

TEST_F (EngineLatencyPlanTest, DelayLinesStayWhenThePlanNoLongerNeedsThem)
{
    const int slow = addTrack (instrumentKind);
    const int fast = addTrack (instrumentKind);
    auto* plugin = addInsert (slow, 300);

    engine->planLatencies();
    auto* line = track (fast).outputDelay.get();
    ASSERT_NE (line, nullptr);
    EXPECT_EQ (track (fast).outputDelaySamples, 300);

    plugin->latency = 0;
    engine->planLatencies();

    EXPECT_EQ (track (fast).outputDelay.get(), line);
    EXPECT_EQ (track (fast).outputDelaySamples, 0);
    EXPECT_EQ (engine->latencyPlan().totalLatency(), 0);
}

TEST_F (EngineLatencyPlanTest, AnOfflineRenderKeepsThePlanItStartedWith)
{
    const int slow = addTrack (instrumentKind);
    const int fast = addTrack (instrumentKind);
    auto* plugin = addInsert (slow, 100);
    engine->planLatencies();

    plugin->latency = 900;
    engine->setOfflineRender (true);
    engine->planLatencies();

    EXPECT_EQ (engine->latencyPlan().totalLatency(), 100);
    EXPECT_EQ (track (fast).outputDelaySamples, 100);

    engine->setOfflineRender (false);
    engine->planLatencies();
    EXPECT_EQ (engine->latencyPlan().totalLatency(), 900);
}

TEST_F (EngineLatencyPlanTest, SidechainSendsIntoMainOrAnFxChannelGetALineWhenStagesLieBetween)
{
    const int source = addTrack (instrumentKind);
    const int other = addTrack (instrumentKind);
    const int fx = addTrack (fxKind);
    addInsert<SidechainPlugin> (0, 0);
    const int mainKey = lastInsertId (0);
    addInsert<SidechainPlugin> (fx, 0);
    const int fxKey = lastInsertId (fx);
    addInsert<SidechainPlugin> (other, 0);
    const int trackKey = lastInsertId (other);

    const int toMain = engine->addSend (source, { 0, true, 0, (uint32_t) mainKey });
    const int toFx = engine->addSend (source, { 0, true, fx, (uint32_t) fxKey });
    const int toTrack = engine->addSend (source, { 0, true, other, (uint32_t) trackKey });
    ASSERT_GT (toMain * toFx * toTrack, 0);

    const auto lineOf = [this, source] (int sendId) -> LatencyDelay*
    {
        for (auto& send : track (source).liveSends.live())
            if (send.id == sendId)
                return send.sidechainDelay.get();
        return nullptr;
    };

    // Nothing between the stages: no send waits.
    engine->planLatencies();
    EXPECT_EQ (lineOf (toMain), nullptr);
    EXPECT_EQ (lineOf (toFx), nullptr);

    // The running sends get their lines and keep the gains they had reached.
    for (auto& send : track (source).liveSends.live())
        send.gain = 0.5f;

    addInsert (fx, 128);
    engine->planLatencies();
    EXPECT_NE (lineOf (toMain), nullptr);
    EXPECT_NE (lineOf (toFx), nullptr);
    EXPECT_EQ (lineOf (toTrack), nullptr);

    for (const auto& send : track (source).liveSends.live())
        EXPECT_EQ (send.gain, 0.5f) << "send " << send.id;

    // A level change keeps the running send's line.
    auto* kept = lineOf (toMain);
    engine->setSendLevel (source, toMain, -6.0f);
    EXPECT_EQ (lineOf (toMain), kept);
}

TEST_F (EngineLatencyPlanTest, ACompensatedTrackKeepsRoomForItsUndelayedOutput)
{
    const int slow = addTrack (audioKind);
    const int fast = addTrack (instrumentKind);
    const int bus = addTrack (busKind);
    addInsert (slow, 50);
    addInsert (bus, 20);
    addTrack (busKind);

    engine->planLatencies();

    EXPECT_EQ (track (fast).undelayedBuffer.getNumChannels(), 2);
    EXPECT_GE (track (fast).undelayedBuffer.getNumSamples(), track (fast).buffer.getNumSamples());
    EXPECT_EQ (track (slow).undelayedBuffer.getNumSamples(), 0);
    EXPECT_EQ (track (bus).undelayedBuffer.getNumSamples(), 0);
}

TEST_F (EngineLatencyPlanTest, RenderLatencyIsHowLateAChannelComesOut)
{
    const int instrument = addTrack (instrumentKind);
    const int bus = addTrack (busKind);
    const int fx = addTrack (fxKind);
    setInstrument (instrument, 30);
    addInsert (instrument, 70);
    addInsert (bus, 200);
    addInsert (fx, 50);
    addInsert (0, 8);
    engine->planLatencies();

    struct Case
    {
        const char* name;
        int channel;
        bool single;
        bool dry;
        bool board;
        int expected;
    };

    const std::vector<Case> cases {
        { "Main is the total", 0, false, false, false, 100 + 200 + 50 + 8 },
        { "a missing track", 999, false, false, false, 0 },
        { "an instrument track's stage", instrument, false, false, false, 100 },
        { "a bus's stages", bus, false, false, false, 300 },
        { "an FX channel's stages", fx, false, false, false, 350 },
        { "one track alone", instrument, true, false, false, 100 },
        { "one track alone, dry", instrument, true, true, false, 30 },
        { "one track alone on the board", instrument, true, false, true, 30 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        engine->setBoardMixing (c.board);
        EXPECT_EQ (engine->renderLatency (c.channel, c.single, c.dry), c.expected);
    }
}

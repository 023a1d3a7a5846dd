#include "support/engine/EngineLatencyTestSupport.h"
#include "support/engine/SendBuilders.h"

#include <limits>
#include <string>
#include <vector>

using namespace engine_latency_test;

namespace
{
using engine_testing::keySend;
using engine_testing::plainSend;
} // namespace

// One song of every kind, with sidechain-taking plugins on an instrument
// track, an FX channel and Main, and an ordinary effect on a bus.
class EngineSendsTest : public EngineLatencyTest
{
protected:
    void SetUp() override
    {
        EngineLatencyTest::SetUp();

        instrument = addTrack (instrumentKind);
        audio = addTrack (audioKind);
        fx = addTrack (fxKind);
        bus = addTrack (busKind);

        addInsert<SidechainPlugin> (instrument, 0);
        instrumentKey = lastInsertId (instrument);
        addInsert<SidechainPlugin> (fx, 0);
        fxKey = lastInsertId (fx);
        addInsert<SidechainPlugin> (0, 0);
        mainKey = lastInsertId (0);
        addInsert (bus, 0);
        busEffect = lastInsertId (bus);
    }

    int instrument = 0, audio = 0, fx = 0, bus = 0;
    int instrumentKey = 0, fxKey = 0, mainKey = 0, busEffect = 0;
};

TEST_F (EngineSendsTest, AddSendKeepsOnlyTheSendsTheMixCanPlay)
{
    struct Case
    {
        std::string name;
        int from;
        Send send;
        bool allowed;
    };

    const std::vector<Case> cases {
        { "a send to an FX channel", instrument, plainSend (fx), true },
        { "a bus's send to an FX channel", bus, plainSend (fx), true },
        { "a send from an FX channel", fx, plainSend (fx), false },
        { "a plain send to an audio track", instrument, plainSend (audio), false },
        { "a plain send to a bus", instrument, plainSend (bus), false },
        { "a plain send to Main", instrument, plainSend (0), false },
        { "a send from a missing track", 999, plainSend (fx), false },
        { "a sidechain into another track's plugin", audio, keySend (instrument, instrumentKey), true },
        { "a sidechain into a plugin on the same track", instrument, keySend (instrument, instrumentKey), false },
        { "a sidechain into a Main insert", instrument, keySend (0, mainKey), true },
        { "a bus's sidechain into a Main insert", bus, keySend (0, mainKey), true },
        { "a bus's sidechain into an FX channel's plugin", bus, keySend (fx, fxKey), true },
        { "a bus's sidechain into an instrument track's plugin", bus, keySend (instrument, instrumentKey), false },
        { "a sidechain into a plugin that takes none", instrument, keySend (bus, busEffect), false },
        { "a sidechain into an empty slot", instrument, keySend (fx, 4242), false },
        { "a sidechain into Main's instrument", instrument, keySend (0, 0), false },
        { "a sidechain into a missing track", instrument, keySend (999, instrumentKey), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        const auto before = engine->getSends (c.from);
        const int id = engine->addSend (c.from, c.send);

        if (c.allowed)
        {
            EXPECT_GT (id, 0);
            const auto after = engine->getSends (c.from);
            ASSERT_EQ (after.size(), before.size() + 1);
            EXPECT_EQ (after.back().id, id);
            EXPECT_EQ (track (c.from).liveSends.live().size(), after.size());
        }
        else
        {
            EXPECT_EQ (id, 0);
            EXPECT_EQ (engine->getSends (c.from).size(), before.size());
        }
    }
}

TEST_F (EngineSendsTest, TheSameSendTwiceIsOneSendAndIdsAreNeverReused)
{
    const int first = engine->addSend (instrument, plainSend (fx, -3.0f));
    EXPECT_EQ (engine->addSend (instrument, plainSend (fx, -9.0f)), first);

    // A plain send names no plugin: its slot makes no second send.
    auto withSlot = plainSend (fx);
    withSlot.slot = 7;
    EXPECT_EQ (engine->addSend (instrument, withSlot), first);
    EXPECT_EQ (engine->getSends (instrument).size(), 1u);

    const int key = engine->addSend (instrument, keySend (0, mainKey));
    EXPECT_NE (key, first);

    engine->removeSend (instrument, first);
    EXPECT_EQ (engine->getSends (instrument).size(), 1u);
    EXPECT_GT (engine->addSend (instrument, plainSend (fx)), key);
}

TEST_F (EngineSendsTest, LevelsAreHeldWithinTheFaderRange)
{
    const int id = engine->addSend (audio, plainSend (fx));

    struct Case
    {
        float given;
        float kept;
    };

    for (const auto& c : std::vector<Case> { { -100.0f, -72.0f }, { 20.0f, 10.0f }, { -6.5f, -6.5f } })
    {
        SCOPED_TRACE (c.given);
        engine->setSendLevel (audio, id, c.given);
        EXPECT_EQ (engine->getSends (audio)[0].level, c.kept);
        EXPECT_EQ (track (audio).liveSends.live()[0].level, c.kept);
    }

    engine->setSendLevel (audio, id, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ (engine->getSends (audio)[0].level, -6.5f);

    engine->setSendOn (audio, id, false);
    EXPECT_FALSE (engine->getSends (audio)[0].on);
    EXPECT_FALSE (track (audio).liveSends.live()[0].on);
}

TEST_F (EngineSendsTest, SetSendsKeepsTheRunningSendsGainAndItsLineForTheSameTarget)
{
    const int toFx = engine->addSend (instrument, plainSend (fx));
    const int toMain = engine->addSend (instrument, keySend (0, mainKey));

    auto& live = track (instrument).liveSends.live();
    live[0].gain = 0.7f;
    live[1].gain = 0.4f;
    live[1].sidechainDelay = std::make_shared<LatencyDelay>();
    const auto* line = live[1].sidechainDelay.get();

    engine->setSendLevel (instrument, toFx, -12.0f);
    EXPECT_EQ (live[0].gain, 0.7f);
    EXPECT_EQ (live[1].gain, 0.4f);
    EXPECT_EQ (live[1].sidechainDelay.get(), line);

    // The message thread's list never holds the audio side.
    for (const auto& send : engine->getSends (instrument))
    {
        EXPECT_EQ (send.gain, 0.0f);
        EXPECT_EQ (send.sidechainDelay, nullptr);
    }

    // The same send keying another plugin starts without the old line.
    auto list = engine->getSends (instrument);
    list[1].target = fx;
    list[1].slot = (uint32_t) fxKey;
    engine->setSends (instrument, list);
    EXPECT_EQ (live[1].id, toMain);
    EXPECT_EQ (live[1].gain, 0.4f);
    EXPECT_EQ (live[1].sidechainDelay, nullptr);
}

TEST_F (EngineSendsTest, SetSendsRaisesTheNextIdAndEmptiesAnFxChannelsList)
{
    auto send = plainSend (fx);
    send.id = 40;
    engine->setSends (audio, { send });
    EXPECT_EQ (track (audio).nextSendId, 41);
    EXPECT_EQ (engine->addSend (audio, keySend (0, mainKey)), 41);

    engine->setSends (fx, { send });
    EXPECT_TRUE (engine->getSends (fx).empty());
    EXPECT_TRUE (track (fx).liveSends.live().empty());

    EXPECT_TRUE (engine->getSends (999).empty());
    engine->setSends (999, { send });  // nothing happens
}

TEST_F (EngineSendsTest, ASidechainMovingToAnotherPlugInUnfreezesBothTargets)
{
    const int other = addTrack (instrumentKind);
    addInsert<SidechainPlugin> (other, 0);
    const int otherKey = lastInsertId (other);

    const int id = engine->addSend (audio, keySend (instrument, instrumentKey));
    ASSERT_GT (id, 0);

    track (instrument).frozenFile = "/frozen/a.wav";
    track (other).frozenFile = "/frozen/b.wav";
    const int instrumentChanges = track (instrument).changeCount;
    const int otherChanges = track (other).changeCount;

    auto list = engine->getSends (audio);
    list[0].target = other;
    list[0].slot = (uint32_t) otherKey;
    engine->setSends (audio, list);

    EXPECT_FALSE (track (instrument).isFrozen());
    EXPECT_FALSE (track (other).isFrozen());
    EXPECT_EQ (track (instrument).changeCount, instrumentChanges + 1);
    EXPECT_EQ (track (other).changeCount, otherChanges + 1);

    // A plain send changes no sidechain: its FX channel stays frozen.
    track (fx).frozenFile = "/frozen/fx.wav";
    engine->addSend (audio, plainSend (fx));
    EXPECT_TRUE (track (fx).isFrozen());
}

TEST_F (EngineSendsTest, SidechainTargetsListTracksInOrderAndMainLast)
{
    auto synth = std::make_unique<SidechainPlugin>();
    synth->name = "Vocoder";
    track (audio).instrument = std::move (synth);  // listed as found, whatever the kind
    track (instrument).name = "Drums";

    const auto targets = engine->sidechainTargets();
    ASSERT_EQ (targets.size(), 4u);

    EXPECT_EQ (targets[0].channel, instrument);
    EXPECT_EQ (targets[0].slot, instrumentKey);
    EXPECT_EQ (targets[0].channelName, "Drums");
    EXPECT_EQ (targets[0].name, "keyed");
    EXPECT_EQ (targets[1].channel, audio);
    EXPECT_EQ (targets[1].slot, 0);
    EXPECT_EQ (targets[1].name, "Vocoder");
    EXPECT_EQ (targets[2].channel, fx);
    EXPECT_EQ (targets[2].slot, fxKey);
    EXPECT_EQ (targets[3].channel, 0);
    EXPECT_EQ (targets[3].slot, mainKey);
    EXPECT_EQ (targets[3].channelName, "Main");
}

TEST (SendRecordTest, EqualityAndTargetGain)
{
    Send a;
    a.id = 3;
    a.level = -6.0f;
    Send b = a;
    b.gain = 0.9f;
    b.sidechainDelay = std::make_shared<LatencyDelay>();
    EXPECT_EQ (a, b);

    b.slot = 2;
    EXPECT_NE (a, b);

    struct Case
    {
        float level;
        bool on;
        float gain;
    };

    for (const auto& c : std::vector<Case> { { 0.0f, true, 1.0f },
                                             { -20.0f, true, 0.1f },
                                             { 10.0f, true, 3.1622777f },
                                             { -72.0f, true, 0.0f },
                                             { -80.0f, true, 0.0f },
                                             { 0.0f, false, 0.0f },
                                             { std::numeric_limits<float>::quiet_NaN(), true, 0.0f } })
    {
        Send send;
        send.level = c.level;
        send.on = c.on;
        EXPECT_NEAR (send.targetGain(), c.gain, 1e-6f) << c.level << (c.on ? " on" : " off");
    }
}

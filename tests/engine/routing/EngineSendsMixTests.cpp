#include "support/engine/EngineLatencyTestSupport.h"
#include "support/AllocationCounter.h"

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

using namespace engine_latency_test;

namespace
{
constexpr int n = 256;
} // namespace

// Tracks whose output is a known signal, mixed as the block render does:
// the output into its destination first (which sets the fader ramp), then
// its sends.
class EngineSendsMixTest : public EngineLatencyTest
{
protected:
    // A steady fader at 0 dB and an output of the known signal.
    void rendered (Track& t, int count = n)
    {
        fillOutput (t, count);
        t.updateGains (true);
        discard.clear();
        t.mixOutput (discard.getWritePointer (0), discard.getWritePointer (1), count, true);
    }

    // The running send with that id.
    Send& liveSend (int trackId, int sendId)
    {
        for (auto& send : track (trackId).liveSends.live())
            if (send.id == sendId)
                return send;

        throw std::runtime_error ("no such send");
    }

    // Expects channel 0 of the buffer to hold the signal times gain, delayed by
    // delay samples (silence before), and channel 1 its negative.
    static void expectSignal (const juce::AudioBuffer<float>& buffer, int delay, float gain, const std::string& what)
    {
        for (int i = 0; i < n; ++i)
        {
            const float expected = i < delay ? 0.0f : signalAt (i - delay) * gain;
            ASSERT_NEAR (buffer.getSample (0, i), expected, 1e-6f) << what << " left at " << i;
            ASSERT_NEAR (buffer.getSample (1, i), -expected, 1e-6f) << what << " right at " << i;
        }
    }

    juce::AudioBuffer<float> discard { 2, blockSize };
};

TEST_F (EngineSendsMixTest, ASendAddsTheTrackOutputIntoItsFxChannelAtItsLevel)
{
    const int source = addTrack (audioKind);
    const int fx = addTrack (fxKind);
    const int id = engine->addSend (source, { 0, false, fx, 0, -20.0f });
    liveSend (source, id).gain = liveSend (source, id).targetGain();

    engine->clearBlockInputs (n);
    rendered (track (source));
    engine->mixSends (track (source), n, false);

    expectSignal (track (fx).busInput, 0, 0.1f, "FX input");
    EXPECT_NEAR (liveSend (source, id).gain, 0.1f, 1e-7f);

    // A second source adds to what is there.
    const int second = addTrack (instrumentKind);
    const int secondId = engine->addSend (second, { 0, false, fx, 0, -20.0f });
    rendered (track (second));
    engine->mixSends (track (second), n, true);
    expectSignal (track (fx).busInput, 0, 0.2f, "two sends");
    EXPECT_NEAR (liveSend (second, secondId).gain, 0.1f, 1e-7f);
}

TEST_F (EngineSendsMixTest, ALevelChangeRampsOverOneBlockAndResetRampsJumps)
{
    const int source = addTrack (instrumentKind);
    const int fx = addTrack (fxKind);
    const int id = engine->addSend (source, { 0, false, fx, 0, 0.0f });

    struct Case
    {
        std::string name;
        float from;   // the applied gain left by the last block
        bool on;
        float level;
        bool resetRamps;
        float to;
    };

    const std::vector<Case> cases {
        { "switched off: ramps down from its gain", 1.0f, false, 0.0f, false, 0.0f },
        { "at -72 dB: ramps down as well", 0.5f, true, -72.0f, false, 0.0f },
        { "a new send fades in from silence", 0.0f, true, 0.0f, false, 1.0f },
        { "a reset block starts at the target", 0.0f, true, 0.0f, true, 1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        engine->setSendOn (source, id, c.on);
        engine->setSendLevel (source, id, c.level);
        liveSend (source, id).gain = c.from;

        engine->clearBlockInputs (n);
        rendered (track (source));
        engine->mixSends (track (source), n, c.resetRamps);

        const auto& input = track (fx).busInput;
        const float start = c.resetRamps ? c.to : c.from;

        for (int i = 0; i < n; ++i)
        {
            const float level = i == n - 1 ? c.to : start + (c.to - start) * (float) (i + 1) / (float) n;
            ASSERT_NEAR (input.getSample (0, i), signalAt (i) * level, 1e-6f) << i;
        }

        EXPECT_EQ (liveSend (source, id).gain, c.to);
    }
}

TEST_F (EngineSendsMixTest, SendsFromTracksWaitInTheFxChannelsDelayedInputBehindTheBuses)
{
    const int source = addTrack (instrumentKind);
    const int bus = addTrack (busKind);
    const int fx = addTrack (fxKind);
    addInsert (bus, 40);
    engine->planLatencies();
    ASSERT_NE (track (fx).fxDelay, nullptr);

    const int fromTrack = engine->addSend (source, { 0, false, fx, 0, 0.0f });
    const int fromBus = engine->addSend (bus, { 0, false, fx, 0, 0.0f });
    liveSend (source, fromTrack).gain = 1.0f;
    liveSend (bus, fromBus).gain = 1.0f;

    engine->nextBlockStamp();
    engine->setAlignmentDelays (true, false);
    ASSERT_EQ (engine->latencyPlan().trackToFxDelay(), 40);
    engine->clearBlockInputs (n);

    rendered (track (source));
    engine->mixSends (track (source), n, false);
    expectSignal (track (fx).fxReturn, 0, 1.0f, "delayed input before the delay");

    // The bus's own send is already a stage later: straight in.
    rendered (track (bus));
    engine->mixSends (track (bus), n, false);
    expectSignal (track (fx).busInput, 0, 1.0f, "bus send");

    // The FX channel's turn: the tracks' sends arrive 40 samples late.
    track (fx).busInput.clear();
    engine->delayFxInput (track (fx), n);
    expectSignal (track (fx).busInput, 40, 1.0f, "FX input after the delay");

    // On the board nothing waits.
    engine->setAlignmentDelays (true, true);
    EXPECT_EQ (engine->latencyPlan().trackToFxDelay(), 0);
    EXPECT_EQ (engine->latencyPlan().trackToMainDelay(), 0);
    engine->setAlignmentDelays (false, false);
    EXPECT_EQ (engine->latencyPlan().trackToFxDelay(), 0);
}

TEST_F (EngineSendsMixTest, SidechainSendsReachTheirPluginWithTheDelayOfTheirPath)
{
    struct Case
    {
        std::string name;
        TrackKind senderKind;
        std::optional<TrackKind> targetKind;  // none: a Main insert
        int expectedDelay;
    };

    // Buses of 30 and FX channels of 70: tracks reach Main 100 late and FX
    // channels 30 late; buses reach Main 70 late.
    const std::vector<Case> cases {
        { "a track keying a Main insert", instrumentKind, std::nullopt, 100 },
        { "a bus keying a Main insert", busKind, std::nullopt, 70 },
        { "a track keying an FX channel's plugin", audioKind, fxKind, 30 },
        { "a bus keying an FX channel's plugin", busKind, fxKind, 0 },
        { "a track keying a bus's plugin", instrumentKind, busKind, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        freshEngine();

        const int sender = addTrack (c.senderKind);
        const int latencyBus = addTrack (busKind);
        const int latencyFx = addTrack (fxKind);
        addInsert (latencyBus, 30);
        addInsert (latencyFx, 70);

        const int channel = c.targetKind ? addTrack (*c.targetKind) : 0;
        auto* key = addInsert<SidechainPlugin> (channel, 0);
        const int id = engine->addSend (sender, { 0, true, channel, (uint32_t) lastInsertId (channel) });
        ASSERT_GT (id, 0);

        engine->planLatencies();
        liveSend (sender, id).gain = 1.0f;

        engine->nextBlockStamp();
        engine->setAlignmentDelays (true, false);
        engine->clearBlockInputs (n);
        rendered (track (sender));
        engine->mixSends (track (sender), n, false);

        expectSignal (key->sidechain, c.expectedDelay, 1.0f, c.name);
    }
}

TEST_F (EngineSendsMixTest, ATrackKeyedByACompensatedTrackHearsItBeforeItsCompensation)
{
    const int slow = addTrack (instrumentKind);
    const int sender = addTrack (audioKind);
    const int target = addTrack (instrumentKind);
    addInsert (slow, 64);
    auto* key = addInsert<SidechainPlugin> (target, 0);
    const int id = engine->addSend (sender, { 0, true, target, (uint32_t) lastInsertId (target) });
    engine->planLatencies();
    ASSERT_EQ (track (sender).outputDelaySamples, 64);
    liveSend (sender, id).gain = 1.0f;

    engine->nextBlockStamp();
    engine->setAlignmentDelays (true, false);
    engine->clearBlockInputs (n);

    auto& t = track (sender);
    fillOutput (t, n);
    engine->delayTrackOutput (t, n);
    EXPECT_TRUE (t.undelayedValid);
    expectSignal (t.buffer, 64, 1.0f, "the compensated output");

    t.updateGains (true);
    t.mixOutput (discard.getWritePointer (0), discard.getWritePointer (1), n, true);
    engine->mixSends (t, n, false);
    expectSignal (key->sidechain, 0, 1.0f, "the key");

    // A bus has no undelayed copy; nor does a track without compensation.
    const int bus = addTrack (busKind);
    track (bus).outputDelay = std::make_unique<LatencyDelay>();
    track (bus).outputDelay->prepare();
    track (bus).outputDelaySamples = 5;
    fillOutput (track (bus), n);
    engine->delayTrackOutput (track (bus), n);
    EXPECT_FALSE (track (bus).undelayedValid);
    expectSignal (track (bus).buffer, 5, 1.0f, "the bus's output");

    fillOutput (track (slow), n);
    engine->delayTrackOutput (track (slow), n);
    EXPECT_FALSE (track (slow).undelayedValid);
    expectSignal (track (slow).buffer, 0, 1.0f, "an uncompensated output");
}

TEST_F (EngineSendsMixTest, ASendThatCannotPlayIsSkippedAndFadesInWhenItCanAgain)
{
    const int source = addTrack (instrumentKind);
    const int fx = addTrack (fxKind);
    auto* narrow = addInsert<SidechainPlugin> (fx, 0);
    narrow->sidechain.setSize (1, blockSize);
    const int narrowKey = lastInsertId (fx);
    auto* shortKey = addInsert<SidechainPlugin> (fx, 0);
    shortKey->sidechain.setSize (2, n / 2);
    const int shortId = lastInsertId (fx);

    const int toFx = engine->addSend (source, { 0, false, fx, 0 });
    const int toNarrow = engine->addSend (source, { 0, true, fx, (uint32_t) narrowKey });
    const int toShort = engine->addSend (source, { 0, true, fx, (uint32_t) shortId });

    for (auto& send : track (source).liveSends.live())
        send.gain = 1.0f;

    // The FX channel goes; its plugins with it.
    int index = 0;
    auto taken = engine->takeTrack (fx, index);

    engine->clearBlockInputs (n);
    rendered (track (source));
    engine->mixSends (track (source), n, false);

    for (const int id : { toFx, toNarrow, toShort })
        EXPECT_EQ (liveSend (source, id).gain, 0.0f) << id;

    engine->insertTrack (std::move (taken), index);
    for (auto& send : track (source).liveSends.live())
        send.gain = 1.0f;

    engine->clearBlockInputs (n);
    rendered (track (source));
    engine->mixSends (track (source), n, false);

    // One channel, or shorter than the block: the key stays silent.
    EXPECT_EQ (liveSend (source, toNarrow).gain, 0.0f);
    EXPECT_EQ (liveSend (source, toShort).gain, 0.0f);
    EXPECT_EQ (narrow->sidechain.getMagnitude (0, 0, blockSize), 0.0f);
    EXPECT_EQ (shortKey->sidechain.getMagnitude (0, n / 2), 0.0f);
    EXPECT_EQ (liveSend (source, toFx).gain, 1.0f);
    expectSignal (track (fx).busInput, 0, 1.0f, "the FX channel back");

    // Back from silence, the send fades in over a block.
    liveSend (source, toFx).gain = 0.0f;
    engine->clearBlockInputs (n);
    rendered (track (source));
    engine->mixSends (track (source), n, false);
    EXPECT_NEAR (track (fx).busInput.getSample (0, 0), signalAt (0) / (float) n, 1e-7f);
}

TEST_F (EngineSendsMixTest, AnFxChannelSendsNothing)
{
    const int fx = addTrack (fxKind);
    const int other = addTrack (fxKind);
    Send send;
    send.id = 1;
    send.target = other;
    send.gain = 1.0f;
    track (fx).liveSends.live().push_back (send);  // as no engine operation would leave it

    engine->clearBlockInputs (n);
    rendered (track (fx));
    engine->mixSends (track (fx), n, false);

    EXPECT_EQ (track (other).busInput.getMagnitude (0, n), 0.0f);
}

TEST_F (EngineSendsMixTest, BlockStartClearsTheInputsSendsAddInto)
{
    const int instrument = addTrack (instrumentKind);
    const int fx = addTrack (fxKind);
    const int bus = addTrack (busKind);
    auto* keyed = addInsert<SidechainPlugin> (instrument, 0);
    auto* plain = addInsert (instrument, 0);
    auto* mainKeyed = addInsert<SidechainPlugin> (0, 0);
    plain->sidechain.setSize (2, blockSize);

    for (auto* buffer : { &track (fx).busInput, &track (fx).fxReturn, &track (bus).busInput, &keyed->sidechain,
                          &plain->sidechain, &mainKeyed->sidechain })
        for (int channel = 0; channel < 2; ++channel)
            juce::FloatVectorOperations::fill (buffer->getWritePointer (channel), 1.0f, buffer->getNumSamples());

    engine->clearBlockInputs (n);

    EXPECT_EQ (track (fx).busInput.getMagnitude (0, n), 0.0f);
    EXPECT_EQ (track (fx).busInput.getSample (0, n), 1.0f);  // only the block's samples
    EXPECT_FALSE (track (fx).busInput.hasBeenCleared());
    EXPECT_EQ (track (fx).fxReturn.getMagnitude (0, n), 0.0f);
    EXPECT_EQ (track (bus).busInput.getMagnitude (0, n), 0.0f);
    EXPECT_EQ (keyed->sidechain.getMagnitude (0, n), 0.0f);
    EXPECT_EQ (mainKeyed->sidechain.getMagnitude (0, n), 0.0f);
    EXPECT_EQ (plain->sidechain.getMagnitude (0, n), 1.0f);  // takes no sidechain: left alone

    // A block as long as the input clears it whole and marks it so.
    engine->clearBlockInputs (track (bus).busInput.getNumSamples());
    EXPECT_TRUE (track (bus).busInput.hasBeenCleared());
    EXPECT_EQ (track (bus).busInput.getMagnitude (0, track (bus).busInput.getNumSamples()), 0.0f);

    // A sidechain buffer is cleared even when marked clear, and left marked as holding sound.
    keyed->sidechain.clear();
    engine->clearBlockInputs (n);
    EXPECT_FALSE (keyed->sidechain.hasBeenCleared());
}

TEST_F (EngineSendsMixTest, AResetBlockRestartsEveryLineFromSilence)
{
    const int slow = addTrack (instrumentKind);
    const int fast = addTrack (instrumentKind);
    const int bus = addTrack (busKind);
    addInsert (slow, 100);
    addInsert (bus, 10);
    engine->setOutputs (std::vector<Output> (1));  // Main and a sub output
    engine->planLatencies();

    auto& t = track (fast);
    engine->nextBlockStamp();
    fillOutput (t, n);
    engine->delayTrackOutput (t, n);

    // The next block carries the first block's tail ...
    engine->nextBlockStamp();
    fillOutput (t, n);
    engine->delayTrackOutput (t, n);
    EXPECT_NE (t.buffer.getSample (0, 0), 0.0f);

    // ... unless the render starts afresh.
    engine->resetLatencyDelays();
    engine->nextBlockStamp();
    fillOutput (t, n);
    engine->delayTrackOutput (t, n);
    expectSignal (t.buffer, 100, 1.0f, "after the reset");
}

TEST_F (EngineSendsMixTest, GroupAndMainAlignmentLinesDelayTheirPairs)
{
    addTrack (instrumentKind);
    const int bus = addTrack (busKind);
    const int fx = addTrack (fxKind);
    addInsert (bus, 12);
    addInsert (fx, 20);
    addInsert (0, 33);
    engine->setOutputs (std::vector<Output> (2));  // Main and two sub outputs
    engine->planLatencies();

    struct Case
    {
        std::string name;
        int group;  // -1: Main alignment
        int slot;
        int latency;
        int expectedDelay;
    };

    const std::vector<Case> cases {
        { "group 0 to Main", 0, 0, 32, 32 },
        { "group 1 to a sub output", 1, 2, 20, 20 },
        { "a latency past the line is cut", 0, 1, 99999, n },  // the whole block is still silence
        { "sub output 1 behind Main's inserts", -1, 1, 0, 33 },
        { "a slot past the outputs has no line", 0, 5, 32, 0 },
        { "sub output 2 has no line", -1, 2, 0, 0 },
        { "an out-of-range group", 2, 0, 32, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::AudioBuffer<float> pair (2, n);

        for (int i = 0; i < n; ++i)
        {
            pair.setSample (0, i, signalAt (i));
            pair.setSample (1, i, -signalAt (i));
        }

        engine->nextBlockStamp();

        if (c.group < 0)
            engine->runMainAlignDelay (c.slot, pair.getWritePointer (0), pair.getWritePointer (1), n);
        else
            engine->runGroupDelay (c.group, c.slot, pair.getWritePointer (0), pair.getWritePointer (1), n, c.latency);

        expectSignal (pair, c.expectedDelay, 1.0f, c.name);
    }
}

TEST_F (EngineSendsMixTest, TheSendPathAllocatesNothing)
{
    const int slow = addTrack (instrumentKind);
    const int source = addTrack (audioKind);
    const int bus = addTrack (busKind);
    const int fx = addTrack (fxKind);
    addInsert (slow, 64);
    addInsert (bus, 32);
    addInsert<SidechainPlugin> (0, 0);
    const int mainKey = lastInsertId (0);
    addInsert<SidechainPlugin> (slow, 0);
    const int slowKey = lastInsertId (slow);

    engine->addSend (source, { 0, false, fx, 0, -6.0f });
    engine->addSend (source, { 0, true, 0, (uint32_t) mainKey, -3.0f });
    engine->addSend (source, { 0, true, slow, (uint32_t) slowKey });
    engine->addSend (bus, { 0, false, fx, 0 });
    engine->planLatencies();

    testing_support::AllocationCounter counter;

    for (int block = 0; block < 300; ++block)
    {
        engine->nextBlockStamp();
        engine->setAlignmentDelays (true, false);
        engine->clearBlockInputs (n);
        engine->computeRenderOrder();

        for (int k = 0; k < engine->renderOrder().count(); ++k)
        {
            auto& t = *engine->renderOrder().at (k);
            engine->delayFxInput (t, n);
            fillOutput (t, n);
            engine->delayTrackOutput (t, n);
            t.mixOutput (discard.getWritePointer (0), discard.getWritePointer (1), n, true);
            engine->mixSends (t, n, block == 0);
        }
    }

    EXPECT_EQ (counter.count(), 0);
}

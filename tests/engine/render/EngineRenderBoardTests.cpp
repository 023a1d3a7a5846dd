#include "support/engine/EngineRenderTestSupport.h"

#include "support/AllocationCounter.h"

// Mixing on the board: the two-block switch, the switch at once in offline
// renders, the console inserts settling on silence, and the strips' mute and
// solo. The board's sections pass the audio unchanged, so every level here
// is the instrument's own, taken before the console inserts.

namespace
{
using namespace engine_render_test;

// An instrument at 0.5 through a x0.5 insert: 0.25 on the console, 0.5 dry on the board.
struct BoardSong
{
    BoardSong()
    {
        lead = rig.instrumentTrack (0.5f);
        leadInsert = &rig.addInsert (lead, std::make_unique<testing_support::GainPlugin> (0.5f));
        fx = rig.addTrack (Track::fxKind);
        fxInsert = &rig.addInsert (fx, std::make_unique<testing_support::GainPlugin> (1.0f, 0.125f));
        mainInsert = &rig.addInsert (0, std::make_unique<testing_support::GainPlugin> (1.0f));
    }

    RenderRig rig;
    int lead = 0, fx = 0;
    testing_support::GainPlugin* leadInsert = nullptr;
    testing_support::GainPlugin* fxInsert = nullptr;
    testing_support::GainPlugin* mainInsert = nullptr;
};

float ramp (float from, float to, int i) { return from + (to - from) * (float) (i + 1) / (float) block; }
} // namespace

TEST (EngineRenderBoard, ALiveSwitchFadesOutOverOneBlockAndBackInOverTheNext)
{
    BoardSong song;
    auto& rig = song.rig;
    const float console = 0.25f + 0.125f;  // the FX channel's offset plays on the console

    rig.render (3);
    rig.expectSteady (0, console, "the console");

    rig.engine.setBoardMixing (true);
    rig.render();
    EXPECT_FALSE (rig.engine.boardApplied());
    for (int i = 0; i < block; ++i)
    {
        ASSERT_NEAR (rig.sample (0, i), console * ramp (1.0f, 0.0f, i), 1.0e-5f) << "noticed, " << i;
        ASSERT_NEAR (rig.sample (1, i), console * ramp (1.0f, 0.0f, i), 1.0e-5f) << "noticed, " << i;
    }

    rig.render();
    EXPECT_TRUE (rig.engine.boardApplied());
    for (int i = 0; i < block; ++i)
        ASSERT_NEAR (rig.sample (0, i), 0.5f * ramp (0.0f, 1.0f, i), 1.0e-5f) << "applied, " << i;

    rig.render();
    rig.expectSteady (0, 0.5f, "the board");

    // And back: out on the console's last board block, in on the console.
    rig.engine.setBoardMixing (false);
    rig.render();
    for (int i = 0; i < block; ++i)
        ASSERT_NEAR (rig.sample (0, i), 0.5f * ramp (1.0f, 0.0f, i), 1.0e-5f) << "noticed off, " << i;
    rig.render();
    EXPECT_FALSE (rig.engine.boardApplied());
    for (int i = 0; i < block; ++i)
        ASSERT_NEAR (rig.sample (0, i), console * ramp (0.0f, 1.0f, i), 1.0e-5f) << "applied off, " << i;
}

TEST (EngineRenderBoard, AnOfflineRenderSwitchesAtOnce)
{
    BoardSong song;
    auto& engine = song.rig.engine;
    engine_testing::Outputs out { 2, block };

    engine.setOfflineRender (true);
    engine.setBoardMixing (true);
    engine.renderBlock (nullptr, 0, out.pointers.data(), 2, block);
    engine.setOfflineRender (false);

    EXPECT_TRUE (engine.boardApplied());
    for (int i = 0; i < block; ++i)
        ASSERT_NEAR (out.buffer.getSample (0, i), 0.5f, 1.0e-5f) << i;
}

TEST (EngineRenderBoard, TheConsoleInsertsRunOnSilenceForTenSecondsAfterTheBoardComesOn)
{
    BoardSong song;
    auto& rig = song.rig;
    rig.engine.setBoardMixing (true);
    rig.render (2);  // noticed, applied

    const int settle = 10 * (int) rate;
    ASSERT_EQ (rig.engine.boardSettleSamples(), settle - block);

    const int leadCalls = song.leadInsert->calls, fxCalls = song.fxInsert->calls, mainCalls = song.mainInsert->calls;
    rig.render (10);
    EXPECT_EQ (song.leadInsert->calls, leadCalls + 10);
    EXPECT_EQ (song.fxInsert->calls, fxCalls + 10);
    EXPECT_EQ (song.mainInsert->calls, mainCalls + 10);
    EXPECT_EQ (rig.engine.boardSettleSamples(), settle - 11 * block);
    rig.expectSteady (0, 0.5f, "what they make is not heard");

    const int left = (int) (rig.engine.boardSettleSamples() + block - 1) / block;
    rig.render (left);
    EXPECT_EQ (rig.engine.boardSettleSamples(), 0);

    const int settledCalls = song.mainInsert->calls;
    rig.render (4);
    EXPECT_EQ (song.mainInsert->calls, settledCalls);
    EXPECT_EQ (song.fxInsert->calls, fxCalls + 10 + left);
    rig.expectSteady (0, 0.5f, "settled");
}

TEST (EngineRenderBoard, TheStripsMuteAndSoloDecideWhoIsHeard)
{
    struct Case
    {
        const char* what;
        bool muteA, soloA, soloB;
        float expected;
    };
    const std::vector<Case> cases {
        { "both", false, false, false, 0.75f },
        { "A muted", true, false, false, 0.25f },
        { "A soloed", false, true, false, 0.5f },
        { "B soloed", false, false, true, 0.25f },
        { "A soloed and muted", true, true, false, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        RenderRig rig;
        const int a = rig.instrumentTrack (0.5f);
        const int b = rig.instrumentTrack (0.25f);
        const auto set = [&] (int id, const char* row, bool on) {
            rig.track (id).board.settings.set (AnalogBoard::stripIndex (row), on ? 1.0f : 0.0f);
        };
        set (a, "mute", c.muteA);
        set (a, "solo", c.soloA);
        set (b, "solo", c.soloB);

        rig.engine.setBoardMixing (true);
        rig.render (3);
        rig.expectSteady (0, c.expected, c.what);
    }
}

TEST (EngineRenderBoard, SwitchingAndSettlingAllocateNothing)
{
    RenderRig rig;
    buildBusySong (rig);
    rig.render (4);

    // The switches themselves are message-thread work (they re-plan the
    // latencies); only the blocks that follow are counted.
    int64_t allocations = 0;
    for (int round = 0; round < 4; ++round)
    {
        rig.engine.setBoardMixing (round % 2 == 0);
        testing_support::AllocationCounter counter;
        rig.render (30);
        allocations += counter.count();
    }

    EXPECT_EQ (allocations, 0);
    EXPECT_GT (rig.outputs.peak (0, block), 0.0f);
}

TEST (EngineRenderBoard, TheSongPlaysThroughTheRealStripsAndMasterSection)
{
    // Two instruments of steady levels, each strip set apart, then the master
    // fader: Main carries the strips' levels, pans and the master's gain, and
    // the strips' meters read what they sent.
    RenderRig rig;
    const int a = rig.instrumentTrack (0.5f);
    const int b = rig.instrumentTrack (0.25f);
    const auto set = [&] (int id, const char* row, float value) {
        rig.track (id).board.settings.set (AnalogBoard::stripIndex (row), value);
    };
    set (a, "volume", -6.0f);
    set (a, "pan", 1.0f);   // hard right: nothing left
    set (b, "trim", 6.0f);
    set (b, "phase", 1.0f);
    rig.engine.boardSections().master().set (AnalogBoard::masterIndex ("masterVolume"), -12.0f);

    rig.engine.setBoardMixing (true);
    rig.render (4);

    const float six = std::pow (10.0f, -6.0f / 20.0f), twelve = std::pow (10.0f, -12.0f / 20.0f);
    const float fromB = -0.25f * std::pow (10.0f, 6.0f / 20.0f);
    rig.expectSteady (0, fromB * twelve, "left: B only");
    rig.expectSteady (1, (0.5f * six + fromB) * twelve, "right: both");

    // The strips' meters take their post-fader peaks.
    const auto meterA = rig.track (a).board.meter.toVar();
    EXPECT_EQ ((double) meterA[2], -100.0);  // nothing left of A
    EXPECT_NEAR ((double) meterA[3], 20.0 * std::log10 (0.5f * six), 0.11);
}

namespace
{
// A sine at 2500 Hz, where the strip's first dynamic EQ bell sits.
class ToneInstrument : public testing_support::InstrumentPlugin
{
public:
    explicit ToneInstrument (float levelToUse) : InstrumentPlugin (levelToUse), amplitude (levelToUse) {}

    void process (const float*, const float*, float* outL, float* outR, int numSamples, juce::MidiBuffer&,
                  const clap_event_transport*) override
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const auto s = amplitude * (float) std::sin (phase);
            phase += 2.0 * juce::MathConstants<double>::pi * 2500.0 / rate;
            if (outL != nullptr)
                outL[i] = s;
            if (outR != nullptr)
                outR[i] = s;
        }
    }

    float amplitude;
    double phase = 0.0;
};
} // namespace

// The first bell of a strip's dynamic EQ ducks when its key is loud in the
// band: its own signal, or the strip of the track its key names, when that
// strip played this block and isn't muted.
TEST (EngineRenderBoard, TheDynamicEqHearsTheTrackItsKeyNames)
{
    struct Case
    {
        const char* what;
        int key;  // 0 itself, 1 the loud track, 2 the silent one, 3 the muted one
        bool ducked;
    };

    const Case cases[] = {
        { "keyed by itself", 0, true },
        { "keyed by a loud track", 1, true },
        { "keyed by a silent track", 2, false },
        { "keyed by a muted strip: no key", 3, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        RenderRig rig;
        const auto tone = [&rig] (float level) {
            const int id = rig.addTrack (Track::instrumentKind);
            rig.track (id).instrument = std::make_unique<ToneInstrument> (level);
            return id;
        };

        const int lead = tone (0.1f);
        const int loud = tone (0.5f);
        const int silent = tone (0.0f);
        const int muted = tone (0.5f);
        const int keys[] = { 0, loud, silent, muted };

        const auto set = [&rig] (int id, const char* row, float value) {
            rig.track (id).board.settings.set (AnalogBoard::stripIndex (row), value);
        };
        set (lead, "deqOn", 1.0f);
        set (lead, "deqThreshold", -30.0f);
        set (lead, "deqRange", 12.0f);
        set (lead, "deqKey", (float) keys[c.key]);
        // The key tracks are heard nowhere: the loud one at -72 dB, the other muted.
        set (loud, "volume", -72.0f);
        set (silent, "volume", -72.0f);
        set (muted, "mute", 1.0f);

        rig.engine.setBoardMixing (true);
        rig.render (60);

        float peak = 0.0f;
        for (int i = 0; i < block; ++i)
            peak = std::max (peak, std::abs (rig.sample (0, i)));

        if (c.ducked)
            EXPECT_LT (peak, 0.08f);
        else
            EXPECT_GT (peak, 0.09f);
    }
}

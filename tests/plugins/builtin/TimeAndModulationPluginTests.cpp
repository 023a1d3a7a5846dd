#include "dsp/modulation/ChorusCore.h"
#include "dsp/modulation/PhaserCore.h"
#include "plugins/builtin/BuiltinTestSupport.h"
#include "plugins/builtin/TimeAndModulationPlugins.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace builtin_tests;

namespace
{
constexpr double unit = 2147483648.0;

clap_event_transport transportAt (double tempo, bool hasTempo = true)
{
    clap_event_transport transport {};
    transport.flags = CLAP_TRANSPORT_IS_PLAYING | (hasTempo ? (uint32_t) CLAP_TRANSPORT_HAS_TEMPO : 0u);
    transport.tempo = tempo;
    transport.song_pos_beats = (clap_beattime) (1.0 * unit);
    return transport;
}

// Where the first repeat of a click at sample 0 lands, by cross-correlating
// the wet output with the click: the lag of the largest product.
size_t firstRepeat (DelayPlugin& delay, const clap_event_transport* transport, int length, int channel = 0)
{
    std::vector<float> l ((size_t) length, 0.0f), r ((size_t) length, 0.0f);
    l[0] = r[0] = 1.0f;
    juce::MidiBuffer midi;
    for (int start = 0; start < length; start += 512)
        delay.process (l.data() + start, r.data() + start, l.data() + start, r.data() + start,
                       std::min (512, length - start), midi, transport);
    const auto& out = channel == 0 ? l : r;
    return (size_t) (std::max_element (out.begin(), out.end()) - out.begin());
}
} // namespace

TEST (DelayPlugin, TimeFreeAndLockedToTheSong)
{
    struct Case
    {
        const char* name;
        double sync, note, timeMs;
        double tempo;
        bool hasTempo;
        double seconds;
    };
    const std::vector<Case> cases {
        { "1/4 at 120", 1, 2, 375, 120, true, 0.5 },
        { "1/4 at 100", 1, 2, 375, 100, true, 0.6 },
        { "1/4 without a tempo", 1, 2, 375, 90, false, 0.5 },
        { "1/4 at 1 bpm reads as 120", 1, 2, 375, 1, true, 0.5 },
        { "1/8 dotted at 120", 1, 6, 375, 120, true, 0.375 },
        { "1/4 triplet at 120", 1, 7, 375, 120, true, 1.0 / 3.0 },
        { "1/8 triplet at 150", 1, 8, 375, 150, true, 2.0 / 15.0 },
        { "1/1 at 60 is held to 2.4 s", 1, 0, 375, 60, true, 2.4 },
        { "free ignores note and tempo", 0, 0, 250, 60, true, 0.25 },
        { "free at its shortest", 0, 0, 10, 60, true, 0.01 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        DelayPlugin delay;
        delay.setValueById (1, c.sync);
        delay.setValueById (2, c.note);
        delay.setValueById (3, c.timeMs);
        delay.setValueById (4, 0.0);
        delay.setValueById (7, 0.0);
        delay.setValueById (8, 100.0);
        delay.setValueById (5, 20000.0);
        EXPECT_NEAR (delay.delaySeconds (c.hasTempo && c.tempo > 1 ? c.tempo : 120.0), c.seconds, 1e-9);

        delay.prepare (48000.0, 512);
        const auto transport = transportAt (c.tempo, c.hasTempo);
        const auto expected = c.seconds * 48000.0;
        EXPECT_NEAR ((double) firstRepeat (delay, &transport, (int) expected + 4800), expected, 1.0);
    }
}

TEST (DelayPlugin, RepeatsPingPongAndDecayByTheFeedback)
{
    // Each pass through the damping and low cut takes the same small share
    // off a click's peak; the rest of the decay is the feedback.
    std::vector<double> passLoss;
    for (const double feedback : { 30.0, 60.0, 90.0 })
    {
        SCOPED_TRACE (feedback);
        // A click on the left only: the first repeat comes on the left, the
        // second on the right, each weaker by the feedback.
        std::vector<float> l (24000, 0.0f), r (24000, 0.0f);
        l[0] = 1.0f;

        DelayPlugin fresh;
        fresh.setValueById (1, 0.0);
        fresh.setValueById (3, 100.0);
        fresh.setValueById (4, feedback);
        fresh.setValueById (5, 20000.0);
        fresh.setValueById (7, 0.0);
        fresh.setValueById (8, 100.0);
        fresh.prepare (48000.0, 512);
        const auto repeats = run (fresh, l, r);
        const auto first = peakOf (repeats.left, 4700, 4900);
        const auto second = peakOf (repeats.right, 9500, 9700);
        const auto third = peakOf (repeats.left, 14300, 14500);
        EXPECT_GT (first, 0.5f);
        EXPECT_LT (peakOf (repeats.right, 4700, 4900), 1e-3f);
        EXPECT_LT (peakOf (repeats.left, 9500, 9700), 1e-3f);
        EXPECT_NEAR (third / second, second / first, 0.01);
        passLoss.push_back (second / first / (feedback / 100.0));
    }
    for (const auto loss : passLoss)
    {
        EXPECT_NEAR (loss, passLoss[0], 0.01);
        EXPECT_GT (loss, 0.85);
        EXPECT_LE (loss, 1.0);
    }
}

TEST (DelayPlugin, DampingAndLowCutShapeTheRepeats)
{
    // The repeats of a click, by their spectrum: the damping takes the top
    // off, the low cut the bottom.
    const auto repeatResponse = [] (double damping, double lowCut, double f)
    {
        DelayPlugin delay;
        delay.setValueById (1, 0.0);
        delay.setValueById (3, 50.0);
        delay.setValueById (4, 0.0);
        delay.setValueById (5, damping);
        delay.setValueById (6, lowCut);
        delay.setValueById (7, 0.0);
        delay.setValueById (8, 100.0);
        delay.prepare (48000.0, 512);
        std::vector<float> click (16384, 0.0f);
        click[0] = 1.0f;
        return responseDb (run (delay, click).left, f, 48000.0);
    };

    EXPECT_NEAR (repeatResponse (20000, 20, 1000), 0.0, 0.5);
    EXPECT_LT (repeatResponse (1000, 20, 10000), -15.0);
    EXPECT_NEAR (repeatResponse (1000, 20, 100), 0.0, 0.5);
    EXPECT_LT (repeatResponse (20000, 800, 50), -20.0);
    EXPECT_NEAR (repeatResponse (20000, 800, 10000), repeatResponse (20000, 20, 10000), 0.75);
    DelayPlugin delay;
    EXPECT_EQ (delay.paramText (delay.indexOfId (6), 20.0), "Off");
    EXPECT_EQ (delay.paramText (delay.indexOfId (2), 6.0), "1/8 dotted");
}

//==============================================================================
namespace
{
std::unique_ptr<AutoWahPlugin> wah (double sensitivity, double frequency, double lfoRate, double lfoDepth, double mix)
{
    auto plugin = std::make_unique<AutoWahPlugin>();
    plugin->setValueById (1, sensitivity);
    plugin->setValueById (2, frequency);
    plugin->setValueById (4, lfoRate);
    plugin->setValueById (5, lfoDepth);
    plugin->setValueById (6, mix);
    return plugin;
}
} // namespace

TEST (AutoWahPlugin, TheSweepFollowsEnvelopeAndLfo)
{
    const auto tone = testing_support::sine (300.0, 48000.0, 48000, 0.5f);
    {
        auto still = wah (0, 400, 1, 0, 100);
        still->prepare (48000.0, 512);
        run (*still, tone);
        EXPECT_FLOAT_EQ (still->lastCentre(), 400.0f);
    }
    {
        // LFO at 1 Hz: the middle of a cycle is the top of the sweep (2.6 octaves up).
        auto swept = wah (0, 400, 1, 100, 100);
        swept->prepare (48000.0, 512);
        run (*swept, std::vector<float> (24000, 0.0f));
        EXPECT_NEAR (swept->lastCentre(), 400.0f * std::exp2 (2.6f), 60.0f);
        run (*swept, std::vector<float> (24000, 0.0f));
        EXPECT_NEAR (swept->lastCentre(), 400.0f, 5.0f);
    }
    {
        // A loud input opens it all the way; silence closes it.
        auto following = wah (100, 200, 1, 0, 100);
        following->prepare (48000.0, 512);
        run (*following, tone);
        EXPECT_NEAR (following->lastCentre(), 200.0f * std::exp2 (2.6f), 5.0f);
        run (*following, std::vector<float> (48000, 0.0f));
        EXPECT_NEAR (following->lastCentre(), 200.0f, 5.0f);
    }
    {
        // At 16000 Hz the sweep stops at 0.45 of the rate.
        auto low = wah (100, 1500, 1, 0, 100);
        low->prepare (16000.0, 512);
        run (*low, testing_support::sine (300.0, 16000.0, 16000, 0.5f));
        EXPECT_FLOAT_EQ (low->lastCentre(), 7200.0f);
    }
}

TEST (AutoWahPlugin, MixZeroIsTheDrySignal)
{
    auto dry = wah (50, 400, 1, 50, 0);
    dry->prepare (48000.0, 512);
    const auto tone = testing_support::sine (300.0, 48000.0, 8192, 0.5f);
    EXPECT_EQ (run (*dry, tone).left, tone);
    EXPECT_GT (dry->lastCentre(), 400.0f);  // the filter kept running
}

TEST (PhaserAndChorus, FrontEndsOfTheirKernels)
{
    const auto left = testing_support::sine (220.0, 48000.0, 8192, 0.5f);
    const auto right = testing_support::sine (330.0, 48000.0, 8192, 0.5f);

    PhaserPlugin phaser;
    phaser.setValueById (1, 2.0);
    phaser.setValueById (2, 60.0);
    phaser.setValueById (3, 30.0);
    phaser.setValueById (4, 70.0);
    phaser.prepare (48000.0, 512);
    const auto phased = run (phaser, left, right);

    PhaserCore phaserCore;
    phaserCore.prepare (48000.0);
    auto l = left, r = right;
    for (size_t start = 0; start < l.size(); start += 512)
        phaserCore.process (l.data() + start, r.data() + start, 512, (float) ((2.0 - 0.05) / 3.95), 0.6f, 0.3f, 0.7f);
    EXPECT_EQ (phased.left, l);
    EXPECT_EQ (phased.right, r);

    for (const double outputDb : { 0.0, -6.0 })
    {
        ChorusPlugin chorus;
        chorus.setValueById (1, 1.0);
        chorus.setValueById (2, 80.0);
        chorus.setValueById (4, outputDb);
        chorus.prepare (48000.0, 512);
        const auto chorused = run (chorus, left, right);

        ChorusCore chorusCore;
        chorusCore.prepare (48000.0);
        l = left;
        r = right;
        const auto gain = (float) std::pow (10.0, outputDb / 20.0);
        for (size_t start = 0; start < l.size(); start += 512)
        {
            chorusCore.process (l.data() + start, r.data() + start, 512, (float) ((1.0 - 0.15) / 2.85), 0.8f, 0.6f);
            if (outputDb != 0.0)
                for (size_t i = start; i < start + 512; ++i)
                {
                    l[i] *= gain;
                    r[i] *= gain;
                }
        }
        EXPECT_EQ (chorused.left, l) << outputDb;
        EXPECT_EQ (chorused.right, r) << outputDb;
    }
}

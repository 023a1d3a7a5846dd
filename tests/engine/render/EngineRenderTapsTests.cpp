#include "support/engine/EngineRenderTestSupport.h"

#include "support/AllocationCounter.h"

#include <cmath>

// Main's last stages and what an offline render takes from the block render:
// the test tone, the listening trim, and the stem, track and unmastered taps.

namespace
{
using namespace engine_render_test;

// A block rendered as the mixdown thread renders it: no inputs, two outputs.
struct OfflineBlock
{
    explicit OfflineBlock (RenderRig& rigToUse) : rig (rigToUse) { rig.engine.setOfflineRender (true); }
    ~OfflineBlock() { rig.engine.setOfflineRender (false); }

    void render (int blocks = 1)
    {
        for (int i = 0; i < blocks; ++i)
            rig.engine.renderBlock (nullptr, 0, out.pointers.data(), 2, block);
    }

    RenderRig& rig;
    engine_testing::Outputs out { 2, block };
};

// The tone at 48000 Hz as the settings page's Test plays it, sample by sample.
std::vector<float> expectedTone (int count)
{
    constexpr int length = 24000;
    constexpr int fade = 480;
    const double step = juce::MathConstants<double>::twoPi * 1000.0 / rate;
    std::vector<float> samples ((size_t) count, 0.0f);
    double phase = 0.0;
    for (int k = 0; k < std::min (count, length); ++k)
    {
        const int d = std::min (k, length - k - 1);
        const double envelope = d < fade ? (double) d / fade : 1.0;
        samples[(size_t) k] = (float) (std::sin (phase) * envelope * 0.2);
        phase += step;
    }
    return samples;
}
} // namespace

TEST (EngineRenderTaps, TheTestToneIsHalfASecondOf1000HzOnMainOnly)
{
    RenderRig rig;
    rig.engine.requestTestTone();

    std::vector<float> left, right, sub;
    for (int b = 0; b < 100; ++b)  // 25600 samples: past the tone's end
    {
        rig.render();
        for (int i = 0; i < block; ++i)
        {
            left.push_back (rig.sample (0, i));
            right.push_back (rig.sample (1, i));
            sub.push_back (rig.sample (2, i));
        }
    }

    const auto expected = expectedTone ((int) left.size());
    float peak = 0.0f;
    for (size_t k = 0; k < left.size(); ++k)
    {
        ASSERT_NEAR (left[k], expected[k], 1.0e-6f) << "at " << k;
        ASSERT_EQ (right[k], left[k]) << "at " << k;
        ASSERT_EQ (sub[k], 0.0f) << "at " << k;
        peak = std::max (peak, std::abs (left[k]));
    }

    EXPECT_NEAR (peak, 0.2f, 1.0e-4f);
    EXPECT_EQ (left[0], 0.0f);
    EXPECT_EQ (left[23999], 0.0f);  // the fade's last step
    EXPECT_EQ (left[24000], 0.0f);

    // A new request starts it from the top again.
    rig.engine.requestTestTone();
    rig.render();
    for (int i = 0; i < block; ++i)
        ASSERT_NEAR (rig.sample (0, i), expected[(size_t) i], 1.0e-6f) << "again at " << i;
}

TEST (EngineRenderTaps, NoTestToneWhileAnOfflineRenderHasTheEngine)
{
    RenderRig rig;
    OfflineBlock offline (rig);
    rig.engine.requestTestTone();
    rig.render (4);
    EXPECT_EQ (rig.outputs.peak (0, block), 0.0f);

    offline.render (4);
    EXPECT_EQ (offline.out.peak (0, block), 0.0f);
}

TEST (EngineRenderTaps, TheListeningTrimLevelsMainLiveAndOffline)
{
    // The trim reaches the exported file as well as the device: an AI mix
    // comparison never sounds different from what it writes.
    struct Case
    {
        const char* what;
        bool offline;
        float trimDb;
        float gain;
    };
    const std::vector<Case> cases {
        { "live, -6 dB", false, -6.0206f, 0.5f },
        { "offline, -6 dB", true, -6.0206f, 0.5f },
        { "offline, +6 dB", true, 6.0206f, 2.0f },
        { "live, -100 dB mutes", false, -100.0f, 0.0f },
        { "offline, -100 dB mutes", true, -100.0f, 0.0f },
        { "offline, -99 dB", true, -99.0f, (float) std::pow (10.0, -99.0 / 20.0) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        RenderRig rig;
        rig.instrumentTrack (0.5f);
        OfflineBlock offline (rig);
        if (! c.offline)
            rig.engine.setOfflineRender (false);

        const auto render = [&] { c.offline ? offline.render() : rig.render(); };
        const auto sample = [&] (int channel, int i) {
            return c.offline ? offline.out.buffer.getSample (channel, i) : rig.sample (channel, i);
        };

        render();
        render();
        ASSERT_NEAR (sample (0, block - 1), 0.5f, 1.0e-6f);

        rig.engine.setListenTrimDb (c.trimDb);
        render();
        for (int i = 0; i < block; ++i)
        {
            const float ramp = 1.0f + (c.gain - 1.0f) * (float) (i + 1) / (float) block;
            ASSERT_NEAR (sample (0, i), 0.5f * ramp, 1.0e-5f) << "ramp at " << i;
            ASSERT_NEAR (sample (1, i), 0.5f * ramp, 1.0e-5f) << "ramp at " << i;
        }

        render();
        for (int i = 0; i < block; ++i)
            ASSERT_NEAR (sample (0, i), 0.5f * c.gain, 1.0e-5f) << "held at " << i;
    }
}

TEST (EngineRenderTaps, TheUnmasteredTapTakesMainAfterItsFaderBeforeTheTrim)
{
    RenderRig rig;
    rig.instrumentTrack (0.5f);
    rig.engine.setMainVolume (-6.0206f);
    rig.engine.setListenTrimDb (-100.0f);

    juce::AudioBuffer<float> tap (2, block);
    tap.clear();
    rig.engine.setUnmasteredTap (&tap);

    OfflineBlock offline (rig);
    offline.render (3);
    for (int i = 0; i < block; ++i)
    {
        ASSERT_NEAR (tap.getSample (0, i), 0.25f, 1.0e-5f) << i;
        ASSERT_NEAR (tap.getSample (1, i), 0.25f, 1.0e-5f) << i;
        ASSERT_EQ (offline.out.buffer.getSample (0, i), 0.0f) << i;
    }

    // Too short a tap is left alone.
    juce::AudioBuffer<float> shortTap (2, block / 2);
    shortTap.clear();
    rig.engine.setUnmasteredTap (&shortTap);
    offline.render();
    EXPECT_EQ (shortTap.getMagnitude (0, block / 2), 0.0f);
    rig.engine.setUnmasteredTap (nullptr);
}

TEST (EngineRenderTaps, AOneTrackRenderPlaysOnlyItsTracksAndTakesTheTrackAsItIs)
{
    struct Case
    {
        const char* what;
        bool dry;
        float tapped;  // what the tap holds
        float main;    // what Main plays
    };
    // A (0.5) has a x0.5 insert; B (0.25) is soloed, which a one-track render sets aside.
    const std::vector<Case> cases {
        { "wet", false, 0.25f, 0.25f },
        { "dry: before the inserts", true, 0.5f, 0.5f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        RenderRig rig;
        const int a = rig.instrumentTrack (0.5f);
        const int b = rig.instrumentTrack (0.25f);
        rig.addInsert (a, std::make_unique<testing_support::GainPlugin> (0.5f));
        rig.track (b).solo = true;

        AudioEngine::TrackTap tap;
        tap.prepare (a, c.dry, { a }, block);
        rig.engine.setTrackTap (&tap);

        OfflineBlock offline (rig);
        offline.render (3);
        for (int i = 0; i < block; ++i)
        {
            ASSERT_NEAR (tap.buffer.getSample (0, i), c.tapped, 1.0e-5f) << i;
            ASSERT_NEAR (tap.buffer.getSample (1, i), c.tapped, 1.0e-5f) << i;
            ASSERT_NEAR (offline.out.buffer.getSample (0, i), c.main, 1.0e-5f) << i;
        }

        rig.engine.setTrackTap (nullptr);
    }
}

TEST (EngineRenderTaps, StemsTakeEachTrackUnderItsFaderWhateverIsSoloed)
{
    RenderRig rig;
    const int a = rig.instrumentTrack (0.5f);
    const int b = rig.instrumentTrack (0.25f);
    rig.track (a).volume = -6.0206f;
    rig.track (a).solo = true;  // set aside while stems render
    rig.track (b).mute = true;  // out of Main

    AudioEngine::StemTap stems;
    stems.prepare ({ a, b, a }, block);
    rig.engine.setStemTap (&stems);

    OfflineBlock offline (rig);
    offline.render (3);

    for (int i = 0; i < block; ++i)
    {
        ASSERT_NEAR (stems.buffer.getSample (0, i), 0.25f, 1.0e-5f) << i;
        ASSERT_NEAR (stems.buffer.getSample (1, i), 0.25f, 1.0e-5f) << i;
        ASSERT_NEAR (stems.buffer.getSample (4, i), 0.25f, 1.0e-5f) << i;
        ASSERT_NEAR (offline.out.buffer.getSample (0, i), 0.25f, 1.0e-5f) << i;
    }
    rig.engine.setStemTap (nullptr);
}

TEST (EngineRenderTaps, TapsTrimAndToneAllocateNothing)
{
    RenderRig rig;
    buildBusySong (rig);
    const int lead = rig.engine.tracks()[2]->id;

    AudioEngine::StemTap stems;
    stems.prepare ({ lead, rig.engine.tracks()[3]->id }, block);
    AudioEngine::TrackTap one;
    one.prepare (lead, false, { lead }, block);
    juce::AudioBuffer<float> unmastered (2, block);
    rig.render (4);
    OfflineBlock offline (rig);
    rig.engine.setOfflineRender (false);

    testing_support::AllocationCounter counter;
    for (int i = 0; i < 50; ++i)
    {
        if (i % 10 == 0)
            rig.engine.requestTestTone();
        rig.engine.setListenTrimDb ((float) (i % 5) * -3.0f);
        rig.render();
    }

    rig.engine.setOfflineRender (true);
    rig.engine.setStemTap (&stems);
    rig.engine.setUnmasteredTap (&unmastered);
    offline.render (20);
    rig.engine.setStemTap (nullptr);
    rig.engine.setTrackTap (&one);
    offline.render (20);
    rig.engine.setTrackTap (nullptr);
    rig.engine.setUnmasteredTap (nullptr);

    EXPECT_EQ (counter.count(), 0);
    EXPECT_GT (one.buffer.getMagnitude (0, block), 0.0f);
    EXPECT_GT (stems.buffer.getMagnitude (0, block), 0.0f);
}

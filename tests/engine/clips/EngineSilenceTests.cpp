#include "support/engine/EnginePlaybackFixture.h"
#include "support/engine/AudioPlaylistFixtures.h"

#include <cmath>
#include <limits>

using namespace playback_testing;

namespace
{
using Areas = AudioPlaylist::SilentAreas;

// Decoded audio at 48 kHz (10 ms windows of 480 samples): every sample at
// `level`, with the given ranges at `loud` in the last channel only.
std::shared_ptr<const AudioData> audioData (int frames, float level, std::vector<std::pair<int, int>> loudRanges = {},
                                            float loud = 0.5f, int channels = 1)
{
    return playlist_fixtures::makeData (frames, channels, [&] (int c, int i)
    {
        if (c == channels - 1)
            for (const auto& [from, to] : loudRanges)
                if (i >= from && i < to)
                    return loud;
        return level;
    });
}

SilenceSettings settings (double threshold, double shortest)
{
    SilenceSettings s;
    s.on = true;
    s.threshold = threshold;
    s.shortest = shortest;
    return s;
}

class EngineSilence : public EnginePlaybackTest
{
};

//==============================================================================
TEST_F (EngineSilence, FindsRunsOfQuietWindows)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();

    struct Case
    {
        const char* name;
        std::shared_ptr<const AudioData> data;
        SilenceSettings settings;
        Areas expected;
    };

    const std::vector<Case> cases {
        { "digital silence is one area", audioData (48000, 0.0f), settings (-50.0, 0.15), { { 0, 48000 } } },
        { "shorter than the shortest length", audioData (4800, 0.0f), settings (-50.0, 0.15), {} },
        // Silence from 1000 to 5000: only the windows wholly inside it count.
        { "windows", audioData (9600, 0.0f, { { 0, 1000 }, { 5000, 9600 } }), settings (-50.0, 0.01), { { 1440, 4800 } } },
        { "the shortest length in windows, rounded up",
          audioData (9600, 0.0f, { { 0, 480 }, { 3840, 9600 } }), settings (-50.0, 0.06), { { 480, 3840 } } },
        { "seven windows are 0.07 s", audioData (9600, 0.0f, { { 0, 480 }, { 3840, 9600 } }), settings (-50.0, 0.07),
          { { 480, 3840 } } },
        { "eight windows are more than seven", audioData (9600, 0.0f, { { 0, 480 }, { 3840, 9600 } }),
          settings (-50.0, 0.08), {} },
        { "a shortest length of 0 is one window", audioData (1440, 0.0f, { { 0, 480 }, { 960, 1440 } }),
          settings (-50.0, 0.0), { { 480, 960 } } },
        { "a run to the end ends at the last sample", audioData (48100, 0.0f, { { 0, 24000 } }), settings (-50.0, 0.15),
          { { 24000, 48100 } } },
        { "0 dB: everything below full scale", audioData (2400, 0.99f, { { 960, 1000 } }, 1.0f), settings (0.0, 0.01),
          { { 0, 960 }, { 1440, 2400 } } },
        { "above 0 dB counts as 0 dB", audioData (960, 1.0f), settings (6.0, 0.01), {} },
        // 0.5e-6 lies below -120 dB but above -200 dB.
        { "-200 dB acts as -120 dB", audioData (960, 0.5e-6f), settings (-200.0, 0.01), { { 0, 960 } } },
        { "at the threshold is sound", audioData (960, 0.01f), settings (-40.0, 0.01), {} },
        { "a threshold that isn't a number is -50 dB", audioData (960, 0.001f), settings (nan, 0.01), { { 0, 960 } } },
        { "a sound in either channel counts", audioData (960, 0.0f, { { 500, 501 } }, 0.5f, 2), settings (-50.0, 0.01),
          { { 0, 480 } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto areas = engine.findSilence (c.data, c.settings);
        ASSERT_NE (areas, nullptr);
        EXPECT_EQ (*areas, c.expected);
    }
}

TEST_F (EngineSilence, NoDataNoSamplesOrNoRateFindNothing)
{
    auto noRate = std::make_shared<AudioData>();
    noRate->samples.setSize (1, 480);
    noRate->samples.clear();

    auto noSamples = std::make_shared<AudioData>();
    noSamples->sampleRate = rate;

    for (const auto& data : { std::shared_ptr<const AudioData>(), std::shared_ptr<const AudioData> (noRate),
                              std::shared_ptr<const AudioData> (noSamples) })
    {
        const auto areas = engine.findSilence (data, settings (-50.0, 0.01));
        ASSERT_NE (areas, nullptr);
        EXPECT_TRUE (areas->empty());
    }

    EXPECT_EQ (engine.silenceFinder().filesKept(), 0);
}

TEST_F (EngineSilence, PeaksAreKeptPerFileWhileItLives)
{
    auto data = audioData (9600, 0.0f, { { 0, 1000 } });
    EXPECT_EQ (engine.findSilence (data, settings (-50.0, 0.01))->size(), 1u);

    const auto& finder = engine.silenceFinder();
    ASSERT_EQ (finder.filesKept(), 1);
    const auto* entry = finder.peaksOf (data.get());
    ASSERT_NE (entry, nullptr);
    EXPECT_EQ (entry->window, 480);
    EXPECT_EQ (entry->peaks.size(), 20u);
    const auto* peaks = entry->peaks.data();

    // Another threshold searches the same peaks.
    EXPECT_TRUE (engine.findSilence (data, settings (-3.0, 0.01))->size() == 1u);
    EXPECT_EQ (finder.peaksOf (data.get())->peaks.data(), peaks);

    // Once the file is gone its entry goes with the next search.
    data.reset();
    auto other = audioData (4800, 0.0f);
    engine.findSilence (other, settings (-50.0, 0.01));
    ASSERT_EQ (finder.filesKept(), 1);
    EXPECT_NE (finder.peaksOf (other.get()), nullptr);
}

TEST_F (EngineSilence, ClipsOfOneFileShareItsPeaks)
{
    const auto file = writeWav ("gaps", samplesOf (9600, [] (int i) { return i < 4800 ? 0.5f : 0.0f; }));
    auto clip = clipAt (file, 0.0, 0.0, 9600.0);
    clip.silence = settings (-50.0, 0.05);
    add (clip);
    clip.start = 8.0;
    clip.silence = settings (-20.0, 0.02);
    add (clip);

    EXPECT_EQ (engine.silenceFinder().filesKept(), 1);

    const auto& items = audioTrack().playlist->items;
    ASSERT_EQ (items.size(), 2u);
    ASSERT_NE (items[0].silence, nullptr);
    EXPECT_EQ (*items[0].silence, (Areas { { 4800, 9600 } }));
    EXPECT_EQ (*items[1].silence, (Areas { { 4800, 9600 } }));
}

//==============================================================================
TEST_F (EngineSilence, CurvesTakeTheNearestSample)
{
    const auto curve = AudioEngine::makeCurve (2.0, { { 0.25, 1.0 }, { 0.75, -0.5 }, { 1.2, 3.0 }, { 10.0, 0.1 } });
    ASSERT_NE (curve, nullptr);
    // Halves go away from zero: 0.5 -> 1, 1.5 -> 2.
    EXPECT_EQ (curve->positions, (std::vector<int64_t> { 1, 2, 2, 20 }));
    EXPECT_EQ (curve->values, (std::vector<float> { 1.0f, -0.5f, 3.0f, 0.1f }));

    EXPECT_TRUE (AudioEngine::makeCurve (rate, {})->positions.empty());

    const auto seconds = AudioEngine::makeCurve (rate, { { 1.5, -6.0 } });
    EXPECT_EQ (seconds->positions, std::vector<int64_t> { 72000 });
}
} // namespace

#include "support/engine/EnginePlaybackFixture.h"

#include <limits>

// Strip silence on an audio clip: its settings and the areas the page
// previews, read from the clip's own file.

namespace
{
using namespace playback_testing;

using Areas = std::vector<std::pair<double, double>>;

SilenceSettings silence (double threshold, double shortest, double fade = 0.01)
{
    return { true, threshold, shortest, fade };
}

class EngineClipSilence : public EnginePlaybackTest
{
protected:
    EngineClipSilence()
    {
        // Half a second at 0.5, a second of silence, half a second at 0.5.
        file = writeWav ("speech", samplesOf (96000, [] (int i) { return i < 24000 || i >= 72000 ? 0.5f : 0.0f; }));
        clip = add (clipAt (file, 0.0, 0.0, 96000.0));
    }

    juce::String file;
    int clip = 0;
};
} // namespace

TEST_F (EngineClipSilence, TheAreasComeFromTheClipsOwnFile)
{
    struct Case
    {
        const char* what;
        SilenceSettings settings;
        double from, to;
        Areas expected;
    };

    const Case cases[] = {
        { "the silent second", silence (-50.0, 0.15), 0.0, 10.0, { { 0.5, 1.5 } } },
        { "cut at from", silence (-50.0, 0.15), 0.7, 10.0, { { 0.7, 1.5 } } },
        { "cut at to", silence (-50.0, 0.15), 0.0, 0.6, { { 0.5, 0.6 } } },
        { "wholly outside", silence (-50.0, 0.15), 1.6, 2.0, {} },
        { "a threshold above 0 dB as 0 dB", silence (6.0, 0.15), 0.0, 10.0, { { 0.0, 2.0 } } },
        { "a threshold below -120 dB as -120 dB", silence (-200.0, 0.15), 0.0, 10.0, { { 0.5, 1.5 } } },
        { "a shortest of 0 as one window", silence (-50.0, 0.0), 0.0, 10.0, { { 0.5, 1.5 } } },
        { "a shortest longer than the silence", silence (-50.0, 1.1), 0.0, 10.0, {} },
    };

    for (const auto& c : cases)
    {
        double total = -1.0;
        const auto areas = engine.findSilentAreas (audio, clip, c.settings, c.from, c.to, total);
        ASSERT_EQ (areas.size(), c.expected.size()) << c.what;
        double sum = 0.0;
        for (size_t i = 0; i < areas.size(); ++i)
        {
            EXPECT_NEAR (areas[i].first, c.expected[i].first, 1.0e-9) << c.what;
            EXPECT_NEAR (areas[i].second, c.expected[i].second, 1.0e-9) << c.what;
            sum += c.expected[i].second - c.expected[i].first;
        }
        EXPECT_NEAR (total, sum, 1.0e-9) << c.what;
    }

    // The window peaks were worked out once for the file.
    EXPECT_EQ (engine.silenceFinder().filesKept(), 1);
}

TEST_F (EngineClipSilence, NoAreasWithoutAClipThatPlaysAReadableFile)
{
    const int midiTrack = engine.addTrack (Track::instrumentKind, 0);
    const int midiClip = add (song_test::makeClip (0, 0.0, 4.0), midiTrack);

    const auto missingFile = folder.path ("missing.wav");
    const int missing = add (clipAt (writeWav ("missing", samplesOf (4800, [] (int) { return 0.0f; })), 0.0, 0.0, 4800.0));
    engine.audioMedia().forget (missingFile);
    ASSERT_TRUE (juce::File (missingFile).deleteFile());

    const std::pair<int, int> clips[] = { { 999, clip }, { audio, 999 }, { midiTrack, midiClip }, { audio, missing } };

    for (const auto& [trackId, clipId] : clips)
    {
        double total = -1.0;
        EXPECT_TRUE (engine.findSilentAreas (trackId, clipId, silence (-50.0, 0.15), 0.0, 10.0, total).empty());
        EXPECT_EQ (total, 0.0);
    }
}

TEST_F (EngineClipSilence, OnlyAChangeOfTheSettingsChangesTheClip)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const SilenceSettings off;

    struct Case
    {
        const char* what;
        SilenceSettings before, given;
        bool changed;
        SilenceSettings kept;
    };

    const Case cases[] = {
        { "switched on", off, silence (-40.0, 0.2), true, silence (-40.0, 0.2) },
        { "the same", silence (-40.0, 0.2), silence (-40.0, 0.2), false, silence (-40.0, 0.2) },
        { "a new threshold", silence (-40.0, 0.2), silence (-30.0, 0.2), true, silence (-30.0, 0.2) },
        { "a new fade", silence (-40.0, 0.2), silence (-40.0, 0.2, 0.05), true, silence (-40.0, 0.2, 0.05) },
        { "off stays off with new numbers", off, { false, -10.0, 1.0, 0.5 }, false, off },
        { "not a number as the default", silence (-50.0, 0.2), silence (nan, 0.2), false, silence (-50.0, 0.2) },
        { "switched off", silence (-40.0, 0.2), off, true, off },
    };

    for (const auto& c : cases)
    {
        audioTrack().clips[0].silence = c.before;
        const int changes = audioTrack().changeCount;

        EXPECT_EQ (engine.setClipSilence (audio, clip, c.given), c.changed) << c.what;
        const auto& kept = audioTrack().clips[0].silence;
        EXPECT_EQ (kept.on, c.kept.on) << c.what;
        EXPECT_EQ (kept.threshold, c.kept.threshold) << c.what;
        EXPECT_EQ (kept.shortest, c.kept.shortest) << c.what;
        EXPECT_EQ (kept.fade, c.kept.fade) << c.what;
        EXPECT_EQ (audioTrack().changeCount, changes + (c.changed ? 1 : 0)) << c.what;
    }

    // The playback strips what the settings find.
    ASSERT_TRUE (engine.setClipSilence (audio, clip, silence (-50.0, 0.15)));
    ASSERT_NE (firstItem(), nullptr);
    ASSERT_NE (firstItem()->silence, nullptr);
    EXPECT_EQ (*firstItem()->silence, (AudioPlaylist::SilentAreas { { 24000, 72000 } }));

    const int midiTrack = engine.addTrack (Track::instrumentKind, 0);
    const int midiClip = add (song_test::makeClip (0, 0.0, 4.0), midiTrack);
    EXPECT_FALSE (engine.setClipSilence (midiTrack, midiClip, silence (-40.0, 0.2)));
    EXPECT_FALSE (engine.setClipSilence (audio, 999, silence (-40.0, 0.2)));
    EXPECT_FALSE (engine.setClipSilence (999, clip, silence (-40.0, 0.2)));
}

#include "services/analysis/RecordingInput.h"
#include "services/analysis/RecordingPlacement.h"

#include "engine/AudioEngine.h"
#include "support/TempFolder.h"
#include "support/TestAudioFiles.h"
#include "support/TestSignals.h"
#include "support/song/SongBuilders.h"

#include <gtest/gtest.h>
#include <samplerate.h>

#include <cmath>
#include <memory>
#include <numbers>

using testing_support::TempFolder;

namespace
{
constexpr double mixRate = 22050.0;

// Decoded audio made in memory: mono at a rate.
std::shared_ptr<const AudioData> dataOf (const std::vector<float>& samples, double rate)
{
    auto data = std::make_shared<AudioData>();
    data->samples.setSize (1, (int) samples.size());
    for (size_t i = 0; i < samples.size(); ++i)
        data->samples.setSample (0, (int) i, samples[i]);
    data->sampleRate = data->sourceSampleRate = rate;
    data->lengthSeconds = (double) samples.size() / rate;
    return data;
}

std::vector<float> twoTones (double rate, double seconds)
{
    std::vector<float> x ((size_t) (rate * seconds));
    for (size_t i = 0; i < x.size(); ++i)
    {
        const double t = (double) i / rate;
        x[i] = (float) (0.5 * std::sin (2.0 * std::numbers::pi * 220.0 * t) + 0.3 * std::sin (2.0 * std::numbers::pi * 1234.0 * t));
    }
    return x;
}

RecordingSegment segment (std::shared_ptr<const AudioData> data, double start, double length, double offset = 0.0,
                          float gain = 1.0f)
{
    return { std::move (data), start, offset, length, gain };
}

class RecordingInputTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        audio = engine.addTrack (Track::audioKind, 0);
        instrument = engine.addTrack (Track::instrumentKind, 0);
        file = testing_support::writeWavFile (folder.file ("take.wav"),
                                              testing_support::bufferOf ({ testing_support::sine (220.0, 48000.0, 48000 * 4, 0.5f) }),
                                              48000.0);
        ASSERT_GT (audio, 0);
        ASSERT_TRUE (file.isNotEmpty());
    }

    void setSongTempo (double bpm)
    {
        engine.setTempoMap (engine.transport().getTempoMap().withSingleTempo (bpm));
    }

    std::vector<MidiClip> clipsOf (int track) { return engine.findTrack (track)->clips; }

    TempFolder folder { "velmor-recording" };
    AudioEngine engine;
    int audio = 0, instrument = 0;
    juce::String file;
};
} // namespace

TEST_F (RecordingInputTest, SegmentsComeFromTheAudioTracksReadableClips)
{
    EXPECT_TRUE (recordingSegments (engine, 999).empty());
    EXPECT_TRUE (recordingSegments (engine, instrument).empty());
    EXPECT_TRUE (recordingSegments (engine, audio).empty());

    engine.setClips (audio, { song_test::audioClip (folder.path ("missing.wav"), 0.0, 1.0) });
    EXPECT_TRUE (recordingSegments (engine, audio).empty());

    auto quiet = song_test::audioClip (file, 4.0, 2.0, 0.5);
    quiet.gain = -6.0;
    auto muted = song_test::audioClip (file, 8.0, 1.0);
    muted.gain = -100.0;
    engine.setClips (audio, { song_test::audioClip (folder.path ("missing.wav"), 0.0, 1.0), quiet, muted });

    const auto segments = recordingSegments (engine, audio);
    ASSERT_EQ (segments.size(), 2u);
    EXPECT_DOUBLE_EQ (segments[0].start, 2.0);  // 4 quarter notes at 120 bpm
    EXPECT_DOUBLE_EQ (segments[0].audioOffset, 0.5);
    EXPECT_DOUBLE_EQ (segments[0].audioLength, 2.0);
    EXPECT_NEAR (segments[0].gain, 0.501187, 1e-5);
    EXPECT_EQ (segments[1].gain, 0.0f);
    ASSERT_NE (segments[0].data, nullptr);
    EXPECT_EQ (segments[0].data->sampleRate, engine.deviceSampleRate());
}

// The mix's resampling: Catmull-Rom from a 32000 Hz file (no averaging) and
// from a 48000 Hz one (averaged in pairs) lies close to libsamplerate's best
// converter; a 44100 Hz file's Nyquist tone is averaged away, a 32000 Hz
// file's is not.
TEST_F (RecordingInputTest, MixResamplesBesideLibsamplerate)
{
    for (double rate : { 32000.0, 48000.0 })
    {
        const auto source = twoTones (rate, 2.0);
        const auto mix = mixRecording ({ segment (dataOf (source, rate), 0.0, 2.0) });
        ASSERT_EQ (mix.samples.size(), (size_t) (2.0 * mixRate) + 1);

        std::vector<float> reference ((size_t) (mixRate * 2.0) + 64);
        SRC_DATA data {};
        data.data_in = source.data();
        data.input_frames = (long) source.size();
        data.data_out = reference.data();
        data.output_frames = (long) reference.size();
        data.src_ratio = mixRate / rate;
        data.end_of_input = 1;
        ASSERT_EQ (src_simple (&data, SRC_SINC_BEST_QUALITY, 1), 0);

        double worst = 0.0;
        for (size_t i = 2000; i < 40000; ++i)
            worst = std::max (worst, (double) std::abs (mix.samples[i] - reference[i]));
        // Averaging in pairs reads half a file sample late and softens the top a little.
        EXPECT_LT (worst, rate > 44000.0 ? 0.04 : 0.01) << rate;
    }

    for (double rate : { 44100.0, 32000.0 })
    {
        std::vector<float> nyquist ((size_t) rate);
        for (size_t i = 0; i < nyquist.size(); ++i)
            nyquist[i] = (i % 2 == 0) ? 0.5f : -0.5f;
        const auto mix = mixRecording ({ segment (dataOf (nyquist, rate), 0.0, 1.0) });
        double energy = 0.0;
        for (size_t i = 100; i < 20000; ++i)
            energy += (double) mix.samples[i] * mix.samples[i];
        if (rate == 44100.0)
            EXPECT_LT (energy, 1e-6);
        else
            EXPECT_GT (energy, 1.0);
    }
}

TEST_F (RecordingInputTest, MixSumsOverlapsKeepsGapsAndAppliesGain)
{
    const auto half = dataOf (std::vector<float> (48000 * 4, 0.5f), 48000.0);
    const auto mix = mixRecording ({ segment (half, 8.0, 1.0), segment (half, 8.5, 1.0), segment (half, 10.0, 1.0, 0.0, 0.501187f),
                                     segment (half, 11.0, 0.5, 0.0, 0.0f), segment (nullptr, 1.0, 5.0), segment (half, 2.0, 0.0) });
    EXPECT_DOUBLE_EQ (mix.start, 8.0);
    ASSERT_EQ (mix.samples.size(), (size_t) std::ceil (3.5 * mixRate) + 1);

    auto at = [&] (double seconds) { return mix.samples[(size_t) std::lround ((seconds - 8.0) * mixRate)]; };
    EXPECT_NEAR (at (8.25), 0.5f, 1e-6);
    EXPECT_NEAR (at (8.75), 1.0f, 1e-6);   // two clips at once
    EXPECT_NEAR (at (9.75), 0.0f, 1e-6);   // the gap
    EXPECT_NEAR (at (10.5), 0.2506f, 1e-4); // -6 dB
    EXPECT_NEAR (at (11.25), 0.0f, 1e-6);  // -100 dB

    EXPECT_TRUE (mixRecording ({}).samples.empty());
    EXPECT_TRUE (mixRecording ({ segment (half, 1.0, 0.0) }).samples.empty());
}

// A recording longer than 720 seconds is cut there; a toolkit thread asked
// to stop gets nothing.
TEST_F (RecordingInputTest, MixIsBoundedAndStopsWithItsThread)
{
    const auto tone = dataOf (twoTones (22050.0, 2.0), 22050.0);
    const auto mix = mixRecording ({ segment (tone, 3.0, 1800.0) });
    EXPECT_EQ (mix.samples.size(), (size_t) (720 * 22050) + 1);

    struct Stopped : juce::Thread
    {
        Stopped() : juce::Thread ("stopped mix") {}
        void run() override
        {
            signalThreadShouldExit();
            result = mixRecording (segments);
        }
        std::vector<RecordingSegment> segments;
        MixedRecording result;
    } thread;
    thread.segments = { segment (tone, 0.0, 10.0) };
    thread.startThread();
    ASSERT_TRUE (thread.waitForThreadToExit (60000));
    EXPECT_TRUE (thread.result.samples.empty());
}

TEST_F (RecordingInputTest, SongGridAtAPosition)
{
    auto map = engine.transport().getTempoMap().withSingleTempo (90.0);
    map.setSignatures ({ { 0, 4, 4 }, { 2, 3, 4 } });
    const auto grid = songGridAt (map, 12.5);  // bars 0 and 1 in 4/4, then 3/4 bars from 8: 12.5 lies in bar 3 (11..14)
    EXPECT_DOUBLE_EQ (grid.tempo, 90.0);
    EXPECT_EQ (grid.numerator, 3);
    EXPECT_EQ (grid.denominator, 4);
    EXPECT_EQ (grid.barIndex, 3);
    EXPECT_NEAR (grid.barStart, 11.0 * 60.0 / 90.0, 1e-9);
}

TEST_F (RecordingInputTest, FingerprintChangesWithAnyRecordingEdit)
{
    const int clip = engine.addAudioFileClip (audio, file, 0.0);
    ASSERT_GT (clip, 0);
    const auto before = recordingsFingerprint (engine);
    EXPECT_EQ (recordingsFingerprint (engine), before);
    EXPECT_TRUE (before.contains ("|" + juce::String (audio) + ";" + juce::String (clip) + ",0.000000,0.000000,4.000000," + file));

    engine.moveClip (audio, clip, audio, 1.0);
    const auto moved = recordingsFingerprint (engine);
    EXPECT_NE (moved, before);

    auto clips = clipsOf (audio);
    clips[0].audioOffset = 0.25;
    engine.setClips (audio, clips);
    const auto trimmed = recordingsFingerprint (engine);
    EXPECT_NE (trimmed, moved);

    setSongTempo (100.0);
    const auto retimed = recordingsFingerprint (engine);
    EXPECT_NE (retimed, trimmed);

    engine.addTrack (Track::audioKind, 0);
    EXPECT_NE (recordingsFingerprint (engine), retimed);
}

// The song at 90 bpm in 4/4, its only recording from 0 s, heard at 120 bpm
// with its downbeat at 1.0 s: half a bar into bar 1 at 120, so bar 2.
TEST_F (RecordingInputTest, PlacementLandsTheDownbeatOnABarLine)
{
    setSongTempo (90.0);
    engine.setClips (audio, { song_test::audioClip (file, 0.0, 4.0) });

    RecordingAnalysis::Result heard;
    heard.tempo = 120.0;
    heard.downbeat = 1.0;
    auto placement = recordingGrid (heard, engine);
    EXPECT_DOUBLE_EQ (placement.tempo, 120.0);
    EXPECT_NEAR (placement.shift, 1.0, 1e-9);
    EXPECT_EQ (placement.startBar, 2);

    // Just before half a bar: back to bar 0's line... which would move the
    // audio before the song's start, so the next line.
    heard.downbeat = 0.5;
    placement = recordingGrid (heard, engine);
    EXPECT_NEAR (placement.shift, 1.5, 1e-9);
    EXPECT_EQ (placement.startBar, 2);

    // With the recording starting later, bar 0's line is in reach.
    engine.setClips (audio, { song_test::audioClip (file, 1.5, 4.0) });  // 1.0 s at 90 bpm
    placement = recordingGrid (heard, engine);
    EXPECT_NEAR (placement.shift, -0.5, 1e-9);
    EXPECT_EQ (placement.startBar, 1);

    // No tempo heard: the song's, rounded to 0.01.
    heard.tempo = 0.0;
    EXPECT_DOUBLE_EQ (recordingGrid (heard, engine).tempo, 90.0);
    heard.tempo = 123.456;
    EXPECT_DOUBLE_EQ (recordingGrid (heard, engine).tempo, 123.46);
}

// Tempos outside the song channel's 20..250 are kept to it before the shift
// is worked out, so the recording lands on the bars the song will have.
TEST_F (RecordingInputTest, PlacementTempoIsKeptToTheSongsRange)
{
    engine.setClips (audio, { song_test::audioClip (file, 0.0, 4.0) });
    struct Case
    {
        double heard;
        double tempo;
    };
    for (const auto& c : { Case { 280.0, 250.0 }, Case { 300.0, 250.0 }, Case { 12.0, 20.0 }, Case { 250.0, 250.0 } })
    {
        RecordingAnalysis::Result heard;
        heard.tempo = c.heard;
        heard.downbeat = 0.3;
        const auto placement = recordingGrid (heard, engine);
        EXPECT_DOUBLE_EQ (placement.tempo, c.tempo) << c.heard;

        setSongTempoKeepingAudio (engine, placement);
        EXPECT_DOUBLE_EQ (engine.transport().getTempoMap().tempoAt (0.0), c.tempo);
        // The downbeat, moved by the shift, lies on the start bar's line of the song as it now is.
        const auto& song = engine.transport().getTempoMap();
        EXPECT_NEAR (heard.downbeat + placement.shift, song.ppqToSeconds (song.barToPpq (placement.startBar - 1)), 1e-6)
            << c.heard;
        engine.setClips (audio, { song_test::audioClip (file, 0.0, 4.0) });
        setSongTempo (120.0);
    }
}

// After the song takes the placement's tempo, every recording sounds where
// it did, moved by the shift, for its length in seconds; MIDI clips keep
// their place in quarter notes.
TEST_F (RecordingInputTest, SongTempoChangesKeepingTheAudio)
{
    setSongTempo (90.0);
    engine.setClips (audio, { song_test::audioClip (file, 2.0, 3.0), song_test::audioClip (file, 10.0, 1.5, 1.0) });
    engine.setClips (instrument, { song_test::makeClip (0, 6.0, 4.0, {}) });
    const auto& before = engine.transport().getTempoMap();
    const double firstSeconds = before.ppqToSeconds (2.0), secondSeconds = before.ppqToSeconds (10.0);

    setSongTempoKeepingAudio (engine, { 120.0, 0.25, 3 });

    const auto& song = engine.transport().getTempoMap();
    ASSERT_EQ (song.getTempos().size(), 1u);
    EXPECT_DOUBLE_EQ (song.getTempos()[0].bpm, 120.0);
    const auto clips = clipsOf (audio);
    ASSERT_EQ (clips.size(), 2u);
    EXPECT_NEAR (song.ppqToSeconds (clips[0].start), firstSeconds + 0.25, 1e-9);
    EXPECT_NEAR (song.ppqToSeconds (clips[1].start), secondSeconds + 0.25, 1e-9);
    EXPECT_NEAR (song.ppqToSeconds (clips[0].start + clips[0].length) - song.ppqToSeconds (clips[0].start), 3.0, 1e-9);
    EXPECT_DOUBLE_EQ (clipsOf (instrument)[0].start, 6.0);

    // A shift that would move a clip before the song's start stops at 0.
    setSongTempoKeepingAudio (engine, { 120.0, -100.0, 1 });
    EXPECT_DOUBLE_EQ (clipsOf (audio)[0].start, 0.0);
}

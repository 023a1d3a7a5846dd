#include "ClipJobsRig.h"

#include "services/clipops/ClipLooks.h"

using namespace clipops_test;

namespace
{
class ClipLooksTest : public ::testing::Test, protected ClipJobsRig
{
protected:
    juce::var transients (int clipId, double sensitivity)
    {
        return ClipLooks::findTransients (engine, juce::JSON::parse ("{\"trackId\": " + juce::String (trackId)
                                                                     + ", \"clipId\": " + juce::String (clipId)
                                                                     + ", \"sensitivity\": " + juce::String (sensitivity)
                                                                     + ", \"key\": \"k1\"}"));
    }
};
} // namespace

TEST_F (ClipLooksTest, ClicksAreFoundWithinFiveMillisecondsAtEverySensitivity)
{
    // Hits of 30 ms of fading noise at 0.24 s and every half second after, at three levels.
    for (const double level : { -3.0, -12.0, -24.0 })
    {
        const auto file = folder.file ("clicks" + juce::String ((int) -level) + ".wav");
        ASSERT_TRUE (sox (file, 1, { "synth", "0.03", "whitenoise", "gain", juce::String (level), "fade", "0", "0.03",
                                     "0.025", "pad", "0.24", "0.23", "repeat", "5" }));
        const int id = addClip (file, 0.0);

        // aubio hears the same hits.
        const auto aubio = runTool ({ "aubioonset", "-i", file.getFullPathName() });
        ASSERT_EQ (aubio.exitCode, 0) << aubio.output;
        juce::Array<double> peer;
        for (const auto& line : juce::StringArray::fromLines (aubio.output))
            if (line.trim().isNotEmpty() && line.trim().containsOnly ("0123456789.-"))
                peer.add (line.getDoubleValue());

        for (const double sensitivity : { 0.0, 0.5, 1.0 })
        {
            const auto reply = transients (id, sensitivity);
            EXPECT_EQ ((int) reply["trackId"], trackId);
            EXPECT_EQ ((int) reply["clipId"], id);
            EXPECT_EQ (reply["key"].toString(), "k1");
            const auto* times = reply["times"].getArray();
            ASSERT_NE (times, nullptr);
            ASSERT_EQ (times->size(), 6) << level << " dB at " << sensitivity;
            int heard = 0;
            for (int k = 0; k < 6; ++k)
            {
                const double t = (double) (*times)[k];
                EXPECT_NEAR (t, 0.24 + 0.5 * k, 0.005) << level << " dB at " << sensitivity;
                EXPECT_DOUBLE_EQ (t, std::round (t * 10000.0) / 10000.0);
                bool near = false;
                for (double p : peer)
                    near = near || std::abs (p - t) < 0.02;
                heard += near ? 1 : 0;
            }
            // aubio, a sanity peer with its own detector, hears nearly all of them.
            EXPECT_GE (heard, 5) << level << " dB";
        }
    }
}

TEST_F (ClipLooksTest, TransientsOfTooShortOrMissingAudioAndMissingClips)
{
    AudioData audio;
    audio.sampleRate = 48000.0;
    audio.samples.setSize (1, 255);
    audio.samples.clear();
    audio.samples.setSample (0, 100, 1.0f);
    EXPECT_TRUE (ClipLooks::transientTimes (audio, 0.0, 1.0, 0.5).empty());
    audio.samples.setSize (1, 256 * 6);
    EXPECT_TRUE (ClipLooks::transientTimes (audio, 0.0, 1.0, 0.5).empty());

    MidiClip gone;
    gone.audioFile = folder.path ("nowhere.wav");
    gone.audioLength = 2.0;
    const int id = engine.addClip (trackId, gone, false);
    const auto reply = transients (id, 0.5);
    ASSERT_NE (reply["times"].getArray(), nullptr);
    EXPECT_TRUE (reply["times"].getArray()->isEmpty());
    EXPECT_TRUE (transients (999, 0.5).isVoid());
}

TEST_F (ClipLooksTest, StripSilenceCutsTheClipToItsSoundingParts)
{
    const auto tone = folder.file ("tone.wav");
    const auto quiet = folder.file ("quiet.wav");
    const auto joined = folder.file ("tone-quiet-tone.wav");
    ASSERT_TRUE (sox (tone, 1, { "synth", "1", "sine", "440", "gain", "-6" }));
    ASSERT_TRUE (sox (quiet, 1, { "trim", "0", "1" }));
    ASSERT_TRUE (soxJoinFiles ({ tone, quiet, tone }, joined));
    setTempo (120.0);
    const int id = addClip (joined, 2.0);
    auto clips = engine.getClips (trackId);
    clips[0].fadeIn = 0.3;
    clips[0].fadeOut = 0.8;
    clips[0].gain = -2.0;
    engine.setClips (trackId, clips);

    juce::String error;
    SilenceSettings settings;
    settings.threshold = -40.0;
    settings.fade = 0.02;
    ASSERT_TRUE (ClipLooks::stripSilence (engine, trackId, id, settings, error)) << error;
    const auto pieces = engine.getClips (trackId);
    ASSERT_EQ (pieces.size(), 2u);
    EXPECT_NEAR (pieces[0].audioOffset, 0.0, 1e-9);
    EXPECT_NEAR (pieces[0].audioLength, 1.0, 0.01);
    EXPECT_DOUBLE_EQ (pieces[0].start, 2.0);
    EXPECT_NEAR (pieces[0].fadeIn, 0.3, 1e-9);   // the clip's own fade-in
    EXPECT_NEAR (pieces[0].fadeOut, 0.02, 1e-9); // the inner fade
    EXPECT_NEAR (pieces[1].audioOffset, 2.0, 0.01);
    EXPECT_NEAR (pieces[1].start, 2.0 + 2.0 * pieces[1].audioOffset, 1e-9);
    EXPECT_NEAR (pieces[1].audioOffset + pieces[1].audioLength, 3.0, 1e-6);
    EXPECT_NEAR (pieces[1].fadeIn, 0.02, 1e-9);
    EXPECT_NEAR (pieces[1].fadeOut, std::min (0.8, pieces[1].audioLength / 2.0), 1e-9);
    for (const auto& piece : pieces)
    {
        EXPECT_DOUBLE_EQ (piece.gain, -2.0);
        EXPECT_FALSE (piece.silence.on);
        EXPECT_NEAR (piece.length, 2.0 * piece.audioLength, 1e-9);
    }
}

TEST_F (ClipLooksTest, StripSilenceRefusesWhenNothingOrEverythingIsQuiet)
{
    const auto tone = folder.file ("steady.wav");
    ASSERT_TRUE (sox (tone, 1, { "synth", "2", "sine", "440", "gain", "-6" }));
    const auto quiet = folder.file ("hush.wav");
    ASSERT_TRUE (sox (quiet, 1, { "synth", "2", "sine", "440", "gain", "-90" }));
    const int loud = addClip (tone);
    const int hushed = addClip (quiet, 8.0);

    juce::String error;
    EXPECT_FALSE (ClipLooks::stripSilence (engine, trackId, loud, {}, error));
    EXPECT_EQ (error, "Nothing in the clip is that quiet: raise the threshold.");
    EXPECT_FALSE (ClipLooks::stripSilence (engine, trackId, hushed, {}, error));
    EXPECT_EQ (error, "The whole clip is quieter than that: lower the threshold.");
    error = "kept";
    EXPECT_FALSE (ClipLooks::stripSilence (engine, trackId, 999, {}, error));
    EXPECT_EQ (error, "kept");
    EXPECT_EQ (engine.getClips (trackId).size(), 2u);
}

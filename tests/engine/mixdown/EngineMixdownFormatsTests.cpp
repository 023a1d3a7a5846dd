#include "support/engine/EngineMixdownTestSupport.h"

#include <cmath>

// Mixdowns of a small song in every format, sample width and rate, checked
// with soxi, flac, mpg123 and ffprobe; lengths with latency and tail exact.

namespace
{
using namespace mixdown_test;

struct FormatCase
{
    const char* what;
    int format;
    int bits;
    double rate;  // 0: the device's
    int kbps;
    const char* rateSeen;
    const char* check;  // what the tools should say about width or codec
};

// 1 s of range and 0.25 s of tail at 48000 Hz, or as many samples at the file's rate.
int64_t lengthAt (double rate)
{
    const double r = rate > 0.0 ? rate : 48000.0;
    return (int64_t) std::llround (60000.0 * r / 48000.0);
}
} // namespace

TEST (EngineMixdownFormats, EveryFormatWidthAndRate)
{
    const std::vector<FormatCase> cases {
        { "WAV 16 at the device's rate", 0, 16, 0.0, 320, "48000", "16" },
        { "WAV 24 at the device's rate, given", 0, 24, 48000.0, 320, "48000", "24" },
        { "WAV 32 float", 0, 32, 0.0, 320, "48000", "Floating Point PCM" },
        { "WAV 24 at 44100", 0, 24, 44100.0, 320, "44100", "24" },
        { "FLAC 16", 1, 16, 0.0, 320, "48000", "16" },
        { "FLAC 32 writes 24 bits", 1, 32, 96000.0, 320, "96000", "24" },
        { "Ogg Vorbis 128 kbps", 2, 24, 0.0, 128, "48000", "vorbis" },
        { "Ogg Vorbis at 44100", 2, 24, 44100.0, 320, "44100", "vorbis" },
        { "MP3 320 kbps", 3, 24, 0.0, 320, "48000", "320000" },
        { "MP3 128 kbps at 44100", 3, 24, 44100.0, 128, "44100", "128000" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        MixdownRig rig;
        rig.instrumentTrack ((float) level);

        auto s = MixdownRig::settings (0.0, 2.0, 0.25);
        const auto file = rig.folder.file ("Song" + AudioEngine::mixdownExtension (c.format));
        s.mainFile = file.getFullPathName();
        s.format = c.format;
        s.bits = c.bits;
        s.sampleRate = c.rate;
        s.kbps = c.kbps;

        juce::String written;
        ASSERT_EQ (rig.run (s, &written), "");
        EXPECT_EQ (written, file.getFullPathName());
        // Only the final file is left: no render, no file on its way.
        EXPECT_EQ (rig.files(), juce::StringArray (file.getFileName()));

        const auto expected = lengthAt (c.rate);
        switch (c.format)
        {
            case 0:
            {
                EXPECT_EQ (soxi (file, "-r"), c.rateSeen);
                EXPECT_EQ (soxi (file, "-s"), juce::String (expected));
                if (c.bits == 32)
                    EXPECT_EQ (soxi (file, "-e"), c.check);
                else
                    EXPECT_EQ (soxi (file, "-b"), c.check);
                break;
            }
            case 1:
            {
                const auto test = runTool ({ "flac", "-t", "-s", file.getFullPathName() });
                EXPECT_EQ (test.exitCode, 0) << test.output;
                EXPECT_EQ (probe (file, "sample_rate"), c.rateSeen);
                EXPECT_EQ (probe (file, "bits_per_raw_sample"), c.check);
                EXPECT_EQ (testing_support::readAudio (file).buffer.getNumSamples(), expected);
                break;
            }
            case 2:
            {
                EXPECT_EQ (probe (file, "codec_name"), c.check);
                EXPECT_EQ (probe (file, "sample_rate"), c.rateSeen);
                EXPECT_EQ (testing_support::readAudio (file).buffer.getNumSamples(), expected);
                break;
            }
            default:
            {
                const auto test = runTool ({ "mpg123", "-t", "-q", file.getFullPathName() });
                EXPECT_EQ (test.exitCode, 0) << test.output;
                EXPECT_EQ (probe (file, "sample_rate"), c.rateSeen);
                EXPECT_EQ (probe (file, "bit_rate"), c.check);
                EXPECT_EQ (decodedLength (file, rig.folder.file ("decoded.wav")), expected);
                break;
            }
        }

        // The lossless files hold the song's level (from the first sample
        // when not resampled).
        if (c.format <= 1)
        {
            const auto audio = testing_support::readAudio (file);
            if (c.rate == 0.0 || c.rate == 48000.0)
            {
                EXPECT_NEAR (audio.buffer.getSample (0, 0), level, 1.0e-3);
            }
            EXPECT_NEAR (audio.buffer.getSample (1, (int) expected / 2), level, 1.0e-3);
        }
    }
}

TEST (EngineMixdownFormats, LatencyAndTailLineUpEveryOutput)
{
    // Main 1000 samples late (an insert on Main), the stem on time: every
    // file holds the range and the tail exactly and starts at the same moment.
    MixdownRig rig;
    const int lead = rig.instrumentTrack ((float) level);
    const int bass = rig.instrumentTrack (0.25f);
    rig.addInsert (0, std::make_unique<DelayPlugin> (1000));

    // A range that ends inside a block (1.01 quarter notes: 24240 samples).
    auto s = MixdownRig::settings (0.0, 1.01, 0.5);
    s.mainFile = rig.folder.path ("Song.wav");
    s.stems = { { lead, rig.folder.path ("Song lead.wav") }, { bass, rig.folder.path ("Song bass.wav") },
                { 0, rig.folder.path ("Song main.wav") } };
    s.unmasteredFile = rig.folder.path ("Song (unmastered).wav");
    s.bits = 32;

    ASSERT_EQ (rig.run (s), "");

    const int64_t length = 24240 + 24000;
    struct Expect
    {
        const char* name;
        double value;
    };
    for (const auto& e : { Expect { "Song.wav", 0.75 }, Expect { "Song main.wav", 0.75 }, Expect { "Song lead.wav", level },
                           Expect { "Song bass.wav", 0.25 }, Expect { "Song (unmastered).wav", 0.75 } })
    {
        SCOPED_TRACE (e.name);
        const auto audio = testing_support::readAudio (rig.folder.file (e.name));
        ASSERT_EQ (audio.buffer.getNumSamples(), length);
        EXPECT_TRUE (audio.floating);
        EXPECT_NEAR (audio.buffer.getSample (0, 0), e.value, 1.0e-6);
        EXPECT_NEAR (audio.buffer.getSample (1, (int) length - 1), e.value, 1.0e-6);
    }
}

TEST (EngineMixdownFormats, ATrackRenderIsAlwaysFloatWavAtTheDevicesRate)
{
    MixdownRig rig;
    const int lead = rig.instrumentTrack ((float) level);
    rig.instrumentTrack (0.25f);  // not heard in the track's render

    auto s = MixdownRig::settings (0.0, 2.0, 0.25);
    s.trackId = lead;
    s.trackFile = rig.folder.path ("lead.wav");
    s.mainFile = rig.folder.path ("ignored.mp3");
    s.format = 3;
    s.bits = 16;
    s.sampleRate = 44100.0;

    juce::String written;
    ASSERT_EQ (rig.run (s, &written), "");
    EXPECT_EQ (written, s.trackFile);
    EXPECT_EQ (rig.files(), juce::StringArray ("lead.wav"));

    const auto file = rig.folder.file ("lead.wav");
    EXPECT_EQ (soxi (file, "-r"), "48000");
    EXPECT_EQ (soxi (file, "-e"), "Floating Point PCM");
    EXPECT_EQ (soxi (file, "-s"), "60000");
    const auto audio = testing_support::readAudio (file);
    EXPECT_NEAR (audio.buffer.getSample (0, 100), level, 1.0e-6);
}

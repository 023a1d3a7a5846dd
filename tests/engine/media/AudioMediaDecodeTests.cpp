#include "engine/media/AudioMedia.h"
#include "support/engine/AudioMediaTestFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace AudioMediaTestFiles;

namespace
{
class AudioMediaDecode : public ::testing::Test
{
protected:
    AudioMediaDecode() { formats.registerBasicFormats(); }

    std::shared_ptr<const AudioData> decode (const juce::String& path, double rate, juce::String& error)
    {
        return decodeAudioFile (formats, path, rate, error);
    }

    juce::String writeTone (const juce::String& name, Codec codec, double rate, int channels, int frames,
                            const std::vector<double>& frequencies)
    {
        return writeToneFile (temp, name, codec, rate, channels, frames, frequencies);
    }

    juce::AudioFormatManager formats;
    TempFolder temp;
};

struct CodecCase
{
    Codec codec;
    int channels;
    double rate;
};

// Every codec the program reads and writes, mono, stereo and more channels
// than the engine keeps, decoded at the file's own rate.
TEST_F (AudioMediaDecode, CodecsRoundTripAtTheFileRate)
{
    const std::vector<CodecCase> cases = {
        { Codec::wav16, 1, 44100.0 },  { Codec::wavFloat, 2, 48000.0 }, { Codec::aiff, 2, 44100.0 },
        { Codec::flac, 1, 96000.0 },   { Codec::ogg, 2, 44100.0 },      { Codec::flac, 6, 48000.0 },
        { Codec::wav16, 6, 44100.0 },  { Codec::ogg, 1, 22050.0 },
    };
    const std::vector<double> frequencies = { 440.0, 660.0, 880.0, 1100.0, 1320.0, 1540.0 };

    for (const auto& c : cases)
    {
        const int frames = (int) (c.rate / 2);
        const auto name = juce::String (extensionFor (c.codec)).substring (1) + juce::String (c.channels) + "ch";
        SCOPED_TRACE (name.toStdString());

        const auto path = writeTone (name, c.codec, c.rate, c.channels, frames, frequencies);
        juce::String error = "stale";
        const auto data = decode (path, 0.0, error);
        ASSERT_NE (data, nullptr) << error;
        EXPECT_TRUE (error.isEmpty());

        EXPECT_EQ (data->numChannels(), std::min (c.channels, 2));
        EXPECT_EQ (data->sampleRate, c.rate);
        EXPECT_EQ (data->sourceSampleRate, c.rate);
        if (isLossy (c.codec))
            EXPECT_NEAR (data->numFrames(), frames, 2048);
        else
            EXPECT_EQ (data->numFrames(), frames);
        EXPECT_DOUBLE_EQ (data->lengthSeconds, data->numFrames() / c.rate);
        EXPECT_EQ (data->overview.size(), (size_t) ((data->numFrames() + 511) / 512) * 2);

        const auto expected = makeTone (c.channels, frames, c.rate, frequencies);
        for (int ch = 0; ch < data->numChannels(); ++ch)
        {
            const float* got = data->samples.getReadPointer (ch);
            const int middleEnd = std::min (frames, data->numFrames()) - 1000;

            // The first two channels of the file, in order, whatever follows them.
            EXPECT_NEAR (measureFrequency (got, 1000, middleEnd, c.rate), frequencies[(size_t) ch], 1.0);

            if (! isLossy (c.codec))
            {
                float worst = 0.0f;
                for (int i = 0; i < frames; ++i)
                    worst = std::max (worst, std::abs (got[i] - expected.getSample (ch, i)));
                EXPECT_LT (worst, 1.0e-4f) << "channel " << ch;
            }
            else
            {
                EXPECT_NEAR (rms (got, 1000, middleEnd), 0.5 / std::sqrt (2.0), 0.02);
            }
        }
    }
}

struct RateCase
{
    Codec codec;
    double fileRate;
    double askedRate;
};

// A tone keeps its frequency, level and length in seconds when resampled.
TEST_F (AudioMediaDecode, ResamplesToTheAskedRate)
{
    const std::vector<RateCase> cases = {
        { Codec::wav16, 44100.0, 48000.0 }, { Codec::wav16, 48000.0, 44100.0 }, { Codec::flac, 22050.0, 48000.0 },
        { Codec::ogg, 48000.0, 96000.0 },   { Codec::aiff, 96000.0, 44100.0 },  { Codec::wavFloat, 44100.0, 44100.0 },
    };
    constexpr double tone = 1000.0;

    for (const auto& c : cases)
    {
        const int frames = (int) (c.fileRate / 2);
        const auto name = "rate" + juce::String ((int) c.fileRate) + "to" + juce::String ((int) c.askedRate);
        SCOPED_TRACE (name.toStdString());

        const auto path = writeTone (name, c.codec, c.fileRate, 2, frames, { tone });
        juce::String error;
        const auto data = decode (path, c.askedRate, error);
        ASSERT_NE (data, nullptr) << error;

        const double sourceFrames = std::round (data->lengthSeconds * c.fileRate);
        EXPECT_EQ (data->sampleRate, c.askedRate);
        EXPECT_EQ (data->sourceSampleRate, c.fileRate);
        EXPECT_EQ (data->numFrames(), (int) std::ceil (sourceFrames * c.askedRate / c.fileRate));
        if (! isLossy (c.codec))
        {
            EXPECT_DOUBLE_EQ (data->lengthSeconds, 0.5);
        }

        // The overview stays at the file's frames.
        EXPECT_EQ (data->overview.size(), (size_t) (((int) sourceFrames + 511) / 512) * 2);

        for (int ch = 0; ch < 2; ++ch)
        {
            const float* got = data->samples.getReadPointer (ch);
            const int from = data->numFrames() / 10;
            const int to = data->numFrames() - from;
            EXPECT_NEAR (measureFrequency (got, from, to, c.askedRate), tone, tone * 0.002);
            EXPECT_NEAR (rms (got, from, to), 0.5 / std::sqrt (2.0), 0.01);
        }
    }
}

TEST_F (AudioMediaDecode, OverviewPairsAreMaxThenMinOfEach512FileFrames)
{
    // Runs of 512, 512 and 76 frames; the two channels share each pair.
    juce::AudioBuffer<float> buffer (2, 1100);
    for (int i = 0; i < 1100; ++i)
    {
        buffer.setSample (0, i, i < 512 ? 0.5f : (i < 1024 ? -0.25f : 0.1f));
        buffer.setSample (1, i, i < 512 ? -0.75f : (i < 1024 ? 0.6f : 0.0f));
    }
    buffer.setSample (0, 1050, 3.0f);  // beyond full scale: limited to 127
    buffer.setSample (1, 1099, -2.0f); // and to -127

    const auto file = temp.file ("overview.wav");
    writeAudio (file, Codec::wavFloat, 48000.0, buffer);

    const std::vector<int8_t> expected = { 64, -95, 76, -32, 127, -127 };
    for (double rate : { 48000.0, 96000.0 })
    {
        juce::String error;
        const auto data = decode (file.getFullPathName(), rate, error);
        ASSERT_NE (data, nullptr) << error;
        EXPECT_EQ (data->overview, expected) << "at " << rate;
    }
}

TEST_F (AudioMediaDecode, FineOverviewHasAPairPer64Frames)
{
    juce::AudioBuffer<float> buffer (1, 130);
    for (int i = 0; i < 130; ++i)
        buffer.setSample (0, i, i < 64 ? 0.2f : -0.4f);
    buffer.setSample (0, 128, 0.5f);
    buffer.setSample (0, 129, -0.5f);

    // A run entirely above zero keeps 0 as its minimum, and the other way round.
    EXPECT_EQ (makeOverview (buffer), (std::vector<int8_t> { 25, 0, 0, -51, 64, -64 }));

    juce::AudioBuffer<float> stereo (2, 64);
    stereo.clear();
    stereo.setSample (1, 10, 1.0f);
    stereo.setSample (0, 20, -1.0f);
    EXPECT_EQ (makeOverview (stereo), (std::vector<int8_t> { 127, -127 }));

    EXPECT_TRUE (makeOverview (juce::AudioBuffer<float> (2, 0)).empty());
}

TEST_F (AudioMediaDecode, ReportsMissingAndUnreadableFiles)
{
    temp.file ("folder.wav").createDirectory();
    temp.file ("junk.wav").replaceWithText ("this is not a wave file");
    temp.file ("empty.wav").create();
    writeAudio (temp.file ("notes.txt"), Codec::wav16, 44100.0, makeTone (1, 100, 44100.0, { 440.0 }));

    struct Case
    {
        juce::String path;
        juce::String error;
    };
    const std::vector<Case> cases = {
        { temp.path ("missing.wav"), temp.path ("missing.wav") + " is missing" },
        { temp.path ("folder.wav"), temp.path ("folder.wav") + " is missing" },
        { "", " is missing" },
        { "take.wav", "take.wav is missing" }, // relative paths name no file
        { temp.path ("junk.wav"), "Can't read junk.wav" },
        { temp.path ("empty.wav"), "Can't read empty.wav" },
        { temp.path ("notes.txt"), "Can't read notes.txt" }, // no registered format reads .txt
    };

    for (const auto& c : cases)
    {
        juce::String error;
        EXPECT_EQ (decode (c.path, 48000.0, error), nullptr) << c.path;
        EXPECT_EQ (error, c.error);
    }
}

// A header that claims more audio than the file holds must not turn into an
// enormous allocation: an uncompressed file plays what it really has.
TEST_F (AudioMediaDecode, UncompressedHeaderClaimingTooMuchReadsWhatIsThere)
{
    const auto file = temp.file ("cut.wav");
    const auto tone = makeTone (1, 1000, 44100.0, { 440.0 });
    writeAudio (file, Codec::wav16, 44100.0, tone);

    const auto data = findTag (file, "data");
    ASSERT_GT (data, 0);
    patchFile (file, data + 4, { 0x00, 0xff, 0xff, 0x7f }); // 2 GiB of samples

    juce::String error;
    const auto decoded = decode (file.getFullPathName(), 0.0, error);
    ASSERT_NE (decoded, nullptr) << error;
    EXPECT_GE (decoded->numFrames(), 1000);
    EXPECT_LE (decoded->numFrames(), file.getSize() / 2);
    for (int i = 0; i < 1000; ++i)
        ASSERT_NEAR (decoded->samples.getSample (0, i), tone.getSample (0, i), 1.0e-4f);
}

// A compressed file can't be checked that way: one claiming far more than
// its bytes could ever hold is refused with a reason.
TEST_F (AudioMediaDecode, CompressedHeaderClaimingTooMuchIsRefused)
{
    const auto file = temp.file ("huge.flac");
    writeAudio (file, Codec::flac, 44100.0, makeTone (2, 4410, 44100.0, { 440.0 }));
    ASSERT_EQ (findTag (file, "fLaC"), 0);

    // STREAMINFO's 36-bit total sample count ends at byte 25.
    juce::MemoryBlock content;
    file.loadFileAsData (content);
    const uint8_t countHigh = (uint8_t) ((uint8_t) content[21] | 0x0f);
    patchFile (file, 21, { countHigh, 0xff, 0xff, 0xff, 0xff });

    juce::String error;
    EXPECT_EQ (decode (file.getFullPathName(), 0.0, error), nullptr);
    EXPECT_EQ (error, "Can't read huge.flac: its header claims more audio than the file holds.");
}

TEST_F (AudioMediaDecode, SampleRateOutOfRangeIsRefused)
{
    const auto file = temp.file ("slow.wav");
    writeAudio (file, Codec::wav16, 44100.0, makeTone (1, 44100, 44100.0, { 440.0 }));

    const auto fmt = findTag (file, "fmt ");
    ASSERT_GT (fmt, 0);
    patchFile (file, fmt + 12, { 3, 0, 0, 0 }); // 3 Hz: at 48 kHz a second would become hours

    juce::String error;
    EXPECT_EQ (decode (file.getFullPathName(), 48000.0, error), nullptr);
    EXPECT_EQ (error, "Can't read slow.wav: its sample rate (3 Hz) is out of range.");
}

TEST_F (AudioMediaDecode, StopFlagEndsTheDecode)
{
    const auto path = writeTone ("long", Codec::wav16, 44100.0, 2, 200000, { 440.0 });

    int looks = 0;
    juce::String error;
    const auto data = decodeAudioFile (formats, path, 48000.0, error, [&looks] { return ++looks > 1; });
    EXPECT_EQ (data, nullptr);
    EXPECT_EQ (error, "Reading long.wav was stopped.");
}

TEST (AudioMediaRates, MatchWithinADoublesPrecision)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();

    struct Case
    {
        double a, b;
        bool match;
    };
    const std::vector<Case> cases = {
        { 44100.0, 44100.0, true },
        { 48000.0, std::nextafter (48000.0, 1.0e9), true },
        { 44100.0, 44100.000001, false },
        { 44100.0, 48000.0, false },
        { inf, inf, true },
        { inf, 48000.0, false },
        { nan, nan, false },
        { 0.0, 0.0, true },
    };

    for (const auto& c : cases)
        EXPECT_EQ (sampleRatesMatch (c.a, c.b), c.match) << c.a << " vs " << c.b;
}
} // namespace

#include "engine/mixdown/MixdownFiles.h"

#include "support/Oracles.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

// The mixdown's file ends: names, writers and the conversion of a render.

using testing_support::TempFolder;

TEST (MixdownFiles, TheNamesARenderWorksUnder)
{
    const juce::File folder ("/music/out");
    const std::vector<std::pair<const char*, const char*>> cases {
        { "Song.final.flac", "Song.final.rendering.wav" },
        { "Song", "Song.rendering.wav" },
        { ".hidden", ".hidden.rendering.wav" },
        { "Song.wav", "Song.rendering.wav" },
    };
    for (const auto& [name, rendering] : cases)
    {
        EXPECT_EQ (MixdownFiles::renderingFileFor (folder.getChildFile (name)), folder.getChildFile (rendering)) << name;
        EXPECT_EQ (MixdownFiles::pendingFileFor (folder.getChildFile (name)),
                   folder.getChildFile (juce::String (name) + ".partial"));
    }

    EXPECT_EQ (MixdownFiles::extensionFor (0), ".wav");
    EXPECT_EQ (MixdownFiles::extensionFor (1), ".flac");
    EXPECT_EQ (MixdownFiles::extensionFor (2), ".ogg");
    EXPECT_EQ (MixdownFiles::extensionFor (3), ".mp3");
    EXPECT_EQ (MixdownFiles::extensionFor (7), ".wav");
}

TEST (MixdownFiles, OggQualityIsTheNearestOption)
{
    const auto options = juce::OggVorbisAudioFormat().getQualityOptions();
    ASSERT_EQ (options.size(), 11);
    const std::vector<std::pair<int, const char*>> cases { { 64, "64" },   { 320, "320" }, { 128, "128" },
                                                           { 300, "320" }, { 88, "80" },   { 250, "256" } };
    for (const auto& [kbps, option] : cases)
        EXPECT_EQ (options[MixdownFiles::oggQualityFor (options, kbps)].getIntValue(), juce::String (option).getIntValue())
            << kbps;
}

TEST (MixdownFiles, ConvertingARender)
{
    TempFolder folder;
    const auto render = folder.file ("Song.rendering.wav");

    // An empty render converts into an empty file of the format.
    {
        auto writer = MixdownFiles::writeWav (render, 48000.0, 32);
        ASSERT_NE (writer, nullptr);
        ASSERT_TRUE (MixdownFiles::closeWriter (writer, render, 0));
    }
    MixdownSettings flac;
    flac.format = 1;
    flac.bits = 32;
    const auto target = folder.file ("Song.flac");
    const auto pending = MixdownFiles::pendingFileFor (target);
    EXPECT_EQ (MixdownFiles::convert (render, target, pending, flac, 256, nullptr, nullptr), "");
    std::unique_ptr<juce::AudioFormatReader> reader (juce::FlacAudioFormat().createReaderFor (pending.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, 0);
    EXPECT_EQ (reader->bitsPerSample, 24u);  // FLAC with 32 bits writes 24

    // A render that can't be read names the final file.
    const auto broken = folder.file ("Broken.rendering.wav");
    ASSERT_TRUE (broken.replaceWithText ("not audio"));
    EXPECT_EQ (MixdownFiles::convert (broken, folder.file ("Broken.flac"), folder.file ("Broken.flac.partial"), flac,
                                      256, nullptr, nullptr),
               "Couldn't read the render of Broken.flac");

    // 10 seconds at 48000 Hz into WAV at 44100 Hz: 441000 samples.
    {
        auto writer = MixdownFiles::writeWav (render, 48000.0, 32);
        juce::AudioBuffer<float> second (2, 48000);
        for (int i = 0; i < 48000; ++i)
            second.setSample (0, i, 0.25f * (float) std::sin (0.01 * i)), second.setSample (1, i, 0.1f);
        for (int s = 0; s < 10; ++s)
            ASSERT_TRUE (writer->writeFromAudioSampleBuffer (second, 0, 48000));
        ASSERT_TRUE (MixdownFiles::closeWriter (writer, render, 480000));
    }
    MixdownSettings wav;
    wav.sampleRate = 44100.0;
    const auto resampled = folder.file ("Song 44100.wav");
    double lastProgress = 0.0;
    EXPECT_EQ (MixdownFiles::convert (render, resampled, resampled, wav, 512, nullptr,
                                      [&] (double p) { EXPECT_GE (p, lastProgress); lastProgress = p; }),
               "");
    EXPECT_EQ (lastProgress, 1.0);
    const auto audio = testing_support::readAudio (resampled);
    EXPECT_EQ (audio.rate, 44100.0);
    EXPECT_EQ (audio.bits, 24);
    EXPECT_EQ (audio.buffer.getNumSamples(), 441000);
    EXPECT_NEAR (audio.buffer.getSample (1, 200000), 0.1f, 1.0e-3f);

    // Asked to exit: "Cancelled", and nothing of the file stays.
    const auto cancelled = folder.file ("Cancelled.ogg");
    MixdownSettings ogg;
    ogg.format = 2;
    int blocks = 0;
    EXPECT_EQ (MixdownFiles::convert (render, cancelled, cancelled, ogg, 512, [&] { return ++blocks > 3; }, nullptr),
               "Cancelled");
    EXPECT_FALSE (cancelled.exists());
}

TEST (MixdownFiles, FilesNamedFromOutsideStayInTheirFolder)
{
    TempFolder folder;
    const auto out = folder.folder;
    struct Case
    {
        const char* name;
        const char* file;
    };
    const Case cases[] { { "My Song", "My Song.flac" },   { "../../etc/passwd", "....etcpasswd.flac" },
                         { "a/b", "ab.flac" },           { "..", "Untitled.flac" },
                         { "  ", "Untitled.flac" },       { "~home", "home.flac" },
                         { "Song. . ", "Song.flac" },     { "CON", "Untitled.flac" },
                         { "nul.txt", "Untitled.flac" },  { "Tab\there", "Tabhere.flac" } };
    for (const auto& c : cases)
    {
        const auto file = MixdownFiles::fileInFolder (out, c.name, 1);
        EXPECT_EQ (file.getFileName(), c.file) << c.name;
        EXPECT_EQ (file.getParentDirectory(), out) << c.name;
    }

    EXPECT_TRUE (MixdownFiles::staysInItsFolder ("/music/out/Song.wav"));
    EXPECT_FALSE (MixdownFiles::staysInItsFolder ("/music/out/../Song.wav"));
    EXPECT_FALSE (MixdownFiles::staysInItsFolder ("/music/./Song.wav"));
    EXPECT_FALSE (MixdownFiles::staysInItsFolder ("Song.wav"));
}

#include "support/engine/EngineRenderTestSupport.h"

#include "services/settings/UserData.h"

#include <juce_audio_formats/juce_audio_formats.h>

// Recording the night: the show's output, and with stems each deck and each
// live channel, into a folder of their own under the recordings folder,
// written while the show plays and read back with the real WAV codec.

using namespace engine_render_test;

namespace
{
// The recordings folder as a test starts it: not there yet.
juce::File freshRecordings()
{
    auto folder = UserData::recordingsFolder();
    folder.deleteRecursively();
    folder.deleteFile();
    return folder;
}

int64_t lengthOf (const juce::File& file)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    return reader != nullptr ? reader->lengthInSamples : -1;
}

// A show with two live channels named alike and one song track.
struct ShowNight
{
    ShowNight()
    {
        for (const float level : { 0.25f, 0.125f })
        {
            const int id = rig.instrumentTrack (level);
            rig.track (id).name = "Vocal";
            rig.engine.setLiveChannel (id, true);
        }
        rig.instrumentTrack (0.5f);
        rig.engine.setShowRequested (true);
        rig.render (2);
    }

    RenderRig rig;
};
} // namespace

TEST (EngineLiveShowRecording, TheShowRecordsIntoAFolderOfItsOwnWithOneFileAStem)
{
    const auto recordings = freshRecordings();
    ShowNight night;
    auto& engine = night.rig.engine;

    ASSERT_EQ (engine.startLiveShowRecording (true), "");
    EXPECT_TRUE (engine.isLiveShowRecording());
    EXPECT_EQ (engine.startLiveShowRecording (false), "") << "a second start changes nothing";

    night.rig.render (10);
    EXPECT_DOUBLE_EQ (engine.liveShowRecordedSeconds(), 10.0 * block / rate);

    const auto result = engine.stopLiveShowRecording();
    EXPECT_FALSE (engine.isLiveShowRecording());
    EXPECT_TRUE (result.problems.isEmpty());
    EXPECT_EQ (result.folder.getParentDirectory(), recordings);
    EXPECT_TRUE (result.folder.getFileName().startsWith ("Live Show "));
    EXPECT_EQ (result.showFile, result.folder.getChildFile ("Show.wav"));

    // Two decks (the mixer's default), then the channels: alike names, two files.
    juce::StringArray names;
    for (const auto& stem : result.stems)
        names.add (stem.getFileName());
    EXPECT_EQ (names, (juce::StringArray { "Deck 1.wav", "Deck 2.wav", "Vocal.wav", "Vocal2.wav" }));

    // Every file of the night is as long as the show's.
    EXPECT_EQ (lengthOf (result.showFile), 10 * block);
    for (const auto& stem : result.stems)
        EXPECT_EQ (lengthOf (stem), 10 * block) << stem.getFileName();

    // Nothing more is recorded; a stop without a recording answers nothing.
    EXPECT_EQ (engine.stopLiveShowRecording().showFile, juce::File());
    EXPECT_EQ (engine.liveShowRecordedSeconds(), 0.0);
}

TEST (EngineLiveShowRecording, FourDecksWhenTheMixerHasThemAndNoStemsWhenNotAsked)
{
    freshRecordings();
    ShowNight night;
    auto& engine = night.rig.engine;

    ASSERT_EQ (engine.startLiveShowRecording (false), "");
    EXPECT_TRUE (engine.stopLiveShowRecording().stems.isEmpty());

    engine.liveShow().values.set (LiveShow::findMixerParam ("decks"), 1.0f);
    ASSERT_EQ (engine.startLiveShowRecording (true), "");
    const auto result = engine.stopLiveShowRecording();
    EXPECT_EQ (result.stems.size(), 6);

    // Both recordings started within the same minute: two folders.
    EXPECT_EQ (UserData::recordingsFolder().findChildFiles (juce::File::findDirectories, false).size(), 2);
}

TEST (EngineLiveShowRecording, ARecordingsFolderThatCantBeMadeIsSaidAndNothingRecords)
{
    const auto recordings = freshRecordings();
    ASSERT_TRUE (recordings.replaceWithText ("a file where the folder goes"));

    ShowNight night;
    EXPECT_EQ (night.rig.engine.startLiveShowRecording (true),
               "Velmor can't make a folder for the recording in " + recordings.getFullPathName() + ".");
    EXPECT_FALSE (night.rig.engine.isLiveShowRecording());
    recordings.deleteFile();
}

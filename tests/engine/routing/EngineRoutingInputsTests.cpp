#include "engine/AudioEngine.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
std::vector<int> codesOf (const Track& track)
{
    std::vector<int> codes;
    for (const auto& code : track.inputCodes)
        codes.push_back (code.load());

    while (! codes.empty() && codes.back() == 0)
        codes.pop_back();

    return codes;
}

Input stereo (int left, int right) { return Input { "Stereo", left, right, {} }; }
Input mono (int left, std::vector<int> also = {}) { return Input { "Mono", left, -1, std::move (also) }; }

class EngineRoutingInputs : public ::testing::Test
{
protected:
    Track& track (int id) { return *engine.findTrack (id); }

    AudioEngine engine;
    const int instrument = engine.addTrack (Track::instrumentKind, 0);
    const int audio = engine.addTrack (Track::audioKind, 0);
    const int secondAudio = engine.addTrack (Track::audioKind, 0);
    const int thirdAudio = engine.addTrack (Track::audioKind, 0);
    const int fx = engine.addTrack (Track::fxKind, 0);
    const int bus = engine.addTrack (Track::busKind, 0);
};
} // namespace

//==============================================================================
TEST (EngineRoutingInputList, TidyInputsCleansEachEntry)
{
    struct Case
    {
        const char* what;
        Input given;
        Input tidied;
    };

    const std::vector<Case> cases {
        { "name trimmed", { "  Vox  ", 0, 1, {} }, { "Vox", 0, 1, {} } },
        { "empty name", { "   ", 0, -1, {} }, { "Input", 0, -1, {} } },
        { "long name cut", { juce::String::repeatedString ("m", 60), 0, -1, {} },
          { juce::String::repeatedString ("m", 40), 0, -1, {} } },
        { "channels clamped", { "In", -3, 900, {} }, { "In", 0, 255, {} } },
        { "any negative right is mono", { "In", 4, -9, {} }, { "In", 4, -1, {} } },
        { "also: clamped, without left, once each", { "In", 0, -1, { 3, 3, 0, 300 } }, { "In", 0, -1, { 3, 255 } } },
        { "a stereo input loses its also", { "In", 0, 1, { 4, 5 } }, { "In", 0, 1, {} } },
        { "nine also: the first seven distinct, sorted", { "In", 2, -1, { 9, 2, 8, 7, 9, 6, 5, 4, 3, 1 } },
          { "In", 2, -1, { 3, 4, 5, 6, 7, 8, 9 } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto result = AudioEngine::tidyInputs ({ c.given });
        ASSERT_EQ (result.size(), 1u);
        EXPECT_EQ (result[0], c.tidied);
    }

    const std::vector<Input> defaults { { "Input L+R", 0, 1, {} }, { "Input L", 0, -1, {} }, { "Input R", 1, -1, {} } };
    EXPECT_EQ (AudioEngine::defaultInputs(), defaults);
}

//==============================================================================
TEST_F (EngineRoutingInputs, InputCodesFollowTheChosenInputs)
{
    struct Case
    {
        const char* what;
        std::vector<Input> inputs;
        int first;
        std::vector<int> further;
        std::vector<int> codes;
        int firstChannel;
    };

    std::vector<Input> nineStereo;
    for (int i = 0; i < 9; ++i)
        nineStereo.push_back (stereo (2 * i, 2 * i + 1));

    const std::vector<Case> cases {
        { "stereo 0/1", { stereo (0, 1) }, 0, {}, { 5, 10 }, 0 },
        { "left only", AudioEngine::defaultInputs(), 1, {}, { 4 }, 0 },
        { "right only", AudioEngine::defaultInputs(), 2, {}, { 8 }, 1 },
        { "mono on channel 2", { mono (2) }, 0, {}, { 12 }, 2 },
        { "multichannel: left, then right, left, right", { mono (0, { 1, 2, 3 }) }, 0, {}, { 5, 10, 13, 18 }, 0 },
        { "no input", { stereo (0, 1) }, -1, {}, {}, -1 },
        { "an index past the list is skipped", { mono (3), stereo (0, 1) }, 7, { 1 }, { 5, 10 }, 0 },
        { "further inputs follow the first", { mono (3), stereo (0, 1) }, 0, { 1 }, { 16, 5, 10 }, 3 },
        { "codes past the sixteenth are dropped", nineStereo, 0, { 1, 2, 3, 4, 5, 6, 7, 8 },
          { 5, 10, 13, 18, 21, 26, 29, 34, 37, 42, 45, 50, 53, 58, 61, 66 }, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        engine.setInputs (c.inputs);
        auto& t = track (audio);
        t.input = c.first;
        t.inputChannels = c.further;
        engine.updateInputRouting (t);

        EXPECT_EQ (codesOf (t), c.codes);
        EXPECT_EQ (t.firstInputChannel.load(), c.firstChannel);
    }
}

TEST_F (EngineRoutingInputs, NewInputsReachEveryAudioTrack)
{
    // A new audio track hears the first input, "Input L+R".
    EXPECT_EQ (codesOf (track (audio)), (std::vector<int> { 5, 10 }));

    engine.setInputs ({ mono (6) });
    EXPECT_EQ (codesOf (track (audio)), std::vector<int> { 28 });
    EXPECT_EQ (codesOf (track (secondAudio)), std::vector<int> { 28 });
    EXPECT_EQ (track (secondAudio).firstInputChannel.load(), 6);

    // Other kinds are left alone.
    EXPECT_TRUE (codesOf (track (instrument)).empty());
    EXPECT_EQ (track (fx).firstInputChannel.load(), -1);
}

TEST_F (EngineRoutingInputs, SetInputChannelReplacesAllDeviceInputs)
{
    auto& t = track (audio);
    t.inputChannels = { 2 };
    engine.updateInputRouting (t);
    ASSERT_EQ (codesOf (t).size(), 3u);

    engine.setInputChannel (audio, 1);
    EXPECT_EQ (t.input, 1);
    EXPECT_TRUE (t.inputChannels.empty());
    EXPECT_EQ (codesOf (t), std::vector<int> { 4 });

    engine.setInputChannel (audio, -5);
    EXPECT_EQ (t.input, -1);
    EXPECT_TRUE (codesOf (t).empty());
    EXPECT_EQ (t.firstInputChannel.load(), -1);
}

//==============================================================================
TEST_F (EngineRoutingInputs, SetTrackInputTakesDeviceInputsAndTracks)
{
    const auto id = [] (const char* prefix, int n) { return juce::String (prefix) + juce::String (n); };

    engine.setTrackInput (audio, { "input:2", "input:2", "input:2x", "input:", "input:-1", id ("track:", instrument),
                                   id ("track:", instrument), id ("track:", audio), id ("track:", fx),
                                   id ("track:", bus), "track:999", "track:abc", "bogus", "input:0",
                                   id ("track:", secondAudio) });

    auto& t = track (audio);
    EXPECT_EQ (t.input, 2);
    EXPECT_EQ (t.inputChannels, std::vector<int> { 0 });
    EXPECT_EQ (t.sourceTracks, (std::vector<int> { instrument, secondAudio }));
    EXPECT_EQ (t.sourceTrackIds.live(), t.sourceTracks);
    EXPECT_NE (t.sourceDelay, nullptr);

    // Input 2 is "Input R" (mono on channel 1), input 0 "Input L+R".
    EXPECT_EQ (codesOf (t), (std::vector<int> { 8, 5, 10 }));
    EXPECT_EQ (t.firstInputChannel.load(), 1);

    EXPECT_EQ (engine.trackInputIds (audio),
               (juce::StringArray { "input:2", "input:0", id ("track:", instrument), id ("track:", secondAudio) }));

    // Back to nothing at all.
    engine.setTrackInput (audio, {});
    EXPECT_EQ (t.input, -1);
    EXPECT_TRUE (t.sourceTrackIds.live().empty());
    EXPECT_TRUE (engine.trackInputIds (audio).isEmpty());

    // Only audio tracks have inputs to set or show.
    engine.setTrackInput (instrument, { "input:1" });
    EXPECT_EQ (track (instrument).input, 0);
    EXPECT_TRUE (engine.trackInputIds (instrument).isEmpty());
}

TEST_F (EngineRoutingInputs, CanTakeInputFromRefusesLoops)
{
    // secondAudio hears thirdAudio, which hears audio.
    engine.setTrackInput (thirdAudio, { "track:" + juce::String (audio) });
    engine.setTrackInput (secondAudio, { "track:" + juce::String (thirdAudio) });

    struct Case
    {
        const char* what;
        int track;
        int source;
        bool allowed;
    };

    const std::vector<Case> cases {
        { "an instrument track", audio, instrument, true },
        { "another audio track", secondAudio, audio, true },
        { "itself", audio, audio, false },
        { "an FX channel", audio, fx, false },
        { "a bus", audio, bus, false },
        { "a track that hears it directly", audio, thirdAudio, false },
        { "a track that hears it through another", audio, secondAudio, false },
        { "into an instrument track", instrument, audio, false },
        { "a missing source", audio, 999, false },
        { "a missing track", 999, audio, false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (engine.canTakeInputFrom (c.track, c.source), c.allowed) << c.what;

    // setTrackInput refuses the same loop.
    engine.setTrackInput (audio, { "track:" + juce::String (secondAudio) });
    EXPECT_TRUE (track (audio).sourceTracks.empty());
}

TEST_F (EngineRoutingInputs, MonoIsForAudioTracksNotRecording)
{
    engine.setMono (audio, true);
    EXPECT_TRUE (track (audio).mono.load());

    engine.setMono (instrument, true);
    EXPECT_FALSE (track (instrument).mono.load());

    // Armed while the transport records, but no take yet: it may change.
    track (audio).recordArm = true;
    engine.transport().recordOn = true;
    engine.setMono (audio, false);
    EXPECT_FALSE (track (audio).mono.load());
    engine.setMono (audio, true);

    // While its take records: the take keeps its channels.
    ASSERT_TRUE (engine.startRecording());
    engine.setMono (audio, false);
    EXPECT_TRUE (track (audio).mono.load());

    engine.transport().recordOn = false;
    engine.stopRecording();  // nothing recorded: the take goes
    engine.setMono (audio, false);
    EXPECT_FALSE (track (audio).mono.load());
}

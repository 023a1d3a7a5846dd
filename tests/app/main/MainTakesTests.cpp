#include "app/main/MainComponent.h"
#include "engine/AudioEngine.h"
#include "support/engine/EngineRenderTestSupport.h"

#include <gtest/gtest.h>

// The take events the main timer sends while the song records: the MIDI
// take's clips ("takeClips") and nothing for the audio takes while none runs.
namespace
{
using velmor::MainComponent;

class MainTakesTest : public ::testing::Test, protected engine_render_test::RenderRig
{
protected:
    void SetUp() override
    {
        recorded = addTrack (Track::instrumentKind);
        quiet = addTrack (Track::instrumentKind);
        MidiClip clip;
        clip.length = 4;
        take = engine.addClip (recorded, clip, false);
        engine.addClip (quiet, clip, false);
        main = std::make_unique<MainComponent> (engine);
        main->setEventEmitter ([this] (const juce::String& id, const juce::var& payload) { sent.push_back ({ id, payload }); });
    }

    void TearDown() override
    {
        engine.endMidiTake();
        main.reset();
    }

    int recorded = 0, quiet = 0, take = 0;
    std::unique_ptr<MainComponent> main;
    std::vector<std::pair<juce::String, juce::var>> sent;
};

TEST_F (MainTakesTest, TakeClipsCarryOnlyTheTracksThatRecordAMidiTake)
{
    main->sendTakeClips();
    EXPECT_TRUE (sent.empty()) << "nothing records";

    engine.startMidiTake ({ { recorded, take } });
    main->sendTakeClips();
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (sent[0].first, "takeClips");
    const auto tracks = sent[0].second["tracks"];
    ASSERT_EQ (tracks.size(), 1);
    EXPECT_EQ ((int) tracks[0]["id"], recorded);
    ASSERT_EQ (tracks[0]["clips"].size(), 1);
    EXPECT_EQ ((int) tracks[0]["clips"][0]["id"], take);
    EXPECT_TRUE ((bool) tracks[0]["clips"][0]["recording"]);
}

TEST_F (MainTakesTest, NoTakeWaveWhileNoAudioTakeRecords)
{
    engine.startMidiTake ({ { recorded, take } });
    main->sendTakeWave (1000.0);
    main->sendTakeWave (2000.0);
    EXPECT_TRUE (sent.empty());
}
} // namespace

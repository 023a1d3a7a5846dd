#include "app/main/MainRenderFixture.h"

#include "plugins/builtin/MasteringPlugin.h"
#include "plugins/core/Plugin.h"

#include <atomic>
#include <cmath>

// The mastering assistant from the page: Main's mix rendered for real on the
// engine's render thread, a scripted assistant, and the master placed on Main.
namespace
{
using render_test::MainRenderTest;

class MainMasteringTest : public MainRenderTest
{
protected:
    void SetUp() override
    {
        MainRenderTest::SetUp();
        MainComponent::RenderStandIns standIns;
        standIns.assistant = [this] (const juce::File& rendered, MasteringAssistant::Choice choice) {
            given = choice;
            renderedFile = rendered;
            renderedExisted = rendered.existsAsFile();
            return std::make_unique<MasteringAssistant> (rendered, choice, [this] (const juce::File&, const MasteringAssistant::Choice&,
                                                                                     const MasteringAssistant::Progress& progress) {
                // Waits to be let go (or stopped), as a long analysis would.
                while (! letGo.load())
                    if (! progress (0.5))
                        return MasteringAssistant::Result { false, "Cancelled" };
                    else
                        juce::Thread::sleep (1);
                return answer;
            });
        };
        main->setRenderStandIns (standIns);

        answer.ok = true;
        answer.target = -14.0;
        answer.beforeLufs = -20.04;
        answer.afterLufs = -14.02;
        answer.beforePeak = -6.0;
        answer.afterPeak = -1.04;
        answer.compression = 2.26;
        answer.limiting = 1.5;
        answer.eq = { 1.0, -0.54, 0.0, 0.5, 2.0 };
        answer.settings.driveDb = 3.0f;
    }

    int addMasteringInsert()
    {
        auto& plugin = addInsert (0, std::make_unique<MasteringPlugin>());
        (void) plugin;
        return lastInsertId (0);
    }

    bool insertBypassed (int id)
    {
        for (const auto& slot : engine.insertChainOf (0)->slots)
            if (slot->id == id)
                return slot->bypassed.load();
        return false;
    }

    MasteringAssistant::Choice given;
    juce::File renderedFile;
    bool renderedExisted = false;
    std::atomic<bool> letGo { false };
    MasteringAssistant::Result answer;
};
} // namespace

TEST_F (MainMasteringTest, RefusalsAreFailedEventsWithTheirSentence)
{
    struct Case
    {
        const char* what;
        std::function<void()> setUp;
        const char* sentence;
    };
    const std::vector<Case> cases {
        { "an empty song", [] {}, "The song is empty: there's nothing to master." },
        { "Main muted", [this] { instrumentWithClip ("Keys"); engine.setMainMute (true); },
          "Main is muted: unmute it, so the song can be heard." },
        { "Main's fader at -72 dB", [this] { engine.setMainMute (false); engine.setMainVolume (-72.0f); },
          "Main is muted: unmute it, so the song can be heard." },
        { "the board mixing", [this] { engine.setMainVolume (0.0f); engine.setBoardMixing (true); },
          "The Vodivu Divod mixes this song, and Main's mastering isn't heard then: mix on the Console to master it here." },
    };
    for (const auto& c : cases)
    {
        c.setUp();
        page ("masterSong", "{}");
        EXPECT_EQ (lastState ("mastering"), "failed") << c.what;
        EXPECT_EQ (last ("mastering")["error"].toString(), c.sentence) << c.what;
        EXPECT_FALSE (main->isMasteringBusy()) << c.what;
    }
    EXPECT_EQ (engine.mixdownRender(), nullptr);
}

TEST_F (MainMasteringTest, ThePagesWordsChooseLoudnessAndCharacter)
{
    instrumentWithClip ("Keys", 0.0, 1.0);
    struct Case
    {
        const char* payload;
        int loudness, character;
    };
    for (const auto& c : { Case { "{}", 1, 0 }, Case { R"({"loudness": "LOUD", "character": "Warm"})", 1, 0 },
                           Case { R"({"loudness": "loud", "character": "bright"})", 2, 2 },
                           Case { R"({"loudness": "dynamic", "character": "warm"})", 0, 1 },
                           Case { R"({"loudness": 3, "character": null})", 1, 0 } })
    {
        letGo = false;
        page ("masterSong", c.payload);
        ASSERT_EQ (lastState ("mastering"), "rendering") << c.payload;
        ASSERT_TRUE (pollUntil ([this] { return lastState ("mastering") == "analysing"; })) << c.payload;
        EXPECT_EQ (given.loudness, c.loudness) << c.payload;
        EXPECT_EQ (given.character, c.character) << c.payload;
        page ("cancelMastering", "");
        ASSERT_TRUE (pollUntil ([this] { return ! main->isMasteringBusy(); })) << c.payload;
        EXPECT_EQ (lastState ("mastering"), "cancelled") << c.payload;
    }
}

TEST_F (MainMasteringTest, AMasterReplacesTheOldOneAndTheFaderGoesToZeroInOneStep)
{
    instrumentWithClip ("Keys", 0.0, 2.0);
    const int old = addMasteringInsert();
    engine.setMainVolume (-3.0f);

    page ("masterSong", R"({"loudness": "streaming", "character": "clean"})");
    ASSERT_EQ (lastState ("mastering"), "rendering");
    EXPECT_TRUE (insertBypassed (old)) << "the assistant hears the song unmastered";
    ASSERT_TRUE (pollUntil ([this] { return lastState ("mastering") == "analysing"; }));
    EXPECT_FALSE (insertBypassed (old)) << "the bypass ends with the render";
    EXPECT_TRUE (renderedExisted);
    EXPECT_NEAR (given.gainCompensation, std::pow (10.0, 3.0 / 20.0), 1.0e-6);

    // The assistant's progress reaches the state as it is posted.
    ASSERT_TRUE (pollUntil ([this] {
        page ("masteringState", "");
        return (double) last ("mastering")["progress"] == 0.5;
    }));
    EXPECT_EQ (lastState ("mastering"), "analysing");

    letGo = true;
    ASSERT_TRUE (pollUntil ([this] { return ! main->isMasteringBusy(); }));
    ASSERT_EQ (lastState ("mastering"), "done") << last ("mastering")["error"].toString();
    EXPECT_FALSE (renderedFile.exists()) << "the render is deleted";

    // The new master replaced the old one, with the result it keeps.
    const int placed = main->masteringInsertId();
    EXPECT_NE (placed, old);
    EXPECT_EQ (engine.insertChainOf (0)->slots.size(), 1u);
    const auto& event = last ("mastering");
    EXPECT_EQ ((int) event["insertId"], placed);
    const auto result = event["result"];
    EXPECT_EQ (result["loudness"].toString(), "streaming");
    EXPECT_EQ (result["character"].toString(), "clean");
    EXPECT_DOUBLE_EQ ((double) result["beforeLufs"], -20.0);
    EXPECT_DOUBLE_EQ ((double) result["afterPeak"], -1.0);
    EXPECT_DOUBLE_EQ ((double) result["compression"], 2.3);
    EXPECT_DOUBLE_EQ ((double) result["eq"][1], -0.5);
    EXPECT_EQ ((int) result["ceiling"], -1);
    EXPECT_FALSE ((bool) event["original"]);
    EXPECT_FLOAT_EQ (main->masteringPlugin()->settingsFromParameters().driveDb, 3.0f);
    EXPECT_EQ (engine.mainVolumeDb(), 0.0f);
    EXPECT_EQ (undoName(), "Replace Insert");

    // One undo takes both back.
    ASSERT_TRUE (undo());
    EXPECT_EQ (engine.mainVolumeDb(), -3.0f);
    EXPECT_EQ (main->masteringInsertId(), old);
}

TEST_F (MainMasteringTest, CancellingEndsEachPhaseWithoutASentence)
{
    instrumentWithClip ("Keys", 0.0, 400.0);  // a long render, so there is time to cancel it

    page ("masterSong", "{}");
    ASSERT_EQ (lastState ("mastering"), "rendering");
    page ("cancelMastering", "");
    ASSERT_TRUE (pollUntil ([this] { return ! main->isMasteringBusy(); }));
    EXPECT_EQ (lastState ("mastering"), "cancelled");
    EXPECT_EQ (last ("mastering")["error"].toString(), "");
    EXPECT_EQ (main->masteringInsertId(), 0);
}

TEST_F (MainMasteringTest, AResultForASongThatWentIsDropped)
{
    instrumentWithClip ("Keys", 0.0, 1.0);
    page ("masterSong", "{}");
    ASSERT_TRUE (pollUntil ([this] { return lastState ("mastering") == "analysing"; }));
    main->closeSongNow();
    letGo = true;
    ASSERT_TRUE (pollUntil ([this] { return ! main->isMasteringBusy(); }));
    EXPECT_EQ (lastState ("mastering"), "cancelled");
    EXPECT_EQ (main->masteringInsertId(), 0);
    EXPECT_FALSE (renderedFile.exists());
}

TEST_F (MainMasteringTest, StateAndListenSwitchesOfASavedMaster)
{
    page ("masteringState", "");
    EXPECT_EQ (lastState ("mastering"), "idle");
    EXPECT_EQ ((double) last ("mastering")["progress"], 0.0);
    EXPECT_FALSE (last ("mastering").hasProperty ("result"));

    // Without a master the switches change nothing.
    page ("masteringListen", R"({"original": true})");

    addMasteringInsert();
    page ("masteringListen", R"({"original": true, "sameLoudness": true})");
    page ("masteringState", "");
    const auto& event = last ("mastering");
    EXPECT_EQ (lastState ("mastering"), "idle");
    EXPECT_TRUE (event.hasProperty ("result"));
    EXPECT_TRUE ((bool) event["original"]);
    EXPECT_TRUE ((bool) event["sameLoudness"]);

    page ("masteringListen", R"({"sameLoudness": true})");
    EXPECT_FALSE (main->masteringPlugin()->isListeningToOriginal());
    EXPECT_TRUE (main->masteringPlugin()->isSameLoudness());
}

// In the program the main timer polls the mixdown before the render jobs:
// the assistant's render is its own, never taken for a mixdown.
TEST_F (MainMasteringTest, TheMainTimerLeavesTheAssistantsRenderToIt)
{
    instrumentWithClip ("Keys", 0.0, 2.0);
    page ("masterSong", "{}");
    ASSERT_EQ (lastState ("mastering"), "rendering");
    letGo = true;
    ASSERT_TRUE (tickUntil ([this] { return ! main->isMasteringBusy(); }));
    EXPECT_EQ (lastState ("mastering"), "done") << last ("mastering")["error"].toString();
    EXPECT_FALSE (sent.contains ("mixdown"));
}

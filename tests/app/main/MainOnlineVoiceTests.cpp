#include "OnlineFixture.h"

#include "DialogsStandIn.h"
#include "engine/tracks/Track.h"

#include <sys/stat.h>

// Spoken commands, phone requests, their state events, and the hooks
// through which the services reach the window.
namespace
{
using namespace online_tests;

class MainVoiceTest : public OnlineFixture
{
protected:
    Transport& transport() { return engine.transport(); }
    testing_support::DialogsStandIn dialogs;
};

TEST_F (MainVoiceTest, QuickCommandsAreKnownWithoutTheirFillerWords)
{
    struct Case
    {
        const char* heard;
        VoiceControl::Quick quick;
    };
    const std::vector<Case> cases {
        { "record", VoiceControl::record },   { "Record, please!", VoiceControl::record },
        { "stop", VoiceControl::stop },       { "okay play", VoiceControl::play },
        { "again", VoiceControl::again },     { "record it again", VoiceControl::recordAgain },
        { "play again now", VoiceControl::playAgain }, { "undo", VoiceControl::undo },
        { "make the bass louder", VoiceControl::none }, { "", VoiceControl::none },
    };
    for (const auto& c : cases)
        EXPECT_EQ (VoiceControl::quickCommand (c.heard), c.quick) << c.heard;
}

TEST_F (MainVoiceTest, TransportCommandsDriveTheTransportDirectly)
{
    useServices();
    transport().playRequest.store (-1);
    main->voiceCommand ("play");
    EXPECT_EQ (transport().playRequest.load(), 1);
    EXPECT_DOUBLE_EQ (main->getVoiceTakes().takeStart, transport().getState().ppq);
    EXPECT_FALSE (main->getVoiceTakes().takeWasRecording);
    EXPECT_TRUE (main->getVoiceTakes().startLocked);

    transport().recordOn.store (true);
    main->voiceCommand ("stop");
    EXPECT_FALSE (transport().recordOn.load());
    EXPECT_EQ (transport().playRequest.load(), 0);

    // "again" with no take yet plays from where the transport stands.
    main.reset();
    OnlineFixture::SetUp();
    useServices();
    main->voiceCommand ("again");
    EXPECT_DOUBLE_EQ (main->getVoiceTakes().takeStart, transport().getState().ppq);
    EXPECT_DOUBLE_EQ (transport().seekRequest.load(), juce::jmax (0.0, transport().getState().ppq));
    EXPECT_EQ (transport().playRequest.load(), 1);
}

TEST_F (MainVoiceTest, RefusalsAreSaidInTheVoiceControlsMessage)
{
    useServices();
    main->voiceCommand ("undo");
    EXPECT_EQ (voice->message(), "There's nothing to undo.");
    EXPECT_FALSE ((bool) last ("voiceState")["offered"]);
    EXPECT_EQ (last ("voiceState")["message"].toString(), "There's nothing to undo.");

    main->snapshotEdit ("Edit AI Memory", [this] {
        engine.setAiMemory ("x");
        return true;
    });
    main->voiceCommand ("undo");
    EXPECT_EQ (engine.songState().aiMemory(), "") << "undone";

    ASSERT_TRUE (agent->ask ("Mix it", AiAgent::Source::page, {}));
    main->voiceCommand ("undo");
    EXPECT_EQ (voice->message(), "Not while Torka AI is working.");
    main->voiceCommand ("add a bass");
    EXPECT_EQ (voice->message(), "Torka AI is still working on the last request.");
}

TEST_F (MainVoiceTest, SpokenAndPhoneRequestsGoToTheChatMarkedAsTheirs)
{
    useServices();
    engine.setAiMemory ("Verse in D.");
    main->voiceCommand ("add a bass line");
    EXPECT_TRUE (agent->isBusy());
    EXPECT_TRUE (agent->lastRequest().startsWith ("(Spoken from the recording room) add a bass line\n\n(The song's memory"));
    EXPECT_TRUE (main->getVoiceTakes().turnPending);
    EXPECT_TRUE (voice->spokenTurn.load());
    EXPECT_FALSE (tools->isRequestFromPhone());

    // The turn's end takes the spoken flag.
    agent->finishTurn (AiAgent::done, false);
    EXPECT_FALSE (voice->spokenTurn.load());
    EXPECT_FALSE (main->getVoiceTakes().turnPending);

    main->phoneRequest ("make it brighter", true);
    EXPECT_TRUE (agent->lastRequest().startsWith ("(Spoken into the phone) make it brighter"));
    EXPECT_TRUE (tools->isRequestFromPhone());

    // While the chat works, a phone request only leaves a notice.
    const auto before = agent->lastRequest();
    main->phoneRequest ("and louder", false);
    EXPECT_EQ (agent->lastRequest(), before);
    const auto entries = agent->state()["entries"];
    EXPECT_EQ (entries[entries.size() - 1]["text"].toString(),
               "Torka AI was still working, so this from the phone wasn't sent: \"and louder\"");
}

TEST_F (MainVoiceTest, TheVoiceInputFollowsVoiceJson)
{
    engine.setInputs ({ Input { "Mic", 0, -1, {} }, Input { "Guitar", 2, 3, {} } });
    struct Case
    {
        const char* file;
        int input;
    };
    const std::vector<Case> cases {
        { R"({"name":"Guitar","left":0,"right":-1})", 1 },
        { R"({"name":"Gone","left":0,"right":-1})", 0 },  // by its channels
        { R"({"name":"Gone","left":5,"right":6})", -1 },
        { R"({"name":"","left":2,"right":3})", -1 },
    };
    useServices();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        velmor::voiceFile().replaceWithText (c.file);
        main->loadVoiceSettings();
        main->followVoiceInput();
        EXPECT_EQ (main->getVoiceTakes().input, c.input);
        main->handleVoiceSettings();
        const auto state = last ("voiceState");
        EXPECT_EQ (keysOf (state).joinIntoString (","), "offered,enabled,why,stage,heard,message,input,inputs");
        EXPECT_EQ ((int) state["input"], c.input);
        EXPECT_EQ (state["inputs"][1].toString(), "Guitar");
        EXPECT_EQ (state["stage"].toString(), "off");
    }
}

TEST_F (MainVoiceTest, ThePhoneRemoteIsSwitchedAndItsStateSent)
{
    useServices();
    const auto firstKey = phone->pageKey();
    EXPECT_EQ (firstKey.length(), 32);
    EXPECT_TRUE (firstKey.containsOnly ("0123456789abcdef"));

    main->handleRemoteSettings (juce::JSON::parse (R"({"enabled":true,"newKey":true})"));
    EXPECT_TRUE (phone->isOn());
    EXPECT_NE (phone->pageKey(), firstKey);
    EXPECT_EQ (phone->pageKey().length(), 32);

    const auto state = last ("remoteState");
    EXPECT_EQ (keysOf (state).joinIntoString (","),
               "offered,enabled,why,connected,problem,url,email,localUrl,localProblem,localSeen");
    EXPECT_TRUE ((bool) state["offered"]);
    EXPECT_TRUE ((bool) state["enabled"]);
    EXPECT_EQ (state["url"].toString(), juce::String (OnlineFixture::account.url()) + "/site/velmor");

    struct stat info {};
    ASSERT_EQ (::stat (temp.file ("phone-remote.json").getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0600u);
    EXPECT_TRUE (temp.file ("phone-remote.json").loadFileAsString().contains (phone->pageKey()));

    main->handleRemoteSettings (juce::JSON::parse (R"({"enabled":false})"));
    EXPECT_FALSE ((bool) last ("remoteState")["enabled"]);
    EXPECT_EQ (last ("remoteState")["why"].toString(), "");

    // Without a site address the away page has none.
    main.reset();
    OnlineFixture::SetUp();
    auto settings = accountSettings();
    settings.siteUrl = {};
    useServices (settings);
    main->sendRemoteState();
    EXPECT_EQ (last ("remoteState")["url"].toString(), "");
}

TEST_F (MainVoiceTest, TheToolsHooksReachTheWindow)
{
    useServices();
    const auto& hooks = tools->hooks();

    const auto saved = hooks.saveSong();
    EXPECT_EQ (saved.getErrorMessage(), "This song hasn't been saved yet: the user picks where (File > Save).");

    bool answered = true;
    hooks.confirm ("Delete the track?", "It goes with its clips.", "Delete", [&answered] (bool yes) { answered = yes; });
    ASSERT_EQ (dialogs.boxes.size(), 1u);
    EXPECT_EQ (dialogs.boxes[0].icon, juce::MessageBoxIconType::QuestionIcon);
    EXPECT_EQ (dialogs.boxes[0].buttons.joinIntoString ("|"), "Delete|Keep it");
    dialogs.answerBox (2);
    EXPECT_FALSE (answered);
    hooks.confirm ("Delete the track?", "", "Delete", [&answered] (bool yes) { answered = yes; });
    dialogs.answerBox (1);
    EXPECT_TRUE (answered);

    const auto folders = hooks.soundFolders();
    ASSERT_EQ (folders.size(), 5);
    EXPECT_EQ (folders[0], juce::File::getSpecialLocation (juce::File::userMusicDirectory)) << "an untitled song has no Media";
    EXPECT_EQ (folders[4].getFileName(), "Torka Content");

    bool phoneAnswered = false;
    EXPECT_FALSE (hooks.askPhone ("Delete?", "Delete", [&phoneAnswered] (bool) { phoneAnswered = true; }));
    EXPECT_FALSE (phoneAnswered);

    EXPECT_TRUE (hooks.appCommands().isEmpty());
    EXPECT_TRUE (hooks.selection().isVoid());
}

TEST_F (MainVoiceTest, ThePhoneHooksReachTheChat)
{
    auto hooks = main->phoneHooks();
    useServices();
    EXPECT_FALSE ((bool) hooks.chatState()["busy"]);
    hooks.phoneMessage ("add drums", 0);
    EXPECT_TRUE (agent->lastRequest().startsWith ("(Sent from the phone) add drums"));
    EXPECT_TRUE ((bool) hooks.chatState()["busy"]);

    sent.clear();
    hooks.stopAi();
    EXPECT_TRUE (agent->isStopping());
    EXPECT_TRUE (ids().contains ("aiState"));

    sent.clear();
    hooks.remoteChanged();
    EXPECT_EQ (ids().joinIntoString (" "), "remoteState");
    EXPECT_GT (hooks.phonePage().getSize(), 0u);
}
} // namespace

namespace
{
using namespace online_tests;

// The page events these handlers take, each registered once.
TEST_F (MainVoiceTest, TheOnlinePageEventsAreRegisteredOnce)
{
    main->createWebOptions();
    const auto& registered = main->pageEventIds();
    for (const auto* id : { "aiSend", "aiStop", "aiCommandList", "aiClear", "aiPageReply", "aiExtras", "aiSettings", "aiBrain",
                            "voiceSettings", "remoteSettings", "setInternetBlocked", "accountSignIn", "accountSignInCancel",
                            "accountSignOut", "accountBuy", "accountCheck", "webTabNew", "webTabShow", "webTabHide",
                            "webTabNavigate", "webTabCommand", "webTabClose" })
    {
        int times = 0;
        for (const auto& each : registered)
            times += each == id ? 1 : 0;
        EXPECT_EQ (times, 1) << id;
    }
}
} // namespace

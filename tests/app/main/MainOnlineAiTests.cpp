#include "OnlineFixture.h"

#include "DialogsStandIn.h"

#include <sys/stat.h>

// The AI settings across runs, the "aiState" event, the text added to
// requests, the back end's settings from the page, the MCP switch and the
// AI panel's extras.
namespace
{
using namespace online_tests;

class MainAiTest : public OnlineFixture
{
protected:
    static juce::var readJson (const juce::File& file) { return juce::JSON::parse (file.loadFileAsString()); }
    static juce::String stored (const char* name) { return ProtectedStore().load (name); }

    void writeAiFile (const juce::String& text) { velmor::aiSettingsFile().replaceWithText (text); }

    // A second run over the same settings folder.
    std::unique_ptr<MainComponent> secondRun()
    {
        auto again = std::make_unique<MainComponent> (engine);
        again->useOnlineServices ({});
        return again;
    }

    testing_support::DialogsStandIn dialogs;
};

TEST_F (MainAiTest, AFirstRunHasTheDefaultsAndWritesNothing)
{
    useServices();
    main->loadAiSettings();
    EXPECT_FALSE (velmor::aiSettingsFile().exists());
    EXPECT_FALSE (agent->isDeep());
    EXPECT_EQ (brain->getSettings(), AiBrain::Settings {});
    EXPECT_EQ (AiBrain::Settings {}.localContext, 32768);
    EXPECT_FALSE (main->isMcpOn());
    EXPECT_EQ (main->getMcpServer(), nullptr);
}

TEST_F (MainAiTest, TheFileIsReadWithItsDefaultsAndClamps)
{
    struct Case
    {
        const char* file;
        int kind;
        bool openAi;
        const char* url;
        int context;
    };
    const std::vector<Case> cases {
        { R"({"brain":{"kind":"local","localServer":"openai","localUrl":"  http://10.0.0.2:1234 ","localContext":100}})",
          AiBrain::local, true, "http://10.0.0.2:1234", 4096 },
        { R"({"brain":{"kind":"Local","localContext":1000000}})", AiBrain::torka, false, "", 262144 },
        { R"({"brain":{"kind":"ownKey","localServer":"OpenAI","localContext":"many"}})", AiBrain::ownKey, false, "", 4096 },
        { "not json", AiBrain::torka, false, "", 32768 },
    };
    useServices();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        writeAiFile (c.file);
        main->loadAiSettings();
        const auto s = brain->getSettings();
        EXPECT_EQ (s.kind, c.kind);
        EXPECT_EQ (s.openAiServer, c.openAi);
        EXPECT_EQ (s.localUrl, c.url);
        EXPECT_EQ (s.localContext, c.context);
    }
}

TEST_F (MainAiTest, SettingsGoRoundTheFileWithTheSecretsOnlyInTheProtectedStore)
{
    useServices();
    main->handleAiBrain (juce::JSON::parse (R"({"kind":"ownKey","apiKey":"  sk-ant-secret-1234  ","localContext":999999})"));
    main->handleAiBrain (juce::JSON::parse (R"({"action":"mcp","on":true})"));
    const auto token = main->getMcpToken();

    const auto text = velmor::aiSettingsFile().loadFileAsString();
    EXPECT_TRUE (text.contains ("\r\n"));
    EXPECT_FALSE (text.contains ("sk-ant")) << text;
    EXPECT_FALSE (text.contains (token)) << text;
    EXPECT_EQ (keysOf (readJson (velmor::aiSettingsFile())).joinIntoString (","), "deep,brain,mcp");
    EXPECT_EQ (keysOf (readJson (velmor::aiSettingsFile())["brain"]).joinIntoString (","),
               "kind,localServer,localUrl,localModel,localContext");
    EXPECT_EQ (stored ("aiApiKey"), "sk-ant-secret-1234");
    EXPECT_EQ (stored ("mcpToken"), token);

    struct stat info {};
    ASSERT_EQ (::stat (SettingsFolder::get().getChildFile ("secrets.json").getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0600u);

    main.reset();
    OnlineFixture::SetUp();  // clears the files: put them back for the second run
    velmor::aiSettingsFile().replaceWithText (text);
    ProtectedStore().store ("aiApiKey", "sk-ant-secret-1234");
    ProtectedStore().store ("mcpToken", token);
    useServices();
    main->loadAiSettings();
    EXPECT_EQ (brain->getSettings().kind, AiBrain::ownKey);
    EXPECT_EQ (brain->getSettings().apiKey, "sk-ant-secret-1234");
    EXPECT_EQ (brain->getSettings().localContext, 262144);
    EXPECT_TRUE (main->isMcpOn());
    EXPECT_EQ (main->getMcpToken(), token);
}

TEST_F (MainAiTest, AKeyAndTokenInTheClearMoveIntoTheStoreAndLeaveTheFile)
{
    const juce::String oldToken ("0123456789abcdef0123456789abcdef01234567");  // 40 characters: kept
    writeAiFile (R"({"deep":true,"brain":{"kind":"ownKey","apiKey":"sk-ant-old"},"mcp":{"on":false,"token":")" + oldToken + "\"}}");
    useServices();
    main->loadAiSettings();

    EXPECT_TRUE (agent->isDeep());
    EXPECT_EQ (brain->getSettings().apiKey, "sk-ant-old");
    EXPECT_EQ (main->getMcpToken(), oldToken);
    EXPECT_EQ (stored ("aiApiKey"), "sk-ant-old");
    EXPECT_EQ (stored ("mcpToken"), oldToken);
    const auto text = velmor::aiSettingsFile().loadFileAsString();
    EXPECT_FALSE (text.contains ("apiKey"));
    EXPECT_FALSE (text.contains ("token"));
    EXPECT_TRUE ((bool) readJson (velmor::aiSettingsFile())["deep"]);
}

TEST_F (MainAiTest, AiStateCarriesTheAgentTheServicesAndTheToolsFactsButNoSecret)
{
    useServices();
    main->handleAiBrain (juce::JSON::parse (R"({"kind":"ownKey","apiKey":"sk-ant-abcdefgh9876"})"));
    engine.setAiMemory ("Verse in D.");
    main->handleAiExtras (juce::JSON::parse (R"({"action":"tutor","on":true})"));

    const auto state = last ("aiState");
    EXPECT_EQ (keysOf (state).joinIntoString (","),
               "busy,stopping,deep,deepNow,steps,entries,configured,blocked,status,signedIn,credits,siteAvailable,brain,"
               "versions,memory,tutor,skillsFolder,mcp");
    EXPECT_EQ (state["memory"].toString(), "Verse in D.");
    EXPECT_TRUE ((bool) state["tutor"]);
    EXPECT_EQ (state["skillsFolder"].toString(), AiTools::skillsFolder().getFullPathName());
    EXPECT_TRUE ((bool) state["brain"]["hasKey"]);
    EXPECT_EQ (state["brain"]["keyHint"].toString(), "9876");
    EXPECT_FALSE (juce::JSON::toString (state).contains ("sk-ant"));
    EXPECT_EQ (keysOf (state["mcp"]).joinIntoString (","), "on,running,problem");

    main->handleAiExtras (juce::JSON::parse (R"({"action":"tutor"})"));
    EXPECT_FALSE (main->isTutorOn()) << "without \"on\" Show me goes off";
}

TEST_F (MainAiTest, ThePromptSuffixAddsTheMemoryAndShowMe)
{
    struct Case
    {
        const char* memory;
        bool tutor;
        const char* starts;
    };
    const std::vector<Case> cases {
        { "", false, "" },
        { "   ", false, "" },
        { "  Keep it sparse. ", false, "\n\n(The song's memory, notes you kept with it: Keep it sparse.)" },
        { "", true, "\n\n(Show me is on: teach, don't do it for them." },
        { "Sparse", true, "\n\n(The song's memory, notes you kept with it: Sparse)\n\n(Show me is on:" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.memory);
        engine.setAiMemory (c.memory);
        main->handleAiExtras (juce::JSON::parse (c.tutor ? R"({"action":"tutor","on":true})" : R"({"action":"tutor","on":false})"));
        const auto suffix = main->aiPromptSuffix();
        EXPECT_TRUE (suffix.startsWith (c.starts)) << suffix;
        EXPECT_EQ (suffix.isEmpty(), juce::String (c.starts).isEmpty());
        EXPECT_EQ (suffix.endsWith ("unless they ask you to do it after all.)"), c.tutor);
    }
}

TEST_F (MainAiTest, TheBackEndsSettingsChangeAsThePageAsks)
{
    useServices();
    struct Case
    {
        const char* payload;
        int kind;
        bool openAi;
        const char* url;
        const char* model;
        int context;
    };
    // Each case starts from the previous one's settings.
    const std::vector<Case> cases {
        { R"({"kind":"local","localUrl":" http://127.0.0.1:11434 ","localModel":" qwen "})", AiBrain::local, false,
          "http://127.0.0.1:11434", "qwen", 32768 },
        { R"({"localServer":"ollama"})", AiBrain::local, false, "http://127.0.0.1:11434", "qwen", 32768 },
        { R"({"localServer":"openai"})", AiBrain::local, true, "", "", 32768 },
        { R"({"localContext":1})", AiBrain::local, true, "", "", 4096 },
        { R"({"localContext":999999})", AiBrain::local, true, "", "", 262144 },
        { R"({"kind":"anything"})", AiBrain::torka, true, "", "", 262144 },
        { "{}", AiBrain::torka, true, "", "", 262144 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.payload);
        sent.clear();
        main->handleAiBrain (juce::JSON::parse (c.payload));
        const auto s = brain->getSettings();
        EXPECT_EQ (s.kind, c.kind);
        EXPECT_EQ (s.openAiServer, c.openAi);
        EXPECT_EQ (s.localUrl, c.url);
        EXPECT_EQ (s.localModel, c.model);
        EXPECT_EQ (s.localContext, c.context);
        EXPECT_EQ (ids().joinIntoString (" "), "aiState") << "a change that worked sends no reply";
        EXPECT_TRUE (velmor::aiSettingsFile().existsAsFile());
    }

    main->handleAiBrain (juce::JSON::parse (R"({"apiKey":"sk-1"})"));
    main->handleAiBrain (juce::JSON::parse (R"({"apiKey":"   "})"));
    EXPECT_EQ (brain->getSettings().apiKey, "") << "blanks remove the key";
}

TEST_F (MainAiTest, KeysAndAddressesWithControlCharactersAndChangesWhileBusyAreRefused)
{
    useServices();
    main->handleAiBrain (juce::JSON::parse (R"({"kind":"local","localUrl":"http://127.0.0.1:11434"})"));
    const auto before = brain->getSettings();

    for (const auto* payload : { R"({"apiKey":"sk-1\r\nX-Evil: 1"})", R"({"localUrl":"http://a\u001bb"})",
                                 R"({"localModel":"m\u007f","kind":"torka"})" })
    {
        SCOPED_TRACE (payload);
        sent.clear();
        main->handleAiBrain (juce::JSON::parse (payload));
        EXPECT_EQ (brain->getSettings(), before);
        const auto reply = last ("aiBrainReply");
        EXPECT_EQ (reply["kind"].toString(), "set");
        EXPECT_FALSE ((bool) reply["ok"]);
        EXPECT_TRUE (reply["message"].toString().contains ("control characters"));
    }

    ASSERT_TRUE (agent->ask ("Work", AiAgent::Source::page, {}));
    sent.clear();
    main->handleAiBrain (juce::JSON::parse (R"({"kind":"torka"})"));
    EXPECT_EQ (brain->getSettings(), before);
    EXPECT_EQ (last ("aiBrainReply")["message"].toString(), "Wait for Torka AI to finish (or press Stop), then change it.");
    EXPECT_EQ (ids().joinIntoString (" "), "aiBrainReply aiState");
}

TEST_F (MainAiTest, ModelsAndTestsAnswerThroughTheLocalServer)
{
    useServices();
    juce::StringArray asked;
    brain->setLocalServer ([&asked] (const juce::String& action, const AiBrain::Settings& s, AiBrain::Reply reply) {
        asked.add (action + " " + s.localModel);
        if (action == "models")
            reply (juce::Result::ok(), juce::JSON::parse (R"({"models":["qwen","llama"]})"));
        else
            reply (juce::Result::fail ("Nothing answers at http://127.0.0.1:9."), {});
    });

    main->handleAiBrain (juce::JSON::parse (R"({"action":"models"})"));
    ASSERT_TRUE (waitFor ([this] { return count ("aiBrainReply") == 1; }));
    EXPECT_EQ (last ("aiBrainReply")["ok"].toString(), "0") << "the account service lists nothing";
    EXPECT_TRUE (asked.isEmpty());

    main->handleAiBrain (juce::JSON::parse (R"({"kind":"local","localModel":"qwen"})"));
    main->handleAiBrain (juce::JSON::parse (R"({"action":"models"})"));
    ASSERT_TRUE (waitFor ([this] { return count ("aiBrainReply") == 2; }));
    auto reply = last ("aiBrainReply");
    EXPECT_EQ (keysOf (reply).joinIntoString (","), "kind,ok,message,answer");
    EXPECT_EQ (reply["kind"].toString(), "models");
    EXPECT_TRUE ((bool) reply["ok"]);
    EXPECT_EQ (reply["answer"]["models"][1].toString(), "llama");

    main->handleAiBrain (juce::JSON::parse (R"({"action":"test"})"));
    ASSERT_TRUE (waitFor ([this] { return count ("aiBrainReply") == 3; }));
    reply = last ("aiBrainReply");
    EXPECT_EQ (reply["kind"].toString(), "test");
    EXPECT_FALSE ((bool) reply["ok"]);
    EXPECT_EQ (reply["message"].toString(), "Nothing answers at http://127.0.0.1:9.");
    EXPECT_EQ (asked.joinIntoString ("|"), "models qwen|test qwen");
}

TEST_F (MainAiTest, TheMcpSwitchStartsAndStopsTheServerWithItsToken)
{
    useServices();
    ProtectedStore().store ("mcpToken", "short-token-of-20ch");
    main->loadAiSettings();

    sent.clear();
    main->handleAiBrain (juce::JSON::parse (R"({"action":"mcp","on":true})"));
    const auto token = main->getMcpToken();
    EXPECT_EQ (token.length(), 64);
    EXPECT_TRUE (token.containsOnly ("0123456789abcdef"));
    EXPECT_EQ (stored ("mcpToken"), token);
    ASSERT_NE (main->getMcpServer(), nullptr);
    const int port = main->getMcpServer()->port();
    EXPECT_GE (port, McpServer::firstTriedPort());
    EXPECT_LE (port, McpServer::lastTriedPort());

    // The page's own request sees the token; other "aiState" events don't.
    auto mcp = last ("aiState")["mcp"];
    EXPECT_EQ (keysOf (mcp).joinIntoString (","), "on,running,problem,url,token,client,calls");
    EXPECT_EQ (mcp["url"].toString(), "http://127.0.0.1:" + juce::String (port) + "/mcp");
    EXPECT_EQ (mcp["token"].toString(), token);
    main->sendAiState();
    EXPECT_FALSE (last ("aiState")["mcp"].hasProperty ("token"));

    // A new token while on: the server starts again with it.
    main->handleAiBrain (juce::JSON::parse (R"({"action":"mcp","newToken":true})"));
    EXPECT_NE (main->getMcpToken(), token);
    EXPECT_EQ (main->getMcpToken().length(), 64);
    EXPECT_TRUE ((bool) last ("aiState")["mcp"]["running"]);

    main->handleAiBrain (juce::JSON::parse (R"({"action":"mcp","on":false})"));
    EXPECT_EQ (main->getMcpServer(), nullptr);
    EXPECT_FALSE ((bool) last ("aiState")["mcp"]["running"]);

    // A new token while off empties it until the switch goes on again.
    main->handleAiBrain (juce::JSON::parse (R"({"action":"mcp","newToken":true})"));
    EXPECT_EQ (main->getMcpToken(), "");
    EXPECT_EQ (main->getMcpServer(), nullptr);
}

TEST_F (MainAiTest, ALongEnoughStoredTokenIsKept)
{
    const juce::String forty ("abcdefghijabcdefghijabcdefghijabcdefghij");
    ProtectedStore().store ("mcpToken", forty);
    writeAiFile (R"({"mcp":{"on":true}})");
    useServices();
    main->loadAiSettings();
    EXPECT_EQ (main->getMcpToken(), forty);
    ASSERT_NE (main->getMcpServer(), nullptr);
    EXPECT_TRUE (main->getMcpServer()->isRunning());
}

TEST_F (MainAiTest, WithEveryPortTakenTheSwitchShowsWhyAndTriesAgain)
{
    std::vector<std::unique_ptr<juce::StreamingSocket>> taken;
    for (int p = McpServer::firstTriedPort(); p <= McpServer::lastTriedPort(); ++p)
    {
        auto socket = std::make_unique<juce::StreamingSocket>();
        if (socket->createListener (p, "127.0.0.1"))
            taken.push_back (std::move (socket));
    }
    useServices();
    main->handleAiBrain (juce::JSON::parse (R"({"action":"mcp","on":true})"));
    auto mcp = last ("aiState")["mcp"];
    EXPECT_FALSE ((bool) mcp["running"]);
    EXPECT_EQ (mcp["problem"].toString(), "No port from " + juce::String (McpServer::firstTriedPort()) + " to "
                                              + juce::String (McpServer::lastTriedPort()) + " was free.");
    EXPECT_FALSE (mcp.hasProperty ("url"));
    EXPECT_FALSE (mcp.hasProperty ("token"));

    taken.clear();
    main->handleAiBrain (juce::JSON::parse (R"({"action":"mcp","on":true})"));
    EXPECT_TRUE ((bool) last ("aiState")["mcp"]["running"]);
    EXPECT_EQ (last ("aiState")["mcp"]["problem"].toString(), "");
}

TEST_F (MainAiTest, CallsStillRunningAreAnsweredBeforeTheServerStops)
{
    useServices();
    AiTools::Done held;
    tools->setRunner ([&held] (const juce::String&, const juce::var&, AiTools::Done done) { held = std::move (done); });
    main->handleAiBrain (juce::JSON::parse (R"({"action":"mcp","on":true})"));
    ASSERT_NE (main->getMcpServer(), nullptr);

    juce::StringArray replies;
    main->getMcpServer()->serve ("add_track", {}, [&replies] (juce::var r) { replies.add (juce::JSON::toString (r, true)); },
                                 "Claude");
    EXPECT_EQ (last ("aiState")["mcp"]["calls"].toString(), "1");
    EXPECT_EQ (last ("aiState")["mcp"]["client"].toString(), "Claude");
    EXPECT_EQ (main->getMcpServer()->pendingCalls(), 1);

    main->handleAiBrain (juce::JSON::parse (R"({"action":"mcp","on":false})"));
    ASSERT_EQ (replies.size(), 1);
    EXPECT_TRUE (replies[0].contains ("stopped before the tool finished"));

    // The tool's late end answers nobody a second time.
    ASSERT_TRUE (held);
    held (juce::var ("done"));
    EXPECT_EQ (replies.size(), 1);
}

TEST_F (MainAiTest, TheMemoryIsAWholeSongStepOrNone)
{
    useServices();
    struct Case
    {
        const char* text;
        const char* step;
        const char* memory;
    };
    const std::vector<Case> cases {
        { "  Verse first. ", "Edit AI Memory", "Verse first." },
        { "Verse first.", "", "Verse first." },  // the same text: no step
        { "   ", "Clear AI Memory", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        sent.clear();
        const auto edits = main->getEditCount();
        auto payload = juce::JSON::parse (R"({"action":"memory"})");
        payload.getDynamicObject()->setProperty ("text", c.text);
        main->handleAiExtras (payload);
        EXPECT_EQ (engine.songState().aiMemory(), c.memory);
        EXPECT_EQ (main->getEditCount(), edits + (juce::String (c.step).isEmpty() ? 0 : 1));
        if (juce::String (c.step).isNotEmpty())
        {
            EXPECT_EQ (main->getUndoManager().getUndoDescription(), c.step);
        }
        EXPECT_TRUE (ids().contains ("tracks") && ids().contains ("song") && ids()[ids().size() - 1] == "aiState");
    }
    main->undoOrRedo (true);
    EXPECT_EQ (engine.songState().aiMemory(), "Verse first.");

    auto payload = juce::JSON::parse (R"({"action":"memory"})");
    payload.getDynamicObject()->setProperty ("text", juce::String::repeatedString ("m", 9000));
    main->handleAiExtras (payload);
    EXPECT_EQ (engine.songState().aiMemory().length(), 8000);

    sent.clear();
    const auto edits = main->getEditCount();
    main->handleAiExtras (juce::JSON::parse (R"({"action":"pickVersion","setId":3,"index":1})"));
    EXPECT_EQ (main->getEditCount(), edits);
    EXPECT_EQ (ids().joinIntoString (" "), "aiState") << "a version that is gone records nothing";
}

TEST_F (MainAiTest, TheSkillsFolderGetsItsExampleOnlyWhileItHoldsNoSkill)
{
    useServices();
    const auto folder = AiTools::skillsFolder();
    const auto example = folder.getChildFile ("my-vocal-chain.md");

    main->handleAiExtras (juce::JSON::parse (R"({"action":"openSkills"})"));
    ASSERT_TRUE (example.existsAsFile());
    const auto text = example.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("# My vocal chain: how I like vocals set up\r\n\r\n"));
    EXPECT_TRUE (text.endsWith ("a quarter-note delay under it.\r\n"));
    EXPECT_EQ (opened.joinIntoString ("|"), folder.getFullPathName());

    example.replaceWithText ("mine");
    main->handleAiExtras (juce::JSON::parse (R"({"action":"openSkills"})"));
    EXPECT_EQ (example.loadFileAsString(), "mine") << "never written over";

    example.deleteFile();
    folder.getChildFile ("drums.md").replaceWithText ("my drums");
    main->handleAiExtras (juce::JSON::parse (R"({"action":"openSkills"})"));
    EXPECT_FALSE (example.exists());
    EXPECT_EQ (opened.size(), 3);
}
} // namespace

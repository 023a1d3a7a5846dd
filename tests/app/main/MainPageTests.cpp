#include "app/main/MainComponent.h"
#include "app/main/MidiTools.h"
#include "app/main/PageEvents.h"
#include "app/main/SentEvents.h"
#include "app/resources/HubFiles.h"
#include "engine/AudioEngine.h"
#include "services/settings/UserData.h"
#include "support/MessagePump.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

// The main component's side of the hub page: its local URLs, the page
// events' dispatch, the AI's page calls and run requests, and the whole road
// through the page bridge.
namespace
{
using velmor::MainComponent;
using testing_support::dispatchMessagesFor;

using Event = testing_support::SentEvent;

class MainPageTest : public ::testing::Test
{
protected:
    void make (MainComponent::PageTimeouts timeouts = {})
    {
        main.reset();
        main = std::make_unique<MainComponent> (engine, timeouts);
        main->setEventEmitter ([this] (const juce::String& id, const juce::var& payload) { sent.push_back ({ id, payload }); });
    }

    void SetUp() override { make(); }

    std::vector<Event> sentWithId (const juce::String& id) const
    {
        std::vector<Event> found;
        for (const auto& e : sent)
            if (e.id == id)
                found.push_back (e);
        return found;
    }

    AudioEngine engine;
    std::unique_ptr<MainComponent> main;
    std::vector<Event> sent;
};

//==============================================================================
TEST_F (MainPageTest, ThePagesOwnFilesAnswerByPathWithTheirTypes)
{
    const struct
    {
        const char* path;
        const char* type;  // nullptr: nothing
        const char* sameAs;
    } cases[] = {
        { "/", "text/html", "index.html" },
        { "", "text/html", "index.html" },
        { "/index.html?x=1", "text/html", "index.html" },
        { "/hub.css", "text/css", "hub.css" },
        { "/hub-core.js", "text/javascript", "hub-core.js" },
        { "/torka%20logo.png", "image/png", "torka logo.png" },
        { "/torka+logo.png", "image/png", "torka logo.png" },
        { "/Hub.css", nullptr, nullptr },
        { "/../index.html", nullptr, nullptr },
        { "/song-video-thumbnails.jpg", nullptr, nullptr },
        { "/nothing.js", nullptr, nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        const auto answer = main->serveLocalResource (c.path);
        if (c.type == nullptr)
        {
            EXPECT_FALSE (answer.has_value());
            continue;
        }
        ASSERT_TRUE (answer.has_value());
        EXPECT_EQ (answer->mimeType, c.type);
        const auto file = velmor::findHubFile (c.sameAs);
        EXPECT_EQ (answer->data, std::string (file.data, (size_t) file.size));
    }
}

TEST_F (MainPageTest, PluginSnapshotsComeOnlyFromThePluginsFolder)
{
    const auto plugins = UserData::getFolder().getChildFile ("Plugins");
    ASSERT_TRUE (plugins.createDirectory());
    ASSERT_TRUE (plugins.getChildFile ("My Synth.vpak.png").replaceWithText ("picture"));
    ASSERT_TRUE (plugins.getParentDirectory().getChildFile ("secret.vpak.png").replaceWithText ("secret"));

    const auto answer = main->serveLocalResource ("/plugin-snapshot/My%20Synth.vpak");
    ASSERT_TRUE (answer.has_value());
    EXPECT_EQ (answer->data, "picture");
    EXPECT_EQ (answer->mimeType, "image/png");

    for (const char* refused : { "/plugin-snapshot/..%2Fsecret.vpak", "/plugin-snapshot/../secret.vpak",
                                 "/plugin-snapshot/a:b.vpak", "/plugin-snapshot/a%5Cb.vpak",
                                 "/plugin-snapshot/My%20Synth.vpak.png", "/plugin-snapshot/",
                                 "/plugin-snapshot/Missing.velmorplugin" })
        EXPECT_FALSE (main->serveLocalResource (refused).has_value()) << refused;
}

TEST_F (MainPageTest, MidiToolFilesResolveInsideTheirToolsFolder)
{
    const auto tools = velmor::midiToolsFolder();
    ASSERT_TRUE (tools.getChildFile ("melody_rnn/model").createDirectory());
    ASSERT_TRUE (tools.getChildFile ("melody_rnn/model/weights_manifest.json").replaceWithText ("[]"));
    ASSERT_TRUE (tools.getChildFile ("melody_rnn/model/group1-shard1of1").replaceWithText ("weights"));
    ASSERT_TRUE (tools.getChildFile ("melody_rnn/tool.json").replaceWithText ("{}"));

    auto answer = main->serveLocalResource ("/midi-tools/melody_rnn/model/weights_manifest.json?v=1");
    ASSERT_TRUE (answer.has_value());
    EXPECT_EQ (answer->data, "[]");
    EXPECT_EQ (answer->mimeType, "application/json");
    answer = main->serveLocalResource ("/midi-tools/melody_rnn/model/group1-shard1of1");
    ASSERT_TRUE (answer.has_value());
    EXPECT_EQ (answer->mimeType, "application/octet-stream");

    for (const char* refused : { "/midi-tools/melody_rnn/tool.json", "/midi-tools/melody_rnn/model/../tool.json",
                                 "/midi-tools/melody_rnn/model/%2e%2e%2Ftool.json", "/midi-tools/Melody_RNN/model/x",
                                 "/midi-tools/melody_rnn/model/.hidden", "/midi-tools/melody_rnn/model/",
                                 "/midi-tools//model/x", "/magenta/other.js" })
        EXPECT_FALSE (main->serveLocalResource (refused).has_value()) << refused;
}

TEST_F (MainPageTest, PluginScreenFilesNeedAPluginWithAPageAndTheInternet)
{
    // Channel 0 slot 0 holds no plugin with a page here.
    EXPECT_FALSE (main->serveLocalResource ("/plugin-screen/0/0/index.html").has_value());
    EXPECT_FALSE (main->pluginPageFile ("3/1/../../index.html").has_value());
    main->setInternetBlocked (true);
    EXPECT_FALSE (main->pluginPageFile ("0/0/index.html").has_value());
}

//==============================================================================
struct Owner : juce::Component
{
    std::vector<juce::String> ran;
};

TEST (AfterEvent, RunsTheBodyOnceLaterInOrderAndOnlyWhileTheOwnerLives)
{
    auto owner = std::make_unique<Owner>();
    auto ran = std::make_shared<std::vector<juce::String>>();
    auto body = [ran] (Owner&, const juce::var& payload) { ran->push_back (payload["n"].toString()); };
    auto listener = velmor::afterEvent (owner.get(), "tick", body);

    auto payload = [] (int n) {
        auto* o = new juce::DynamicObject();
        o->setProperty ("n", n);
        return juce::var (o);
    };

    listener (payload (1));
    listener (payload (2));
    EXPECT_TRUE (ran->empty()) << "nothing runs inside the listener";
    dispatchMessagesFor (50);
    EXPECT_EQ (*ran, (std::vector<juce::String> { "1", "2" }));

    // Queued, then the owner goes: the body never runs.
    listener (payload (3));
    owner.reset();
    dispatchMessagesFor (50);
    EXPECT_EQ (ran->size(), 2u);

    listener (payload (4));
    dispatchMessagesFor (50);
    EXPECT_EQ (ran->size(), 2u);
}

TEST (AfterEvent, AFailingBodyIsLoggedWithItsIdAndTheNextEventsStillRun)
{
    struct Capture : juce::Logger
    {
        void logMessage (const juce::String& m) override { lines.add (m); }
        juce::StringArray lines;
    } log;
    juce::Logger::setCurrentLogger (&log);

    Owner owner;
    auto failing = velmor::afterEvent (&owner, "explodes", [] (Owner&, const juce::var&) {
        throw std::runtime_error ("bad payload");
    });
    auto working = velmor::afterEvent (&owner, "works", [] (Owner& o, const juce::var&) { o.ran.push_back ("ok"); });

    failing (juce::var());
    working (juce::var());
    dispatchMessagesFor (50);
    juce::Logger::setCurrentLogger (nullptr);

    ASSERT_EQ (log.lines.size(), 1);
    EXPECT_TRUE (log.lines[0].contains ("\"explodes\"")) << log.lines[0];
    EXPECT_TRUE (log.lines[0].contains ("bad payload"));
    EXPECT_EQ (owner.ran, (std::vector<juce::String> { "ok" }));
}

//==============================================================================
TEST_F (MainPageTest, PageCallsAreNumberedAndAnsweredOnce)
{
    // The time-outs are short for the first calls and long for the MIDI
    // generator's, with room between them for a busy machine.
    make ({ 40, 2000 });
    std::vector<juce::var> replies;
    auto collect = [&] (juce::var v) { replies.push_back (v); };

    main->pageCall ("screen_parts", juce::var(), collect);
    main->pageCall ("point_at", "Play", collect);
    main->pageCall ("run_midi_generator", juce::var(), collect);

    const auto calls = sentWithId ("aiPageCall");
    ASSERT_EQ (calls.size(), 3u);
    EXPECT_EQ ((int) calls[0].payload["id"], 1);
    EXPECT_EQ ((int) calls[1].payload["id"], 2);
    EXPECT_EQ (calls[1].payload["call"].toString(), "point_at");
    EXPECT_EQ (calls[1].payload["args"].toString(), "Play");
    EXPECT_EQ ((int) calls[2].payload["id"], 3);

    // The page answers the second with a number: that reads as {"ok": true}.
    main->answerPageCall (2, 42);
    ASSERT_EQ (replies.size(), 1u);
    EXPECT_TRUE ((bool) replies[0]["ok"]);

    // The first times out; the MIDI generator's call waits longer.
    for (int waited = 0; waited < 1500 && replies.size() < 2; waited += 10)
        dispatchMessagesFor (10);
    ASSERT_EQ (replies.size(), 2u);
    EXPECT_EQ (replies[1]["error"].toString(), "Velmor's screen didn't answer in time.");
    EXPECT_EQ (main->pendingPageCallCount(), 1);

    // A late answer to the timed-out call, and a second answer, change nothing.
    main->answerPageCall (1, "late");
    main->answerPageCall (2, "again");
    EXPECT_EQ (replies.size(), 2u);

    main->answerPageCall (3, juce::var (juce::Array<juce::var> { 1, 2 }));
    ASSERT_EQ (replies.size(), 3u);
    EXPECT_TRUE (replies[2].isArray());

    // Its time-out, when it comes, finds nothing.
    dispatchMessagesFor (2500);
    EXPECT_EQ (replies.size(), 3u);

    main->pageCall ("screen_parts", juce::var(), collect);
    EXPECT_EQ ((int) sentWithId ("aiPageCall").back().payload["id"], 4);
}

TEST_F (MainPageTest, APageCallWithoutAPageIsAnsweredAtOnce)
{
    main->setEventEmitter ({});
    juce::var reply;
    main->pageCall ("screen_parts", juce::var(), [&] (juce::var v) { reply = v; });
    EXPECT_EQ (reply["error"].toString(), "Velmor's screen isn't there.");
    EXPECT_EQ (main->pendingPageCallCount(), 0);
}

TEST_F (MainPageTest, ATimeOutAfterTheComponentHasGoneDoesNothing)
{
    make ({ 20, 20 });
    int replies = 0;
    main->pageCall ("screen_parts", juce::var(), [&] (juce::var) { ++replies; });
    main.reset();
    dispatchMessagesFor (80);
    EXPECT_EQ (replies, 0);
}

TEST_F (MainPageTest, RunRequestsRefuseTheUsersOwnEventsAndUnknownIds)
{
    main->createWebOptions();
    auto payload = juce::var (new juce::DynamicObject());

    EXPECT_TRUE (main->runOnPage ("", "board", payload));
    EXPECT_TRUE (main->runOnPage ("togglePlay", "setInternetBlocked", payload)) << "a command is run, not the event";
    EXPECT_FALSE (main->runOnPage ("", "setInternetBlocked", payload));
    EXPECT_FALSE (main->runOnPage ("", "uiShown", payload));
    EXPECT_FALSE (main->runOnPage ("", "noSuchEvent", payload));
    EXPECT_FALSE (main->runOnPage ("", "", payload));

    const auto runs = sentWithId ("aiRun");
    ASSERT_EQ (runs.size(), 2u);
    EXPECT_EQ (runs[0].payload["event"].toString(), "board");
    EXPECT_EQ (runs[1].payload["command"].toString(), "togglePlay");
    EXPECT_FALSE (runs[1].payload.hasProperty ("event"));
}

TEST_F (MainPageTest, EachPageEventHasOneListener)
{
    main->createWebOptions();
    const auto& ids = main->pageEventIds();
    juce::StringArray unique (ids);
    unique.removeDuplicates (false);
    EXPECT_EQ (unique.size(), ids.size());
    for (const char* id : { "uiReady", "uiShown", "aiPageReply", "setInternetBlocked", "board" })
        EXPECT_TRUE (ids.contains (id)) << id;
}

//==============================================================================
// The whole road: the page's socket, the bridge, the message thread, the body.
TEST_F (MainPageTest, ThePageReachesItsBodiesAndFilesThroughTheBridge)
{
    namespace asio = boost::asio;
    namespace beast = boost::beast;
    namespace http = beast::http;
    namespace websocket = beast::websocket;
    using tcp = asio::ip::tcp;

    velmor::PageBridge bridge (main->createWebOptions());
    ASSERT_EQ (bridge.start(), "");
    main->setEventEmitter ([&] (const juce::String& id, const juce::var& payload) { bridge.emitEvent (id, payload); });

    const auto root = bridge.getResourceProviderRoot().toStdString();
    const auto host = "127.0.0.1:" + std::to_string (bridge.getPort());
    const auto token = root.substr (std::string ("http://" + host + "/").size(), 64);

    // The page's file comes through the message thread, so the client runs beside it.
    std::string page;
    std::atomic<bool> fetched { false };
    std::thread client ([&] {
        asio::io_context io;
        tcp::socket socket (io);
        socket.connect (tcp::endpoint (asio::ip::make_address ("127.0.0.1"), (unsigned short) bridge.getPort()));
        http::request<http::empty_body> request (http::verb::get, "/" + token + "/index.html", 11);
        request.set (http::field::host, host);
        http::write (socket, request);
        beast::flat_buffer buffer;
        http::response<http::string_body> response;
        http::read (socket, buffer, response);
        page = response.body();
        fetched = true;
    });
    testing_support::pumpMessagesUntil ([&] { return fetched.load(); }, 120000);
    client.join();
    EXPECT_NE (page.find ("hub-core.js"), std::string::npos);

    asio::io_context io;
    websocket::stream<tcp::socket> ws (io);
    ws.next_layer().connect (tcp::endpoint (asio::ip::make_address ("127.0.0.1"), (unsigned short) bridge.getPort()));
    ws.set_option (websocket::stream_base::decorator ([&] (websocket::request_type& r) {
        r.set (http::field::origin, "http://" + host);
    }));
    ws.handshake (host, "/" + token + "/socket");
    for (int i = 0; i < 100 && ! bridge.isPageConnected(); ++i)
        juce::Thread::sleep (5);

    ws.write (asio::buffer (std::string (R"({"id":"setInternetBlocked","payload":{"blocked":true}})")));
    ws.write (asio::buffer (std::string (R"({"id":"uiReady"})")));
    for (int i = 0; i < 100 && ! main->isInternetBlocked(); ++i)
        dispatchMessagesFor (10);
    EXPECT_TRUE (main->isInternetBlocked());

    // "uiReady" answers with the whole state, the song last.
    juce::StringArray answered;
    while (! answered.contains ("song"))
    {
        for (int i = 0; i < 200 && ws.next_layer().available() == 0; ++i)
            dispatchMessagesFor (10);
        ASSERT_GT (ws.next_layer().available(), 0u) << answered.joinIntoString (" ");
        beast::flat_buffer buffer;
        ws.read (buffer);
        answered.add (juce::JSON::parse (juce::String (beast::buffers_to_string (buffer.data())))["id"].toString());
    }
    EXPECT_EQ (answered[0], "internetBlocked");
}
} // namespace

#include "app/main/DialogsStandIn.h"
#include "app/main/MainComponent.h"
#include "app/main/SentEvents.h"
#include "engine/AudioEngine.h"
#include "plugins/library/BrowserLibrary.h"
#include "services/settings/SettingsFolder.h"
#include "support/MessagePump.h"
#include "support/TempFolder.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <gtest/gtest.h>

// The bodies of the song and library page events, reached as the page
// reaches them: frames over the page bridge's socket.
namespace
{
using velmor::MainComponent;

using Event = testing_support::SentEvent;

// The page's end of the bridge: sends events as the hub page does.
class PageSocket
{
public:
    explicit PageSocket (MainComponent& main) : bridge (main.createWebOptions())
    {
        namespace http = boost::beast::http;
        EXPECT_EQ (bridge.start(), "");
        const auto root = bridge.getResourceProviderRoot().toStdString();
        const auto host = "127.0.0.1:" + std::to_string (bridge.getPort());
        const auto token = root.substr (std::string ("http://" + host + "/").size(), 64);

        ws.next_layer().connect ({ boost::asio::ip::make_address ("127.0.0.1"), (unsigned short) bridge.getPort() });
        ws.set_option (boost::beast::websocket::stream_base::decorator (
            [host] (boost::beast::websocket::request_type& r) { r.set (http::field::origin, "http://" + host); }));
        ws.handshake (host, "/" + token + "/socket");
        testing_support::pumpMessagesUntil ([this] { return bridge.isPageConnected(); }, 10000);
    }

    // Sends one event; payloadJson is the payload's JSON text, or empty for none.
    void send (const std::string& id, const std::string& payloadJson = {})
    {
        const auto frame = payloadJson.empty() ? R"({"id":")" + id + "\"}"
                                               : R"({"id":")" + id + R"(","payload":)" + payloadJson + "}";
        ws.write (boost::asio::buffer (frame));
    }

private:
    velmor::PageBridge bridge;
    boost::asio::io_context io;
    boost::beast::websocket::stream<boost::asio::ip::tcp::socket> ws { io };
};

class MainLibraryPageEventsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        libraryFile().getParentDirectory().createDirectory();
        libraryFile().replaceWithText (R"({"format": "Torka Web Hub Library", "version": 2,
                                           "systemFoldersAdded": true, "clapFolderAdded": true})");
        make();
    }

    void TearDown() override
    {
        page.reset();
        main.reset();
        libraryFile().deleteFile();
    }

    void make()
    {
        page.reset();
        main = std::make_unique<MainComponent> (engine);
        main->setScannerProgram (VELMOR_APP);
        main->setEventEmitter ([this] (const juce::String& id, const juce::var& payload) { sent.push_back ({ id, payload }); });
        page = std::make_unique<PageSocket> (*main);
        sent.clear();
    }

    static juce::File libraryFile() { return SettingsFolder::file ("library.json", "TorkaWebHub-library.json"); }

    // Sends the event, then one more whose answer is known, and waits for
    // that one: the first body has run by then (the bodies run in order).
    void sendAndSettle (const std::string& id, const std::string& payload = {})
    {
        page->send (id, payload);
        const auto before = dialogs.choosers.size();
        page->send ("chooseSongFolder", R"({"folder":")" + temp.folder.getFullPathName().toStdString() + "\"}");
        ASSERT_TRUE (testing_support::pumpMessagesUntil ([&] { return dialogs.choosers.size() > before; }, 20000));
        // The marker's chooser goes again, unanswered.
        dialogs.choosers.pop_back();
    }

    size_t count (const juce::String& id) const
    {
        return (size_t) std::count_if (sent.begin(), sent.end(), [&] (const Event& e) { return e.id == id; });
    }

    juce::var last (const juce::String& id) const
    {
        for (auto it = sent.rbegin(); it != sent.rend(); ++it)
            if (it->id == id)
                return it->payload;
        return {};
    }

    testing_support::DialogsStandIn dialogs;
    testing_support::TempFolder temp { "velmor-page-events" };
    AudioEngine engine;
    std::unique_ptr<MainComponent> main;
    std::unique_ptr<PageSocket> page;
    std::vector<Event> sent;
};

TEST_F (MainLibraryPageEventsTest, TheStartUpAnswerDefaultsToOutsidePlugins)
{
    struct Case
    {
        const char* name;
        std::string payload;
        bool scans;
    };
    const std::vector<Case> cases {
        { "no payload", {}, true },
        { "an empty object", "{}", true },
        { "a payload that is no object", "[1,2]", true },
        { "thirdParty false", R"({"thirdParty":false})", false },
        { "thirdParty true", R"({"thirdParty":true})", true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        make();
        sendAndSettle ("choosePlugins", c.payload);
        EXPECT_EQ (count ("library"), 1u);
        EXPECT_EQ (count ("pluginScan"), c.scans ? 1u : 0u);
        if (c.scans)
        {
            EXPECT_TRUE ((bool) last ("pluginScan")["startup"]);
        }

        // Asked once per run.
        sent.clear();
        sendAndSettle ("choosePlugins", R"({"thirdParty":true})");
        EXPECT_EQ (count ("library") + count ("pluginScan"), 0u);

        // A later page load hears the answer again.
        main->repeatPluginChoice();
        EXPECT_EQ ((bool) last ("pluginChoice")["thirdParty"], c.scans);
        EXPECT_EQ (last ("pluginScan")["state"].toString(), "done");
    }
}

TEST_F (MainLibraryPageEventsTest, RescansAreFullUnlessThePageSaysOtherwise)
{
    const auto plugin = temp.file ("ZamComp.clap");
    ASSERT_TRUE (juce::File ("/usr/lib/clap/ZamComp.clap").copyFileTo (plugin));
    {
        BrowserLibrary library;
        library.open (libraryFile());
        library.addFile (plugin.getFullPathName());
    }
    make();

    struct Case
    {
        const char* name;
        std::string payload;
        int total;
    };
    const std::vector<Case> cases {
        { "first read", R"({"full":false})", 1 },
        { "partial, nothing changed", R"({"full":false})", 0 },
        { "no payload is full", {}, 1 },
        { "full", R"({"full":true})", 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        sent.clear();
        sendAndSettle ("rescanLibrary", c.payload);
        ASSERT_GE (count ("pluginScan"), 1u);
        EXPECT_EQ ((int) last ("pluginScan")["total"], c.total);
        ASSERT_TRUE (testing_support::pumpMessagesUntil (
            [this] {
                main->pollPluginScan();
                return ! main->isPluginScanRunning();
            },
            60000));
    }

    // Favourites, removal and folders answer with the library whatever they changed.
    const std::vector<std::pair<std::string, std::string>> libraryEvents {
        { "setFavorite", R"({"file":"/no/such.clap","id":"x","favorite":true})" },
        { "setFavorite", R"({"file":")" + plugin.getFullPathName().toStdString() + R"(","id":"com.zamaudio.ZamComp","favorite":true})" },
        { "removeLibraryFolder", R"({"folder":"/not/a/folder"})" },
        { "removeLibraryFile", "{}" },
        { "pluginManager", "{}" },
    };
    for (const auto& [id, payload] : libraryEvents)
    {
        SCOPED_TRACE (id + " " + payload);
        sent.clear();
        sendAndSettle (id, payload);
        EXPECT_EQ (count ("library"), 1u);
    }
    BrowserLibrary library;
    library.open (libraryFile());
    const auto* entry = library.find (plugin.getFullPathName(), "com.zamaudio.ZamComp");
    ASSERT_NE (entry, nullptr);
    EXPECT_TRUE (entry->favorite);
}

TEST_F (MainLibraryPageEventsTest, OpeningASongAsksFirstThenChooses)
{
    main->markChanged();
    sent.clear();
    page->send ("openSong", "{}");
    ASSERT_TRUE (testing_support::pumpMessagesUntil ([this] { return ! dialogs.boxes.empty(); }, 20000));
    EXPECT_TRUE (dialogs.choosers.empty()) << "the question comes before the chooser";

    dialogs.answerBox (0);  // Cancel
    EXPECT_TRUE (dialogs.choosers.empty());

    page->send ("openSong");
    ASSERT_TRUE (testing_support::pumpMessagesUntil ([this] { return ! dialogs.boxes.empty(); }, 20000));
    dialogs.answerBox (2);  // Don't Save
    ASSERT_EQ (dialogs.choosers.size(), 1u);
    EXPECT_EQ (dialogs.choosers.back().chooser.title, "Open a song");
}

TEST_F (MainLibraryPageEventsTest, ThePagesViewAndMidiSourceAreKeptAsSent)
{
    sendAndSettle ("songView", R"({"view":{"zoom":2.5,"lanes":[1,2]}})");
    sendAndSettle ("midiDefaultSource", R"j({"source":"Keys (USB)"})j");
    EXPECT_FALSE (main->isSongChanged()) << "the view marks nothing changed";
    EXPECT_EQ (main->getMidiDefaultSource(), "Keys (USB)");

    main->sendSong (true);
    const auto view = last ("song")["view"];
    EXPECT_DOUBLE_EQ ((double) view["zoom"], 2.5);
    EXPECT_EQ (view["lanes"].size(), 2);

    sendAndSettle ("songView");
    main->sendSong (true);
    EXPECT_TRUE (last ("song")["view"].isVoid());
}
} // namespace

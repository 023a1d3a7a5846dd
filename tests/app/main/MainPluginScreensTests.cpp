#include "app/main/MainComponent.h"
#include "app/main/SentEvents.h"
#include "engine/AudioEngine.h"
#include "engine/tracks/Track.h"
#include "plugins/clap/WclapPlugin.h"
#include "support/TestPlugins.h"
#include "support/engine/EngineMixdownTestSupport.h"
#include "support/engine/InsertSlots.h"

#include <gtest/gtest.h>

#include <optional>

// The plugin windows' handlers: screens shown as web pages, own windows or
// generic controls, the messages between a plugin and its page, plugin
// on/off and parameters from the page.
namespace
{
using velmor::MainComponent;

using Event = testing_support::SentEvent;

// A plugin whose screen is whatever the test sets, and that keeps what its
// host told it.
class ScreenPlugin : public testing_support::GainPlugin
{
public:
    ScreenPlugin (int kindToShow, juce::String uri = {}) : kind (kindToShow), address (std::move (uri)) { name = "Screen"; }

    int screenKind() const override { return kind; }
    juce::String screenUri() const override { return address; }
    bool screenSize (int& width, int& height) const override
    {
        if (! size)
            return false;
        width = size->x;
        height = size->y;
        return true;
    }
    void setScreenConnected (bool on) override
    {
        connected = on;
        if (! on)
            outgoing.clear();
    }
    bool receiveFromScreen (const void* data, uint32_t bytes) override
    {
        if (! connected)
            return false;
        received.emplace_back (data, bytes);
        return true;
    }
    std::vector<juce::MemoryBlock> takeScreenMessages() override { return std::exchange (outgoing, {}); }
    bool openScreen (const juce::String& title) override
    {
        openedWith = title;
        return shows;
    }

    int kind;
    juce::String address;
    std::optional<juce::Point<int>> size;
    bool connected = false;
    bool shows = true;
    juce::String openedWith;
    std::vector<juce::MemoryBlock> received, outgoing;
};

using testing_support::object;

class PluginScreensTest : public ::testing::Test
{
protected:
    PluginScreensTest()
    {
        main.setEventEmitter ([this] (const juce::String& id, const juce::var& payload) { sent.push_back ({ id, payload }); });
    }

    // Puts the plugin on the channel as the insert with that id.
    template <typename P>
    P& put (int channel, int insertId, std::unique_ptr<P> plugin)
    {
        auto& kept = *plugin;
        EXPECT_TRUE (engine.putInsert (channel, testing_support::makeSlot (insertId, std::move (plugin)), -1));
        return kept;
    }

    std::vector<Event> sentWithId (const juce::String& id) const
    {
        std::vector<Event> found;
        for (const auto& e : sent)
            if (e.id == id)
                found.push_back (e);
        return found;
    }

    juce::StringArray sentIds() const
    {
        juce::StringArray ids;
        for (const auto& e : sent)
            ids.add (e.id);
        return ids;
    }

    juce::ScopedJuceInitialiser_GUI gui;
    AudioEngine engine;
    MainComponent main { engine };
    std::vector<Event> sent;
};

//==============================================================================
TEST_F (PluginScreensTest, WebScreensGetTheirAddressUnderThePluginsPlace)
{
    const int track = engine.addTrack (TrackKind::audio, 3);
    ASSERT_EQ (track, 3);
    engine.renameTrack (track, "Vocals");

    struct Case
    {
        const char* path;
        const char* url;
        const char* origin;  // joins the hub page's plugin-screen origins; empty: none
    };
    for (const auto& c : std::vector<Case> {
             { "index.html", "plugin-screen/3/5/index.html", "" },
             { "/ui/main.html", "plugin-screen/3/5/ui/main.html", "" },
             { "HTTPS://Screens.Example.org/ui?x=1", "HTTPS://Screens.Example.org/ui?x=1", "https://screens.example.org" },
             { "http://127.0.0.1:9000/page", "http://127.0.0.1:9000/page", "http://127.0.0.1:9000" },
             { "Data:text/html,<p>hi</p>", "Data:text/html,<p>hi</p>", "" } })
    {
        SCOPED_TRACE (c.path);
        sent.clear();
        auto& plugin = put (track, 5, std::make_unique<ScreenPlugin> (ScreenKind::web, c.path));

        main.pluginScreenEvent ("openPluginScreen", object ({ { "channel", 3 }, { "slot", 5 } }));

        const auto shown = sentWithId ("pluginScreen");
        ASSERT_EQ (shown.size(), 1u);
        const auto& p = shown[0].payload;
        EXPECT_EQ ((int) p["channel"], 3);
        EXPECT_EQ ((int) p["slot"], 5);
        EXPECT_EQ (p["title"].toString(), "Vocals - Screen");
        EXPECT_EQ (p["kind"].toString(), "web");
        EXPECT_EQ (p["url"].toString(), c.url);
        EXPECT_FALSE (p.hasProperty ("width") || p.hasProperty ("height")) << "no size answer, no size";
        EXPECT_TRUE (plugin.connected);
        EXPECT_TRUE (main.isWebScreenOpen (3, 5));
        if (juce::String (c.origin).isNotEmpty())
            EXPECT_TRUE (main.getPluginScreenOrigins().contains (c.origin));
        else
            EXPECT_TRUE (main.getPluginScreenOrigins().isEmpty()) << main.getPluginScreenOrigins().joinIntoString (" ");

        main.pluginScreenEvent ("closePluginScreen", object ({ { "channel", 3 }, { "slot", 5 } }));
        EXPECT_FALSE (plugin.connected);
        EXPECT_FALSE (main.isWebScreenOpen (3, 5));
        EXPECT_TRUE (main.getPluginScreenOrigins().isEmpty()) << "the last screen of an origin took it along";
        engine.deleteInsert (track, 5);
    }
}

TEST_F (PluginScreensTest, NativeGenericAndSizedScreensOnMain)
{
    auto& native = put (0, 1, std::make_unique<ScreenPlugin> (ScreenKind::native));
    auto& hidden = put (0, 2, std::make_unique<ScreenPlugin> (ScreenKind::native));
    hidden.shows = false;
    put (0, 3, std::make_unique<ScreenPlugin> (ScreenKind::none));
    auto& sized = put (0, 4, std::make_unique<ScreenPlugin> (ScreenKind::web, "index.html"));
    sized.size = juce::Point<int> (640, 360);

    for (int slot = 1; slot <= 4; ++slot)
        main.openPluginScreen (0, slot);

    const auto shown = sentWithId ("pluginScreen");
    ASSERT_EQ (shown.size(), 4u);
    EXPECT_EQ (shown[0].payload["kind"].toString(), "native");
    EXPECT_TRUE ((bool) shown[0].payload["shown"]);
    EXPECT_EQ (native.openedWith, "Main - Screen");
    EXPECT_EQ (shown[0].payload["title"].toString(), "Main - Screen");
    EXPECT_FALSE ((bool) shown[1].payload["shown"]);
    EXPECT_TRUE (shown[1].payload.hasProperty ("shown"));
    EXPECT_EQ (shown[2].payload["kind"].toString(), "generic");
    EXPECT_FALSE (shown[2].payload.hasProperty ("url"));
    EXPECT_EQ ((int) shown[3].payload["width"], 640);
    EXPECT_EQ ((int) shown[3].payload["height"], 360);

    // A place without a plugin answers nothing.
    sent.clear();
    main.pluginScreenEvent ("openPluginScreen", object ({ { "channel", 0 }, { "slot", 9 } }));
    main.pluginScreenEvent ("openPluginScreen", juce::var ("not an object"));
    EXPECT_TRUE (sent.empty());
}

TEST_F (PluginScreensTest, AFrozenTracksPluginsDontOpen)
{
    const int track = engine.addTrack (TrackKind::audio, 0);
    engine.renameTrack (track, "Drums");
    auto& plugin = put (track, 2, std::make_unique<ScreenPlugin> (ScreenKind::native));
    engine.findTrack (track)->frozenFile = "/frozen/drums.wav";

    main.openPluginScreen (track, 2);

    EXPECT_TRUE (sentWithId ("pluginScreen").empty());
    EXPECT_TRUE (plugin.openedWith.isEmpty());
    const auto tracks = sentWithId ("tracks");
    ASSERT_EQ (tracks.size(), 1u);
    EXPECT_EQ (tracks[0].payload["notice"].toString(), "\"Drums\" is frozen: its snowflake unfreezes it, then its plugins open.");
    engine.findTrack (track)->frozenFile = {};
}

// While a freeze renders, the frozen track's plugins and those of the tracks
// it hears stay shut, each with its own sentence; the FX-chain panel shows
// them as frozen.
TEST (PluginScreensWhileFreezing, TheTracksInTheFreezeRefuse)
{
    juce::ScopedJuceInitialiser_GUI gui;
    mixdown_test::MixdownRig rig;
    auto& engine = rig.engine;
    const auto withClip = [&] (const juce::String& name) {
        const int id = rig.instrumentTrack ((float) mixdown_test::level);
        engine.renameTrack (id, name);
        MidiClip clip;
        clip.start = 0.0;
        clip.length = 2.0;
        engine.addClip (id, clip, false);
        EXPECT_TRUE (engine.putInsert (id, testing_support::makeSlot (7, std::make_unique<ScreenPlugin> (ScreenKind::native)), -1));
        return id;
    };
    const int lead = withClip ("Lead");
    const int player = withClip ("Player");
    const int other = withClip ("Other");
    engine.setMidiInputs (lead, { "track:" + juce::String (player) });

    std::vector<Event> sent;
    MainComponent main (engine);
    main.setEventEmitter ([&] (const juce::String& id, const juce::var& payload) { sent.push_back ({ id, payload }); });

    ASSERT_EQ (engine.startFreeze (lead, rig.folder.path ("lead.wav")), "");
    for (const int id : { lead, player, other })
        main.openPluginScreen (id, 7);
    main.sendFxChain (lead);

    juce::StringArray notices, shown;
    bool leadFrozen = false;
    for (const auto& e : sent)
    {
        if (e.id == "tracks")
            notices.add (e.payload["notice"].toString());
        if (e.id == "pluginScreen")
            shown.add (e.payload["title"].toString());
        if (e.id == "fxChain")
            leadFrozen = (bool) e.payload["frozen"] && e.payload["items"].size() == 0;
    }
    EXPECT_EQ (notices, juce::StringArray ({ "\"Lead\" is freezing: its plugins open once that's done.",
                                             "\"Player\" plays a part in the track freezing now: its plugins open once that's done." }));
    EXPECT_EQ (shown, juce::StringArray ({ "Other - Screen" }));
    EXPECT_TRUE (leadFrozen);

    juce::String written;
    EXPECT_EQ (rig.waitForFinish (&written), "");
}

TEST_F (PluginScreensTest, AnOriginStaysWhileAnyScreenUsesIt)
{
    put (0, 1, std::make_unique<ScreenPlugin> (ScreenKind::web, "https://ui.example.org/a"));
    put (0, 2, std::make_unique<ScreenPlugin> (ScreenKind::web, "https://ui.example.org/b"));
    auto& moving = put (0, 3, std::make_unique<ScreenPlugin> (ScreenKind::web, "https://old.example.org/"));

    for (int slot = 1; slot <= 3; ++slot)
        main.openPluginScreen (0, slot);
    EXPECT_EQ (main.getPluginScreenOrigins(), juce::StringArray ({ "https://ui.example.org", "https://old.example.org" }));

    // Reopened at another address, the old origin goes with it.
    moving.address = "index.html";
    main.openPluginScreen (0, 3);
    EXPECT_EQ (main.getPluginScreenOrigins(), juce::StringArray ({ "https://ui.example.org" }));

    main.closePluginScreen (0, 1);
    EXPECT_TRUE (main.getPluginScreenOrigins().contains ("https://ui.example.org"));

    // A plugin removed with its page open is forgotten on the next tick.
    engine.deleteInsert (0, 2);
    main.sendScreenMessages();
    EXPECT_FALSE (main.isWebScreenOpen (0, 2));
    EXPECT_TRUE (main.getPluginScreenOrigins().isEmpty());
    EXPECT_TRUE (main.isWebScreenOpen (0, 3));

    // Closing a screen whose plugin has gone forgets it all the same.
    engine.deleteInsert (0, 3);
    main.pluginScreenEvent ("closePluginScreen", object ({ { "channel", 0 }, { "slot", 3 } }));
    EXPECT_FALSE (main.isWebScreenOpen (0, 3));
}

// A screen at an outside address is framed by a page of the program's own,
// served only for an open screen at the origin it was opened with.
TEST_F (PluginScreensTest, AnOutsideScreensFramingPageIsServedOnlyWhileItIsOpen)
{
    auto& outside = put (0, 1, std::make_unique<ScreenPlugin> (ScreenKind::web, "https://ui.example.org/a?x=1&y=2"));
    auto& inline_ = put (0, 2, std::make_unique<ScreenPlugin> (ScreenKind::web, "data:text/html,<p>hi</p>"));
    put (0, 3, std::make_unique<ScreenPlugin> (ScreenKind::web, "index.html"));
    put (0, 4, std::make_unique<ScreenPlugin> (ScreenKind::web, "https://a.org;script-src */x"));

    const auto framing = [this] (const juce::String& path) { return main.serveLocalResource ("/plugin-frame/" + path); };
    EXPECT_FALSE (framing ("0/1")) << "not open yet";

    for (int slot = 1; slot <= 4; ++slot)
        main.openPluginScreen (0, slot);

    const auto page = framing ("0/1");
    ASSERT_TRUE (page);
    EXPECT_EQ (page->mimeType, "text/html");
    EXPECT_EQ (page->frameSources, "https://ui.example.org");
    EXPECT_NE (page->data.find ("src=\"https://ui.example.org/a?x=1&amp;y=2\""), std::string::npos);
    EXPECT_TRUE (framing ("0/1?open=3")) << "the page's count of openings is ignored";

    const auto data = framing ("0/2");
    ASSERT_TRUE (data);
    EXPECT_EQ (data->frameSources, "data:");
    EXPECT_TRUE (main.showsDataScreen());
    EXPECT_FALSE (main.getPluginScreenOrigins().contains ("data:"));

    for (const auto* path : { "0/3", "0/4", "0/9", "0", "0/1/x", "a/1", "-0/1", "" })
        EXPECT_FALSE (framing (path)) << path << ": a screen of its own, not one that can be named, none, or no such path";

    // Changed behind the page's back to another origin: not framed until reopened.
    outside.address = "https://elsewhere.example.org/";
    EXPECT_FALSE (framing ("0/1"));
    main.openPluginScreen (0, 1);
    ASSERT_TRUE (framing ("0/1"));
    EXPECT_EQ (framing ("0/1")->frameSources, "https://elsewhere.example.org");
    inline_.address = "https://ui.example.org/";
    EXPECT_FALSE (framing ("0/2"));

    main.setInternetBlocked (true);
    EXPECT_FALSE (framing ("0/1"));
    main.setInternetBlocked (false);

    main.closePluginScreen (0, 1);
    EXPECT_FALSE (framing ("0/1"));
    main.closePluginScreen (0, 2);
    EXPECT_FALSE (main.showsDataScreen());
}

// The page's messages are standard Base64 (RFC 4648's test vectors).
TEST_F (PluginScreensTest, ScreenMessagesAreStandardBase64BothWays)
{
    auto& plugin = put (0, 4, std::make_unique<ScreenPlugin> (ScreenKind::web, "index.html"));
    main.openPluginScreen (0, 4);

    struct Case
    {
        const char* text;
        std::optional<std::string> bytes;  // none: dropped
    };
    const std::vector<Case> cases {
        { "Zg==", "f" },         { "Zm8=", "fo" },        { "Zm9v", "foo" },       { "Zm9vYg==", "foob" },
        { "Zm9vYmE=", "fooba" }, { "Zm9vYmFy", "foobar" }, { "AAEC", std::string ("\0\1\2", 3) },
        { "", std::nullopt },    { "Zg=", std::nullopt },  { "Zm9v!A==", std::nullopt }, { "Z===", std::nullopt },
        { "Zg==Zg==", std::nullopt }, { "Zm9v YmFy", std::nullopt }, { "-_8=", std::nullopt },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        plugin.received.clear();
        main.pluginScreenEvent ("screenMessage", object ({ { "channel", 0 }, { "slot", 4 }, { "data", c.text } }));
        if (c.bytes)
        {
            ASSERT_EQ (plugin.received.size(), 1u);
            const auto& got = plugin.received[0];
            EXPECT_EQ (std::string (static_cast<const char*> (got.getData()), got.getSize()), *c.bytes);
        }
        else
        {
            EXPECT_TRUE (plugin.received.empty());
        }
    }

    // The other way: each block in order, as Base64 texts.
    for (const auto& c : cases)
        if (c.bytes)
            plugin.outgoing.emplace_back (c.bytes->data(), c.bytes->size());
    main.sendScreenMessages();

    const auto out = sentWithId ("screenMessages");
    ASSERT_EQ (out.size(), 1u);
    EXPECT_EQ ((int) out[0].payload["channel"], 0);
    EXPECT_EQ ((int) out[0].payload["slot"], 4);
    juce::StringArray texts;
    for (const auto& text : *out[0].payload["messages"].getArray())
        texts.add (text.toString());
    EXPECT_EQ (texts, juce::StringArray ({ "Zg==", "Zm8=", "Zm9v", "Zm9vYg==", "Zm9vYmE=", "Zm9vYmFy", "AAEC" }));

    // Nothing queued, nothing sent.
    sent.clear();
    main.sendScreenMessages();
    EXPECT_TRUE (sent.empty());
}

// A real CLAP plugin with a web page (the tree's test module, which echoes
// what its page sends): its queue keeps the newest 4096 messages.
TEST_F (PluginScreensTest, ARealPluginsQueueKeepsTheNewest4096)
{
    juce::String error;
    auto plugin = createNativeClapPlugin (juce::String (VELMOR_TEST_CLAP_DIR) + "/velmor-test.clap", "velmor.test.notes", error);
    ASSERT_NE (plugin, nullptr) << error;
    ASSERT_EQ (plugin->screenKind(), ScreenKind::web);
    put (0, 7, std::move (plugin));

    // Closed: what the page sends goes nowhere.
    main.pluginScreenEvent ("screenMessage", object ({ { "channel", 0 }, { "slot", 7 }, { "data", "aGVsbG8=" } }));
    main.pluginScreenEvent ("openPluginScreen", object ({ { "channel", 0 }, { "slot", 7 } }));
    ASSERT_EQ (sentWithId ("pluginScreen").size(), 1u);
    EXPECT_EQ (sentWithId ("pluginScreen")[0].payload["url"].toString(), "plugin-screen/0/7/index.html");

    for (int i = 0; i < 5000; ++i)
    {
        const juce::String text ("m" + juce::String (i));
        const auto encoded = juce::Base64::toBase64 (text.toRawUTF8(), text.getNumBytesAsUTF8());
        main.pluginScreenEvent ("screenMessage", object ({ { "channel", 0 }, { "slot", 7 }, { "data", encoded } }));
    }
    main.sendScreenMessages();

    const auto out = sentWithId ("screenMessages");
    ASSERT_EQ (out.size(), 1u);
    const auto* messages = out[0].payload["messages"].getArray();
    ASSERT_EQ (messages->size(), 4096);
    const auto decoded = [] (const juce::var& text) {
        juce::MemoryOutputStream bytes;
        EXPECT_TRUE (juce::Base64::convertFromBase64 (bytes, text.toString()));
        return bytes.toString();
    };
    EXPECT_EQ (decoded (messages->getFirst()), "m904");
    EXPECT_EQ (decoded (messages->getLast()), "m4999");

    // Closing drops what waits.
    main.pluginScreenEvent ("screenMessage", object ({ { "channel", 0 }, { "slot", 7 }, { "data", "aGVsbG8=" } }));
    main.pluginScreenEvent ("closePluginScreen", object ({ { "channel", 0 }, { "slot", 7 } }));
    sent.clear();
    main.sendScreenMessages();
    EXPECT_TRUE (sent.empty());
}

//==============================================================================
TEST_F (PluginScreensTest, PluginOnFromThePage)
{
    const int track = engine.addTrack (TrackKind::audio, 0);
    put (track, 3, std::make_unique<ScreenPlugin> (ScreenKind::none));
    const auto on = [&] (juce::var payload) {
        sent.clear();
        main.pluginScreenEvent ("pluginOn", payload);
        return sentIds();
    };

    // Already playing: nothing changes, nothing is sent.
    EXPECT_TRUE (on (object ({ { "channel", track }, { "slot", 3 }, { "on", true } })).isEmpty());
    EXPECT_TRUE (on (object ({ { "channel", track }, { "slot", 3 } })).isEmpty()) << "\"on\" is true when missing";
    EXPECT_FALSE (main.isSongChanged());

    // The first switch after a save marks the song changed ("song"), then "tracks".
    const auto first = on (object ({ { "channel", track }, { "slot", 3 }, { "on", false } }));
    EXPECT_TRUE (first.contains ("song"));
    EXPECT_EQ (first[first.size() - 1], "tracks");
    EXPECT_TRUE (engine.insertChainOf (track)->slots[0]->bypassed.load());
    EXPECT_EQ (on (object ({ { "channel", track }, { "slot", 3 }, { "on", true } })), juce::StringArray ({ "tracks" }));
    EXPECT_FALSE (engine.insertChainOf (track)->slots[0]->bypassed.load());

    // No plugin there, or no object: nothing.
    EXPECT_TRUE (on (object ({ { "channel", track }, { "slot", 8 }, { "on", false } })).isEmpty());
    EXPECT_TRUE (on (juce::var()).isEmpty());
    EXPECT_FALSE (main.getUndoManager().canUndo()) << "switching is no undo step";
}

TEST_F (PluginScreensTest, ThePluginWindowsEventsAreRegisteredOnce)
{
    main.createWebOptions();
    const auto& ids = main.pageEventIds();
    for (const char* id : { "pluginOn", "setParam", "openPluginScreen", "closePluginScreen", "screenMessage" })
        EXPECT_EQ (std::count (ids.begin(), ids.end(), juce::String (id)), 1) << id;

    // The FX-chain panel's four, in their order.
    const int first = ids.indexOf ("fxChainInfo");
    ASSERT_GE (first, 0);
    EXPECT_EQ (ids[first + 1], "fxChainPlace");
    EXPECT_EQ (ids[first + 2], "fxChainShown");
    EXPECT_EQ (ids[first + 3], "fxChainHere");
}
} // namespace

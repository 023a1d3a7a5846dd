#include "app/main/SentEvents.h"
#include "app/main/TrackHandlersFixture.h"
#include "support/engine/SendBuilders.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

// The console's, track list's and mixer's page events, sent as the page sends
// them: over the page bridge's socket to their bodies on the message thread.
// Each action the user can undo is one step.
namespace
{
using namespace track_handlers_test;

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

using testing_support::object;

class TrackEventsTest : public TrackHandlersTest
{
protected:
    void SetUp() override
    {
        TrackHandlersTest::SetUp();
        bridge = std::make_unique<velmor::PageBridge> (main.createWebOptions());
        ASSERT_EQ (bridge->start(), "");

        const auto root = bridge->getResourceProviderRoot().toStdString();
        const auto host = "127.0.0.1:" + std::to_string (bridge->getPort());
        const auto token = root.substr (std::string ("http://" + host + "/").size(), 64);

        ws = std::make_unique<websocket::stream<tcp::socket>> (io);
        ws->next_layer().connect (tcp::endpoint (asio::ip::make_address ("127.0.0.1"), (unsigned short) bridge->getPort()));
        ws->set_option (websocket::stream_base::decorator ([host] (websocket::request_type& r) {
            r.set (beast::http::field::origin, "http://" + host);
        }));
        ws->handshake (host, "/" + token + "/socket");
        ASSERT_TRUE (testing_support::pumpMessagesUntil ([this] { return bridge->isPageConnected(); }, 10000));
    }

    void TearDown() override
    {
        beast::error_code ignored;
        ws->close (websocket::close_code::normal, ignored);
        ws.reset();
        bridge.reset();
    }

    // Sends the event as the page does and waits until its body has run: a
    // switch of the internet flag sent after it arrives after it.
    void send (const juce::String& id, const juce::var& payload = {})
    {
        write (id, payload);
        const bool blocked = ! main.isInternetBlocked();
        write ("setInternetBlocked", object ({ { "blocked", blocked } }));
        ASSERT_TRUE (testing_support::pumpMessagesUntil ([&] { return main.isInternetBlocked() == blocked; }, 10000))
            << id;
    }

    void write (const juce::String& id, const juce::var& payload)
    {
        const auto frame = juce::JSON::toString (object ({ { "id", id }, { "payload", payload } }), true);
        ws->write (asio::buffer (frame.toStdString()));
    }

    std::unique_ptr<velmor::PageBridge> bridge;
    asio::io_context io;
    std::unique_ptr<websocket::stream<tcp::socket>> ws;
};

TEST_F (TrackEventsTest, EveryTrackEventHasItsOneListener)
{
    const auto& ids = main.pageEventIds();
    for (const char* id : { "addFxChannel", "addSend", "setSend", "removeSend", "addTrack", "removeTrack", "selectTrack",
                            "choirSettings", "trackSettings", "masterSettings", "loadPlugin", "clearInstrument",
                            "removeInsert", "moveInsert", "transferInsert", "exchangeInstruments", "bypassInsert",
                            "setParam", "addBusChannel", "tracksSettings", "removeTracks", "duplicateTracks",
                            "copyTracks", "cutTracks", "pasteTracks", "moveTracks", "renameTracks" })
    {
        EXPECT_TRUE (ids.contains (id)) << id;
        EXPECT_EQ (ids.indexOf (id, false, ids.indexOf (id) + 1), -1) << id;
    }
}

TEST_F (TrackEventsTest, ASendLevelDragIsOneStepBackToWhereItBegan)
{
    const int source = addTrack (TrackKind::audio);
    const int fx = addTrack (TrackKind::fx);

    send ("addSend", object ({ { "trackId", source }, { "target", fx } }));
    send ("addSend", object ({ { "trackId", source }, { "target", fx } }));
    EXPECT_EQ (steps(), juce::StringArray ({ "Add Send" })) << "the same send again adds nothing";
    ASSERT_EQ (engine.getSends (source).size(), 1u);
    const int sendId = engine.getSends (source)[0].id;

    sent.clear();
    for (const double level : { -3.0, -6.0, -10.0 })
        send ("setSend", object ({ { "trackId", source }, { "sendId", sendId }, { "level", level }, { "commit", false } }));
    EXPECT_FLOAT_EQ (engine.getSends (source)[0].level, -10.0f) << "the engine follows the drag";
    EXPECT_EQ (sentCount ("tracks"), 0);
    EXPECT_EQ (steps().size(), 1);

    send ("setSend", object ({ { "trackId", source }, { "sendId", sendId }, { "level", -12.0 }, { "from", 0.0 } }));
    EXPECT_EQ (steps(), juce::StringArray ({ "Add Send", "Change Send" }));
    EXPECT_EQ (sentCount ("tracks"), 1);

    undo();
    EXPECT_FLOAT_EQ (engine.getSends (source)[0].level, 0.0f);
    redo();
    EXPECT_FLOAT_EQ (engine.getSends (source)[0].level, -12.0f);

    // A commit that changes nothing records nothing but still shows the tracks;
    // a level past the top is kept at +10 dB.
    send ("setSend", object ({ { "trackId", source }, { "sendId", sendId } }));
    EXPECT_EQ (steps().size(), 2);
    send ("setSend", object ({ { "trackId", source }, { "sendId", sendId }, { "level", 20.0 } }));
    EXPECT_FLOAT_EQ (engine.getSends (source)[0].level, 10.0f);

    send ("setSend", object ({ { "trackId", source }, { "sendId", sendId }, { "on", false } }));
    EXPECT_FALSE (engine.getSends (source)[0].on);
    send ("removeSend", object ({ { "trackId", source }, { "sendId", sendId } }));
    EXPECT_TRUE (engine.getSends (source).empty());
    EXPECT_EQ (main.getUndoManager().getUndoDescription(), "Remove Send");
}

TEST_F (TrackEventsTest, AnFxChannelFromASendMenuIsOneStepWithItsSend)
{
    const int source = addTrack (TrackKind::audio);

    send ("addFxChannel", object ({ { "from", source } }));
    ASSERT_EQ (engine.trackIds().size(), 2u);
    const int fx = engine.trackIds().back();
    EXPECT_EQ (track (fx).kind, TrackKind::fx);
    ASSERT_EQ (engine.getSends (source).size(), 1u);
    EXPECT_EQ (engine.getSends (source)[0].target, fx);
    EXPECT_EQ (steps(), juce::StringArray ({ "Add FX Channel" }));

    undo();
    EXPECT_EQ (engine.trackIds(), (std::vector<int> { source }));
    EXPECT_TRUE (engine.getSends (source).empty());

    // From an FX channel, or from nothing: the channel alone.
    send ("addFxChannel", object ({ { "from", 0 } }));
    const int lone = engine.trackIds().back();
    send ("addFxChannel", object ({ { "from", lone } }));
    EXPECT_EQ (engine.trackIds().size(), 3u);
    EXPECT_TRUE (engine.getSends (lone).empty());
}

TEST_F (TrackEventsTest, ATrackAddedWithItsInstrumentIsOneStep)
{
    const auto program = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    send ("addTrack", object ({ { "file", program }, { "pluginId", synthId } }));
    ASSERT_TRUE (testing_support::pumpMessagesUntil ([this] { return main.getTrackNotes().trackLoading().empty(); }, 20000));

    ASSERT_EQ (engine.trackIds().size(), 1u);
    const int id = engine.trackIds().front();
    EXPECT_NE (track (id).instrument, nullptr);
    EXPECT_EQ (steps(), juce::StringArray ({ "Add Track" }));

    undo();
    EXPECT_TRUE (engine.trackIds().empty());
    redo();
    ASSERT_EQ (engine.trackIds().size(), 1u);
    EXPECT_NE (track (engine.trackIds().front()).instrument, nullptr);

    // Only "audio" exactly makes an audio track.
    for (const auto& [kind, expected] : { std::pair { "audio", TrackKind::audio }, std::pair { "Audio", TrackKind::instrument },
                                          std::pair { "", TrackKind::instrument } })
    {
        send ("addTrack", object ({ { "kind", kind } }));
        EXPECT_EQ (track (engine.trackIds().back()).kind, expected) << kind;
    }
    EXPECT_EQ (main.getUndoManager().getUndoDescription(), "Add Track");
}

TEST_F (TrackEventsTest, TrackAndInsertEventsAreEachOneStep)
{
    const int synth = addTrack (TrackKind::instrument);
    const int audio = addTrack (TrackKind::audio);
    int newId = 0;
    ASSERT_EQ (engine.loadPlugin (synth, {}, synthId, -1, 0, newId, nullptr, 0), "");
    ASSERT_EQ (engine.loadPlugin (audio, {}, eqId, -1, 0, newId, nullptr, 0), "");
    const int eq = newId;
    ASSERT_EQ (engine.loadPlugin (audio, {}, compressorId, -1, 0, newId, nullptr, 0), "");
    const int compressor = newId;

    struct Case
    {
        const char* event;
        juce::var payload;
        const char* step;  // empty: no step
    };

    const Case cases[] = {
        { "moveInsert", object ({ { "trackId", audio }, { "insertId", eq }, { "position", 99 } }), "Move Insert" },
        { "moveInsert", object ({ { "trackId", audio }, { "insertId", eq }, { "position", 99 } }), "" },
        { "bypassInsert", object ({ { "trackId", audio }, { "insertId", compressor }, { "bypass", true } }), "" },
        { "removeInsert", object ({ { "trackId", audio }, { "insertId", compressor } }), "Remove Insert" },
        { "removeInsert", object ({ { "trackId", audio }, { "insertId", compressor } }), "" },
        { "clearInstrument", object ({ { "trackId", synth } }), "Remove Instrument" },
        { "clearInstrument", object ({ { "trackId", synth } }), "" },
        { "trackSettings", object ({ { "id", audio }, { "name", "Guitar" } }), "Rename Track" },
        { "trackSettings", object ({ { "id", audio }, { "mute", true } }), "" },
        { "selectTrack", object ({ { "id", audio } }), "" },
        { "removeTrack", object ({ { "id", 0 } }), "" },
        { "removeTrack", object ({ { "id", synth } }), "Remove Track" },
    };

    for (const auto& c : cases)
    {
        const auto before = steps();
        sent.clear();
        send (c.event, c.payload);

        auto expected = before;
        if (juce::String (c.step).isNotEmpty())
            expected.add (c.step);
        EXPECT_EQ (steps(), expected) << c.event << " " << juce::JSON::toString (c.payload, true);
        EXPECT_EQ (sentCount ("tracks"), 1) << c.event;
    }

    EXPECT_EQ (insertIds (audio), (std::vector<int> { eq }));
    EXPECT_EQ (track (audio).name, "Guitar");
    EXPECT_TRUE (track (audio).mute.load());
    EXPECT_EQ (engine.selectedTrackId(), audio);
    EXPECT_EQ (engine.findTrack (synth), nullptr);

    // Undo walks it all back: the track, its instrument, the insert and its place.
    for (int n = 0; n < 5; ++n)
        undo();
    ASSERT_NE (engine.findTrack (synth), nullptr);
    EXPECT_NE (track (synth).instrument, nullptr);
    EXPECT_EQ (insertIds (audio), (std::vector<int> { eq, compressor }));
    EXPECT_TRUE (track (audio).inserts.slots[1]->bypassed.load()) << "bypassing is no step";
}

TEST_F (TrackEventsTest, MainsFaderAndMuteMarkTheSongChanged)
{
    send ("masterSettings", object ({ { "volume", -100.0 } }));
    EXPECT_FLOAT_EQ (engine.mainVolumeDb(), -72.0f);
    EXPECT_TRUE (main.isSongChanged());
    EXPECT_EQ (sentCount ("tracks"), 0) << "the page already shows the fader";

    send ("masterSettings", object ({ { "mute", true } }));
    EXPECT_TRUE (engine.isMainMuted());
    EXPECT_EQ (sentCount ("tracks"), 1);
    EXPECT_TRUE (steps().isEmpty());
}

TEST_F (TrackEventsTest, AHeightAloneChangesTheSongButNotTheTrackList)
{
    const int id = addTrack (TrackKind::audio);
    send ("trackSettings", object ({ { "id", id }, { "height", 240 } }));
    EXPECT_EQ (track (id).height, 240);
    EXPECT_TRUE (main.isSongChanged());
    EXPECT_EQ (sentCount ("tracks"), 0);
    EXPECT_TRUE (steps().isEmpty());
}

TEST_F (TrackEventsTest, TheTrackListsActionsArriveWithTheirNames)
{
    const int a = addTrack (TrackKind::audio);
    const int b = addTrack (TrackKind::audio);
    juce::Array<juce::var> ids { a, b };

    send ("copyTracks", object ({ { "ids", ids } }));
    EXPECT_EQ (main.getTrackClipboard().size(), 2u);
    send ("pasteTracks", object ({ { "after", b } }));
    EXPECT_EQ (engine.trackIds().size(), 4u);
    send ("removeTracks", object ({ { "ids", juce::Array<juce::var> { a } } }));
    send ("moveTracks", object ({ { "ids", juce::Array<juce::var> { b } } }));
    send ("addBusChannel", object ({ { "ids", juce::Array<juce::var> { b } } }));
    EXPECT_EQ (steps(), juce::StringArray ({ "Paste Tracks", "Remove Track", "Move Track", "Add Bus for Selected Channels" }));
}

TEST_F (TrackEventsTest, AChoirChangesOnlyAnAudioTrackAndMarksTheSongChanged)
{
    const int synth = addTrack (TrackKind::instrument);
    const int audio = addTrack (TrackKind::audio);

    send ("choirSettings", object ({ { "id", synth }, { "settings", object ({}) } }));
    EXPECT_FALSE (engine.choirSettingsOf (synth).has_value());
    EXPECT_FALSE (main.isSongChanged());

    send ("choirSettings", object ({ { "id", audio }, { "settings", object ({}) } }));
    EXPECT_TRUE (engine.choirSettingsOf (audio).has_value());
    EXPECT_TRUE (main.isSongChanged());
    EXPECT_EQ (sentCount ("tracks"), 0);
    EXPECT_TRUE (steps().isEmpty());
}
} // namespace

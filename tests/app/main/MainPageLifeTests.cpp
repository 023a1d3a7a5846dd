#include "app/main/MainComponent.h"
#include "app/main/MainFiles.h"
#include "app/main/SentEvents.h"
#include "engine/AudioEngine.h"
#include "plugins/host/PluginFormats.h"
#include "services/ai/AiServices.h"
#include "services/secrets/ProtectedStore.h"
#include "services/settings/Preferences.h"
#include "services/updates/UpdateCheck.h"
#include "support/TempFolder.h"
#include "support/TestAudioFiles.h"
#include "support/MessagePump.h"
#include "support/engine/EngineRenderTestSupport.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <gtest/gtest.h>

#include <cmath>

// The page's life over the main component's handlers: the transport bar,
// the status, the main timer's ticks, first contact and the small page events.
namespace
{
using velmor::MainComponent;

using Event = testing_support::SentEvent;

juce::var json (const char* text) { return juce::JSON::parse (text); }

class PageLifeTest : public ::testing::Test
{
protected:
    explicit PageLifeTest (AudioEngine& engineToUse) : engine (engineToUse) {}
    PageLifeTest() : engine (ownEngine) {}

    void SetUp() override
    {
        main = std::make_unique<MainComponent> (engine);
        main->setEventEmitter ([this] (const juce::String& id, const juce::var& payload) { sent.push_back ({ id, payload }); });
    }

    void TearDown() override { main.reset(); }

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

    // The ids in this order among what was sent (others may come between).
    static bool inOrder (const juce::StringArray& sentIds, const juce::StringArray& wanted)
    {
        int at = 0;
        for (const auto& id : wanted)
        {
            at = sentIds.indexOf (id, false, at);
            if (at < 0)
                return false;
            ++at;
        }
        return true;
    }

    AudioEngine ownEngine;
    AudioEngine& engine;
    std::unique_ptr<MainComponent> main;
    std::vector<Event> sent;
};

//==============================================================================
// The transport bar.

TEST_F (PageLifeTest, EachTransportActionBecomesItsRequest)
{
    auto& transport = engine.transport();
    const struct
    {
        const char* payload;
        int playRequest;  // -1: none
        double seek;      // NaN: none
    } cases[] = {
        { R"({"action":"play"})", 1, NAN },
        { R"({"action":"stop"})", 0, NAN },
        { R"({"action":"start"})", -1, 0.0 },
        { R"({"action":"locate","ppq":12.5})", -1, 12.5 },
        { R"({"action":"locate","ppq":-3})", -1, 0.0 },
        { R"({"action":"locate"})", -1, 0.0 },
        { R"({"action":"locate","ppq":"x"})", -1, 0.0 },
        { R"({"action":"dance"})", -1, NAN },
        { R"([1,2])", -1, NAN },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.payload);
        transport.playRequest.store (-1);
        transport.seekRequest.store (std::numeric_limits<double>::quiet_NaN());
        main->handleTransport (json (c.payload));
        EXPECT_EQ (transport.playRequest.load(), c.playRequest);
        if (std::isnan (c.seek))
            EXPECT_TRUE (std::isnan (transport.seekRequest.load()));
        else
            EXPECT_EQ (transport.seekRequest.load(), c.seek);
    }
}

TEST_F (PageLifeTest, ToggleRightAfterPlayStopsBeforeTheAudioThreadTookIt)
{
    auto& transport = engine.transport();
    main->handleTransport (json (R"({"action":"play"})"));
    main->handleTransport (json (R"({"action":"toggle"})"));
    EXPECT_EQ (transport.playRequest.load(), 0);
    main->handleTransport (json (R"({"action":"toggle"})"));
    EXPECT_EQ (transport.playRequest.load(), 1);
}

TEST_F (PageLifeTest, RecordArmsTheSelectedTrackAndStartsFromStop)
{
    auto& transport = engine.transport();
    const int track = engine.addTrack (Track::instrumentKind, 0);
    engine.selectTrack (track);

    main->handleTransport (json (R"({"action":"record"})"));
    EXPECT_TRUE (engine.findTrack (track)->recordArm.load());
    EXPECT_TRUE (transport.recordOn.load());
    EXPECT_TRUE (transport.recordStartPending.load());
    ASSERT_FALSE (sentWithId ("tracks").empty());
    EXPECT_EQ (sentWithId ("tracks").back().payload["notice"].toString(), "");

    // Pressed again: recording stops, playing goes on.
    transport.recordStartPending.store (false);
    transport.playRequest.store (1);
    main->handleTransport (json (R"({"action":"record"})"));
    EXPECT_FALSE (transport.recordOn.load());
    EXPECT_EQ (transport.playRequest.load(), 1);

    // While playing, record only sets the record flag.
    main->handleTransport (json (R"({"action":"record"})"));
    EXPECT_TRUE (transport.recordOn.load());
    EXPECT_FALSE (transport.recordStartPending.load());
}

TEST_F (PageLifeTest, WhileTheLiveShowHasTheOutputsOnlyPlayingIsRefused)
{
    auto& transport = engine.transport();
    engine.setShowRequested (true);

    for (const char* action : { "play", "toggle", "record" })
    {
        SCOPED_TRACE (action);
        sent.clear();
        transport.playRequest.store (-1);
        auto payload = json (R"({"bpm":90})");
        payload.getDynamicObject()->setProperty ("action", action);
        main->handleTransport (payload);
        EXPECT_EQ (transport.playRequest.load(), -1);
        EXPECT_FALSE (transport.recordOn.load());
        ASSERT_EQ (sentWithId ("tracks").size(), 1u);
        EXPECT_TRUE (sentWithId ("tracks")[0].payload["notice"].toString().startsWith ("The Live Show has the outputs"));
        EXPECT_EQ (transport.getTempoMap().tempoAt (0.0), 120.0);  // nothing else applied
    }

    main->handleTransport (json (R"({"action":"stop"})"));
    EXPECT_EQ (transport.playRequest.load(), 0);
    main->handleTransport (json (R"({"action":"locate","ppq":8})"));
    EXPECT_EQ (transport.seekRequest.load(), 8.0);
}

TEST_F (PageLifeTest, TempoAndSignatureChangesAreUndoSteps)
{
    auto& transport = engine.transport();

    main->handleTransport (json (R"({"bpm":90})"));
    EXPECT_EQ (transport.getTempoMap().tempoAt (0.0), 90.0);
    EXPECT_EQ (main->getUndoManager().getUndoDescription(), "Change Tempo");
    EXPECT_FALSE (sentWithId ("songChannel").empty());
    EXPECT_TRUE (main->isSongChanged());

    main->handleTransport (json (R"({"numerator":3})"));
    EXPECT_EQ (transport.getState().numerator, 3);
    EXPECT_EQ (transport.getState().denominator, 4);
    EXPECT_EQ (main->getUndoManager().getUndoDescription(), "Change Time Signature");

    // A denominator the song channel doesn't take: no step, no "songChannel".
    sent.clear();
    main->handleTransport (json (R"({"numerator":5,"denominator":3})"));
    EXPECT_EQ (transport.getState().numerator, 3);
    EXPECT_TRUE (sentWithId ("songChannel").empty());

    main->undoOrRedo (true);
    EXPECT_EQ (transport.getState().numerator, 4);
    main->undoOrRedo (true);
    EXPECT_EQ (transport.getTempoMap().tempoAt (0.0), 120.0);
}

TEST_F (PageLifeTest, LoopRecordOptionsAndMetronomeKeepWhatThePayloadLacks)
{
    auto& transport = engine.transport();
    transport.setLoop (true, 4.0, 12.0);
    main->handleTransport (json (R"({"loopStart":2})"));
    EXPECT_TRUE (transport.loopOn.load());
    EXPECT_EQ (transport.loopStart.load(), 2.0);
    EXPECT_EQ (transport.loopEnd.load(), 12.0);

    main->handleTransport (json (R"({"recordOptions":{"precountBars":12,"prerollBars":0,"autopunch":true}})"));
    auto options = transport.recordOptions();
    EXPECT_EQ (options.precountBars, 8);
    EXPECT_EQ (options.prerollBars, 1);
    EXPECT_TRUE (options.autopunch);
    main->handleTransport (json (R"({"recordOptions":{"postrollBars":3}})"));
    options = transport.recordOptions();
    EXPECT_EQ (options.precountBars, 8);
    EXPECT_TRUE (options.autopunch);
    EXPECT_EQ (options.postrollBars, 3);

    main->handleTransport (json (R"({"metronome":true,"metronomeVolume":1.5})"));
    EXPECT_TRUE (transport.metronomeOn.load());
    EXPECT_EQ (transport.metronomeVolume.load(), 1.0f);

    auto notANumber = json (R"({})");
    notANumber.getDynamicObject()->setProperty ("metronomeVolume", std::numeric_limits<double>::quiet_NaN());
    main->handleTransport (notANumber);
    EXPECT_EQ (transport.metronomeVolume.load(), 1.0f);
    EXPECT_TRUE (transport.metronomeOn.load());
}

//==============================================================================
// The status.

TEST_F (PageLifeTest, TheStatusWithoutADeviceHasItsKeysInOrder)
{
    engine.deviceManager().closeAudioDevice();
    main->sendStatus();
    ASSERT_EQ (sentWithId ("status").size(), 1u);
    const auto status = sentWithId ("status")[0].payload;

    juce::StringArray keys;
    for (const auto& property : status.getDynamicObject()->getProperties())
        keys.add (property.name.toString());
    EXPECT_EQ (keys.joinIntoString (","),
               "deviceOpen,running,typeName,deviceName,sampleRate,bufferSize,bufferMs,outputLatencyMs,cpu,xruns,"
               "peakLeft,peakRight,hardwareNoteOns,notes,midiInputs,released,transport,trackMeters,outputMeters,previewing");

    EXPECT_FALSE ((bool) status["deviceOpen"]);
    EXPECT_EQ ((double) status["sampleRate"], 0.0);
    EXPECT_EQ ((int) status["bufferSize"], 0);
    EXPECT_EQ ((int) status["xruns"], -1);
    EXPECT_EQ (status["typeName"].toString(), "");
    EXPECT_EQ (status["transport"]["bpm"], juce::var (120.0));
    EXPECT_TRUE (status["transport"]["recordOptions"].isObject());
    // The status names no track's fader unless something other than the page moves it.
    ASSERT_GT (status["trackMeters"].size(), 0);
    EXPECT_FALSE (status["trackMeters"][0].hasProperty ("volume"));
}

TEST_F (PageLifeTest, WithoutAPageThereIsNoStatus)
{
    main->setEventEmitter ({});
    main->sendStatus();
    EXPECT_TRUE (sent.empty());
}

class PageLifeRenderTest : public PageLifeTest
{
protected:
    PageLifeRenderTest() : PageLifeTest (rig.engine) {}
    engine_render_test::RenderRig rig;
};

TEST_F (PageLifeRenderTest, PeaksCoverTheTimeSinceTheLastStatus)
{
    const int lead = rig.instrumentTrack (0.5f);
    rig.render (2);

    main->sendStatus();
    main->sendStatus();
    const auto statuses = sentWithId ("status");
    ASSERT_EQ (statuses.size(), 2u);

    EXPECT_GT ((double) statuses[0].payload["peakLeft"], 0.0);
    ASSERT_EQ (statuses[0].payload["trackMeters"].size(), 1);
    EXPECT_EQ ((int) statuses[0].payload["trackMeters"][0]["id"], lead);
    EXPECT_GT ((double) statuses[0].payload["trackMeters"][0]["left"], 0.0);

    EXPECT_EQ ((double) statuses[1].payload["peakLeft"], 0.0);
    EXPECT_EQ ((double) statuses[1].payload["trackMeters"][0]["left"], 0.0);
}

//==============================================================================
// The main timer, tick by tick.

TEST (TakeStart, FollowsPlaysRecordingsAndTheLockedRestart)
{
    velmor::TakeStart start;
    EXPECT_EQ (start.position(), -1.0);

    const struct
    {
        bool playing, recording;
        double ppq;
        bool lockFirst;
        double startAfter;
        bool recordingTake;
    } ticks[] = {
        { false, false, 16.0, false, -1.0, false },  // stopped at bar 5
        { true, false, 17.0, false, 16.0, false },   // play: bar 5
        { true, false, 20.0, false, 16.0, false },
        { false, false, 24.0, false, 16.0, false },  // stopped, moved
        { false, false, 16.0, false, 16.0, false },  // back at bar 5
        { true, false, 16.5, false, 16.0, false },   // play again: bar 5 again
        { true, true, 32.0, false, 32.0, true },     // record during play at bar 9
        { false, false, 40.0, false, 32.0, true },
        { true, false, 41.0, true, 32.0, true },     // the voice command's own restart
    };

    for (const auto& t : ticks)
    {
        if (t.lockFirst)
            start.lock();
        start.tick (t.playing, t.recording, t.ppq);
        EXPECT_EQ (start.position(), t.startAfter) << t.ppq;
        EXPECT_EQ (start.wasRecordingTake(), t.recordingTake) << t.ppq;
    }
}

TEST_F (PageLifeTest, EveryTickEndsWithTheStatus)
{
    main->runMainTimerTick();
    ASSERT_FALSE (sent.empty());
    EXPECT_EQ (sent.back().id, "status");
}

TEST_F (PageLifeTest, ARecordingStoppedInItsCountInLeavesNoStepAndNoRefresh)
{
    const int track = engine.addTrack (Track::instrumentKind, 0);
    engine.selectTrack (track);
    main->handleTransport (json (R"({"action":"record"})"));
    main->runMainTimerTick();
    main->handleTransport (json (R"({"action":"stop"})"));
    sent.clear();

    main->runMainTimerTick();
    main->runMainTimerTick();
    EXPECT_FALSE (main->getUndoManager().canUndo());
    EXPECT_TRUE (sentWithId ("tracks").empty());
}

TEST_F (PageLifeTest, NewlyReadAudioFilesSendTheirPeaksOnce)
{
    testing_support::TempFolder folder;
    juce::AudioBuffer<float> tone (1, 4800);
    for (int i = 0; i < tone.getNumSamples(); ++i)
        tone.setSample (0, i, 0.5f * std::sin ((float) i * 0.05f));
    const auto file = testing_support::writeWavFile (folder.file ("tone.wav"), tone, 48000.0);
    ASSERT_TRUE (engine.audioMedia().read (file, engine.deviceSampleRate()) != nullptr);

    main->runMainTimerTick();
    main->runMainTimerTick();
    const auto peaks = sentWithId ("audioPeaks");
    ASSERT_EQ (peaks.size(), 1u);
    EXPECT_EQ (peaks[0].payload["file"].toString(), file);
}

TEST_F (PageLifeTest, FrozenTracksThatStopFittingAreNamedInOneNotice)
{
    testing_support::TempFolder folder;
    juce::AudioBuffer<float> render (2, 480);
    render.clear();
    engine.deviceManager().closeAudioDevice();

    std::vector<int> ids;
    for (const char* name : { "Bass", "Keys" })
    {
        const int id = engine.addTrack (Track::instrumentKind, 0);
        engine.renameTrack (id, name);
        const auto file = testing_support::writeWavFile (folder.file (juce::String (name) + ".wav"), render, 48000.0);
        ASSERT_TRUE (engine.applyFreeze (id, file, engine.isBoardMixing(), false));
        ids.push_back (id);
    }
    main->runMainTimerTick();
    sent.clear();

    // A new tempo: what the renders were made under is gone.
    engine.setTempoMap (engine.transport().getTempoMap().withTempo (0.0, 100.0));
    main->runMainTimerTick();

    const auto tracks = sentWithId ("tracks");
    ASSERT_EQ (tracks.size(), 1u);
    EXPECT_EQ (tracks[0].payload["notice"].toString(),
               "\"Bass\", \"Keys\" aren't frozen any more: what they play, or how, changed. Their snowflakes freeze them again.");
    EXPECT_TRUE (main->isSongChanged());
    for (const int id : ids)
        EXPECT_FALSE (engine.findTrack (id)->isFrozen());
}

//==============================================================================
// First contact.

TEST_F (PageLifeTest, FirstContactSendsTheWholeStateInOrderAndStartsTheTimer)
{
    main->handleUiReady();

    // The handlers alone have no AI, voice, remote or account services, whose states come with them.
    EXPECT_TRUE (inOrder (sentIds(), { "internetBlocked", "deviceStudio",
                                       "library", "settings", "midiFxTypes", "midiTools", "songChannel",
                                       "songBlocks", "tracks", "status", "song" }))
        << sentIds().joinIntoString (" ").toStdString();
    EXPECT_TRUE (main->hasPageStarted());
    EXPECT_TRUE (main->isMainTimerRunning());
    EXPECT_TRUE (main->hasUpdateCheck());
    EXPECT_TRUE (sentWithId ("updateAvailable").empty());
}

// The page's "uiReady" over the real bridge, then again from a reloaded page:
// each gets the whole state in order, the song last.
TEST_F (PageLifeTest, FirstContactArrivesInOrderOverTheBridgeAndAgainAfterAReload)
{
    namespace asio = boost::asio;
    namespace beast = boost::beast;
    namespace websocket = beast::websocket;
    using tcp = asio::ip::tcp;

    velmor::PageBridge bridge (main->createWebOptions());
    ASSERT_EQ (bridge.start(), "");
    main->setEventEmitter ([&] (const juce::String& id, const juce::var& payload) { bridge.emitEvent (id, payload); });

    const auto root = bridge.getResourceProviderRoot().toStdString();
    const auto host = "127.0.0.1:" + std::to_string (bridge.getPort());
    const auto token = root.substr (std::string ("http://" + host + "/").size(), 64);

    for (int load = 0; load < 2; ++load)
    {
        SCOPED_TRACE (load);
        asio::io_context io;
        websocket::stream<tcp::socket> ws (io);
        ws.next_layer().connect (tcp::endpoint (asio::ip::make_address ("127.0.0.1"), (unsigned short) bridge.getPort()));
        ws.set_option (websocket::stream_base::decorator ([&] (websocket::request_type& r) {
            r.set (beast::http::field::origin, "http://" + host);
        }));
        ws.handshake (host, "/" + token + "/socket");
        ASSERT_TRUE (testing_support::pumpMessagesUntil ([&] { return bridge.isPageConnected(); }, 5000));

        ws.write (asio::buffer (std::string (R"({"id":"uiReady"})")));
        juce::StringArray answered;
        while (! answered.contains ("song"))
        {
            ASSERT_TRUE (testing_support::pumpMessagesUntil ([&] { return ws.next_layer().available() > 0; }, 10000))
                << answered.joinIntoString (" ");
            beast::flat_buffer buffer;
            ws.read (buffer);
            answered.add (juce::JSON::parse (juce::String (beast::buffers_to_string (buffer.data())))["id"].toString());
        }

        if (load == 0)  // later the running timer's statuses may come first
        {
            EXPECT_EQ (answered[0], "internetBlocked");
        }
        EXPECT_TRUE (inOrder (answered, { "internetBlocked", "deviceStudio",
                                          "library", "settings", "midiFxTypes", "midiTools", "songChannel",
                                          "songBlocks", "tracks", "status", "song" }))
            << answered.joinIntoString (" ");
        EXPECT_TRUE (main->isMainTimerRunning());
    }
}

TEST_F (PageLifeTest, AReloadRepeatsFirstContactAndTheOfferWithoutASecondCheck)
{
    main->handleUiReady();
    main->offerRelease ({ "1.1.0", "2026-12-01", "Faster.\nSafer.", "https://www.torka.app/velmor/releases/1.1.0", true });
    ASSERT_EQ (sentWithId ("updateAvailable").size(), 1u);
    const auto offer = sentWithId ("updateAvailable")[0].payload;
    EXPECT_EQ (offer["version"].toString(), "1.1.0");
    EXPECT_EQ (offer["current"].toString(), "1.0.5");
    EXPECT_EQ (offer["notes"].size(), 2);
    EXPECT_TRUE ((bool) offer["important"]);

    sent.clear();
    main->handleUiReady();
    EXPECT_EQ (sentWithId ("updateAvailable").size(), 1u);
    EXPECT_EQ (sentWithId ("song").size(), 1u);
    EXPECT_TRUE (main->isMainTimerRunning());

    main->dropUpdateOffer();
    sent.clear();
    main->handleUiReady();
    EXPECT_TRUE (sentWithId ("updateAvailable").empty());
}

TEST_F (PageLifeTest, FirstContactSendsEachPlayedFilesPeaksOnce)
{
    testing_support::TempFolder folder;
    // Ten seconds of mono at 44100 Hz.
    juce::AudioBuffer<float> tone (1, 441000);
    for (int i = 0; i < tone.getNumSamples(); ++i)
        tone.setSample (0, i, 0.5f * std::sin ((float) i * 0.01f));
    const auto file = testing_support::writeWavFile (folder.file ("ten.wav"), tone, 44100.0);
    const auto missing = folder.path ("missing.wav");

    const int track = engine.addTrack (Track::audioKind, 0);
    for (double start : { 0.0, 32.0, 64.0 })
        ASSERT_GT (engine.addAudioFileClip (track, file, start), 0);
    MidiClip lost;
    lost.audioFile = missing;
    auto clips = engine.getClips (track);
    lost.id = engine.nextClipId();
    clips.push_back (lost);
    engine.setClips (track, clips);

    main->handleUiReady();
    const auto peaks = sentWithId ("audioPeaks");
    ASSERT_EQ (peaks.size(), 1u);
    EXPECT_EQ (peaks[0].payload["file"].toString(), file);
    EXPECT_EQ ((double) peaks[0].payload["rate"], 44100.0);
    EXPECT_EQ ((int) peaks[0].payload["bucket"], 512);
    EXPECT_NEAR ((double) peaks[0].payload["length"], 10.0, 1.0e-9);
    EXPECT_EQ (peaks[0].payload["peaks"].size(), 1724);
}

//==============================================================================
// The small page events.

TEST_F (PageLifeTest, PageKeyboardNotesAreLimitedAndRounded)
{
    main->studioShown ("sampling");  // the page's notes are logged for the Sampling Studio's monitor
    std::vector<AudioEngine::MidiLogRecord> log;
    engine.takeMidiLog (log);
    log.clear();

    const struct
    {
        const char* payload;
        int note, velocity;
    } cases[] = {
        { "{}", 60, 102 },
        { R"({"velocity":0})", 60, 1 },
        { R"({"note":200})", 127, 102 },
        { R"({"note":61.9})", 61, 102 },
        { R"({"note":-5,"velocity":7})", 0, 127 },
        { R"({"note":null})", 0, 102 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.payload);
        main->playPageNote (json (c.payload));
        engine.takeMidiLog (log);
        ASSERT_EQ (log.size(), 1u);
        EXPECT_EQ (log[0].bytes[0], 0x90);
        EXPECT_EQ (log[0].bytes[1], c.note);
        EXPECT_EQ (log[0].bytes[2], c.velocity);
        log.clear();
    }

    main->releasePageNote (json ("{}"));
    engine.takeMidiLog (log);
    ASSERT_EQ (log.size(), 1u);
    EXPECT_EQ (log[0].bytes[0], 0x80);
    EXPECT_EQ (log[0].bytes[1], 60);
    log.clear();

    main->releaseAllPageNotes();
    engine.takeMidiLog (log);
    ASSERT_EQ (log.size(), 16u);
    for (int channel = 0; channel < 16; ++channel)
    {
        EXPECT_EQ (log[(size_t) channel].bytes[0], 0xb0 + channel);
        EXPECT_EQ (log[(size_t) channel].bytes[1], 123);
        EXPECT_EQ (log[(size_t) channel].bytes[2], 0);
    }
    for (const auto& t : engine.tracks())
        EXPECT_TRUE (t->midiResetPending.load());
}

TEST_F (PageLifeTest, TheStudioInFrontDecidesWhoHearsLiveMidi)
{
    const struct
    {
        const char* id;
        MidiInputs::Focus focus;
    } cases[] = {
        { "plugins", MidiInputs::Focus::creatorStudio }, { "sampling", MidiInputs::Focus::samplingStudio },
        { "ai", MidiInputs::Focus::none },               { "web", MidiInputs::Focus::none },
        { "guide", MidiInputs::Focus::none },            { "studio", MidiInputs::Focus::studio },
        { "Sampling", MidiInputs::Focus::studio },       { "", MidiInputs::Focus::studio },
    };
    for (const auto& c : cases)
    {
        main->studioShown (c.id);
        EXPECT_EQ (engine.midiInputs().focus(), c.focus) << c.id;
    }
}

TEST_F (PageLifeTest, UpdateEventsDropTheOffer)
{
    main->offerRelease ({ "2.0.0", "today", "", "https://www.torka.app/velmor/releases/2.0.0", false });
    main->dropUpdateOffer();
    EXPECT_TRUE (main->pendingUpdateOffer().isVoid());

    main->offerRelease ({ "2.0.0", "today", "", "", false });
    main->skipUpdate();
    EXPECT_TRUE (main->pendingUpdateOffer().isVoid());
    EXPECT_EQ (juce::JSON::parse (UpdateCheck::settingsFile().loadFileAsString())["skipped"].toString(), "2.0.0");
}

TEST (UpdateCheck, OnlyPagesUnderTheReleaseSiteOpen)
{
    const juce::String site (UpdateCheck::releaseSite);
    const struct
    {
        juce::String page;
        bool kept;
    } cases[] = {
        { site + "1.1.0", true },
        { site + "1.1.0?from=app", true },
        { "", false },
        { "http://www.torka.app/velmor/releases/1.1.0", false },
        { "https://www.torka.app.evil.example/velmor/releases/", false },
        { "https://evil.example/velmor/releases/1.1.0", false },
        { "https://www.torka.app/other/", false },
        { site + "../../other", false },
        { site + "a b", false },
        { site + "\"x", false },
        { site + "<x>", false },
        { site + "a\\b", false },
        { "https://user@www.torka.app/velmor/releases/", false },
        { "file:///etc/passwd", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (UpdateCheck::releasePage (c.page), c.kept ? c.page : site) << c.page;
}

// The studio's start: settings.json's song input/output set-up reaches the
// engine, the AI brain answers for the account server, and an MCP token
// still kept in torka-ai.json moves into the protected store.
TEST (PageLifeStudio, StartsFromItsSettingsAndKeepsTheMcpTokenProtected)
{
    const juce::String token ("0123456789abcdef0123456789abcdef");
    ASSERT_TRUE (velmor::networkFile().replaceWithText (R"({"blocked": true})"));
    ASSERT_TRUE (velmor::aiSettingsFile().replaceWithText (R"({"mcp": {"on": false, "token": ")" + token + R"("}})"));
    ASSERT_TRUE (Preferences::settingsFile().replaceWithText (
        R"({"format": "Velmor Settings", "songIo": {"inputs": [], "audition": 7, "outputs": [
            {"id": 0, "name": "Main", "left": 0, "right": 1, "mainMix": true},
            {"id": 7, "name": "Phones", "left": 2, "right": 3}]}})"));
    ProtectedStore().store ("mcpToken", {});

    {
        MainComponent::Setup setup;
        setup.webViewLibraries = { "libvelmor-no-such-webkit.so" };
        MainComponent main (setup);

        EXPECT_EQ (ProtectedStore().load ("mcpToken"), token);
        ASSERT_NE (main.getServer(), nullptr);
        EXPECT_EQ (main.getServer()->chatRoute, static_cast<const TorkaServer::ChatRoute*> (main.getAiBrain()));

        const auto& io = main.getEngine().ioRouting();
        const Output* phones = nullptr;
        for (const auto& output : io.outputs())
            if (output.name == "Phones")
                phones = &output;
        ASSERT_NE (phones, nullptr);
        EXPECT_EQ (io.auditionOutput(), phones->id);
    }

    AllowedPlugins::resetForTests();
    Preferences::settingsFile().deleteFile();
    velmor::aiSettingsFile().deleteFile();
    ProtectedStore().store ("mcpToken", {});
}

TEST_F (PageLifeTest, TheStartPageClosingClearsTheWelcome)
{
    EXPECT_TRUE (main->isWelcome());
    main->startPageClosed();
    EXPECT_FALSE (main->isWelcome());
}
} // namespace

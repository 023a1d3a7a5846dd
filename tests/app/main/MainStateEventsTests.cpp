#include "app/main/MainComponent.h"
#include "app/main/PluginDescriptions.h"
#include "app/main/SentEvents.h"
#include "engine/AudioEngine.h"
#include "plugins/host/MadePlugin.h"
#include "plugins/host/PluginFactory.h"
#include "plugins/host/PluginFormats.h"
#include "support/TempFolder.h"
#include "support/TestAudioFiles.h"
#include "support/TestPlugins.h"

#include <gtest/gtest.h>

// The page's state events: "tracks" with its plugins, sends and clips,
// "songChannel" and the page's song channel and Main volume edits.
namespace
{
using velmor::MainComponent;

using Event = testing_support::SentEvent;

juce::StringArray keysOf (const juce::var& object)
{
    juce::StringArray keys;
    if (auto* o = object.getDynamicObject())
        for (const auto& property : o->getProperties())
            keys.add (property.name.toString());
    return keys;
}

using testing_support::object;

juce::var array (std::initializer_list<juce::var> items) { return juce::var (juce::Array<juce::var> (items)); }

class StateEventsTest : public ::testing::Test
{
protected:
    StateEventsTest()
    {
        main.setEventEmitter ([this] (const juce::String& id, const juce::var& payload) { sent.push_back ({ id, payload }); });
    }

    juce::StringArray ids() const
    {
        juce::StringArray list;
        for (const auto& event : sent)
            list.add (event.id);
        return list;
    }

    juce::var last (const juce::String& id) const
    {
        for (auto it = sent.rbegin(); it != sent.rend(); ++it)
            if (it->id == id)
                return it->payload;
        return {};
    }

    // The channel with that id in a "tracks" event.
    static juce::var channel (const juce::var& event, int id)
    {
        for (const auto* list : { "tracks", "fxChannels", "busChannels" })
            for (const auto& item : *event[list].getArray())
                if ((int) item["id"] == id)
                    return item;
        return {};
    }

    juce::var tracks()
    {
        main.sendTracks ({});
        return last ("tracks");
    }

    // Puts a test plugin on a channel (0 Main) as an insert; its id.
    int insert (int channel, const juce::String& builtinName, std::function<std::unique_ptr<Plugin>()> make)
    {
        const auto id = juce::String (BuiltinPlugins::idPrefix) + builtinName;
        BuiltinPlugins::add (id, std::move (make));
        int insertId = 0;
        EXPECT_EQ (engine.loadPlugin (channel, {}, id, -1, 0, insertId, nullptr, 0), "");
        return insertId;
    }

    juce::ScopedJuceInitialiser_GUI gui;
    AudioEngine engine;
    MainComponent main { engine };
    std::vector<Event> sent;
};
} // namespace

//==============================================================================
// The tracks event.

TEST_F (StateEventsTest, ChannelsAreNumberedAndSortedByKind)
{
    // A new engine starts with one instrument track of its own.
    const int existing = (int) engine.tracks().size();
    const int first = engine.addTrack (TrackKind::instrument, 0);
    engine.addTrack (TrackKind::instrument, 0);
    const int fx = engine.addTrack (TrackKind::fx, 0);
    engine.addTrack (TrackKind::audio, 0);
    const int bus = engine.addTrack (TrackKind::bus, 0);

    const auto event = tracks();
    EXPECT_EQ (keysOf (event), juce::StringArray ({ "selected", "tracks", "fxChannels", "busChannels", "sidechainTargets",
                                                    "inputs", "inputChannels", "outputs", "outputChannels", "audition",
                                                    "ioDefaults", "recordBits", "master", "boardMixing", "masteringOn",
                                                    "notice" }));
    ASSERT_EQ (event["tracks"].size(), existing + 3);
    for (int i = 0; i < existing + 3; ++i)
        EXPECT_EQ ((int) event["tracks"][i]["number"], i + 1);
    EXPECT_EQ (event["tracks"][existing + 2]["kind"].toString(), "audio");
    ASSERT_EQ (event["fxChannels"].size(), 1);
    EXPECT_EQ ((int) event["fxChannels"][0]["id"], fx);
    EXPECT_EQ ((int) event["fxChannels"][0]["number"], 0);
    ASSERT_EQ (event["busChannels"].size(), 1);
    EXPECT_EQ ((int) event["busChannels"][0]["id"], bus);

    // An instrument track without an instrument: null, and its MIDI FX all the same.
    const auto track = channel (event, first);
    EXPECT_TRUE (track["instrument"].isVoid());
    EXPECT_TRUE (track.hasProperty ("instrument"));
    EXPECT_TRUE (track["midiFx"].isArray());
    EXPECT_FALSE (track.hasProperty ("mono")) << "audio tracks only";
    const auto audio = event["tracks"][existing + 2];
    EXPECT_EQ (keysOf (audio), juce::StringArray ({ "id", "number", "name", "colour", "volume", "pan", "mute", "solo",
                                                    "polarity", "monitor", "recordArm", "kind", "input", "output",
                                                    "mono", "sources", "frozen", "bus", "sends", "height",
                                                    "midiInputs", "autoMode", "automation", "clips", "loading",
                                                    "message", "instrument", "inserts" }));
    EXPECT_TRUE (audio.hasProperty ("mono"));
    EXPECT_TRUE (audio["sources"].isArray());
    EXPECT_FALSE (audio.hasProperty ("midiFx"));
    EXPECT_TRUE (track["colour"].toString().matchesWildcard ("#??????", false));
    EXPECT_EQ (track["colour"].toString(), track["colour"].toString().toUpperCase());
    EXPECT_EQ (track["autoMode"].toString(), "read");

    const auto master = event["master"];
    EXPECT_EQ (keysOf (master), juce::StringArray ({ "volume", "mute", "inserts", "loading", "message" }));
}

TEST_F (StateEventsTest, SendsAreListedOnlyWhenTheirTargetCanTakeThem)
{
    const int source = engine.addTrack (TrackKind::audio, 0);
    const int fx = engine.addTrack (TrackKind::fx, 0);
    const int other = engine.addTrack (TrackKind::audio, 0);
    engine.renameTrack (fx, "Hall");
    const int keyed = insert (0, "test-state-keyed", [] { return std::make_unique<testing_support::SidechainPlugin>(); });
    const int plain = insert (0, "test-state-plain", [] { return std::make_unique<testing_support::GainPlugin>(); });

    Send toFx;
    toFx.id = 1, toFx.target = fx, toFx.level = -6.0f;
    Send toAudio;
    toAudio.id = 2, toAudio.target = other;
    Send toKeyed;
    toKeyed.id = 3, toKeyed.sidechain = true, toKeyed.target = 0, toKeyed.slot = (uint32_t) keyed;
    Send toPlain;
    toPlain.id = 4, toPlain.sidechain = true, toPlain.target = 0, toPlain.slot = (uint32_t) plain;
    engine.setSends (source, { toFx, toAudio, toKeyed, toPlain });

    const auto sends = channel (tracks(), source)["sends"];
    ASSERT_EQ (sends.size(), 2);
    EXPECT_EQ (keysOf (sends[0]), juce::StringArray ({ "id", "sidechain", "target", "slot", "level", "on", "name" }));
    EXPECT_EQ (sends[0]["name"].toString(), "Hall");
    EXPECT_DOUBLE_EQ ((double) sends[0]["level"], -6.0);
    EXPECT_EQ ((int) sends[1]["id"], 3);
    EXPECT_EQ (sends[1]["name"].toString(), juce::String (juce::CharPointer_UTF8 ("keyed \xc2\xb7 Main")));
    EXPECT_EQ (engine.getSends (source).size(), 4u) << "the song keeps every send";

    const auto targets = last ("tracks")["sidechainTargets"];
    ASSERT_EQ (targets.size(), 1);
    EXPECT_EQ (targets[0]["channelName"].toString(), "Main");
    EXPECT_EQ ((int) targets[0]["slot"], keyed);
}

TEST_F (StateEventsTest, InsertsCarryTheirListKeysAndTheListsGoFirstOnce)
{
    const int track = engine.addTrack (TrackKind::audio, 0);
    const int insertId = insert (track, "test-state-gain", [] { return std::make_unique<testing_support::GainPlugin>(); });

    const auto first = tracks();
    const auto inserts = channel (first, track)["inserts"];
    ASSERT_EQ (inserts.size(), 1);
    EXPECT_EQ ((int) inserts[0]["insertId"], insertId);
    EXPECT_FALSE ((bool) inserts[0]["bypass"]);
    EXPECT_EQ (inserts[0]["role"].toString(), "effect");
    const auto key = inserts[0]["paramsKey"].toString();
    EXPECT_TRUE (key.startsWith ("p"));
    EXPECT_TRUE (inserts[0]["paramsList"].toString().startsWith ("p"));
    EXPECT_FALSE (inserts[0].hasProperty ("params"));

    const auto order = ids();
    ASSERT_TRUE (order.contains ("pluginParams"));
    EXPECT_EQ (order.indexOf ("pluginParams") + 1, order.indexOf ("tracks"));
    EXPECT_TRUE (last ("pluginParams")["params"].hasProperty (key));

    // Nothing moved: the second "tracks" names the same list and sends none.
    sent.clear();
    const auto second = tracks();
    EXPECT_EQ (channel (second, track)["inserts"][0]["paramsKey"].toString(), key);
    EXPECT_EQ (ids(), juce::StringArray ({ "tracks" }));

    // After the page reloads, it gets the list again.
    sent.clear();
    main.forgetSentParamLists();
    tracks();
    EXPECT_EQ (ids(), juce::StringArray ({ "pluginParams", "tracks" }));
}

TEST_F (StateEventsTest, NothingIsSentWithoutAPage)
{
    main.setEventEmitter ({});
    engine.addTrack (TrackKind::instrument, 0);
    main.sendTracks ("hello");
    main.sendSongChannel (true);
    main.sendLibrary ({});
    EXPECT_TRUE (sent.empty());
}

TEST_F (StateEventsTest, TheNoticeAndTheThrottledRefresh)
{
    juce::uint32 now = 1000;
    MainComponent::PageTimeouts timeouts;
    timeouts.clock = [&now] { return now; };
    MainComponent timed (engine, timeouts);
    timed.setEventEmitter ([this] (const juce::String& id, const juce::var& payload) { sent.push_back ({ id, payload }); });

    timed.sendTracks ("Something to read.");
    EXPECT_EQ (last ("tracks")["notice"].toString(), "Something to read.");

    EXPECT_FALSE (timed.isTracksRefreshDue()) << "nothing asked for";
    timed.requestTracksRefresh();
    now += 249;
    EXPECT_FALSE (timed.isTracksRefreshDue());
    now += 1;
    EXPECT_TRUE (timed.isTracksRefreshDue());
    timed.sendTracks ({});
    EXPECT_FALSE (timed.isTracksRefreshDue()) << "a sent tracks event answers the request";
}

//==============================================================================
// Clips.

TEST_F (StateEventsTest, ClipsInThePagesForm)
{
    testing_support::TempFolder folder { "velmor-clips" };
    const int instrument = engine.addTrack (TrackKind::instrument, 0);
    const int audio = engine.addTrack (TrackKind::audio, 0);

    MidiClip empty;
    empty.start = 4.0;
    const int emptyId = engine.addClip (instrument, empty, false);
    MidiClip muted;
    muted.muted = true;
    muted.seed = 0xfffffffeu;
    muted.notes.push_back ({});
    muted.pitchBend = { { 0.5, -8192 } };
    engine.addClip (instrument, muted, false);

    struct AudioCase
    {
        const char* path;
        const char* fileName;
    };
    const auto existing = folder.file ("take.01.wav");
    ASSERT_NE (testing_support::writeWavFile (existing, testing_support::bufferOf ({ std::vector<float> (4800, 0.1f) }), 48000.0), "");
    for (const auto& c : { AudioCase { "C:\\Audio\\take.01.wav", "take.01" }, AudioCase { "C:\\Audio.dir\\take", "take" },
                           AudioCase { "/gone/loop.aif", "loop" } })
    {
        MidiClip clip;
        clip.audioFile = c.path;
        clip.audioLength = 2.0;
        clip.sourceFile = c.path;
        engine.addClip (audio, clip, false);
    }

    const auto midi = main.clipsToVar (*engine.findTrack (instrument));
    ASSERT_EQ (midi.size(), 2);
    EXPECT_EQ ((int) midi[0]["id"], emptyId);
    EXPECT_EQ (keysOf (midi[0]), juce::StringArray ({ "id", "start", "length", "offset", "recording", "notes" }));
    EXPECT_EQ (midi[0]["notes"].size(), 0);
    EXPECT_EQ (keysOf (midi[1]), juce::StringArray ({ "id", "start", "length", "offset", "recording", "notes", "muted",
                                                      "seed", "pitchBend" }));
    EXPECT_EQ ((juce::int64) midi[1]["seed"], (juce::int64) 0xfffffffeu);
    EXPECT_EQ (juce::JSON::toString (midi[1]["pitchBend"], true), "[[0.5, -8192]]");

    const auto clips = main.clipsToVar (*engine.findTrack (audio));
    ASSERT_EQ (clips.size(), 3);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_TRUE ((bool) clips[i]["missing"]);
        EXPECT_TRUE (clips[i].hasProperty ("fadeOut"));
        EXPECT_TRUE (clips[i].hasProperty ("followTempo"));
    }
    EXPECT_EQ (clips[0]["fileName"].toString(), "take.01");
    EXPECT_EQ (clips[1]["fileName"].toString(), "take");
    EXPECT_EQ (clips[1]["sourceName"].toString(), "take");
    EXPECT_EQ (clips[2]["fileName"].toString(), "loop");

    MidiClip present;
    present.audioFile = existing.getFullPathName();
    present.audioLength = 0.1;
    engine.addClip (audio, present, false);
    const auto withPresent = main.clipsToVar (*engine.findTrack (audio));
    ASSERT_EQ (withPresent.size(), 4);
    EXPECT_FALSE ((bool) withPresent[3]["missing"]);
}

TEST_F (StateEventsTest, OnlyTheTakeBeingCapturedIsRecording)
{
    const int recording = engine.addTrack (TrackKind::instrument, 0);
    const int other = engine.addTrack (TrackKind::instrument, 0);
    const int take = engine.addClip (recording, MidiClip {}, false);
    engine.addClip (other, MidiClip {}, false);

    engine.startMidiTake ({ { recording, take } });
    EXPECT_TRUE ((bool) main.clipsToVar (*engine.findTrack (recording))[0]["recording"]);
    EXPECT_FALSE ((bool) main.clipsToVar (*engine.findTrack (other))[0]["recording"]);
    engine.endMidiTake();
    EXPECT_FALSE ((bool) main.clipsToVar (*engine.findTrack (recording))[0]["recording"]);
}

//==============================================================================
// Plugin descriptions.

TEST_F (StateEventsTest, DescriptionsNameRolesAndScreens)
{
    struct Odd : testing_support::GainPlugin
    {
        int role() const override { return 7; }
        int screenKind() const override { return 0; }
        std::vector<PluginInfo> filePlugins() const override { return { info(), { "other.id", "Other", "", "", {} } }; }
    } odd;

    const auto description = main.describePlugin (odd);
    EXPECT_EQ (keysOf (description), juce::StringArray ({ "name", "vendor", "version", "id", "file", "fileName", "role",
                                                          "format", "sidechain", "midiOut", "screen", "outputs",
                                                          "plugins", "params" }));
    EXPECT_EQ (description["role"].toString(), "instrument");
    EXPECT_EQ (description["screen"].toString(), "none");
    EXPECT_EQ ((int) description["outputs"], 2);
    ASSERT_EQ (description["plugins"].size(), 2);
    EXPECT_EQ (description["plugins"][1]["name"].toString(), "Other");
    EXPECT_EQ (keysOf (description["plugins"][1]), juce::StringArray ({ "id", "name" }));
}

TEST_F (StateEventsTest, DescriptionsOfHostedPlugins)
{
    struct Case
    {
        const char* file;
        const char* format;
    };
    for (const auto& c : { Case { "/usr/lib/vst3/ZamComp.vst3", "VST3" }, Case { "/usr/lib/clap/ZamComp.clap", "CLAP" } })
    {
        SCOPED_TRACE (c.file);
        juce::String error;
        auto plugin = createPlugin (c.file, {}, error);
        ASSERT_NE (plugin, nullptr) << error;
        const auto description = main.describePlugin (*plugin);
        EXPECT_EQ (description["name"].toString(), "ZamComp");
        EXPECT_EQ (description["format"].toString(), c.format);
        EXPECT_EQ (description["file"].toString(), c.file);
        EXPECT_EQ (description["fileName"].toString(), juce::File (c.file).getFileName());
        EXPECT_EQ (description["role"].toString(), "effect");
        EXPECT_TRUE (description["params"].size() > 0);
    }

    // A built-in: the program's own file, its format "Built-in".
    juce::String error;
    auto delay = createBuiltinPlugin ("velmor.builtin.delay", error);
    ASSERT_NE (delay, nullptr) << error;
    const auto description = main.describePlugin (*delay);
    EXPECT_EQ (description["format"].toString(), "Built-in");
    EXPECT_EQ (description["file"].toString(), juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName());
    EXPECT_EQ (description["role"].toString(), "effect");
    EXPECT_TRUE (description["params"].size() > 0);
}

//==============================================================================
// The song channel and Main's volume automation.

TEST_F (StateEventsTest, TheSongChannelIsSentWhenItChangedOrWhenAsked)
{
    main.sendSongChannel (false);
    main.sendSongChannel (false);
    ASSERT_EQ (ids(), juce::StringArray ({ "songChannel" }));
    const auto channel = last ("songChannel");
    EXPECT_EQ (keysOf (channel), juce::StringArray ({ "map", "mainAutomation", "scales" }));
    EXPECT_EQ (channel["scales"].size(), 13);
    EXPECT_EQ (channel["scales"][7].toString(), "harmonic minor");

    main.sendSongChannel (true);
    main.sendSongChannel (true);
    EXPECT_EQ (ids().size(), 3);

    engine.setTempoMap (engine.transport().getTempoMap().withSingleTempo (97.0));
    main.sendSongChannel (false);
    EXPECT_EQ (ids().size(), 4);

    engine.setMainVolumeAutomation ({ { 0.0, -3.0 } });
    main.sendSongChannel (false);
    main.sendSongChannel (false);
    EXPECT_EQ (ids().size(), 5);
    EXPECT_EQ (juce::JSON::toString (last ("songChannel")["mainAutomation"], true), "[[0.0, -3.0]]");
}

TEST_F (StateEventsTest, SongChannelEditsFromThePage)
{
    const auto current = engine.transport().getTempoMap();

    // The same map: no step, the page gets the song channel back.
    main.setSongChannel (object ({ { "map", current.toVar() }, { "name", "Add Tempo Change" } }));
    EXPECT_EQ (main.getEditCount(), 0);
    EXPECT_EQ (ids(), juce::StringArray ({ "songChannel" }));

    // While recording: refused, answered with the unchanged song channel.
    const auto faster = current.withSingleTempo (140.0);
    sent.clear();
    engine.transport().recordOn.store (true);
    main.setSongChannel (object ({ { "map", faster.toVar() } }));
    engine.transport().recordOn.store (false);
    EXPECT_TRUE (engine.transport().getTempoMap().equals (current));
    EXPECT_EQ (main.getEditCount(), 0);
    EXPECT_EQ (ids(), juce::StringArray ({ "songChannel" }));

    // Taken: one step, named by the page or by default.
    main.setSongChannel (object ({ { "map", faster.toVar() } }));
    EXPECT_TRUE (engine.transport().getTempoMap().equals (faster));
    EXPECT_EQ (main.getUndoManager().getUndoDescription(), "Edit Master Song Channel");
    EXPECT_TRUE (ids().contains ("tracks"));

    main.setSongChannel (object ({ { "map", current.toVar() }, { "name", "Move Tempo" } }));
    EXPECT_EQ (main.getUndoManager().getUndoDescription(), "Move Tempo");
    EXPECT_EQ (main.getEditCount(), 2);
}

TEST_F (StateEventsTest, MainVolumePointsFromThePage)
{
    const auto points = array ({ array ({ 4, 3 }), array ({ 0, -80 }), array ({ 2 }), array ({ -1, 0 }), "x" });
    main.setMainAutomation (object ({ { "points", points } }));

    const auto& kept = engine.mainVolumeAutomation().points();
    ASSERT_EQ (kept.size(), 2u);
    EXPECT_EQ (kept[0], (LanePoint { 0.0, -72.0 }));
    EXPECT_EQ (kept[1], (LanePoint { 4.0, 3.0 }));
    EXPECT_EQ (main.getUndoManager().getUndoDescription(), "Edit Main Volume");
    EXPECT_EQ (main.getEditCount(), 1);
    EXPECT_TRUE (ids().contains ("songChannel"));
    EXPECT_TRUE (ids().contains ("tracks"));

    // The same points again record nothing.
    main.setMainAutomation (object ({ { "points", points } }));
    EXPECT_EQ (main.getEditCount(), 1);

    // Undo brings the points back.
    main.undoOrRedo (true);
    EXPECT_TRUE (engine.mainVolumeAutomation().points().empty());
}

//==============================================================================
// The plugin library.

TEST_F (StateEventsTest, TheLibraryEventCarriesTheBuiltInPlugins)
{
    main.sendLibrary ("Done.");
    // Sending the library hands the allowed plugins over (process-wide).
    AllowedPlugins::resetForTests();
    const auto library = last ("library");
    ASSERT_TRUE (library.isObject());
    EXPECT_EQ (library["notice"].toString(), "Done.");
    EXPECT_FALSE ((bool) library["scan"]["active"]);
    bool builtIn = false;
    for (const auto& entry : *library["entries"].getArray())
        builtIn = builtIn || (entry["format"].toString() == "Built-in" && entry["folder"].toString() == "Built-in");
    EXPECT_TRUE (builtIn);
}

TEST_F (StateEventsTest, ThePageEventsOfTheStateHandlers)
{
    main.createWebOptions();
    for (const auto* id : { "setSongChannel", "setMainAutomation", "songChannelState" })
        EXPECT_TRUE (main.pageEventIds().contains (id)) << id;
}

TEST (StateLibrary, TheLibraryForThePage)
{
    juce::ScopedJuceInitialiser_GUI gui;
    testing_support::TempFolder folder { "velmor-library" };
    namespace Descriptions = velmor::PluginDescriptions;

    // A made plugin whose picture is older than a file inside it.
    const auto package = folder.file ("Glow.velmorplugin");
    package.createDirectory();
    const auto inside = package.getChildFile ("plugin.json");
    inside.replaceWithText ("{}");
    const auto picture = MadePlugin::snapshotOf (package);
    picture.replaceWithText ("png");
    picture.setLastModificationTime (juce::Time (1000000));
    inside.setLastModificationTime (juce::Time (2000000));

    const auto effect = folder.file ("Verb.clap");
    effect.replaceWithText ("clap");

    auto json = object ({ { "format", "Torka Web Hub Library" },
                          { "folders", array ({ folder.folder.getFullPathName() }) },
                          { "formatPriority", array ({ "CLAP", "VST3" }) },
                          { "hideDuplicatesAfterScans", true },
                          { "files", array ({ object ({ { "path", effect.getFullPathName() }, { "modified", 0 } }),
                                              object ({ { "path", folder.path ("Broken.clap") }, { "error", "It crashed." } }) }) },
                          { "plugins", array ({ object ({ { "file", effect.getFullPathName() }, { "id", "verb" },
                                                          { "name", "Verb" }, { "kind", "effect" },
                                                          { "features", array ({ "audio-effect", "reverb" }) },
                                                          { "favorite", true }, { "uses", 3 } }),
                                                object ({ { "file", package.getFullPathName() }, { "id", "velmor.made.glow" },
                                                          { "name", "Glow" } }) }) } });
    const auto libraryFile = folder.file ("library.json");
    libraryFile.replaceWithText (juce::JSON::toString (json));
    BrowserLibrary library;
    library.open (libraryFile);

    Descriptions::Pictures pictures;
    Descriptions::ScanProgress scan { true, 2, 5, "Verb.clap" };
    const auto payload = Descriptions::libraryToVar (library, scan, "Scanned.", pictures);
    EXPECT_EQ (keysOf (payload), juce::StringArray ({ "entries", "folders", "scan", "notice", "thirdParty", "blocked",
                                                      "formatPriority", "hideDuplicatesAfterScans" }));
    EXPECT_EQ (payload["notice"].toString(), "Scanned.");
    EXPECT_EQ (juce::JSON::toString (payload["scan"], true),
               R"({"active": true, "done": 2, "total": 5, "current": "Verb.clap"})");
    EXPECT_TRUE ((bool) payload["hideDuplicatesAfterScans"]);
    EXPECT_EQ (payload["formatPriority"][0].toString(), "CLAP");

    const juce::var* verb = nullptr;
    const juce::var* glow = nullptr;
    for (const auto& entry : *payload["entries"].getArray())
    {
        if (entry["id"].toString() == "verb")
            verb = &entry;
        if (entry["id"].toString() == "velmor.made.glow")
            glow = &entry;
    }
    ASSERT_NE (verb, nullptr);
    ASSERT_NE (glow, nullptr);
    EXPECT_EQ ((*verb)["fileName"].toString(), "Verb.clap");
    EXPECT_EQ ((*verb)["format"].toString(), "CLAP");
    EXPECT_TRUE ((bool) (*verb)["favorite"]);
    EXPECT_EQ ((int) (*verb)["uses"], 3);
    EXPECT_EQ ((juce::int64) (*verb)["modified"], effect.getLastModificationTime().toMilliseconds())
        << "a record's time of 0 gives the time on disk";
    EXPECT_FALSE (verb->hasProperty ("snapshot"));

    EXPECT_EQ ((*glow)["snapshot"].toString(), "Glow.velmorplugin");
    EXPECT_EQ ((juce::int64) (*glow)["snapshotTime"], (juce::int64) 1000000);
    ASSERT_EQ (pictures.snapshotQueue, juce::StringArray ({ package.getFullPathName() }));

    // Sent again before it is drawn: queued once.
    Descriptions::libraryToVar (library, scan, {}, pictures);
    EXPECT_EQ (pictures.snapshotQueue.size(), 1);

    // Drawn for this state of the package: not queued again.
    pictures.snapshotQueue.clear();
    pictures.snapshotsDrawn.insert (Descriptions::snapshotKey (package.getFullPathName()));
    Descriptions::libraryToVar (library, scan, {}, pictures);
    EXPECT_TRUE (pictures.snapshotQueue.isEmpty());

    // The blocked file with its reason.
    bool foundBroken = false;
    for (const auto& item : *payload["blocked"].getArray())
        if (item["name"].toString() == "Broken.clap")
        {
            foundBroken = true;
            EXPECT_EQ (item["reason"].toString(), "It crashed.");
            EXPECT_FALSE ((bool) item["removed"]);
        }
    EXPECT_TRUE (foundBroken);
}

TEST (StateLibrary, TheNewestTimeInsideAFolderLeavesOutItsPicture)
{
    testing_support::TempFolder folder { "velmor-newest" };
    namespace Descriptions = velmor::PluginDescriptions;
    const auto package = folder.file ("Pack");
    package.getChildFile ("sub").createDirectory();
    const auto deep = package.getChildFile ("sub").getChildFile ("code.wasm");
    deep.replaceWithText ("x");
    deep.setLastModificationTime (juce::Time (5000000));
    const auto snapshot = package.getChildFile ("snapshot.png");
    snapshot.replaceWithText ("png");
    snapshot.setLastModificationTime (juce::Time (9000000));

    Descriptions::forgetModificationTimes();
    EXPECT_EQ (Descriptions::newestModificationTime (package.getFullPathName()), 5000000);
    EXPECT_EQ (Descriptions::snapshotKey (package.getFullPathName()), package.getFullPathName() + "|5000000");
    EXPECT_EQ (Descriptions::newestModificationTime (deep.getFullPathName()), 5000000);
    EXPECT_EQ (Descriptions::newestModificationTime (folder.path ("nothing")), 0);
}

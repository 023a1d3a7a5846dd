#include "app/main/MainComponent.h"
#include "app/main/MidiTools.h"
#include "app/main/SentEvents.h"
#include "app/resources/HubFiles.h"
#include "engine/AudioEngine.h"
#include "plugins/midifx/MidiFxMagentaDevice.h"

#include <gtest/gtest.h>

// The page's MIDI FX chains, running tools on notes, the Magenta bridge and
// the installed MIDI tools, through the main component's handlers.
namespace
{
using velmor::MainComponent;

juce::var json (const juce::String& text) { return juce::JSON::parse (text); }

using Event = testing_support::SentEvent;

class MainMidiToolsTest : public ::testing::Test
{
protected:
    void SetUp() override { make ({}); }

    void make (MainComponent::PageTimeouts timeouts)
    {
        main.reset();
        main = std::make_unique<MainComponent> (engine, timeouts);
        main->setEventEmitter ([this] (const juce::String& id, const juce::var& payload) { sent.push_back ({ id, payload }); });
    }

    juce::StringArray sentIds() const
    {
        juce::StringArray ids;
        for (const auto& e : sent)
            ids.add (e.id);
        return ids;
    }

    juce::var last (const juce::String& id) const
    {
        for (auto e = sent.rbegin(); e != sent.rend(); ++e)
            if (e->id == id)
                return e->payload;
        return {};
    }

    juce::String undoName() const { return main->getUndoManager().getUndoDescription(); }

    int instrumentTrack() { return engine.addTrack (0, 0); }

    int addFx (int trackId, const juce::String& type)
    {
        main->handleMidiFx ("add", json ("{\"trackId\": " + juce::String (trackId) + ", \"type\": \"" + type + "\"}"));
        return (int) last ("midiFxAdded")["fxId"];
    }

    juce::var run (const juce::String& payload)
    {
        sent.clear();
        main->runMidiTool (json (payload));
        return last ("midiToolResult");
    }

    AudioEngine engine;
    std::unique_ptr<MainComponent> main;
    std::vector<Event> sent;
};

//==============================================================================
// MIDI FX chains

TEST_F (MainMidiToolsTest, AddingADeviceIsOneStepThenSongTracksAndTheReply)
{
    const int track = instrumentTrack();
    main->handleMidiFx ("add", json ("{\"trackId\": " + juce::String (track) + ", \"type\": \"chord\", \"open\": true}"));

    const auto order = sentIds();
    EXPECT_TRUE (order.joinIntoString (",").endsWith ("tracks,midiFxAdded")) << order.joinIntoString (",");
    EXPECT_LT (order.indexOf ("song"), order.indexOf ("tracks"));
    EXPECT_EQ (undoName(), "Add MIDI FX");
    const auto reply = last ("midiFxAdded");
    EXPECT_EQ ((int) reply["trackId"], track);
    EXPECT_GT ((int) reply["fxId"], 0);
    EXPECT_TRUE ((bool) reply["open"]);
    EXPECT_EQ (engine.midiFxState (track).size(), 1);

    main->undoOrRedo (true);
    EXPECT_EQ (engine.midiFxState (track).size(), 0) << "undo gives back the list from before the add";
}

TEST_F (MainMidiToolsTest, RefusedAddsAnswerWithTheirReasonAndChangeNothing)
{
    const int instrument = instrumentTrack();
    const int audio = engine.addTrack (1, 0);
    for (int i = 0; i < 8; ++i)
        addFx (instrument, "pitch");
    const int full = instrument;
    const int roomy = instrumentTrack();

    const struct
    {
        int trackId;
        const char* type;
        const char* error;
    } cases[] = {
        { 0, "pitch", "MIDI FX go on instrument tracks." },
        { audio, "pitch", "MIDI FX go on instrument tracks." },
        { 999, "pitch", "MIDI FX go on instrument tracks." },
        { full, "pitch", "That track's MIDI FX are full." },
        { roomy, "noSuchKind", "That MIDI FX couldn't be added." },
        { roomy, "device", "That device isn't here." },
    };

    for (const auto& c : cases)
    {
        const auto steps = main->getEditCount();
        sent.clear();
        main->handleMidiFx ("add", json ("{\"trackId\": " + juce::String (c.trackId) + ", \"type\": \"" + c.type + "\"}"));
        EXPECT_EQ (sentIds().joinIntoString (","), "midiFxAdded") << c.type;
        EXPECT_EQ (last ("midiFxAdded")["error"].toString(), c.error) << c.trackId << " " << c.type;
        EXPECT_FALSE (last ("midiFxAdded").hasProperty ("fxId"));
        EXPECT_EQ (main->getEditCount(), steps);
    }
}

TEST_F (MainMidiToolsTest, MovingAndRemovingAreStepsOnlyWhenSomethingChanges)
{
    const int track = instrumentTrack();
    const int a = addFx (track, "pitch");
    const int b = addFx (track, "chord");
    const auto steps = main->getEditCount();

    for (const auto* payload : { "{\"fxId\": B}", "{\"fxId\": B, \"position\": 1}", "{\"fxId\": 12345, \"position\": 0}" })
    {
        sent.clear();
        main->handleMidiFx ("move", json (juce::String (payload).replace ("B", juce::String (b))
                                              .replace ("{", "{\"trackId\": " + juce::String (track) + ", ")));
        EXPECT_TRUE (sent.empty()) << payload;
    }
    EXPECT_EQ (main->getEditCount(), steps);

    main->handleMidiFx ("move", json ("{\"trackId\": " + juce::String (track) + ", \"fxId\": " + juce::String (a) + ", \"position\": 9}"));
    EXPECT_EQ (undoName(), "Move MIDI FX");
    EXPECT_EQ ((int) engine.midiFxState (track)[1]["id"], a) << "a position past the end moves it last";

    sent.clear();
    main->handleMidiFx ("remove", json ("{\"trackId\": " + juce::String (track) + ", \"fxId\": 777}"));
    EXPECT_TRUE (sent.empty());
    main->handleMidiFx ("remove", json ("{\"trackId\": " + juce::String (track) + ", \"fxId\": " + juce::String (a) + "}"));
    EXPECT_EQ (undoName(), "Remove MIDI FX");
    EXPECT_EQ (engine.midiFxState (track).size(), 1);
}

TEST_F (MainMidiToolsTest, OnAndParameterChangesOnlyMarkTheSongChanged)
{
    const int track = instrumentTrack();
    const int fx = addFx (track, "pitch");
    const auto steps = main->getEditCount();

    main->handleMidiFx ("on", json ("{\"trackId\": " + juce::String (track) + ", \"fxId\": " + juce::String (fx) + ", \"on\": false}"));
    EXPECT_FALSE (engine.findMidiFx (track, fx)->on.load());
    sent.clear();
    main->handleMidiFx ("on", json ("{\"trackId\": " + juce::String (track) + ", \"fxId\": " + juce::String (fx) + "}"));
    EXPECT_TRUE (engine.findMidiFx (track, fx)->on.load()) << "a missing \"on\" switches it on";
    EXPECT_TRUE (sentIds().contains ("tracks"));

    sent.clear();
    main->handleMidiFx ("on", json ("{\"trackId\": " + juce::String (track) + ", \"fxId\": 4242}"));
    EXPECT_TRUE (sent.empty());

    main->handleMidiFx ("param", json ("{\"trackId\": 999, \"fxId\": " + juce::String (fx) + ", \"index\": 0, \"value\": 5}"));
    EXPECT_TRUE (sent.empty()) << "no such track: nothing at all";

    main->handleMidiFx ("param", json ("{\"trackId\": " + juce::String (track) + ", \"fxId\": " + juce::String (fx) + ", \"index\": 0, \"value\": 5}"));
    EXPECT_FLOAT_EQ (engine.findMidiFx (track, fx)->device->param (0), 5.0f);
    EXPECT_FALSE (sentIds().contains ("tracks"));
    EXPECT_EQ (main->getEditCount(), steps);
    EXPECT_TRUE (main->isSongChanged());
}

TEST_F (MainMidiToolsTest, TheTypesListTheCatalogueWithChoicesOnlyWhereThereAreSome)
{
    main->sendMidiFxTypes();
    const auto types = last ("midiFxTypes");
    EXPECT_EQ ((int) types["maxDevices"], 8);
    ASSERT_EQ (types["types"].size(), (int) MidiFx::catalogue().size());
    for (const auto& type : *types["types"].getArray())
    {
        const auto* kind = MidiFx::findKind (type["id"].toString());
        ASSERT_NE (kind, nullptr);
        EXPECT_EQ ((bool) type["magenta"], kind->magenta);
        for (int i = 0; i < type["params"].size(); ++i)
        {
            const auto& param = type["params"][i];
            EXPECT_EQ (param.hasProperty ("choices"), ! kind->params[(size_t) i].choices.isEmpty()) << param["id"].toString();
            EXPECT_FLOAT_EQ ((float) param["value"], kind->params[(size_t) i].defaultValue);
        }
    }
}

//==============================================================================
// Running tools on notes

TEST_F (MainMidiToolsTest, ToolRunsAreRefusedWithTheirReasons)
{
    juce::String manyNotes, tooMany;
    for (int i = 0; i < 20001; ++i)
        (i < 20000 ? manyNotes : tooMany) << (i > 0 ? "," : "") << "[60, " << (i % 4000) * 0.5 << ", 0.25, 100]";

    const struct
    {
        juce::String payload;
        const char* error;
    } cases[] = {
        { "{\"requestId\": 7, \"devices\": []}", "No tool to apply." },
        { "{\"requestId\": 7}", "No tool to apply." },
        { "{\"requestId\": 7, \"devices\": [{\"type\": \"magenta\"}, {\"type\": \"pitch\"}]}", "That tool can't be applied here." },
        { "{\"requestId\": 7, \"devices\": [{\"type\": \"device\"}]}", "That tool can't be applied here." },
        { "{\"requestId\": 7, \"devices\": [{\"type\": \"pitch\"}], \"from\": 0, \"to\": 4096.5}", "That's too much to apply a tool to at once." },
        { "{\"requestId\": 7, \"devices\": [{\"type\": \"pitch\"}], \"notes\": [" + manyNotes + tooMany + "]}",
          "That's too much to apply a tool to at once." },
    };

    for (const auto& c : cases)
    {
        const auto reply = run (c.payload);
        EXPECT_EQ (reply["error"].toString(), c.error) << c.payload.substring (0, 80);
        EXPECT_EQ ((int) reply["requestId"], 7);
        EXPECT_FALSE (reply.hasProperty ("notes"));
    }

    EXPECT_FALSE (run ("{\"devices\": [{\"type\": \"pitch\"}], \"to\": 4096, \"notes\": [" + manyNotes + "]}").hasProperty ("error"))
        << "20000 notes over 4096 beats run";
    EXPECT_EQ (main->getEditCount(), 0) << "runs never touch the song";
}

TEST_F (MainMidiToolsTest, ARunAnswersTheNotesInsideItsRange)
{
    // Transposed up a fifth: the note before "from" comes back cut to start
    // there, the one at "to" is left out, channels aren't sent back.
    const auto reply = run ("{\"requestId\": \"r\", \"devices\": [{\"type\": \"pitch\", \"params\": {\"semitones\": 7}}],"
                            " \"from\": 4, \"to\": 8,"
                            " \"notes\": [[60, 3, 2, 90, 3], [62, 5, 1, 200], [64, 8, 1, 100], [200, 5, 1, 100], [61, -1, 1, 100], [61, 5, 0, 100]]}");
    ASSERT_FALSE (reply.hasProperty ("error")) << reply["error"].toString();
    EXPECT_EQ (reply["requestId"].toString(), "r");
    EXPECT_EQ (juce::JSON::toString (reply["notes"], true), "[[67, 4.0, 1.0, 90], [69, 5.0, 1.0, 127]]");
}

TEST_F (MainMidiToolsTest, ARunCutShortByItsTimeLimitIsAnErrorNotPartOfTheAnswer)
{
    juce::uint32 now = 0;
    MainComponent::PageTimeouts timeouts;
    timeouts.clock = [&now] { return now += 20000; };
    make (timeouts);

    const auto reply = run ("{\"requestId\": 1, \"devices\": [{\"type\": \"pitch\"}], \"to\": 64,"
                            " \"notes\": [[60, 0, 1, 100], [62, 60, 1, 100]]}");
    EXPECT_EQ (reply["error"].toString(), "That took too long: apply the tool to fewer notes.");
    EXPECT_FALSE (reply.hasProperty ("notes"));
}

TEST_F (MainMidiToolsTest, AToolTrackIsOneStepAfterItsTrackWithClampedClips)
{
    const int first = instrumentTrack();
    const int second = instrumentTrack();

    // After the first track, after the second (the last one) and, without
    // "afterTrackId", last.
    for (const auto& after : { juce::String (first), juce::String (second), juce::String() })
    {
        const auto before = engine.trackIds();
        const auto found = std::find (before.begin(), before.end(), after.getIntValue());
        const size_t wanted = after.isEmpty() ? before.size() : (size_t) (found - before.begin()) + 1;
        sent.clear();
        main->midiToolToTrack (json ("{" + (after.isEmpty() ? juce::String() : "\"afterTrackId\": " + after + ", ")
                                     + "\"name\": \"  Melody  \", \"clips\": [{\"start\": -8, \"length\": 0, \"notes\": [[60, 0, 1, 100]]},"
                                       " {\"start\": 16, \"length\": 10000}]}"));
        const auto ids = engine.trackIds();
        ASSERT_EQ (ids.size(), before.size() + 1);
        const int made = ids[wanted];
        EXPECT_EQ (std::count (before.begin(), before.end(), made), 0) << "the new track sits at " << wanted;
        EXPECT_EQ (engine.trackNameOf (made).name, "Melody");
        const auto clips = engine.getClips (made);
        ASSERT_EQ (clips.size(), 2u);
        EXPECT_DOUBLE_EQ (clips[0].start, 0.0);
        EXPECT_DOUBLE_EQ (clips[0].length, 0.0625);
        EXPECT_EQ (clips[0].notes.size(), 1u);
        EXPECT_DOUBLE_EQ (clips[1].length, 4096.0);
        EXPECT_EQ (undoName(), "MIDI Tool");
        EXPECT_EQ (last ("tracks")["notice"].toString(), "") << "no instrument to load: Marnox plays, no notice";

        main->undoOrRedo (true);
        EXPECT_EQ (engine.trackIds(), before) << "undo takes the whole track away";
        main->undoOrRedo (false);
    }

    main->midiToolToTrack (json ("{\"name\": \"" + juce::String::repeatedString ("n", 70) + "\", \"label\": \""
                                 + juce::String::repeatedString ("L", 70) + "\"}"));
    EXPECT_EQ (engine.trackNameOf (engine.trackIds().back()).name.length(), 60);
    EXPECT_EQ (undoName().length(), 60);
    main->midiToolToTrack (json ("{\"name\": \"   \"}"));
    EXPECT_EQ (engine.trackNameOf (engine.trackIds().back()).name, "MIDI Tool");
}

//==============================================================================
// The Magenta bridge

TEST_F (MainMidiToolsTest, AMagentaAnswerIsCleanedBeforeTheDeviceGetsIt)
{
    const int track = instrumentTrack();
    const int fx = addFx (track, "magenta");
    ASSERT_GT (fx, 0);

    juce::String notes = "[61, 3.5, 2, 300], [60, 0.5, 1, 0], [128, 1, 1, 100], [-1, 1, 1, 100], [62, 4, 1, 100],"
                         " [63, -0.5, 1, 100], [64, 1, 0, 100], [65]";
    for (int i = 0; i < 300; ++i)
        notes << ", [70, 0.01, 0.1, 100]";
    main->takeMagentaAnswer (json ("{\"trackId\": " + juce::String (track) + ", \"fxId\": " + juce::String (fx)
                                   + ", \"window\": 5, \"notes\": [" + notes + "]}"));

    auto* device = dynamic_cast<MidiFx::MagentaDevice*> (engine.findMidiFx (track, fx)->device.get());
    ASSERT_NE (device, nullptr);
    MidiFx::MagentaPhrase answer;
    ASSERT_TRUE (device->popAnswer (answer));
    EXPECT_EQ (answer.window, 5);
    EXPECT_DOUBLE_EQ (answer.length, 4.0) << "no length: four beats";
    EXPECT_EQ (answer.count, 256) << "the first 256 valid notes";
    // Sorted by start: the shortened note that ran past the window's end is last.
    const auto& lastNote = answer.notes[255];
    EXPECT_EQ (lastNote.pitch, 61);
    EXPECT_FLOAT_EQ (lastNote.length, 0.5f);
    EXPECT_EQ (lastNote.velocity, 127);
    const auto& low = answer.notes[0];
    EXPECT_EQ (low.pitch, 70);

    main->takeMagentaAnswer (json ("{\"trackId\": " + juce::String (track) + ", \"fxId\": " + juce::String (fx) + ", \"length\": 0.1}"));
    ASSERT_TRUE (device->popAnswer (answer));
    EXPECT_DOUBLE_EQ (answer.length, 0.25);

    sent.clear();
    main->takeMagentaAnswer (json ("{\"trackId\": 999, \"fxId\": " + juce::String (fx) + "}"));
    EXPECT_TRUE (sent.empty());
}

TEST_F (MainMidiToolsTest, WithoutAPageMagentaRequestsAreDroppedEachTick)
{
    main->setEventEmitter ({});
    main->sendMagentaRequest();
    std::vector<AudioEngine::MagentaRequest> left;
    engine.takeMagentaRequests (left);
    EXPECT_TRUE (left.empty());
}

//==============================================================================
// Installed MIDI tools

class MainMidiToolFilesTest : public MainMidiToolsTest
{
protected:
    void SetUp() override
    {
        MainMidiToolsTest::SetUp();
        folder = velmor::midiToolsFolder();
        folder.deleteRecursively();
    }

    void TearDown() override { folder.deleteRecursively(); }

    void tool (const juce::String& name, const juce::String& json, bool manifest)
    {
        auto dir = folder.getChildFile (name);
        dir.getChildFile ("model").createDirectory();
        dir.getChildFile ("tool.json").replaceWithText (json);
        if (manifest)
            dir.getChildFile ("model").getChildFile ("weights_manifest.json").replaceWithText ("[]");
    }

    std::optional<velmor::PageBridge::Resource> serve (const juce::String& path) { return main->serveMidiToolFile (path); }

    juce::File folder;
};

TEST_F (MainMidiToolFilesTest, ToolsWithCompleteFilesAreListedUnderTheirFolderNames)
{
    tool ("melody-rnn", "{\"id\": \"other\", \"title\": \"Melody\"}", true);
    tool ("half-done", "{\"title\": \"Half\"}", false);
    tool ("not-json", "[1, 2]", true);
    tool ("Capital", "{\"title\": \"Caps\"}", true);

    main->sendMidiTools ({});
    auto list = last ("midiTools");
    ASSERT_EQ (list["installed"].size(), 1);
    EXPECT_EQ (list["installed"][0]["id"].toString(), "melody-rnn");
    EXPECT_EQ (list["installed"][0]["title"].toString(), "Melody");
    EXPECT_TRUE ((bool) list["magenta"]);
    EXPECT_EQ (list["folder"].toString(), folder.getFullPathName());
    EXPECT_FALSE (list.hasProperty ("error"));

    folder.getChildFile ("half-done/model/weights_manifest.json").replaceWithText ("[]");
    main->removeMidiTool ("melody-rnn");
    list = last ("midiTools");
    ASSERT_EQ (list["installed"].size(), 1);
    EXPECT_EQ (list["installed"][0]["id"].toString(), "half-done");

    sent.clear();
    main->removeMidiTool ("not-there");
    EXPECT_FALSE (last ("midiTools").hasProperty ("error"));
    sent.clear();
    main->removeMidiTool ("../escape");
    EXPECT_TRUE (sent.empty());
}

TEST_F (MainMidiToolFilesTest, InstallsCheckTheIdAndAlwaysAnswer)
{
    for (const auto* id : { "Capital", ".hidden", "" })
    {
        main->installMidiTool (json (juce::String ("{\"id\": \"") + id + "\"}"));
        EXPECT_TRUE (sent.empty()) << id;
    }
    const auto longest = juce::String::repeatedString ("a", 63) + "-";
    main->installMidiTool (json ("{\"id\": \"" + longest + juce::String ("a") + "\"}"));
    EXPECT_TRUE (sent.empty()) << "65 characters";

    // The handlers alone have no content store: the install fails out loud.
    main->installMidiTool (json ("{\"id\": \"" + longest + "\"}"));
    EXPECT_EQ (sentIds().joinIntoString (","), "midiToolInstalled,midiTools");
    EXPECT_FALSE ((bool) last ("midiToolInstalled")["ok"]);
    EXPECT_EQ (last ("midiToolInstalled")["id"].toString(), longest);
}

TEST_F (MainMidiToolFilesTest, OnlyAToolsModelFilesAndTheBundleAreServed)
{
    tool ("melody-rnn", "{}", true);
    folder.getChildFile ("melody-rnn/model/group1-shard1of1").replaceWithText ("weights");
    folder.getChildFile ("melody-rnn/model/sub").createDirectory();
    folder.getChildFile ("melody-rnn/model/sub/x.json").replaceWithText ("{}");
    folder.getChildFile ("melody-rnn/model/.hidden").replaceWithText ("{}");
    folder.getChildFile ("melody-rnn/tool.json").replaceWithText ("{}");

    const auto manifest = serve ("midi-tools/melody-rnn/model/weights_manifest.json");
    ASSERT_TRUE (manifest.has_value());
    EXPECT_EQ (manifest->mimeType, "application/json");
    const auto weights = serve ("midi-tools/melody-rnn/model/group1-shard1of1");
    ASSERT_TRUE (weights.has_value());
    EXPECT_EQ (weights->mimeType, "application/octet-stream");
    EXPECT_EQ (weights->data, "weights");

    for (const auto* path : { "midi-tools/melody-rnn/model/", "midi-tools/melody-rnn/model/sub/x.json",
                              "midi-tools/melody-rnn/tool.json", "midi-tools/melody-rnn/model/.hidden",
                              "midi-tools/melody-rnn/other/weights_manifest.json", "midi-tools/melody-rnn/model/sub",
                              "midi-tools/%2e%2e/model/weights_manifest.json", "midi-tools/melody-rnn/model/..%2Ftool.json",
                              "midi-tools/melody-rnn/model/..%5Ctool.json", "midi-tools/C:/model/x.json",
                              "magenta/other.js" })
        EXPECT_FALSE (serve (path).has_value()) << path;

    const auto bundle = serve ("magenta/magentamusic.js");
    ASSERT_TRUE (bundle.has_value());
    EXPECT_EQ (bundle->mimeType, "text/javascript");
    EXPECT_EQ ((int) bundle->data.size(), velmor::magentaBundle().size);
    EXPECT_GT (bundle->data.size(), 0u);
}

TEST_F (MainMidiToolFilesTest, ALinkOutOfTheToolsFolderIsNotFollowed)
{
    tool ("melody-rnn", "{}", true);
    const auto outside = juce::File::createTempFile ("secret");
    outside.replaceWithText ("secret");
    ASSERT_TRUE (outside.createSymbolicLink (folder.getChildFile ("melody-rnn/model/link.bin"), true));
    EXPECT_FALSE (serve ("midi-tools/melody-rnn/model/link.bin").has_value());
    outside.deleteFile();
}
} // namespace

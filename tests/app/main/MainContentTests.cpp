#include "app/main/DialogsStandIn.h"
#include "app/main/MainLibraryState.h"
#include "app/main/SentEvents.h"
#include "engine/AudioEngine.h"
#include "plugins/library/BrowserLibrary.h"
#include "services/cloud/Cloud.h"
#include "services/settings/SettingsFolder.h"
#include "support/MessagePump.h"
#include "support/TempFolder.h"
#include "support/TestAudioFiles.h"
#include "support/cloud/FakeContentStore.h"

#include <gtest/gtest.h>

#include <mutex>

// Content from the store, from the page: the list with what is installed,
// installs with installed.json, previews and opening what was installed,
// against a fake store on loopback.
namespace
{
using testing_support::FakeContentStore;
using velmor::MainComponent;

using Event = testing_support::SentEvent;

const std::string appId = "0123456789abcdef01234567";
const std::string listPath = "/api/apps/" + appId + "/entities/TorkaContent";

class MainContentTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        velmor::contentFolder().deleteRecursively();
        libraryFile().deleteFile();
        libraryFile().getParentDirectory().createDirectory();
        libraryFile().replaceWithText (R"({"format": "Torka Web Hub Library", "version": 2,
                                           "systemFoldersAdded": true, "clapFolderAdded": true})");
        main = std::make_unique<MainComponent> (engine);
        main->setScannerProgram (VELMOR_APP);
        main->setEventEmitter ([this] (const juce::String& id, const juce::var& payload) { sent.push_back ({ id, payload }); });
        main->useCloud (std::make_unique<Cloud> (settings()));
    }

    void TearDown() override
    {
        if (main != nullptr)
            testing_support::pumpMessagesUntil (
                [this] {
                    main->pollPluginScan();
                    return ! main->isPluginScanRunning();
                },
                60000);
        main.reset();
        velmor::contentFolder().deleteRecursively();
        libraryFile().deleteFile();
    }

    static juce::File libraryFile() { return SettingsFolder::file ("library.json", "TorkaWebHub-library.json"); }
    static juce::File installedFile() { return velmor::contentFolder().getChildFile ("installed.json"); }

    Cloud::Settings settings() const
    {
        Cloud::Settings s;
        s.serverUrl = store.url();
        s.appId = appId;
        return s;
    }

    void route (const std::string& path, FakeContentStore::Reply reply)
    {
        std::lock_guard<std::mutex> hold (routeLock);
        routes[path] = std::move (reply);
    }

    juce::String at (const std::string& path) const { return juce::String (store.url() + path); }

    // The store's list: each entity as JSON text.
    void publish (const juce::StringArray& entities)
    {
        route (listPath, { 200, ("[" + entities.joinIntoString (",") + "]").toStdString() });
    }

    juce::String loop (const juce::String& id, const juce::String& title, const juce::String& version) const
    {
        return R"({"id":")" + id + R"(","kind":"loop","title":")" + title + R"(","version":")" + version
               + R"(","file_url":")" + at ("/f/" + id.toStdString() + ".wav") + "\"}";
    }

    // Runs the message loop until an event with the id has been sent `count` times.
    bool waitForEvent (const juce::String& id, size_t count = 1)
    {
        return testing_support::pumpMessagesUntil ([&] { return withId (id).size() >= count; }, 60000);
    }

    std::vector<Event> withId (const juce::String& id) const
    {
        std::vector<Event> found;
        for (const auto& event : sent)
            if (event.id == id)
                found.push_back (event);
        return found;
    }

    juce::var last (const juce::String& id) const
    {
        const auto events = withId (id);
        return events.empty() ? juce::var() : events.back().payload;
    }

    // The list's items by id, in the order sent.
    static juce::StringArray idsOf (const juce::var& content)
    {
        juce::StringArray ids;
        for (const auto& item : *content["items"].getArray())
            ids.add (item["id"].toString());
        return ids;
    }

    static juce::var itemOf (const juce::var& content, const juce::String& id)
    {
        for (const auto& item : *content["items"].getArray())
            if (item["id"].toString() == id)
                return item;
        return {};
    }

    void listAndWait()
    {
        const auto before = withId ("torkaContent").size();
        main->listContent();
        ASSERT_TRUE (waitForEvent ("torkaContent", before + 1));
    }

    void installAndWait (const juce::String& id)
    {
        const auto before = withId ("torkaContent").size();
        main->installContent (id);
        ASSERT_TRUE (waitForEvent ("torkaContent", before + 1));
    }

    std::mutex routeLock;
    std::map<std::string, FakeContentStore::Reply> routes;
    FakeContentStore store { [this] (const FakeContentStore::Request& request) {
        std::lock_guard<std::mutex> hold (routeLock);
        const auto found = routes.find (request.path());
        return found != routes.end() ? found->second : FakeContentStore::Reply { 404, "not here" };
    } };

    testing_support::DialogsStandIn dialogs;
    testing_support::TempFolder temp { "velmor-content" };
    AudioEngine engine;
    std::unique_ptr<MainComponent> main;
    std::vector<Event> sent;
};

TEST_F (MainContentTest, WithoutAStoreTheListSaysSoAtOnce)
{
    main->useCloud (std::make_unique<Cloud> (Cloud::Settings { store.url(), "" }));
    main->listContent();
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (sent[0].id, "torkaContent");
    EXPECT_EQ (sent[0].payload["items"].size(), 0);
    EXPECT_EQ (sent[0].payload["error"].toString(), "Torka's content isn't set up in this build yet.");
    EXPECT_FALSE ((bool) sent[0].payload["configured"]);

    // Ids the list doesn't hold: nothing goes back.
    sent.clear();
    main->installContent ("x");
    main->previewContent ("x");
    main->openContent ("x");
    testing_support::dispatchMessagesFor (20);
    EXPECT_TRUE (sent.empty());
}

TEST_F (MainContentTest, TheListIsOrderedByIdBytesAndAFailureKeepsTheLastOne)
{
    publish ({ loop ("b", "First b", "1"), loop ("a", "A", "1"), loop ("B", "Upper", "1"), loop ("b", "Later b", "1") });
    listAndWait();

    auto content = last ("torkaContent");
    EXPECT_EQ (content["error"].toString(), "");
    EXPECT_TRUE ((bool) content["configured"]);
    EXPECT_EQ (idsOf (content), juce::StringArray ("B", "a", "b"));
    EXPECT_EQ (itemOf (content, "b")["title"].toString(), "Later b");

    const auto item = itemOf (content, "a");
    EXPECT_FALSE ((bool) item["installed"]);
    EXPECT_FALSE ((bool) item["update"]);
    EXPECT_EQ (item["path"].toString(), "");

    route (listPath, { 500, "down" });
    listAndWait();
    content = last ("torkaContent");
    EXPECT_EQ (idsOf (content), juce::StringArray ("B", "a", "b"));
    EXPECT_TRUE (content["error"].toString().contains ("500")) << content["error"].toString();
}

TEST_F (MainContentTest, InstallingKeepsInstalledJsonAndShowsUpdates)
{
    publish ({ loop ("groove", "Deep Groove", "1") });
    route ("/f/groove.wav", { 200, "wave bytes" });
    listAndWait();

    installAndWait ("groove");
    ASSERT_FALSE (withId ("contentProgress").empty());
    EXPECT_EQ (withId ("contentProgress").front().payload["id"].toString(), "groove");

    const auto result = last ("contentResult");
    EXPECT_EQ (result["id"].toString(), "groove");
    EXPECT_TRUE ((bool) result["ok"]);
    EXPECT_EQ (result["error"].toString(), "");
    EXPECT_EQ (result["kind"].toString(), "loop");
    EXPECT_EQ (result["title"].toString(), "Deep Groove");

    // installed.json: one entry with its keys in order, CR LF line ends.
    const auto text = installedFile().loadFileAsString();
    EXPECT_TRUE (text.contains ("\r\n"));
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));
    const auto saved = juce::JSON::parse (text)["groove"];
    ASSERT_NE (saved.getDynamicObject(), nullptr);
    juce::StringArray keys;
    for (const auto& property : saved.getDynamicObject()->getProperties())
        keys.add (property.name.toString());
    EXPECT_EQ (keys, juce::StringArray ("version", "path", "kind", "title"));
    const juce::File installed (saved["path"].toString());
    EXPECT_TRUE (installed.existsAsFile());
    EXPECT_TRUE (installed.isAChildOf (velmor::contentFolder()));

    auto item = itemOf (last ("torkaContent"), "groove");
    EXPECT_TRUE ((bool) item["installed"]);
    EXPECT_FALSE ((bool) item["update"]);
    EXPECT_EQ (item["path"].toString(), installed.getFullPathName());

    // The store publishes a new version.
    publish ({ loop ("groove", "Deep Groove", "2") });
    listAndWait();
    EXPECT_TRUE ((bool) itemOf (last ("torkaContent"), "groove")["update"]);

    installAndWait ("groove");
    EXPECT_FALSE ((bool) itemOf (last ("torkaContent"), "groove")["update"]);
    EXPECT_EQ (juce::JSON::parse (installedFile())["groove"]["version"].toString(), "2");
}

TEST_F (MainContentTest, AFailedInstallChangesNothingButSendsTheListAgain)
{
    publish ({ loop ("gone", "Gone", "1"),
               R"({"id":"verb","kind":"plugin","title":"Verb","file_url":")" + at ("/f/verb.tar.gz") + "\"}" });
    listAndWait();

    struct Case
    {
        const char* id;
        bool errorFromStore;
    };
    for (const auto& c : { Case { "gone", true }, Case { "verb", false } })
    {
        SCOPED_TRACE (c.id);
        installAndWait (c.id);
        const auto result = last ("contentResult");
        EXPECT_FALSE ((bool) result["ok"]);
        EXPECT_TRUE (result["error"].toString().isNotEmpty());
        EXPECT_FALSE (installedFile().exists());
        EXPECT_FALSE ((bool) itemOf (last ("torkaContent"), c.id)["installed"]);
    }
    EXPECT_EQ (last ("contentResult")["error"].toString(), "Only WCLAP plugins can be installed from Torka's content.");
    EXPECT_FALSE (main->isPluginScanRunning());
}

TEST_F (MainContentTest, AnInstalledPluginAddsTheContentPluginsFolderOnceAndIsScanned)
{
    publish ({ R"({"id":"verb","kind":"plugin","title":"Verb","file_url":")" + at ("/f/verb.wclap.tgz") + "\"}" });
    route ("/f/verb.wclap.tgz", { 200, "not really a bundle" });
    listAndWait();

    const auto plugins = velmor::contentFolder().getChildFile ("Plugins").getFullPathName();
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE (round);
        const auto scansBefore = withId ("pluginScan").size();
        installAndWait ("verb");
        EXPECT_TRUE ((bool) last ("contentResult")["ok"]) << last ("contentResult")["error"].toString();
        EXPECT_GT (withId ("pluginScan").size(), scansBefore) << "a scan starts each time";
        ASSERT_TRUE (testing_support::pumpMessagesUntil (
            [this] {
                main->pollPluginScan();
                return ! main->isPluginScanRunning();
            },
            60000));

        BrowserLibrary library;
        library.open (libraryFile());
        EXPECT_EQ (library.getFolders(), juce::StringArray (plugins));
    }
}

TEST_F (MainContentTest, PreviewsPlayOrSayWhyNot)
{
    juce::AudioBuffer<float> tone (1, 4800);
    for (int i = 0; i < tone.getNumSamples(); ++i)
        tone.setSample (0, i, 0.25f * std::sin ((float) i * 0.05f));
    const auto wav = temp.file ("tone.wav");
    ASSERT_NE (testing_support::writeWavFile (wav, tone, 48000.0), "");
    juce::MemoryBlock bytes;
    wav.loadFileAsData (bytes);
    route ("/f/tone.wav", { 200, std::string (static_cast<const char*> (bytes.getData()), bytes.getSize()) });
    route ("/f/noise.wav", { 200, "this is no audio" });

    publish ({ R"({"id":"tone","kind":"loop","title":"Tone","file_url":")" + at ("/f/tone.wav") + "\"}",
               R"({"id":"noise","kind":"loop","title":"Noise","file_url":")" + at ("/f/noise.wav") + "\"}",
               R"({"id":"song","kind":"song","title":"Song","file_url":")" + at ("/f/song.zip") + "\"}" });
    listAndWait();

    main->previewContent ("tone");
    ASSERT_TRUE (waitForEvent ("contentPreviewing"));
    EXPECT_EQ (last ("contentPreviewing")["id"].toString(), "tone");
    EXPECT_EQ (engine.previewFile(), last ("contentPreviewing")["file"].toString());
    EXPECT_EQ (sent.back().id, "status");

    struct Case
    {
        const char* id;
        juce::String error;
    };
    for (const auto& c : { Case { "noise", "Couldn't play the preview." }, Case { "song", "There's nothing to preview." } })
    {
        SCOPED_TRACE (c.id);
        const auto before = withId ("contentResult").size();
        main->previewContent (c.id);
        ASSERT_TRUE (waitForEvent ("contentResult", before + 1));
        const auto result = last ("contentResult");
        EXPECT_EQ (result["id"].toString(), c.id);
        EXPECT_FALSE ((bool) result["ok"]);
        EXPECT_EQ (result["error"].toString(), c.error);
    }
}

TEST_F (MainContentTest, OpeningWhatIsInstalledAndForgettingWhatIsGone)
{
    const auto loops = velmor::contentFolder().getChildFile ("Loops");
    loops.createDirectory();
    const auto loopFile = loops.getChildFile ("Groove.wav");
    loopFile.replaceWithText ("wave");
    const auto songFile = velmor::contentFolder().getChildFile ("Songs/Demo/Demo.tksong");
    songFile.getParentDirectory().createDirectory();
    songFile.replaceWithText ("{}");

    installedFile().replaceWithText (R"({
        "loop": {"version": "1", "path": ")" + loopFile.getFullPathName() + R"(", "kind": "loop", "title": "Groove"},
        "song": {"version": "1", "path": ")" + songFile.getFullPathName() + R"(", "kind": "song", "title": "Demo"},
        "gone": {"version": "1", "path": "/nowhere/at/all.wav", "kind": "loop", "title": "Gone"}})");
    main->loadInstalledContent();

    const auto& installed = main->getInstalledContent();
    EXPECT_TRUE (installed["loop"].isObject());
    EXPECT_FALSE (installed.hasProperty ("gone")) << "dropped from memory at start";
    EXPECT_TRUE (juce::JSON::parse (installedFile()).hasProperty ("gone")) << "the file keeps it until the next save";

    main->openContent ("loop");
    EXPECT_EQ (last ("folderListing")["path"].toString(), loops.getFullPathName());

    sent.clear();
    main->openContent ("gone");
    main->openContent ("");
    EXPECT_TRUE (sent.empty());

    // A song waits for the changed song to be safe.
    main->markChanged();
    main->openContent ("song");
    ASSERT_EQ (dialogs.boxes.size(), 1u);
    EXPECT_EQ (dialogs.boxes.back().buttons, juce::StringArray ("Save", "Don't Save", "Cancel"));
    dialogs.answerBox (0);
    EXPECT_EQ (main->getSongFile(), juce::File()) << "Cancel opens nothing";

    // A damaged file starts an empty record.
    installedFile().replaceWithText ("[1, 2");
    main->loadInstalledContent();
    EXPECT_TRUE (main->getInstalledContent().isObject());
    EXPECT_EQ (main->getInstalledContent().getDynamicObject()->getProperties().size(), 0);
}
} // namespace

#include "app/main/MainComponent.h"
#include "app/main/MainFiles.h"
#include "app/main/Splash.h"
#include "app/window/TorkaWebHubApplication.h"
#include "engine/AudioEngine.h"
#include "engine/tracks/Track.h"
#include "plugins/host/PluginFormats.h"
#include "plugins/library/BrowserLibrary.h"
#include "services/account/TorkaServer.h"
#include "services/ai/AiServices.h"
#include "services/ai/AiTools.h"
#include "services/cloud/Cloud.h"
#include "services/lifetime/ServiceLife.h"
#include "services/settings/SettingsFolder.h"
#include "support/MessagePump.h"
#include "support/TempFolder.h"
#include "support/TestAudioFiles.h"

#include <gtest/gtest.h>

// The studio's construction and teardown: its services made in a fixed
// order and taken down in another, the internet switch reaching every
// client first, the first size, and a window without its web view.
namespace
{
using velmor::MainComponent;

// Writes the main window's settings files the way a user's would be.
void writeSetting (const juce::File& file, const juce::String& json)
{
    ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (file.replaceWithText (json));
}

MainComponent::Setup withoutWebView()
{
    MainComponent::Setup setup;
    setup.webViewLibraries = { "libgtk-3.so", "libvelmor-no-such-webkit.so" };
    return setup;
}

class MainLifeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Tests reach no network: the internet switch starts on.
        writeSetting (velmor::networkFile(), "{\"blocked\": true}");
        velmor::aiSettingsFile().deleteFile();
        ServiceLife::clearJournal();
    }

    // The studio publishes its library's allowed plugins for the process.
    void TearDown() override { AllowedPlugins::resetForTests(); }

    static juce::StringArray journalOf (const juce::String& prefix)
    {
        juce::StringArray lines;
        for (const auto& line : ServiceLife::journal())
            if (line.startsWith (prefix))
                lines.add (line.fromFirstOccurrenceOf (prefix, false, false));
        return lines;
    }
};

TEST_F (MainLifeTest, ServicesAreMadeAndStoppedInTheirOrder)
{
    writeSetting (velmor::aiSettingsFile(), "{\"mcp\": {\"on\": true}}");
    {
        MainComponent main (withoutWebView());
        EXPECT_EQ (journalOf ("made "),
                   juce::StringArray ({ "ControlSurfaces", "MidiLink", "Cloud", "TorkaServer", "AiBrain", "AiTools", "AiAgent",
                                        "McpServer", "GuideAi", "CreatorStudio", "VoiceControl", "PhoneRemote" }));
        EXPECT_TRUE (journalOf ("stopped ").isEmpty());
    }

    // The MCP server first; the control services, the guide and the studio
    // explicitly; then the members declared before the engine, last first.
    EXPECT_EQ (journalOf ("stopped "),
               juce::StringArray ({ "McpServer", "ControlSurfaces", "MidiLink", "VoiceControl", "PhoneRemote", "GuideAi",
                                    "CreatorStudio", "AiAgent", "AiTools", "TorkaServer", "AiBrain", "Cloud" }));
}

TEST_F (MainLifeTest, ABlockedSwitchReachesStoreAccountAndAiBeforeAnyRequest)
{
    MainComponent main (withoutWebView());
    ASSERT_NE (main.getCloud(), nullptr);
    EXPECT_TRUE (main.getCloud()->isInternetBlocked());
    ASSERT_NE (main.getServer(), nullptr);
    EXPECT_TRUE (main.getServer()->isInternetBlocked());
    EXPECT_EQ (main.getServer()->status(), TorkaServer::blocked);
    EXPECT_TRUE (main.getAiBrain()->internetBlocked.load());
    EXPECT_TRUE (main.isInternetBlocked());

    juce::var state (new juce::DynamicObject());
    main.addServiceState (state);
    EXPECT_TRUE ((bool) state["blocked"]);
    EXPECT_EQ (state["status"].toString(), "blocked");
    EXPECT_EQ ((int) state["credits"], -1);
    EXPECT_TRUE (state["brain"].isObject());

    // A value that is no object gains nothing.
    juce::var list (juce::Array<juce::var> { 1, 2 });
    juce::var none;
    main.addServiceState (list);
    main.addServiceState (none);
    EXPECT_EQ (list.size(), 2);
    EXPECT_TRUE (none.isVoid());
}

TEST_F (MainLifeTest, TheStudioReadsItsPluginLibraryAndAllowsOnlyItsPlugins)
{
    testing_support::TempFolder folder;
    const auto listed = folder.file ("Listed.clap");
    const auto stranger = folder.file ("Stranger.clap");
    ASSERT_TRUE (listed.replaceWithText ("x") && stranger.replaceWithText ("x"));

    BrowserLibrary library;
    library.open (SettingsFolder::file ("library.json", "TorkaWebHub-library.json"));
    int added = 0;
    library.addScanResults (listed.getFullPathName(), { PluginInfo { "com.example.listed", "Listed", "Example", "1.0", { "instrument" } } },
                            {}, added);
    ASSERT_TRUE (library.save());

    MainComponent main (withoutWebView());
    ASSERT_NE (main.getPluginLibrary(), nullptr);
    EXPECT_TRUE (AllowedPlugins::isAllowed (listed.getFullPathName()));
    EXPECT_FALSE (AllowedPlugins::isAllowed (stranger.getFullPathName()));
}

TEST_F (MainLifeTest, NoNetworkFileLeavesTheSwitchOff)
{
    velmor::networkFile().deleteFile();
    AudioEngine engine;
    MainComponent main (engine);
    main.loadInternetBlocked();
    EXPECT_FALSE (main.isInternetBlocked());

    writeSetting (velmor::networkFile(), "not json");
    main.loadInternetBlocked();
    EXPECT_FALSE (main.isInternetBlocked());
}

TEST_F (MainLifeTest, TheFirstSizeFollowsTheDisplay)
{
    const struct
    {
        std::optional<juce::Rectangle<int>> display;
        int width, height;
    } cases[] = { { std::nullopt, 1240, 760 },
                  { juce::Rectangle<int> (0, 0, 1280, 720), 1126, 633 },
                  { juce::Rectangle<int> (0, 0, 3840, 2160), 1680, 1000 },
                  { juce::Rectangle<int> (0, 0, 800, 600), 820, 560 } };

    for (const auto& c : cases)
    {
        const auto size = MainComponent::firstSize (c.display);
        EXPECT_EQ (size.getWidth(), c.width);
        EXPECT_EQ (size.getHeight(), c.height);
    }

    // The studio takes the size of the screen it runs on.
    MainComponent main (withoutWebView());
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    const auto expected = MainComponent::firstSize (display != nullptr ? std::optional (display->userArea) : std::nullopt);
    EXPECT_EQ (main.getWidth(), expected.getWidth());
    EXPECT_EQ (main.getHeight(), expected.getHeight());
}

// How many pixels of the missing-runtime text's colour an image holds.
int textPixels (const juce::Image& image)
{
    int count = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getBrightness() > 0.6f)
                ++count;
    return count;
}

TEST_F (MainLifeTest, WithoutItsWebViewTheWindowSaysWhichLibraryIsMissing)
{
    velmor::TorkaWebHubApplication::MainWindow window ("Velmor");
    auto* main = new MainComponent (withoutWebView());
    window.setContentOwned (main, false);
    window.setVisible (true);
    testing_support::dispatchMessagesFor (100);

    EXPECT_EQ (main->getHubPageView(), nullptr);
    EXPECT_EQ (main->getSplash(), nullptr);
    EXPECT_EQ (main->getWebViewMissingText(),
               "The libvelmor-no-such-webkit.so is missing.\nInstall it from Microsoft, then restart Velmor.");
    EXPECT_EQ (window.getName(), "Untitled - Velmor");

    // What the window shows: the background and the text in it.
    const auto shot = main->createComponentSnapshot (main->getLocalBounds());
    EXPECT_EQ (shot.getPixelAt (5, 5), juce::Colour (0xff232427));
    EXPECT_GT (textPixels (shot), 100);

    // Too narrow for any text: nothing drawn, nothing fails.
    main->setSize (60, 400);
    EXPECT_EQ (textPixels (main->createComponentSnapshot (main->getLocalBounds())), 0);

    // The later splash dismissal finds nothing to do.
    main->dismissSplash (0);
    testing_support::dispatchMessagesFor (20);
    EXPECT_EQ (main->getSplash(), nullptr);
}

TEST_F (MainLifeTest, ASavedSongsFrozenRenderSurvivesQuitAndAnUnsavedOneGoes)
{
    testing_support::TempFolder temp ("velmor-freeze");
    std::vector<float> tone (4800, 0.25f);
    const auto buffer = testing_support::bufferOf ({ tone, tone });

    juce::File kept, dropped;
    {
        MainComponent main (withoutWebView());
        auto& engine = main.getEngine();

        const auto makeFrozen = [&] (const juce::String& name) {
            const auto file = temp.file (name + ".wav");
            EXPECT_NE (testing_support::writeWavFile (file, buffer, 48000.0), "");
            const int id = engine.addTrack (Track::audioKind, engine.nextTrackId());
            EXPECT_TRUE (engine.applyFreeze (id, file.getFullPathName(), false, true));
            return file;
        };

        kept = makeFrozen ("kept");
        ASSERT_TRUE (main.writeSong (temp.file ("Song.tksong")));
        dropped = makeFrozen ("dropped");
    }

    EXPECT_TRUE (kept.existsAsFile()) << "a saved song names it";
    EXPECT_FALSE (dropped.existsAsFile()) << "made since the start and never saved";
}

TEST_F (MainLifeTest, TheSmallNamesAreTheMainWindows)
{
    EXPECT_EQ (velmor::tabsFile().getFileName(), "tabs.json");
    EXPECT_EQ (velmor::voiceFile().getFileName(), "voice.json");
    EXPECT_EQ (velmor::aiSettingsFile().getFileName(), "torka-ai.json");
    EXPECT_EQ (velmor::networkFile().getFileName(), "network.json");

    const struct
    {
        int status;
        const char* name;
    } statuses[] = { { 0, "checking" }, { 1, "online" },   { 2, "notSetUp" }, { 3, "noInternet" },
                     { 4, "serverDown" }, { 5, "blocked" }, { 6, "checking" }, { -1, "checking" } };
    for (const auto& s : statuses)
        EXPECT_EQ (velmor::accountStatusName (s.status), s.name) << s.status;

    EXPECT_EQ (juce::JSON::toString (velmor::actionObject ("record"), true), "{\"action\": \"record\"}");
    EXPECT_EQ (juce::JSON::toString (velmor::bitsToArray (0, 1ull << 63), true), "[127]");
    EXPECT_EQ (juce::JSON::toString (velmor::bitsToArray (1, 1), true), "[0, 64]");
    EXPECT_EQ (juce::JSON::toString (velmor::bitsToArray (0, 0), true), "[]");

    EXPECT_GT (velmor::phoneRemoteFile ("phone-remote.html").getSize(), 0u);
    EXPECT_EQ (velmor::phoneRemoteFile ("no-such-file.html").getSize(), 0u);
}
} // namespace

namespace
{
// The first size on real screens: the probe runs on an Xvfb screen of each
// size, and once without any display.
TEST_F (MainLifeTest, TheFirstSizeOnXvfbScreensOfEachSize)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs a display (the suite runs under Xvfb)";

    const struct
    {
        const char* screen;
        const char* size;
    } cases[] = { { "1280x720x24", "1126 633" }, { "3840x2160x24", "1680 1000" }, { "800x600x24", "820 560" }, { nullptr, "1240 760" } };

    for (const auto& c : cases)
    {
        const auto arguments = c.screen != nullptr
                                   ? juce::StringArray { "xvfb-run", "-a", "-s", juce::String ("-screen 0 ") + c.screen, VELMOR_FIRST_SIZE_PROBE }
                                   : juce::StringArray { "env", "-u", "DISPLAY", VELMOR_FIRST_SIZE_PROBE };
        juce::ChildProcess probe;
        ASSERT_TRUE (probe.start (arguments, juce::ChildProcess::wantStdOut));
        const auto output = probe.readAllProcessOutput();
        ASSERT_TRUE (probe.waitForProcessToFinish (60000));
        EXPECT_EQ (output.trim(), c.size) << (c.screen != nullptr ? c.screen : "no display");
    }
}
} // namespace

#include "app/main/MainComponent.h"

#include "app/main/MidiTools.h"
#include "app/main/PageEventTable.h"
#include "app/main/PageEvents.h"
#include "app/main/PageUrls.h"
#include "app/main/PageViews.h"
#include "app/main/Splash.h"
#include "app/resources/HubFiles.h"
#include "engine/AudioEngine.h"
#include "plugins/core/Plugin.h"
#include "plugins/host/MadePlugin.h"
#include "services/ai/AiTools.h"
#include "services/cloud/Cloud.h"
#include "services/settings/UserData.h"

namespace velmor
{
namespace
{
PageBridge::Resource resourceOf (const void* data, size_t size, const juce::String& type)
{
    return { std::string (static_cast<const char*> (data), size), type };
}

std::optional<PageBridge::Resource> readWhole (const juce::File& file, const juce::String& type)
{
    juce::MemoryBlock bytes;
    if (! file.existsAsFile() || ! file.loadFileAsData (bytes))
        return std::nullopt;
    return resourceOf (bytes.getData(), bytes.getSize(), type);
}
} // namespace

//==============================================================================
PageBridge::Options MainComponent::listen (PageBridge::Options options, const juce::Identifier& id,
                                           std::function<void (MainComponent&, const juce::var&)> body)
{
    jassert (! registeredEventIds.contains (id.toString()));
    registeredEventIds.add (id.toString());
    return options.withEventListener (id, afterEvent (this, id, std::move (body)));
}

PageBridge::Options MainComponent::createWebOptions()
{
    registeredEventIds.clear();

    auto options = PageBridge::Options().withResourceProvider (
        [this] (const juce::String& path) { return serveLocalResource (path); });

    options = listen (options, "uiReady", [] (MainComponent& main, const juce::var&) { main.handleUiReady(); });
    options = listen (options, "uiShown", [] (MainComponent& main, const juce::var&) { main.dismissSplash (100); });
    options = listen (options, "aiPageReply", [] (MainComponent& main, const juce::var& payload) {
        const auto id = payload["id"];
        const double n = id.isDouble() || id.isInt() || id.isInt64() ? (double) id : 0.0;
        if (std::isfinite (n) && n >= 1.0 && n <= (double) std::numeric_limits<int>::max())
            main.answerPageCall ((int) n, payload["result"]);
    });
    options = listen (options, "setInternetBlocked", [] (MainComponent& main, const juce::var& payload) {
        main.setInternetBlocked ((bool) payload["blocked"]);
    });
    options = listen (options, "board", [] (MainComponent& main, const juce::var& payload) { main.handleBoard (payload); });

    // The song's life and its undo history.
    options = listen (options, "newSong", [] (MainComponent& main, const juce::var& payload) {
        juce::Component::SafePointer<MainComponent> safe (&main);
        main.whenSongIsSafe ([safe, payload] {
            if (safe != nullptr)
                safe->makeNewSong (payload);
        });
    });
    options = listen (options, "openSong", [] (MainComponent& main, const juce::var& payload) {
        const auto path = payload["path"].toString();
        juce::Component::SafePointer<MainComponent> safe (&main);
        main.whenSongIsSafe ([safe, path] {
            if (safe == nullptr)
                return;
            if (path.isEmpty())
                safe->chooseSongToOpen();
            else
                safe->openSong (juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File());
        });
    });
    options = listen (options, "saveSong", [] (MainComponent& main, const juce::var&) { main.saveSong ({}); });
    options = listen (options, "saveSongAs", [] (MainComponent& main, const juce::var&) { main.chooseSongLocation ({}); });
    options = listen (options, "closeSong", [] (MainComponent& main, const juce::var&) { main.closeSong(); });
    options = listen (options, "undo", [] (MainComponent& main, const juce::var&) { main.undoOrRedo (true); });
    options = listen (options, "redo", [] (MainComponent& main, const juce::var&) { main.undoOrRedo (false); });
    options = listen (options, "undoToggle", [] (MainComponent& main, const juce::var&) { main.undoToggle(); });

    // The clip audio operations.
    options = withClipOpEvents (std::move (options));
    options = withMidiToolEvents (std::move (options));
    options = withMidiFxFollowUpEvents (std::move (options));

    options = withStateEvents (std::move (options));
    options = withPageLifeEvents (std::move (options));
    options = withTrackEvents (std::move (options));
    options = withClipEvents (std::move (options));
    options = withPluginScreenEvents (std::move (options));
    options = withLibraryEvents (std::move (options));
    options = withRenderEvents (std::move (options));
    options = withOnlineEvents (std::move (options));

    options = withSettingsEvents (std::move (options));
    options = withSamplingEvents (std::move (options));
    options = withFxChainEvents (std::move (options));
    options = withCreatorEvents (std::move (options));

    registeredEventIds = inPageEventOrder (registeredEventIds);
    return options;
}

// The settings page, the sampling studio and the Creator Studio add their
// events here as they land (the FX-chain overlay's are in MainFxChain.cpp).
PageBridge::Options MainComponent::withSettingsEvents (PageBridge::Options options) { return options; }
PageBridge::Options MainComponent::withSamplingEvents (PageBridge::Options options) { return options; }
PageBridge::Options MainComponent::withCreatorEvents (PageBridge::Options options) { return options; }

//==============================================================================
std::optional<PageBridge::Resource> MainComponent::serveLocalResource (const juce::String& path)
{
    const auto withoutQuery = path.upToFirstOccurrenceOf ("?", false, false);
    const auto relative = withoutQuery.containsChar ('/') ? withoutQuery.fromFirstOccurrenceOf ("/", false, false)
                                                          : juce::String();

    if (relative.startsWith ("plugin-screen/"))
        return pluginPageFile (relative.fromFirstOccurrenceOf ("plugin-screen/", false, false));
    if (relative.startsWith ("plugin-frame/"))
        return pluginFramePage (relative.fromFirstOccurrenceOf ("plugin-frame/", false, false));

    // Decoded once, by the tools' own check.
    if (relative.startsWith ("magenta/") || relative.startsWith ("midi-tools/"))
        return serveMidiToolFile (relative);

    // The song video's thumbnails come with the video's handlers.
    if (relative == "song-video-thumbnails.jpg")
        return std::nullopt;

    if (relative.startsWith ("plugin-snapshot/"))
    {
        const auto name = urlDecode (relative.fromFirstOccurrenceOf ("plugin-snapshot/", false, false));
        if (name.isEmpty() || name.containsAnyOf ("/\\:") || name.contains ("..") || name.containsChar (0)
            || ! MadePlugin::isPackageFile (name))
            return std::nullopt;

        const auto package = UserData::getFolder().getChildFile ("Plugins").getChildFile (name);
        return readWhole (MadePlugin::snapshotOf (package), "image/png");
    }

    const auto name = urlDecode (relative.isEmpty() ? juce::String ("index.html") : relative);
    if (name == "index.html" && splash != nullptr)
        placeSplash();
    if (auto file = findHubFile (name))
        return resourceOf (file.data, (size_t) file.size, mimeTypeOf (name));

    return std::nullopt;
}

std::optional<PageBridge::Resource> MainComponent::pluginPageFile (const juce::String& path)
{
    if (internetBlocked)
        return std::nullopt;

    const int channel = path.upToFirstOccurrenceOf ("/", false, false).getIntValue();
    const auto afterChannel = path.fromFirstOccurrenceOf ("/", false, false);
    const int slot = afterChannel.upToFirstOccurrenceOf ("/", false, false).getIntValue();
    const auto filePath = afterChannel.containsChar ('/') ? afterChannel.fromFirstOccurrenceOf ("/", false, false)
                                                          : juce::String();

    const auto relative = safeRelativePath (filePath);
    if (! relative)
        return std::nullopt;
    const auto pluginPath = "/" + *relative;

    auto* plugin = engine.findPlugin (channel, slot);
    if (plugin == nullptr || plugin->screenKind() != ScreenKind::web)
        return std::nullopt;

    juce::String type;
    juce::MemoryBlock bytes;
    if (! plugin->screenResource (pluginPath, type, bytes))
        return std::nullopt;

    return resourceOf (bytes.getData(), bytes.getSize(), type.isNotEmpty() ? type : mimeTypeOf (pluginPath));
}

std::optional<PageBridge::Resource> MainComponent::pluginFramePage (const juce::String& path)
{
    if (internetBlocked)
        return std::nullopt;

    const auto pieces = juce::StringArray::fromTokens (path, "/", {});
    const auto isIndex = [] (const juce::String& s) { return s.isNotEmpty() && s.containsOnly ("0123456789"); };
    if (pieces.size() != 2 || ! isIndex (pieces[0]) || ! isIndex (pieces[1]))
        return std::nullopt;
    const int channel = pieces[0].getIntValue(), slot = pieces[1].getIntValue();

    // Only a screen that is open, at the origin it was opened with.
    const auto open = openWebScreens.find ({ channel, slot });
    auto* plugin = engine.findPlugin (channel, slot);
    if (open == openWebScreens.end() || plugin == nullptr || plugin->screenKind() != ScreenKind::web)
        return std::nullopt;

    const auto address = plugin->screenUri();
    const auto source = screenFrameSource (address);
    if (! source || *source != open->second)
        return std::nullopt;

    return PageBridge::Resource { screenFramePage (address).toStdString(), "text/html", *source };
}

std::optional<PageBridge::Resource> MainComponent::serveMidiToolFile (const juce::String& path)
{
    const auto relative = safeRelativePath (path);
    if (! relative)
        return std::nullopt;

    if (*relative == "magenta/magentamusic.js")
    {
        const auto bundle = magentaBundle();
        return resourceOf (bundle.data, (size_t) bundle.size, "text/javascript");
    }

    const auto pieces = juce::StringArray::fromTokens (*relative, "/", {});
    if (pieces.size() != 4 || pieces[0] != "midi-tools" || pieces[2] != "model"
        || ! Cloud::isValidToolId (pieces[1]) || ! Cloud::isValidWeightName (pieces[3]))
        return std::nullopt;

    const auto folder = midiToolsFolder();
    const auto file = fileInside (folder, pieces[1] + "/model/" + pieces[3]);
    if (! file)
        return std::nullopt;

    return readWhole (*file, pieces[3].endsWithIgnoreCase (".json") ? "application/json" : "application/octet-stream");
}

//==============================================================================
void MainComponent::showHubPage()
{
    if (hubPageView != nullptr)
        return;

    hubPageView = std::make_unique<HubPageView> (createWebOptions(), *this);
    addAndMakeVisible (*hubPageView);
    hubPageView->setBounds (getLocalBounds());

    juce::Component::SafePointer<MainComponent> safe (this);
    setEventEmitter ([safe] (const juce::String& id, const juce::var& payload) {
        if (safe != nullptr && safe->hubPageView != nullptr)
            safe->hubPageView->emitEventIfBrowserIsVisible (id, payload);
    });

    if (hubPageView->goToRoot())
        coverWithSplash();
}

void MainComponent::resized()
{
    if (hubPageView != nullptr)
        hubPageView->setBounds (getLocalBounds());
    if (splash != nullptr && splash->isShowing())
        splash->placeOverWindow();
}

void MainComponent::coverWithSplash()
{
    if (splash == nullptr)
        splash = std::make_unique<Splash> (*this);
    placeSplash();
    dismissSplash (30000);
}

void MainComponent::placeSplash()
{
    juce::Component::SafePointer<MainComponent> safe (this);
    juce::MessageManager::callAsync ([safe] {
        if (safe != nullptr && safe->splash != nullptr)
            safe->splash->placeOverWindow();
    });
}

void MainComponent::dismissSplash (int delayMs)
{
    juce::Component::SafePointer<MainComponent> safe (this);
    juce::Timer::callAfterDelay (delayMs, [safe] {
        if (safe != nullptr)
            auto gone = std::move (safe->splash);
    });
}

//==============================================================================
void MainComponent::pageCall (const juce::String& call, const juce::var& args, std::function<void (juce::var)> reply)
{
    if (! reply)
        reply = [] (juce::var) {};

    if (! emitter)
    {
        auto* error = new juce::DynamicObject();
        error->setProperty ("error", "Velmor's screen isn't there.");
        reply (juce::var (error));
        return;
    }

    const int id = ++pageCallCount;
    pendingPageCalls[id] = std::move (reply);

    auto* request = new juce::DynamicObject();
    request->setProperty ("id", id);
    request->setProperty ("call", call);
    request->setProperty ("args", args);
    emit ("aiPageCall", juce::var (request));

    const int wait = call == "run_midi_generator" ? pageTimeouts.midiGeneratorMs : pageTimeouts.pageCallMs;
    juce::Component::SafePointer<MainComponent> safe (this);
    juce::Timer::callAfterDelay (wait, [safe, id] {
        if (safe == nullptr)
            return;
        auto* error = new juce::DynamicObject();
        error->setProperty ("error", "Velmor's screen didn't answer in time.");
        safe->answerPageCall (id, juce::var (error));
    });
}

void MainComponent::answerPageCall (int id, const juce::var& result)
{
    const auto found = pendingPageCalls.find (id);
    if (found == pendingPageCalls.end())
        return;

    auto reply = std::move (found->second);
    pendingPageCalls.erase (found);

    if (result.isObject() || result.isArray() || result.isString())
    {
        reply (result);
        return;
    }

    auto* ok = new juce::DynamicObject();
    ok->setProperty ("ok", true);
    reply (juce::var (ok));
}

bool MainComponent::runOnPage (const juce::String& command, const juce::String& eventId, const juce::var& payload)
{
    if (! emitter)
        return false;

    auto* request = new juce::DynamicObject();
    if (command.isNotEmpty())
    {
        request->setProperty ("command", command);
    }
    else
    {
        if (AiTools::isUserOnlyEvent (eventId) || ! registeredEventIds.contains (eventId))
        {
            delete request;
            return false;
        }
        request->setProperty ("event", eventId);
        request->setProperty ("payload", payload);
    }

    emit ("aiRun", juce::var (request));
    return true;
}
} // namespace velmor

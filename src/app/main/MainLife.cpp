#include "app/main/MainComponent.h"

#include "app/main/MainFiles.h"
#include "app/main/PageViews.h"
#include "app/main/Splash.h"
#include "creator/shell/CreatorStudio.h"
#include "engine/AudioEngine.h"
#include "plugins/library/BrowserLibrary.h"
#include "services/clipops/ClipsRender.h"
#include "services/account/TorkaServer.h"
#include "services/cloud/Cloud.h"
#include "services/ai/AiServices.h"
#include "services/ai/AiTools.h"
#include "services/mastering/MasteringAssistant.h"
#include "services/settings/SettingsFolder.h"
#include "services/settings/UserData.h"
#include "services/updates/UpdateCheck.h"

#include <dlfcn.h>

namespace velmor
{
namespace
{
// Takes the service out of its member first, so that code reached while it
// goes finds the member empty, then destroys it.
template <typename Service>
void release (std::unique_ptr<Service>& member)
{
    auto taken = std::move (member);
    taken.reset();
}

std::optional<juce::Rectangle<int>> mainDisplayArea()
{
    if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        return display->userArea;
    return std::nullopt;
}
} // namespace

MainComponent::MainComponent() : MainComponent (Setup {}) {}

MainComponent::MainComponent (Setup setup)
    : ownEngine (std::make_unique<AudioEngine>()), engine (*ownEngine), studio (true)
{
    makeClipJobs();
    setupContainers();
    buildServices (setup);
}

MainComponent::MainComponent (AudioEngine& engineToUse) : MainComponent (engineToUse, PageTimeouts()) {}

MainComponent::MainComponent (AudioEngine& engineToUse, PageTimeouts timeouts)
    : engine (engineToUse), pageTimeouts (timeouts)
{
    makeClipJobs();
    setupContainers();
    updateWindowTitle();
    registerPluginBypass();
}

MainComponent::~MainComponent()
{
    tearDown();
}

juce::Rectangle<int> MainComponent::firstSize (std::optional<juce::Rectangle<int>> displayArea)
{
    if (! displayArea)
        return { 0, 0, 1240, 760 };

    const int width = juce::jlimit (820, 1680, (int) ((juce::int64) displayArea->getWidth() * 88 / 100));
    const int height = juce::jlimit (560, 1000, (int) ((juce::int64) displayArea->getHeight() * 88 / 100));
    return { 0, 0, width, height };
}

juce::String MainComponent::missingLibrary (const juce::StringArray& libraries)
{
    // A library that loads stays loaded: the web view loads it again, and
    // unloading WebKitGTK would leave the threads it started running code
    // that is gone.
    for (const auto& name : libraries)
        if (::dlopen (name.toRawUTF8(), RTLD_LAZY | RTLD_NODELETE) == nullptr)
            return name;
    return {};
}

//==============================================================================
void MainComponent::buildServices (const Setup& setup)
{
    // The Browser's plugin library.
    pluginLibrary = std::make_unique<BrowserLibrary>();
    pluginLibrary->open (SettingsFolder::file ("library.json", "TorkaWebHub-library.json"));

    // The control surfaces and DOVA Zero.
    controlSurfaces = std::make_unique<ControlSurfaces> (*this, [this] (ControlSurfaces::MidiPairs& into) { passMidiToSurfaces (into); });
    controlSurfaces->onChange = [] {};
    midiLink = std::make_unique<MidiLink> (*this);

    // settings.json, the song input/output set-up it keeps, and the device manager's listener.
    applySettings();

    loadRecentSongs();
    updateMediaFolder();
    loadInstalledContent();
    loadInternetBlocked();

    // The content store, the account server, then the AI brain; each takes the internet switch
    // before it can make any request.
    cloud = std::make_unique<Cloud> (Cloud::readSettings());
    cloud->setInternetBlocked (internetBlocked);

    server = std::make_unique<TorkaServer> (TorkaServer::readSettings());
    server->setInternetBlocked (internetBlocked);

    aiBrain = std::make_unique<AiBrain>();
    aiBrain->internetBlocked = internetBlocked;
    server->chatRoute = aiBrain.get();
    server->onChange = [this] { serverChanged(); };

    aiTools = std::make_unique<AiTools> (aiToolHooks());
    aiAgent = std::make_unique<AiAgent> (*server, *aiTools, aiAgentCallbacks());
    aiAgent->onStateChange = [this] { sendAiState(); };

    loadAiSettings();

    // Only the plugins of the library (and its folders) load from now on.
    pluginLibrary->publishAllowedPlugins();

    guideAi = std::make_unique<GuideAi>();
    creatorStudio = std::make_unique<CreatorStudio>();

    registerPluginBypass();

    voiceControl = std::make_unique<VoiceControl> (voiceHooks());
    loadVoiceSettings();
    followVoiceInput();
    phoneRemote = std::make_unique<PhoneRemote> (*server, phoneHooks());

    // The web view, or the sentence that says which library it lacks.
    const auto missing = missingLibrary (setup.webViewLibraries);
    if (missing.isEmpty())
        showHubPage();
    else
        webViewMissingText = "The " + missing + " is missing.\nInstall it from Microsoft, then restart Velmor.";

    setSize (firstSize (mainDisplayArea()).getWidth(), firstSize (mainDisplayArea()).getHeight());
    updateWindowTitle();

    server->start();
}

void MainComponent::tearDown()
{
    unregisterPluginBypass();
    closeFxChain();
    release (mcpServer);

    aiMixCancel->store (true);
    ServiceLife::emptyPool (aiMixPool, "Velmor AI Mix listening", 10000);

    release (splash);
    stopTimer();
    stopClipJobs();

    ServiceLife::emptyPool (loopEditorPool, "Velmor loop editor", 10000);
    if (studio)
        engine.stopPreview();

    ServiceLife::emptyPool (deckLoaderPool, "Velmor deck loader", 5000);
    ServiceLife::emptyPool (listeningPool, "Velmor Live Show listening", 5000);

    release (masteringAssistant);
    release (stemSplitter);
    release (stemDownload);

    if (masteringFile != juce::File())
        masteringFile.deleteFile();

    release (controlSurfaces);
    release (midiLink);
    release (voiceControl);
    release (phoneRemote);

    if (server != nullptr)
    {
        server->onChange = nullptr;
        server->chatRoute = nullptr;
    }
    deviceWatch.reset();

    release (guideAi);
    release (creatorStudio);

    undoManager.clearUndoHistory();
    // Frozen renders made in this run go with the program, also those a
    // track still plays; a file a saved song names stays. Only the studio's
    // own engine: the handlers over a caller's engine leave its files alone.
    if (studio)
        engine.deleteUnusedFreezeFiles (true);
}

void MainComponent::parentHierarchyChanged() { updateWindowTitle(); }

void MainComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff232427));

    if (webViewMissingText.isEmpty())
        return;

    g.setColour (juce::Colour (0xffd9dadc));
    g.setFont (16.0f);
    const auto area = juce::Rectangle<int> (40, 40, juce::jmax (0, getWidth() - 80), juce::jmax (0, getHeight() - 80));
    g.drawFittedText (webViewMissingText, area, juce::Justification::centred, 4);
}

void MainComponent::paintOverChildren (juce::Graphics& g)
{
    if (splash != nullptr)
        paintLoadingBackdrop (g, getLocalBounds().toFloat());
}
} // namespace velmor

#include "app/main/MainComponent.h"

#include "engine/AudioEngine.h"
#include "plugins/host/ContainerPlugin.h"
#include "plugins/host/PluginFactory.h"
#include "plugins/library/BrowserLibrary.h"
#include "plugins/playlist/PlaylistPlayer.h"
#include "services/settings/Preferences.h"
#include "services/settings/UserData.h"

namespace velmor
{
// The main window as the node racks' host.
class MainComponent::ContainerHost final : public Containers::Host
{
public:
    explicit ContainerHost (MainComponent& owner) : main (owner) {}

    ~ContainerHost() override
    {
        if (Containers::host() == this)
            Containers::setHost (nullptr);
    }

    std::unique_ptr<Plugin> createPlugin (const juce::String& file, const juce::String& pluginId,
                                          juce::String& error) override
    {
        const bool builtin = pluginId.startsWith ("velmor.builtin.");

        // A rack's patch names its plugins by file: only those the library
        // lists are made, and only through the factory's allowed-plugins rules.
        if (! builtin && main.library().find (file, pluginId) == nullptr)
        {
            const auto name = file.fromLastOccurrenceOf ("/", false, false)
                                  .fromLastOccurrenceOf ("\\", false, false)
                                  .upToLastOccurrenceOf (".", false, false);
            error = (name.isNotEmpty() ? name : pluginId) + " isn't in your plugin library: " + file;
            return nullptr;
        }

        auto plugin = ::createPlugin (file, pluginId, error);

        if (plugin != nullptr)
            main.library().markUsed (builtin ? programFile().getFullPathName() : file, pluginId);

        return plugin;
    }

    std::vector<Containers::PluginChoice> pluginChoices() override
    {
        std::vector<Containers::PluginChoice> choices;

        for (const auto& entry : main.library().getEntries())
            if (! entry.missing)
                choices.push_back ({ entry.file, entry.id, entry.name, entry.vendor, entry.kind, entry.category,
                                     pluginFormatName (entry), entry.favorite });

        return choices;
    }

    void showPluginScreen (Plugin& plugin) override
    {
        int trackId = 0, insertId = 0;

        if (! main.engine.locatePlugin (&plugin, trackId, insertId))
            return;

        if (main.midiFxFollowUps.tracksStale)
        {
            main.midiFxFollowUps.tracksStale = false;
            main.sendTracks ({});
        }

        main.openPluginScreen (trackId, insertId);

        if (plugin.screenKind() != ScreenKind::native)
            if (auto* top = main.getTopLevelComponent(); top != nullptr && top->isOnDesktop())
            {
                top->toFront (true);
                main.grabKeyboardFocus();
            }
    }

    int nextPluginId() override { return main.engine.takePluginId(); }

    void rackChanged (ContainerPlugin&) override
    {
        main.markChanged();
        main.midiFxFollowUps.tracksStale = true;
    }

    juce::File containersFolder() override { return UserData::getFolder().getChildFile ("Containers"); }

    double sampleRate() override { return main.engine.deviceSampleRate(); }

    juce::File nodeRackFolder() override
    {
        const auto path = main.preferences().getText ("nodeRackFolder");
        return path.isNotEmpty() && juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
    }

    void setNodeRackFolder (const juce::File& folder) override
    {
        auto& settings = main.preferences();

        if (! folder.isDirectory() || folder.getFullPathName() == settings.getText ("nodeRackFolder"))
            return;

        settings.setText ("nodeRackFolder", folder.getFullPathName());
        settings.save();
    }

    void* nativeWindow() override
    {
        auto* peer = main.getPeer();
        return peer != nullptr ? peer->getNativeHandle() : nullptr;
    }

private:
    MainComponent& main;
};

void MainComponent::setupContainers()
{
    midiFxFollowUps.containerHost = std::make_unique<ContainerHost> (*this);
    Containers::setHost (midiFxFollowUps.containerHost.get());
    Playlists::folderHook = [] { return UserData::getFolder(); };
}

void MainComponent::addContainerState (Plugin& plugin, juce::DynamicObject& description)
{
    auto* rack = dynamic_cast<ContainerPlugin*> (&plugin);

    if (rack == nullptr)
        return;

    juce::Array<juce::var> nodes;

    for (int i = 0; i < rack->numNodes(); ++i)
    {
        auto& node = rack->getNode (i);
        auto object = describePlugin (*node.plugin);

        if (auto* described = object.getDynamicObject())
        {
            described->setProperty ("insertId", node.insertId);
            described->setProperty ("bypass", node.bypassed.load());
        }

        nodes.add (object);
    }

    description.setProperty ("container", true);
    description.setProperty ("containerName", rack->name);
    description.setProperty ("nodes", nodes);
}
} // namespace velmor

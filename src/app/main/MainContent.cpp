#include "app/main/MainFiles.h"
#include "app/main/MainLibraryState.h"
#include "engine/AudioEngine.h"
#include "plugins/library/BrowserLibrary.h"
#include "services/cloud/Cloud.h"
#include "services/settings/SettingsFolder.h"

namespace velmor
{
namespace
{
juce::File installedContentFile() { return contentFolder().getChildFile ("installed.json"); }

bool pathExists (const juce::String& path) { return juce::File::isAbsolutePath (path) && juce::File (path).exists(); }

// The failure text of a store answer; empty when it went well.
juce::String failureOf (const juce::Result& result) { return result.wasOk() ? juce::String() : result.getErrorMessage(); }

// installed.json's entry for an id; void when there is none.
juce::var installedEntry (const juce::var& installed, const juce::String& id)
{
    const auto* object = installed.getDynamicObject();
    if (object == nullptr || id.isEmpty())
        return {};
    return object->getProperty (id);
}
} // namespace

void MainComponent::useCloud (std::unique_ptr<Cloud> client)
{
    auto old = std::move (cloud);
    cloud = std::move (client);
    if (cloud != nullptr)
        cloud->setInternetBlocked (internetBlocked);
}

const juce::var& MainComponent::getInstalledContent() const { return libraryHandlers().installedContent; }

//==============================================================================
void MainComponent::loadInstalledContent()
{
    const auto file = installedContentFile();
    auto value = juce::JSON::parse (file.existsAsFile() ? file.loadFileAsString() : juce::String());

    auto& installed = libraryHandlers().installedContent;
    if (! value.isObject() || value.getDynamicObject() == nullptr)
    {
        installed = juce::var (new juce::DynamicObject());
        return;
    }

    auto* object = value.getDynamicObject();
    juce::Array<juce::Identifier> names;
    for (const auto& property : object->getProperties())
        names.add (property.name);
    for (const auto& name : names)
        if (! pathExists (object->getProperty (name)["path"].toString()))
            object->removeProperty (name);
    installed = value;
}

void MainComponent::saveInstalledContent()
{
    contentFolder().createDirectory();
    writeCrLfJson (installedContentFile(), libraryHandlers().installedContent);
}

//==============================================================================
void MainComponent::listContent()
{
    if (cloud == nullptr || ! cloud->isConfigured())
    {
        sendContent ("Torka's content isn't set up in this build yet.");
        return;
    }

    juce::Component::SafePointer<MainComponent> safe (this);
    cloud->listContent ([safe] (juce::Result result, juce::var answer) {
        if (safe == nullptr)
            return;
        if (result.wasOk())
        {
            auto& items = safe->libraryHandlers().contentItems;
            items.clear();
            if (const auto* list = answer.getArray())
                for (const auto& item : *list)
                    items[item["id"].toString().toStdString()] = item;
        }
        safe->sendContent (failureOf (result));
    });
}

void MainComponent::sendContent (const juce::String& error)
{
    const auto& state = libraryHandlers();
    juce::Array<juce::var> items;
    for (const auto& [id, item] : state.contentItems)
    {
        const auto entry = installedEntry (state.installedContent, juce::String::fromUTF8 (id.c_str()));
        const bool installed = entry.isObject();

        auto* element = new juce::DynamicObject();
        if (auto* source = item.getDynamicObject())
            for (const auto& property : source->getProperties())
                element->setProperty (property.name, property.value);
        element->setProperty ("installed", installed);
        element->setProperty ("update", installed && item["version"].toString() != entry["version"].toString());
        element->setProperty ("path", installed ? entry["path"].toString() : juce::String());
        items.add (juce::var (element));
    }

    auto* payload = new juce::DynamicObject();
    payload->setProperty ("items", juce::var (items));
    payload->setProperty ("error", error);
    payload->setProperty ("configured", cloud != nullptr && cloud->isConfigured());
    emit ("torkaContent", juce::var (payload));
}

//==============================================================================
void MainComponent::installContent (const juce::String& id)
{
    const auto& items = libraryHandlers().contentItems;
    const auto found = items.find (id.toStdString());
    if (found == items.end() || cloud == nullptr)
        return;

    const auto item = found->second.clone();
    juce::Component::SafePointer<MainComponent> safe (this);
    cloud->installContent (
        item, contentFolder(),
        [safe, id, item] (juce::Result result, juce::var answer) {
            if (safe == nullptr)
                return;

            const auto kind = item["kind"].toString();
            if (result.wasOk() && id.isNotEmpty())
            {
                auto* entry = new juce::DynamicObject();
                entry->setProperty ("version", item["version"].toString());
                entry->setProperty ("path", answer["path"].toString());
                entry->setProperty ("kind", kind);
                entry->setProperty ("title", item["title"]);
                if (auto* installed = safe->libraryHandlers().installedContent.getDynamicObject())
                    installed->setProperty (id, juce::var (entry));
                safe->saveInstalledContent();

                if (kind == "plugin")
                {
                    // Only the scan reads what came in; loading it later goes
                    // through the plugin factory's allowed list like any plugin.
                    const auto plugins = contentFolder().getChildFile ("Plugins").getFullPathName();
                    if (! safe->library().getFolders().contains (plugins))
                        safe->library().addFolder (plugins);
                    safe->startPluginScan (false, false);
                }
                else if (kind == "miditool")
                {
                    safe->sendMidiTools ({});
                }
            }

            auto* reply = new juce::DynamicObject();
            reply->setProperty ("id", id);
            reply->setProperty ("ok", result.wasOk());
            reply->setProperty ("error", failureOf (result));
            reply->setProperty ("kind", kind);
            reply->setProperty ("title", item["title"]);
            safe->emit ("contentResult", juce::var (reply));
            safe->sendContent ({});
        },
        [safe, id] (double fraction, juce::String text) {
            if (safe == nullptr)
                return;
            auto* progress = new juce::DynamicObject();
            progress->setProperty ("id", id);
            progress->setProperty ("fraction", std::isfinite (fraction) ? juce::jlimit (0.0, 1.0, fraction) : 0.0);
            progress->setProperty ("text", text);
            safe->emit ("contentProgress", juce::var (progress));
        });
}

void MainComponent::previewContent (const juce::String& id)
{
    const auto& items = libraryHandlers().contentItems;
    const auto found = items.find (id.toStdString());
    if (found == items.end() || cloud == nullptr)
        return;

    const auto previews = SettingsFolder::get().getChildFile ("Previews");
    previews.createDirectory();
    juce::Component::SafePointer<MainComponent> safe (this);
    cloud->fetchPreview (found->second.clone(), previews, [safe, id] (juce::Result result, juce::var answer) {
        if (safe == nullptr)
            return;

        const auto file = answer["file"].toString();
        if (result.wasOk() && juce::File::isAbsolutePath (file) && safe->engine.previewAudio (file))
        {
            auto* playing = new juce::DynamicObject();
            playing->setProperty ("id", id);
            playing->setProperty ("file", file);
            safe->emit ("contentPreviewing", juce::var (playing));
            safe->sendStatus();
            return;
        }

        auto* failed = new juce::DynamicObject();
        failed->setProperty ("id", id);
        failed->setProperty ("ok", false);
        failed->setProperty ("error", result.wasOk() ? juce::String ("Couldn't play the preview.") : failureOf (result));
        safe->emit ("contentResult", juce::var (failed));
    });
}

void MainComponent::openContent (const juce::String& id)
{
    const auto entry = installedEntry (libraryHandlers().installedContent, id);
    const auto path = entry["path"].toString();
    if (! pathExists (path))
        return;

    if (entry["kind"].toString() == "song")
    {
        juce::Component::SafePointer<MainComponent> safe (this);
        whenSongIsSafe ([safe, path] {
            if (safe != nullptr)
                safe->openSong (juce::File (path));
        });
        return;
    }

    sendFolderListing (juce::File (path).getParentDirectory().getFullPathName());
}
} // namespace velmor

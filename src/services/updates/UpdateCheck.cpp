#include "services/updates/UpdateCheck.h"

#include "platform/FileWrites.h"
#include "services/settings/SettingsFolder.h"

UpdateCheck::UpdateCheck (std::function<void (const Release&)> callback, ServiceLife::AliveFlag aliveFlag)
    : ServiceThread ("Velmor update check", 12000), onRelease (std::move (callback)),
      alive (aliveFlag != nullptr ? std::move (aliveFlag) : ServiceLife::makeAliveFlag())
{
    ServiceLife::record ("made UpdateCheck");
}

UpdateCheck::~UpdateCheck()
{
    alive->store (false);
    stop();
    ServiceLife::record ("stopped UpdateCheck");
}

juce::String UpdateCheck::releasePage (const juce::String& page)
{
    const juce::String site (releaseSite);
    if (page.isEmpty() || page.containsAnyOf (" \"'<>\\") || page.containsAnyOf ("\r\n\t"))
        return site;

    // Compared as parsed addresses: the same scheme and host exactly, and a
    // path under the site's, with no way back out of it.
    const juce::URL url (page), root (site);
    const auto path = "/" + url.getSubPath();
    if (! page.startsWith ("https://") || url.getDomain() != root.getDomain() || path.contains ("..")
        || ! path.startsWith ("/" + root.getSubPath()) || page.containsChar ('@'))
        return site;
    return page;
}

juce::File UpdateCheck::settingsFile() { return SettingsFolder::file ("update.json", "TorkaWebHub-update.json"); }

bool UpdateCheck::skip (const juce::String& version)
{
    const auto file = settingsFile();
    auto settings = juce::JSON::parse (file.loadFileAsString());
    if (! settings.isObject())
        settings = juce::var (new juce::DynamicObject());
    settings.getDynamicObject()->setProperty ("skipped", version);

    const auto text = juce::JSON::toString (settings).replace ("\r\n", "\n").replace ("\n", "\r\n");
    const auto temporary = file.getSiblingFile (file.getFileName() + ".tmp");
    const auto bytes = text.toStdString();
    if (! Platform::writeWholeFile (temporary, bytes.data(), bytes.size()) || ! temporary.moveFileTo (file))
    {
        temporary.deleteFile();
        return false;
    }
    return true;
}

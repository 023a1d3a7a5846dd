#include "services/secrets/ProtectedStore.h"

#include "platform/FileWrites.h"

#include "services/settings/SettingsFolder.h"

#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

ProtectedStore::ProtectedStore() : ProtectedStore (SettingsFolder::get().getChildFile ("secrets.json")) {}

ProtectedStore::ProtectedStore (juce::File file) : storeFile (std::move (file)) {}

juce::String ProtectedStore::load (const juce::String& name) const
{
    const juce::ScopedLock sl (lock);
    const auto parsed = juce::JSON::parse (storeFile.loadFileAsString());
    if (auto* object = parsed.getDynamicObject())
        return object->getProperty (juce::Identifier (name)).toString();
    return {};
}

bool ProtectedStore::store (const juce::String& name, const juce::String& value)
{
    const juce::ScopedLock sl (lock);
    auto parsed = juce::JSON::parse (storeFile.loadFileAsString());
    auto* object = parsed.getDynamicObject();
    if (object == nullptr)
    {
        parsed = juce::var (new juce::DynamicObject());
        object = parsed.getDynamicObject();
    }
    object->setProperty (juce::Identifier (name), value);
    const auto text = juce::JSON::toString (parsed, false).toStdString();

    const auto folder = storeFile.getParentDirectory();
    if (! folder.createDirectory())
        return false;
    ::chmod (folder.getFullPathName().toRawUTF8(), 0700);

    return Platform::writePrivateFile (storeFile, text);
}

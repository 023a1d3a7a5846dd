#include "services/secrets/ProtectedStore.h"

#include "services/secrets/SecretServiceClient.h"

#include "platform/FileWrites.h"

#include "services/settings/SettingsFolder.h"

#include <sys/stat.h>

namespace
{
juce::var readObject (const juce::File& file)
{
    auto parsed = juce::JSON::parse (file.loadFileAsString());
    return parsed.getDynamicObject() != nullptr ? parsed : juce::var();
}
} // namespace

ProtectedStore::ProtectedStore() : ProtectedStore (SettingsFolder::get().getChildFile ("secrets.json")) {}

ProtectedStore::ProtectedStore (juce::File file)
    : storeFile (std::move (file)), service (SecretServiceClient::session())
{
}

juce::String ProtectedStore::load (const juce::String& name)
{
    const juce::ScopedLock sl (lock);
    const auto inFile = loadFromFile (name);
    if (service == nullptr)
        return inFile;

    const auto kept = service->lookup (name);
    if (! kept.has_value())
        return inFile;  // the service didn't answer this time: the file still has it

    if (kept->isNotEmpty())
    {
        if (inFile.isNotEmpty())
            removeFromFile (name);  // an older copy left behind
        return *kept;
    }

    // Moved into the service first; only then does the file lose it.
    if (inFile.isNotEmpty() && service->store (name, inFile))
        removeFromFile (name);
    return inFile;
}

bool ProtectedStore::store (const juce::String& name, const juce::String& value)
{
    const juce::ScopedLock sl (lock);
    if (service != nullptr)
    {
        const bool kept = value.isEmpty() ? service->clear (name) : service->store (name, value);
        if (kept)
            return loadFromFile (name).isEmpty() || removeFromFile (name);
    }
    if (value.isEmpty())
        return loadFromFile (name).isEmpty() || removeFromFile (name);
    return writeToFile (name, value);
}

juce::String ProtectedStore::loadFromFile (const juce::String& name) const
{
    return readObject (storeFile)[juce::Identifier (name)].toString();
}

bool ProtectedStore::writeToFile (const juce::String& name, const juce::String& value) const
{
    auto parsed = readObject (storeFile);
    if (parsed.isVoid())
        parsed = juce::var (new juce::DynamicObject());
    parsed.getDynamicObject()->setProperty (juce::Identifier (name), value);
    const auto text = juce::JSON::toString (parsed, false).toStdString();

    const auto folder = storeFile.getParentDirectory();
    if (! folder.createDirectory())
        return false;
    ::chmod (folder.getFullPathName().toRawUTF8(), 0700);

    return Platform::writePrivateFile (storeFile, text);
}

bool ProtectedStore::removeFromFile (const juce::String& name) const
{
    auto parsed = readObject (storeFile);
    auto* object = parsed.getDynamicObject();
    if (object == nullptr || ! object->hasProperty (juce::Identifier (name)))
        return true;

    object->removeProperty (juce::Identifier (name));
    if (object->getProperties().isEmpty())
        return storeFile.deleteFile();
    return Platform::writePrivateFile (storeFile, juce::JSON::toString (parsed, false).toStdString());
}

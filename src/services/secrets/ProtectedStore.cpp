#include "services/secrets/ProtectedStore.h"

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

    const auto temp = folder.getChildFile (storeFile.getFileName() + ".tmp");
    const auto fd = ::open (temp.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::fchmod (fd, 0600);
    size_t written = 0;
    while (written < text.size())
    {
        const auto n = ::write (fd, text.data() + written, text.size() - written);
        if (n <= 0)
            break;
        written += (size_t) n;
    }
    const bool ok = written == text.size() && ::fsync (fd) == 0;
    ::close (fd);
    if (! ok || ::rename (temp.getFullPathName().toRawUTF8(), storeFile.getFullPathName().toRawUTF8()) != 0)
    {
        temp.deleteFile();
        return false;
    }
    return true;
}

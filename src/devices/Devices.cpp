#include "devices/Devices.h"

#include "song/SongFile.h"

#include <juce_cryptography/juce_cryptography.h>

#include <map>

namespace
{
std::map<juce::String, juce::var>& songCopies()
{
    static std::map<juce::String, juce::var> copies;  // message thread only
    return copies;
}

juce::String keyOf (const juce::String& deviceId, const juce::String& hash)
{
    return deviceId + "/" + hash;
}

// The copy's module, decoded, when it matches its hash.
bool moduleMatchesHash (const juce::var& copy)
{
    const auto hash = copy.getProperty ("hash", {}).toString();

    if (hash.isEmpty() || ! copy.getProperty ("wasm", {}).isString())
        return false;

    juce::MemoryBlock module;

    if (! SongFile::fromBase64 (copy.getProperty ("wasm", {}).toString(), module) || module.isEmpty())
        return false;

    return juce::SHA256 (module).toHexString().equalsIgnoreCase (hash);
}
} // namespace

namespace Devices
{
std::shared_ptr<MidiFx::Device> fromSongCopy (const juce::var& copy, juce::String& error)
{
    if (! copy.isObject() || ! moduleMatchesHash (copy))
    {
        error = "The song's copy of this device is damaged.";
        return nullptr;
    }

    // Devices built to WebAssembly come with the device studio; until then a
    // song's copy is kept and written back, but not played.
    error = "WebAssembly devices can't play in this build of Velmor.";
    return nullptr;
}

bool keepSongCopy (const juce::var& copy)
{
    if (! copy.isObject() || ! moduleMatchesHash (copy))
        return false;

    const auto hash = copy.getProperty ("hash", {}).toString();
    const auto deviceId = copy.getProperty ("deviceId", {}).toString();
    songCopies()[keyOf (deviceId, hash.toLowerCase())] = copy;
    return true;
}

juce::var songCopyFor (const juce::String& hash, const juce::String& deviceId)
{
    const auto found = songCopies().find (keyOf (deviceId, hash.toLowerCase()));
    return found != songCopies().end() ? found->second : juce::var();
}

void forgetSongCopies()
{
    songCopies().clear();
}
} // namespace Devices

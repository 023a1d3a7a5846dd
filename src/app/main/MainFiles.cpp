#include "app/main/MainFiles.h"

#include "app/resources/HubFiles.h"
#include "platform/FileWrites.h"
#include "services/settings/SettingsFolder.h"

namespace velmor
{
juce::File tabsFile() { return SettingsFolder::file ("tabs.json", "TorkaWebHub-tabs.json"); }
juce::File voiceFile() { return SettingsFolder::file ("voice.json", "TorkaWebHub-voice.json"); }
juce::File aiSettingsFile() { return SettingsFolder::file ("torka-ai.json", {}); }
juce::File networkFile() { return SettingsFolder::file ("network.json", "TorkaWebHub-network.json"); }

juce::String accountStatusName (int status)
{
    static const char* const names[] = { "checking", "online", "notSetUp", "noInternet", "serverDown", "blocked" };
    return status >= 0 && status <= 5 ? names[status] : "checking";
}

juce::var actionObject (const juce::String& action)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("action", action);
    return juce::var (object);
}

juce::var bitsToArray (std::uint64_t low, std::uint64_t high)
{
    juce::Array<juce::var> numbers;
    for (int j = 0; j < 128; ++j)
    {
        const auto word = j < 64 ? low : high;
        if (((word >> (j & 63)) & 1u) != 0)
            numbers.add (j);
    }
    return juce::var (numbers);
}

bool writeCrLfJson (const juce::File& target, const juce::var& value)
{
    const auto text = juce::JSON::toString (value, false).replace ("\r\n", "\n").replace ("\n", "\r\n");
    const auto utf8 = text.toStdString();
    if (! target.getParentDirectory().createDirectory().wasOk())
        return false;
    juce::TemporaryFile temp (target, juce::TemporaryFile::useHiddenFile);
    return Platform::writeWholeFile (temp.getFile(), utf8.data(), utf8.size()) && temp.overwriteTargetFileWithTemporary();
}

juce::MemoryBlock phoneRemoteFile (const juce::String& fileName)
{
    const auto file = findHubFile (fileName);
    if (! file || file.size <= 0)
        return {};
    return juce::MemoryBlock (file.data, (size_t) file.size);
}
} // namespace velmor

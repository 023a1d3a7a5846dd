#include "document/SongDocument.h"

#include "engine/AudioEngine.h"
#include "plugins/host/ContainerPlugin.h"
#include "plugins/host/PluginFactory.h"
#include "plugins/host/PluginFormats.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace
{
juce::File& dataFolderSetting()
{
    static juce::File folder;  // message thread only; empty: the default
    return folder;
}

// A stored path from another system ("C:\...") is never made into a File here.
bool isUsableAbsolute (const juce::String& path)
{
    return path.startsWithChar ('/') && juce::File::isAbsolutePath (path);
}

// The path with "..", "." and every link resolved; empty when it can't be.
juce::File realPath (const juce::File& file)
{
    char buffer[PATH_MAX];
    if (::realpath (file.getFullPathName().toRawUTF8(), buffer) != nullptr)
        return juce::File (juce::String::fromUTF8 (buffer));
    return {};
}

// Whether the file, after ".." and links are resolved, lies inside the
// folder. A file that doesn't exist is judged by its folder.
bool insideFolder (const juce::String& path, const juce::File& folder)
{
    if (folder == juce::File() || ! isUsableAbsolute (path) || ! folder.isDirectory())
        return false;

    const auto realFolder = realPath (folder);
    const juce::File file (path);
    auto realFile = realPath (file);

    if (realFile == juce::File())
    {
        const auto parent = realPath (file.getParentDirectory());
        if (parent == juce::File() || file.getFileName() == ".." || file.getFileName() == ".")
            return false;
        realFile = parent.getChildFile (file.getFileName());
    }

    return realFolder != juce::File() && realFile.isAChildOf (realFolder);
}
} // namespace

namespace SongFile
{
void setUserDataFolder (const juce::File& folder)
{
    dataFolderSetting() = folder;
}

juce::File userDataFolder()
{
    if (dataFolderSetting() != juce::File())
        return dataFolderSetting();

    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile ("Velmor");
}

//==============================================================================
juce::var writePlugin (Plugin& plugin)
{
    auto object = juce::DynamicObject::Ptr (new juce::DynamicObject());
    const auto info = plugin.info();

    object->setProperty ("file", plugin.file().getFullPathName());
    object->setProperty ("pluginId", info.id);
    object->setProperty ("name", info.name);

    juce::MemoryBlock state;
    if (plugin.getState (state))
        object->setProperty ("state", toBase64 (state));

    juce::Array<juce::var> params;
    const auto list = plugin.params();

    for (int i = 0; i < (int) list.size(); ++i)
    {
        const double value = plugin.paramValue (i);
        params.add (juce::Array<juce::var> { (juce::int64) list[(size_t) i].id,
                                             std::isfinite (value) ? value : 0.0 });
    }

    object->setProperty ("params", params);
    return juce::var (object.get());
}

juce::var writeInserts (const InsertChain& chain, bool withIds)
{
    juce::Array<juce::var> list;

    for (const auto& slot : chain.slots)
    {
        if (slot == nullptr || slot->plugin == nullptr)
            continue;

        auto object = writePlugin (*slot->plugin);
        object.getDynamicObject()->setProperty ("bypass", slot->bypassed.load());

        if (withIds)
            object.getDynamicObject()->setProperty ("id", slot->id);

        list.add (object);
    }

    return list;
}

int readPlugin (AudioEngine& engine, int channel, const juce::var& object, juce::StringArray& problems,
                int requestedInsertId)
{
    const auto name = object.hasProperty ("name") ? object.getProperty ("name", {}).toString()
                                                  : juce::String ("A plugin");
    const auto pluginId = object.getProperty ("pluginId", {}).toString();
    const auto file = BuiltinPlugins::isBuiltinId (pluginId) ? programFile().getFullPathName()
                                                             : object.getProperty ("file", {}).toString();

    if (file.isEmpty() || ! isUsableAbsolute (file) || ! juce::File (file).exists())
    {
        problems.add (name + " is missing: " + file);
        return -1;
    }

    // A song names files; only those the user's plugin library lists may
    // become loaded code.
    if (! AllowedPlugins::isAllowed (file))
    {
        problems.add (name + " isn't in your plugin library: " + file);
        return -1;
    }

    int newId = 0;
    const auto error = engine.loadPlugin (channel, file, pluginId, -1, 0, newId, nullptr, requestedInsertId);

    if (error.isNotEmpty())
    {
        problems.add (error);
        return -1;
    }

    auto* plugin = engine.findPlugin (channel, newId);

    if (plugin == nullptr)
        return newId;

    bool stateApplied = false;
    const auto stateText = object.getProperty ("state", {});

    if (stateText.isString() && stateText.toString().isNotEmpty() && plugin->hasState())
    {
        juce::MemoryBlock state;

        if (fromBase64 (stateText.toString(), state))
        {
            stateApplied = plugin->setState (state);

            if (auto* rack = dynamic_cast<ContainerPlugin*> (plugin))
                for (const auto& line : rack->notRestored)
                    problems.add (name + ": " + line);
        }
    }

    if (stateApplied)
        return newId;

    if (const auto* params = object.getProperty ("params", {}).getArray())
    {
        for (const auto& element : *params)
        {
            const auto* pair = element.getArray();

            if (pair == nullptr || pair->size() < 2)
                continue;

            const auto raw = pair->getReference (0);
            const auto wide = raw.isInt() || raw.isInt64() || raw.isDouble() ? (juce::int64) raw : (juce::int64) 0;
            const auto id = (uint32_t) (wide & 0xffffffff);
            const int index = plugin->indexOfParam (id);

            if (index >= 0)
                engine.setParam (channel, newId, index, numberOr (pair->getReference (1), 0.0));
        }
    }

    return newId;
}

std::vector<int> readInserts (AudioEngine& engine, int channel, const juce::var& list, juce::StringArray& problems,
                              bool withIds)
{
    std::vector<int> ids;

    if (const auto* array = list.getArray())
    {
        for (const auto& element : *array)
        {
            const int requested = withIds ? truncatedInt (numberOr (element.getProperty ("id", {}), 0.0), 0,
                                                          std::numeric_limits<int>::max())
                                          : 0;
            const int id = element.isObject() ? readPlugin (engine, channel, element, problems, requested) : -1;
            ids.push_back (id >= 1 ? id : 0);

            if (id >= 1 && (bool) element.getProperty ("bypass", false))
                engine.setInsertBypass (channel, id, true);
        }
    }

    return ids;
}

//==============================================================================
juce::var readKept (const juce::var& list, const juce::String& songFile, juce::StringArray* problems)
{
    juce::Array<juce::var> copies;

    if (const auto* array = list.getArray())
    {
        for (const auto& element : *array)
        {
            if (! element.isObject())
                continue;

            const auto xml = element.getProperty ("xml", {});

            if (! xml.isString() || xml.toString().isEmpty())
                continue;

            auto copy = element.clone();
            const auto stateFile = copy.getProperty ("stateFile", {});

            if (stateFile.isString() && stateFile.toString().isNotEmpty())
            {
                const auto path = resolvePath (stateFile.toString(), songFile);
                const auto songFolder = songFile.isNotEmpty() && isUsableAbsolute (songFile)
                                            ? juce::File (songFile).getParentDirectory()
                                            : juce::File();

                if (insideFolder (path, songFolder) || insideFolder (path, userDataFolder()))
                {
                    copy.getDynamicObject()->setProperty ("stateFile", path);
                }
                else
                {
                    copy.getDynamicObject()->setProperty ("stateFile", juce::String());

                    if (problems != nullptr)
                        problems->add ("The saved state of \"" + copy.getProperty ("name", "a device").toString()
                                       + "\" lies outside the song's folder and was left out: " + path);
                }
            }

            copies.add (copy);
        }
    }

    if (copies.isEmpty())
        return {};

    return copies;
}

juce::var writeKept (const juce::var& list, const juce::String& songFile)
{
    juce::Array<juce::var> copies;

    if (const auto* array = list.getArray())
    {
        for (const auto& element : *array)
        {
            auto copy = element.clone();

            if (auto* object = copy.getDynamicObject(); object != nullptr && object->hasProperty ("stateFile"))
                object->setProperty ("stateFile", storedPath (object->getProperty ("stateFile").toString(), songFile));

            copies.add (copy);
        }
    }

    return copies;
}
} // namespace SongFile

//==============================================================================
namespace
{
bool isNumber (const juce::var& value)
{
    return (value.isInt() || value.isInt64() || value.isDouble()) && std::isfinite ((double) value);
}

int intOr (const juce::var& value, int fallback)
{
    return isNumber (value) ? SongFile::truncatedInt ((double) value, std::numeric_limits<int>::min(),
                                                      std::numeric_limits<int>::max())
                            : fallback;
}
} // namespace

juce::var inputsToVar (const std::vector<Input>& inputs)
{
    juce::Array<juce::var> list;

    for (const auto& input : inputs)
    {
        auto object = juce::DynamicObject::Ptr (new juce::DynamicObject());
        object->setProperty ("name", input.name);
        object->setProperty ("left", input.left);
        object->setProperty ("right", input.right);

        if (! input.also.empty())
        {
            juce::Array<juce::var> also;
            for (const int channel : input.also)
                also.add (channel);
            object->setProperty ("also", also);
        }

        list.add (juce::var (object.get()));
    }

    return list;
}

std::vector<Input> inputsFromVar (const juce::var& value)
{
    std::vector<Input> inputs;

    if (const auto* array = value.getArray())
    {
        for (const auto& element : *array)
        {
            Input input;

            if (element.isObject())
            {
                if (element.hasProperty ("name"))
                    input.name = element.getProperty ("name", {}).toString();

                input.left = intOr (element.getProperty ("left", {}), 0);
                input.right = intOr (element.getProperty ("right", {}), -1);

                if (const auto* also = element.getProperty ("also", {}).getArray())
                    for (const auto& channel : *also)
                        input.also.push_back (intOr (channel, 0));
            }

            inputs.push_back (std::move (input));
        }
    }

    return inputs;
}

juce::var outputsToVar (const std::vector<Output>& outputs)
{
    juce::Array<juce::var> list;

    for (const auto& output : outputs)
    {
        auto object = juce::DynamicObject::Ptr (new juce::DynamicObject());
        object->setProperty ("id", output.id);
        object->setProperty ("name", output.name);
        object->setProperty ("left", output.left);
        object->setProperty ("right", output.right);
        object->setProperty ("mainMix", output.mainMix);
        object->setProperty ("volume", std::isfinite (output.volume) ? (double) output.volume : 0.0);
        object->setProperty ("mute", output.mute);
        list.add (juce::var (object.get()));
    }

    return list;
}

std::vector<Output> outputsFromVar (const juce::var& value)
{
    std::vector<Output> outputs;

    if (const auto* array = value.getArray())
    {
        for (const auto& element : *array)
        {
            Output output;

            if (element.isObject())
            {
                output.id = intOr (element.getProperty ("id", {}), -1);
                output.name = element.getProperty ("name", {}).toString();
                output.left = intOr (element.getProperty ("left", {}), 0);
                output.right = intOr (element.getProperty ("right", {}), -1);
                output.mainMix = (bool) element.getProperty ("mainMix", false);
                output.volume = (float) SongFile::numberOr (element.getProperty ("volume", {}), 0.0);
                output.mute = (bool) element.getProperty ("mute", false);
            }

            outputs.push_back (std::move (output));
        }
    }

    return outputs;
}

juce::var pointsToVar (const std::vector<std::pair<double, double>>& points)
{
    juce::Array<juce::var> list;

    for (const auto& [a, b] : points)
        if (std::isfinite (a) && std::isfinite (b))
            list.add (juce::Array<juce::var> { a, b });

    return list;
}

#include "plugins/preset/PresetFile.h"

#include "platform/FileNames.h"
#include "platform/FileWrites.h"

#include <cmath>

juce::String legalPresetName (const juce::String& name)
{
    return Platform::legalFileName (name, "Preset");
}

juce::String cleanPresetName (const juce::String& name)
{
    auto text = name.replaceCharacters ("\r\n\t", "   ").trim();
    text = text.substring (0, 60).trim();
    return text.isEmpty() ? juce::String ("Untitled") : text;
}

namespace
{
// JSON never carries a number that isn't finite.
juce::var finiteNumber (double value)
{
    return std::isfinite (value) ? juce::var (value) : juce::var (0.0);
}

juce::String withCrLf (const juce::String& text)
{
    return text.replace ("\r\n", "\n").replace ("\n", "\r\n");
}
} // namespace

juce::String savePresetFile (const juce::File& file, const juce::String& plugin, const juce::String& name,
                             const std::map<juce::String, double>& values, const juce::var& extra)
{
    // std::map over juce::String orders by character code, case-sensitive.
    auto* valueObject = new juce::DynamicObject();
    juce::var valuesVar (valueObject);
    for (const auto& [key, value] : values)
        valueObject->setProperty (key, finiteNumber (value));

    auto* root = new juce::DynamicObject();
    juce::var rootVar (root);
    root->setProperty ("format", "Velmor preset");
    root->setProperty ("formatVersion", 1);
    root->setProperty ("plugin", plugin);
    root->setProperty ("name", cleanPresetName (name));
    root->setProperty ("values", valuesVar);

    if (auto* extraObject = extra.getDynamicObject())
        for (const auto& property : extraObject->getProperties())
            if (root->getProperty (property.name).isVoid())
                root->setProperty (property.name, property.value);

    const auto folder = file.getParentDirectory();
    if (! folder.isDirectory())
    {
        const auto made = folder.createDirectory();
        if (made.failed())
            return "Couldn't make the folder " + folder.getFullPathName() + " (" + made.getErrorMessage() + ")";
    }

    const auto text = withCrLf (juce::JSON::toString (rootVar, false, 15));

    juce::TemporaryFile temporary (file, juce::TemporaryFile::useHiddenFile);
    const auto utf8 = text.toUTF8();
    if (! Platform::writeWholeFile (temporary.getFile(), utf8.getAddress(), utf8.sizeInBytes() - 1) || ! temporary.overwriteTargetFileWithTemporary())
        return "Couldn't write " + file.getFullPathName();

    return {};
}

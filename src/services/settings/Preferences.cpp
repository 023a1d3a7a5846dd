#include "services/settings/Preferences.h"

#include "services/settings/SettingsFolder.h"

juce::File Preferences::defaultFile() { return SettingsFolder::file ("settings.json", "TorkaWebHub-settings.json"); }

Preferences::Preferences (juce::File f) : file (std::move (f)) { load(); }

void Preferences::load()
{
    values = juce::var (new juce::DynamicObject());

    if (! file.existsAsFile())
        return;

    const auto parsed = juce::JSON::parse (file.loadFileAsString());
    if (parsed.getDynamicObject() != nullptr && ! parsed.isArray())
        values = parsed;
}

bool Preferences::save() const
{
    const auto text = juce::JSON::toString (values, false).replace ("\r\n", "\n").replace ("\n", "\r\n");
    if (! file.getParentDirectory().createDirectory().wasOk())
        return false;
    juce::TemporaryFile temp (file, juce::TemporaryFile::useHiddenFile);
    return temp.getFile().replaceWithText (text, false, false, "\r\n") && temp.overwriteTargetFileWithTemporary();
}

juce::String Preferences::getText (const juce::String& key) const
{
    const auto& value = values[juce::Identifier (key)];
    return value.isString() ? value.toString() : juce::String();
}

void Preferences::setText (const juce::String& key, const juce::String& value)
{
    if (auto* object = values.getDynamicObject())
        object->setProperty (key, value);
}

bool Preferences::trackOption (const juce::String& name) const
{
    const auto& value = values["trackOptions"][juce::Identifier (name)];
    return value.isBool() || value.isInt() || value.isInt64() ? (bool) value : false;
}

void Preferences::setTrackOption (const juce::String& name, bool on)
{
    auto* object = values.getDynamicObject();
    if (object == nullptr)
        return;

    auto options = object->getProperty ("trackOptions");
    if (options.getDynamicObject() == nullptr || options.isArray())
    {
        options = juce::var (new juce::DynamicObject());
        object->setProperty ("trackOptions", options);
    }
    options.getDynamicObject()->setProperty (name, on);
}

#include "services/settings/Preferences.h"

#include "services/settings/SettingsFolder.h"

namespace
{
void readObject (const juce::var& object, juce::NamedValueSet& into, bool booleans)
{
    if (auto* dynamic = object.getDynamicObject())
        for (const auto& property : dynamic->getProperties())
        {
            if (booleans && property.value.isBool())
                into.set (property.name, (bool) property.value);
            else if (! booleans && property.value.isString())
                into.set (property.name, property.value.toString());
        }
}

juce::var toObject (const juce::NamedValueSet& values)
{
    auto* object = new juce::DynamicObject();

    for (const auto& value : values)
        object->setProperty (value.name, value.value);

    return juce::var (object);
}
} // namespace

Preferences::Preferences (juce::File settingsFile) : file (std::move (settingsFile))
{
    if (! file.existsAsFile())
        return;

    const auto parsed = juce::JSON::parse (file.loadFileAsString());
    readObject (parsed["trackOptions"], trackOptions, true);

    if (auto* dynamic = parsed.getDynamicObject())
        for (const auto& property : dynamic->getProperties())
            if (property.value.isString())
                texts.set (property.name, property.value.toString());
}

juce::File Preferences::defaultFile()
{
    return SettingsFolder::get().getChildFile ("settings.json");
}

juce::NamedValueSet Preferences::getTrackOptions()
{
    juce::NamedValueSet defaults;

    for (const char* name : { "instrumentInputFollowsSelection", "audioInputFollowsSelection", "monitorFollowsRecord",
                              "automationFollowsEvents", "noOverlap" })
        defaults.set (name, false);

    return defaults;
}

bool Preferences::trackOption (const juce::String& name) const
{
    if (const auto* chosen = trackOptions.getVarPointer (name))
        return (bool) *chosen;

    return (bool) getTrackOptions().getWithDefault (name, false);
}

void Preferences::setTrackOption (const juce::String& name, bool on)
{
    trackOptions.set (name, on);
}

juce::String Preferences::getText (const juce::String& key) const
{
    return texts.getWithDefault (key, juce::String()).toString();
}

void Preferences::setText (const juce::String& key, const juce::String& value)
{
    texts.set (key, value);
}

bool Preferences::save()
{
    juce::var root;

    // Keep what other parts of the program wrote into the file.
    if (file.existsAsFile())
        root = juce::JSON::parse (file.loadFileAsString());

    if (root.getDynamicObject() == nullptr)
        root = juce::var (new juce::DynamicObject());

    for (const auto& text : texts)
        root.getDynamicObject()->setProperty (text.name, text.value);

    root.getDynamicObject()->setProperty ("trackOptions", toObject (trackOptions));

    if (! file.getParentDirectory().createDirectory())
        return false;

    juce::TemporaryFile temporary (file);

    if (! temporary.getFile().replaceWithText (juce::JSON::toString (root)))
        return false;

    return temporary.overwriteTargetFileWithTemporary();
}

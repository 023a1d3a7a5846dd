#pragma once

#include <juce_core/juce_core.h>

// The user's preferences kept in settings.json in the settings folder: texts
// such as "browserFolder" and "filesFolder", and the track options. A missing
// or unreadable file gives the defaults; unknown keys are kept as they were.
class Preferences
{
public:
    // The preferences in settings.json (legacy name "TorkaWebHub-settings.json").
    static juce::File defaultFile();

    explicit Preferences (juce::File file = defaultFile());

    // Reads the file again; the defaults when it is missing or not an object.
    void load();
    // Writes the file at once (a temporary file renamed over it); false when it couldn't.
    bool save() const;

    juce::String getText (const juce::String& key) const;
    void setText (const juce::String& key, const juce::String& value);

    // One of the track options ("automationFollowsEvents", "noOverlap", ...)
    // as the user chose it in "trackOptions"; off when not chosen.
    bool trackOption (const juce::String& name) const;
    void setTrackOption (const juce::String& name, bool on);

    const juce::File& getFile() const noexcept { return file; }

private:
    juce::File file;
    juce::var values;
};

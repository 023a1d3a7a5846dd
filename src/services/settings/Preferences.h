#pragma once

#include <juce_core/juce_core.h>

// The program's settings kept in settings.json in the settings folder: the
// app-wide track options and the text settings. Message thread only.
//
// Only what the main window's handlers read so far: the track options with
// their defaults and the "nodeRackFolder" text setting.
class Preferences
{
public:
    // Reads the file when it exists; a missing or broken file leaves every
    // setting at its default.
    explicit Preferences (juce::File settingsFile);

    // The settings folder's "settings.json".
    static juce::File defaultFile();

    // Every track option the program knows with its default (all false):
    // "instrumentInputFollowsSelection", "audioInputFollowsSelection",
    // "monitorFollowsRecord", "automationFollowsEvents", "noOverlap".
    static juce::NamedValueSet getTrackOptions();

    // The option as the user chose it, else its default (false for a name
    // the program doesn't know).
    bool trackOption (const juce::String& name) const;
    void setTrackOption (const juce::String& name, bool on);

    // A text setting ("nodeRackFolder"); empty when not set.
    juce::String getText (const juce::String& key) const;
    void setText (const juce::String& key, const juce::String& value);

    // Writes settings.json through a temporary file in the same folder; the
    // old file stays when that fails. False then.
    bool save();

    const juce::File& getFile() const noexcept { return file; }

private:
    juce::File file;
    juce::NamedValueSet trackOptions;  // chosen by the user
    juce::NamedValueSet texts;
};

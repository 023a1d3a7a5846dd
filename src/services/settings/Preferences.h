#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <utility>
#include <vector>

// The studio's settings, kept in settings.json (format "Velmor Settings") in
// the settings folder. Callers change the fields and save at once; nothing
// saves on a timer or at shutdown. Message thread.
class Preferences
{
public:
    // Appearance.
    int luminance = 0;   // 0..100
    int contrast = 50;   // 0..100
    juce::String accent { "green" };
    juce::String keymap { "duskStage" };
    bool discoverable = false;

    // Locations.
    juce::String userData;  // empty: the default folder
    juce::String browserFolder, filesFolder, clipExportFolder, nodeRackFolder;
    bool autosave = true;
    int autosaveMinutes = 5;  // 1..120

    bool releaseInBackground = false;
    juce::String timecodeRate { "30" };
    // The external devices as the file keeps them (their own records come with their owner).
    juce::Array<juce::var> devices;
    juce::StringArray midiInputsOff;
    // The song's inputs, outputs and audition output the studio keeps: an object, or void.
    juce::var songIo;

    static juce::File settingsFile();

    Preferences() = default;
    // The settings in that file (the defaults for what it lacks).
    explicit Preferences (const juce::File& file) { loadFrom (file); }

    // A text setting by its key: the locations ("userData", "browserFolder",
    // "filesFolder", "clipExportFolder", "nodeRackFolder"), "accent",
    // "keymap" or "timecodeRate"; empty for any other key, which setText ignores.
    juce::String getText (const juce::String& key) const;
    void setText (const juce::String& key, const juce::String& value);

    // Reads settings.json into the fields (a file of another format, or no
    // file, leaves them as they are), then normalises them and hands the
    // user data folder on.
    void load();
    void loadFrom (const juce::File& file);
    void normalise();
    // Writes the whole record; false when the file couldn't be written (the
    // old file stays whole).
    bool save() const;
    bool saveTo (const juce::File& file) const;
    juce::var toVar() const;
    // What the settings page shows.
    juce::var toPageVar() const;

    using TrackOptions = std::vector<std::pair<juce::String, bool>>;
    static const TrackOptions& getTrackOptions();
    bool trackOption (const juce::String& name) const;
    void setTrackOption (const juce::String& name, bool on) { trackOptions[name] = on; }
    juce::var trackOptionsVar() const;
    std::map<juce::String, bool> trackOptions;

    static juce::StringArray timecodeRates();
    static juce::StringArray accents();
    static juce::StringArray keymaps();
};

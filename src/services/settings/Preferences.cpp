#include "services/settings/Preferences.h"

#include "services/settings/SettingsFolder.h"
#include "services/settings/UserData.h"

#include <cmath>

namespace
{
const juce::var* member (const juce::var& object, const char* key)
{
    auto* dynamic = object.getDynamicObject();
    if (dynamic == nullptr || object.isArray() || ! dynamic->hasProperty (key))
        return nullptr;
    return dynamic->getProperties().getVarPointer (key);
}

// A number: an integer or a decimal (cut toward zero), clamped; other types keep the field.
void readNumber (const juce::var& object, const char* key, int& field, int lowest, int highest)
{
    const auto* v = member (object, key);
    if (v == nullptr)
        return;
    if (v->isInt() || v->isInt64())
        field = (int) juce::jlimit<juce::int64> (lowest, highest, (juce::int64) *v);
    else if (v->isDouble() && std::isfinite ((double) *v))
        field = (int) juce::jlimit<double> (lowest, highest, std::trunc ((double) *v));
}

void readTruth (const juce::var& object, const char* key, bool& field)
{
    const auto* v = member (object, key);
    if (v == nullptr)
        return;
    if (v->isBool())
        field = (bool) *v;
    else if (v->isInt() || v->isInt64())
        field = (juce::int64) *v != 0;
}

void readText (const juce::var& object, const char* key, juce::String& field)
{
    if (const auto* v = member (object, key); v != nullptr && v->isString())
        field = v->toString();
}
} // namespace

juce::File Preferences::settingsFile() { return SettingsFolder::file ("settings.json", "TorkaWebHub-settings.json"); }

juce::StringArray Preferences::timecodeRates() { return { "24", "25", "29.97", "30" }; }
juce::StringArray Preferences::accents() { return { "green", "yellow", "blue", "purple", "red", "orange" }; }
juce::StringArray Preferences::keymaps() { return { "duskStage", "cubase", "logic", "proTools", "ableton", "cakewalk", "flStudio" }; }

const Preferences::TrackOptions& Preferences::getTrackOptions()
{
    static const TrackOptions options {
        { "soloFollowsSelection", false },  { "instrumentInputFollowsSelection", false },
        { "audioInputFollowsSelection", false }, { "locateOnEmptyClick", false },
        { "cursorFollowsEdit", false },     { "automationFollowsEvents", false },
        { "noOverlap", false },             { "colorizeTracks", false },
        { "showTrackNumbers", true },       { "showClipNames", true },
        { "monitorFollowsRecord", false },  { "scrollPausesAutoscroll", true },
    };
    return options;
}

bool Preferences::trackOption (const juce::String& name) const
{
    if (const auto found = trackOptions.find (name); found != trackOptions.end())
        return found->second;
    for (const auto& [option, fallback] : getTrackOptions())
        if (option == name)
            return fallback;
    return false;
}

juce::var Preferences::trackOptionsVar() const
{
    auto* object = new juce::DynamicObject();
    for (const auto& [option, fallback] : getTrackOptions())
        object->setProperty (option, trackOption (option));
    return juce::var (object);
}

namespace
{
template <typename Record>
auto* textField (Record& record, const juce::String& key)
{
    decltype (&record.userData) field = nullptr;
    if (key == "userData") field = &record.userData;
    else if (key == "browserFolder") field = &record.browserFolder;
    else if (key == "filesFolder") field = &record.filesFolder;
    else if (key == "clipExportFolder") field = &record.clipExportFolder;
    else if (key == "nodeRackFolder") field = &record.nodeRackFolder;
    else if (key == "accent") field = &record.accent;
    else if (key == "keymap") field = &record.keymap;
    else if (key == "timecodeRate") field = &record.timecodeRate;
    return field;
}
} // namespace

juce::String Preferences::getText (const juce::String& key) const
{
    const auto* field = textField (*this, key);
    return field != nullptr ? *field : juce::String();
}

void Preferences::setText (const juce::String& key, const juce::String& value)
{
    if (auto* field = textField (*this, key))
        *field = value;
}

void Preferences::load()
{
    loadFrom (settingsFile());
    UserData::setFolder (userData);
}

void Preferences::loadFrom (const juce::File& file)
{
    const auto root = juce::JSON::parse (file.existsAsFile() ? file.loadFileAsString() : juce::String());
    if (root.isObject() && ! root.isArray() && root["format"].toString() == "Velmor Settings")
    {
        if (const auto* appearance = member (root, "appearance"); appearance != nullptr && appearance->isObject())
        {
            readNumber (*appearance, "luminance", luminance, 0, 100);
            readNumber (*appearance, "contrast", contrast, 0, 100);
            readText (*appearance, "accent", accent);
        }
        readText (root, "keymap", keymap);
        readTruth (root, "discoverable", discoverable);

        if (const auto* locations = member (root, "locations"); locations != nullptr && locations->isObject())
        {
            readText (*locations, "userData", userData);
            readText (*locations, "browserFolder", browserFolder);
            readText (*locations, "filesFolder", filesFolder);
            readText (*locations, "clipExportFolder", clipExportFolder);
            readText (*locations, "nodeRackFolder", nodeRackFolder);
            readTruth (*locations, "autosave", autosave);
            readNumber (*locations, "autosaveMinutes", autosaveMinutes, 1, 120);
        }
        readTruth (root, "releaseInBackground", releaseInBackground);
        readText (root, "timecodeRate", timecodeRate);

        devices.clear();
        if (const auto* list = root["devices"].getArray())
            for (const auto& device : *list)
                if (device.isObject())
                    devices.add (device);

        midiInputsOff.clear();
        if (const auto* list = root["midiInputsOff"].getArray())
            for (const auto& name : *list)
                if (name.isString() && name.toString().isNotEmpty() && ! midiInputsOff.contains (name.toString()))
                    midiInputsOff.add (name.toString());

        songIo = root["songIo"].isObject() && ! root["songIo"].isArray() ? root["songIo"] : juce::var();

        trackOptions.clear();
        const auto& given = root["trackOptions"];
        for (const auto& [option, fallback] : getTrackOptions())
        {
            bool value = fallback;
            readTruth (given, option.toRawUTF8(), value);
            trackOptions[option] = value;
        }
    }
    normalise();
}

void Preferences::normalise()
{
    luminance = juce::jlimit (0, 100, luminance);
    contrast = juce::jlimit (0, 100, contrast);
    if (! accents().contains (accent))
        accent = "green";
    autosaveMinutes = juce::jlimit (1, 120, autosaveMinutes);
    if (! keymaps().contains (keymap))
        keymap = "duskStage";
    if (! timecodeRates().contains (timecodeRate))
        timecodeRate = "30";
    const bool absolute = userData.startsWithChar ('/') || userData.startsWithChar ('\\')
                          || (userData.length() >= 2 && userData[1] == ':');
    if (userData.isNotEmpty() && ! absolute)
        userData = {};
}

juce::var Preferences::toVar() const
{
    auto* root = new juce::DynamicObject();
    root->setProperty ("format", "Velmor Settings");
    root->setProperty ("version", 1);

    auto* appearance = new juce::DynamicObject();
    appearance->setProperty ("luminance", luminance);
    appearance->setProperty ("contrast", contrast);
    appearance->setProperty ("accent", accent);
    root->setProperty ("appearance", juce::var (appearance));
    root->setProperty ("keymap", keymap);
    root->setProperty ("discoverable", discoverable);

    auto* locations = new juce::DynamicObject();
    locations->setProperty ("userData", userData);
    locations->setProperty ("browserFolder", browserFolder);
    locations->setProperty ("filesFolder", filesFolder);
    locations->setProperty ("clipExportFolder", clipExportFolder);
    locations->setProperty ("nodeRackFolder", nodeRackFolder);
    locations->setProperty ("autosave", autosave);
    locations->setProperty ("autosaveMinutes", autosaveMinutes);
    root->setProperty ("locations", juce::var (locations));

    root->setProperty ("releaseInBackground", releaseInBackground);
    root->setProperty ("timecodeRate", timecodeRate);
    root->setProperty ("devices", devices);
    juce::Array<juce::var> off;
    for (const auto& name : midiInputsOff)
        off.add (name);
    root->setProperty ("midiInputsOff", off);
    if (songIo.isObject() && ! songIo.isArray())
        root->setProperty ("songIo", songIo);
    root->setProperty ("trackOptions", trackOptionsVar());
    return juce::var (root);
}

juce::var Preferences::toPageVar() const
{
    auto* page = new juce::DynamicObject();
    auto* appearance = new juce::DynamicObject();
    appearance->setProperty ("luminance", luminance);
    appearance->setProperty ("contrast", contrast);
    appearance->setProperty ("accent", accent);
    page->setProperty ("appearance", juce::var (appearance));
    page->setProperty ("keymap", keymap);
    page->setProperty ("discoverable", discoverable);
    page->setProperty ("userData", UserData::getFolder().getFullPathName());
    page->setProperty ("userDataIsDefault", userData.isEmpty());
    page->setProperty ("userDataDefault", UserData::getDefaultFolder().getFullPathName());
    page->setProperty ("autosave", autosave);
    page->setProperty ("autosaveMinutes", autosaveMinutes);
    page->setProperty ("autosaveFolder", UserData::getFolder().getChildFile ("Autosave").getFullPathName());
    page->setProperty ("releaseInBackground", releaseInBackground);
    page->setProperty ("timecodeRate", timecodeRate);
    page->setProperty ("devices", devices);
    page->setProperty ("trackOptions", trackOptionsVar());
    return juce::var (page);
}

bool Preferences::save() const { return saveTo (settingsFile()); }

bool Preferences::saveTo (const juce::File& file) const
{
    // Multi-line JSON with CR LF line ends, written beside the file and renamed over it.
    const auto text = juce::JSON::toString (toVar(), false, 15).replace ("\r\n", "\n").replace ("\n", "\r\n");
    const auto temporary = file.getSiblingFile (file.getFileName() + ".tmp");
    if (! temporary.replaceWithText (text, false, false, nullptr) || ! temporary.moveFileTo (file))
    {
        temporary.deleteFile();
        return false;
    }
    return true;
}

#include "services/settings/Preferences.h"
#include "services/settings/UserData.h"

#include <gtest/gtest.h>

// settings.json as the studio reads and writes it, in files of the test's own.

namespace
{
class PreferencesTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        folder.deleteRecursively();
        UserData::setFolder ({});
    }

    Preferences loaded (const juce::String& text)
    {
        EXPECT_TRUE (file.replaceWithText (text));
        Preferences preferences;
        preferences.loadFrom (file);
        return preferences;
    }

    juce::File folder = juce::File::createTempFile ("preferences");
    juce::File file = (folder.createDirectory(), folder.getChildFile ("settings.json"));
};

TEST_F (PreferencesTest, NoFileGivesTheDefaults)
{
    Preferences preferences;
    preferences.loadFrom (folder.getChildFile ("missing.json"));
    EXPECT_EQ (preferences.luminance, 0);
    EXPECT_EQ (preferences.contrast, 50);
    EXPECT_EQ (preferences.accent, "green");
    EXPECT_EQ (preferences.keymap, "duskStage");
    EXPECT_TRUE (preferences.autosave);
    EXPECT_EQ (preferences.autosaveMinutes, 5);
    EXPECT_EQ (preferences.timecodeRate, "30");
    EXPECT_TRUE (preferences.trackOption ("showTrackNumbers"));
    EXPECT_FALSE (preferences.trackOption ("noOverlap"));
    EXPECT_FALSE (preferences.trackOption ("noSuchOption"));
    EXPECT_TRUE (preferences.songIo.isVoid());
}

TEST_F (PreferencesTest, ValuesAreReadByTypeClampedAndNormalised)
{
    const struct
    {
        const char* json;
        std::function<void (const Preferences&)> check;
    } cases[] = {
        { R"({"format":"Velmor Settings","appearance":{"luminance":140,"contrast":-5}})",
          [] (const Preferences& p) { EXPECT_EQ (p.luminance, 100); EXPECT_EQ (p.contrast, 0); } },
        { R"({"format":"Velmor Settings","appearance":{"luminance":40.7}})",
          [] (const Preferences& p) { EXPECT_EQ (p.luminance, 40); } },
        { R"({"format":"Velmor Settings","appearance":{"luminance":"70"}})",
          [] (const Preferences& p) { EXPECT_EQ (p.luminance, 0); } },
        { R"({"format":"Velmor Settings","discoverable":1})",
          [] (const Preferences& p) { EXPECT_TRUE (p.discoverable); } },
        { R"({"format":"Velmor Settings","discoverable":"true"})",
          [] (const Preferences& p) { EXPECT_FALSE (p.discoverable); } },
        { R"({"format":"Velmor Settings","locations":{"autosaveMinutes":0}})",
          [] (const Preferences& p) { EXPECT_EQ (p.autosaveMinutes, 1); } },
        { R"({"format":"Velmor Settings","locations":{"autosaveMinutes":500}})",
          [] (const Preferences& p) { EXPECT_EQ (p.autosaveMinutes, 120); } },
        { R"({"format":"Velmor Settings","appearance":{"accent":"pink"},"keymap":"vim","timecodeRate":"30.0"})",
          [] (const Preferences& p) {
              EXPECT_EQ (p.accent, "green");
              EXPECT_EQ (p.keymap, "duskStage");
              EXPECT_EQ (p.timecodeRate, "30");
          } },
        { R"({"format":"Velmor Settings","locations":{"userData":"Music"}})",
          [] (const Preferences& p) { EXPECT_EQ (p.userData, ""); } },
        { R"({"format":"velmor settings","appearance":{"luminance":60}})",
          [] (const Preferences& p) { EXPECT_EQ (p.luminance, 0); } },
        { R"({"format":"Velmor Settings","midiInputsOff":["Keys","",3,"Keys","keys"]})",
          [] (const Preferences& p) { EXPECT_EQ (p.midiInputsOff, juce::StringArray ({ "Keys", "keys" })); } },
        { R"({"format":"Velmor Settings","songIo":[1]})",
          [] (const Preferences& p) { EXPECT_TRUE (p.songIo.isVoid()); } },
        { R"({"format":"Velmor Settings","trackOptions":{"noOverlap":1,"showClipNames":false,"madeUp":true}})",
          [] (const Preferences& p) {
              EXPECT_TRUE (p.trackOption ("noOverlap"));
              EXPECT_FALSE (p.trackOption ("showClipNames"));
              EXPECT_EQ (p.trackOptions.size(), 12u);
          } },
        { "not json", [] (const Preferences& p) { EXPECT_EQ (p.contrast, 50); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.json);
        c.check (loaded (c.json));
    }
}

TEST_F (PreferencesTest, WhatIsSavedReadsBackWithCrLfLines)
{
    Preferences preferences;
    preferences.luminance = 30;
    preferences.accent = "blue";
    preferences.filesFolder = "/home/me/Loops";
    preferences.midiInputsOff = { "Keys" };
    preferences.trackOptions["noOverlap"] = true;
    auto io = juce::JSON::parse (R"({"inputs":[],"outputs":[],"audition":0})");
    preferences.songIo = io;
    ASSERT_TRUE (preferences.saveTo (file));

    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.contains ("\r\n"));
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));
    EXPECT_EQ (juce::JSON::parse (text)["format"].toString(), "Velmor Settings");
    EXPECT_EQ (juce::JSON::parse (text)["trackOptions"].getDynamicObject()->getProperties().size(), 12);

    Preferences back;
    back.loadFrom (file);
    EXPECT_EQ (back.luminance, 30);
    EXPECT_EQ (back.accent, "blue");
    EXPECT_EQ (back.filesFolder, "/home/me/Loops");
    EXPECT_EQ (back.midiInputsOff, juce::StringArray ({ "Keys" }));
    EXPECT_TRUE (back.trackOption ("noOverlap"));
    EXPECT_TRUE (back.songIo.isObject());
}

TEST_F (PreferencesTest, AChosenUserDataFolderIsUsedUntilTheChoiceIsCleared)
{
    const auto chosen = folder.getChildFile ("Data");
    UserData::setFolder (chosen.getFullPathName());
    EXPECT_EQ (UserData::getFolder(), chosen);
    UserData::setFolder ("relative");
    EXPECT_EQ (UserData::getFolder(), UserData::getDefaultFolder());
}
} // namespace

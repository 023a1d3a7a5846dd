#include "plugins/preset/PresetFile.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <vector>

using testing_support::TempFolder;

TEST (PresetNames, CleanNames)
{
    struct Case
    {
        juce::String name, expected;
    };
    const std::vector<Case> cases {
        { "  Warm\tPad\n", "Warm Pad" },
        { juce::String::repeatedString ("a", 59) + " bcdefghij", juce::String::repeatedString ("a", 59) },
        { "\n\t", "Untitled" },
        { "", "Untitled" },
        { "Lead\r\nTwo", "Lead  Two" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (cleanPresetName (c.name), c.expected) << c.name;
}

TEST (PresetNames, LegalNames)
{
    struct Case
    {
        juce::String name, expected;
    };
    const std::vector<Case> cases {
        { "   :/?*  ", "Preset" },
        { "Bass: deep/low", "Bass deeplow" },
        { "..", "Preset" },
        { "", "Preset" },
        { "~home", "home" },
        { "Trailing. . ", "Trailing" },
        { "Tab\tName", "TabName" },
        { "CON", "Preset" },
        { "nul.txt", "Preset" },
        { juce::String (juce::CharPointer_UTF8 ("\xc3\x9cn Pad")), juce::String (juce::CharPointer_UTF8 ("\xc3\x9cn Pad")) },
    };

    for (const auto& c : cases)
        EXPECT_EQ (legalPresetName (c.name), c.expected) << c.name;
}

TEST (PresetFile, BytesOfTheFile)
{
    TempFolder temp;
    const auto file = temp.folder.getChildFile ("new/folder/Warm Pad.velmorpreset");

    auto* extra = new juce::DynamicObject();
    juce::var extraVar (extra);
    extra->setProperty ("name", "Replaced?");
    extra->setProperty ("values", 3);
    extra->setProperty ("state", "c3RhdGU=");
    extra->setProperty ("pluginId", "velmor.test.gain");

    const std::map<juce::String, double> values { { "b", 0.5 }, { "A", 1.0 }, { "a", 0.25 } };
    ASSERT_EQ (savePresetFile (file, "Test Gain", "  Warm\tPad ", values, extraVar), "");

    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    const auto text = bytes.toString();

    // UTF-8 without a byte-order mark, every line break CR LF.
    ASSERT_GT (bytes.getSize(), 3u);
    EXPECT_NE ((unsigned char) bytes[0], 0xef);
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));
    EXPECT_TRUE (text.contains ("\r\n"));

    // Keys in order; the extra properties can't replace the fixed ones.
    const juce::StringArray order { "\"format\"", "\"formatVersion\"", "\"plugin\"", "\"name\"", "\"values\"", "\"state\"", "\"pluginId\"" };
    int last = -1;
    for (const auto& key : order)
    {
        const auto at = text.indexOf (key);
        EXPECT_GT (at, last) << key;
        last = at;
    }
    EXPECT_LT (text.indexOf ("\"A\""), text.indexOf ("\"a\""));
    EXPECT_LT (text.indexOf ("\"a\""), text.indexOf ("\"b\""));

    const auto parsed = juce::JSON::parse (text);
    EXPECT_EQ (parsed["format"].toString(), "Velmor preset");
    EXPECT_EQ ((int) parsed["formatVersion"], 1);
    EXPECT_EQ (parsed["plugin"].toString(), "Test Gain");
    EXPECT_EQ (parsed["name"].toString(), "Warm Pad");
    EXPECT_EQ ((double) parsed["values"]["a"], 0.25);
    EXPECT_EQ (parsed["state"].toString(), "c3RhdGU=");

    // No values: an empty object; saving again replaces the file.
    ASSERT_EQ (savePresetFile (file, "Test Gain", "Empty", {}, {}), "");
    const auto again = juce::JSON::parse (file);
    EXPECT_EQ (again["name"].toString(), "Empty");
    ASSERT_NE (again["values"].getDynamicObject(), nullptr);
    EXPECT_TRUE (again["values"].getDynamicObject()->getProperties().isEmpty());
    EXPECT_TRUE (again["state"].isVoid());
}

TEST (PresetFile, FailuresKeepTheOldFile)
{
    TempFolder temp;
    const auto file = temp.folder.getChildFile ("Kept.velmorpreset");
    ASSERT_EQ (savePresetFile (file, "P", "Kept", { { "x", 1.0 } }, {}), "");
    const auto before = file.loadFileAsString();

    // A write that the disk refuses: the file-size limit stops the temporary file.
    {
        struct rlimit old {};
        ::getrlimit (RLIMIT_FSIZE, &old);
        struct rlimit tiny = old;
        tiny.rlim_cur = 16;
        ::signal (SIGXFSZ, SIG_IGN);
        ::setrlimit (RLIMIT_FSIZE, &tiny);
        const auto error = savePresetFile (file, "P", "Longer name than before", { { "x", 2.0 }, { "y", 3.0 } }, {});
        ::setrlimit (RLIMIT_FSIZE, &old);
        EXPECT_EQ (error, "Couldn't write " + file.getFullPathName());
    }
    EXPECT_EQ (file.loadFileAsString(), before);

    // A folder that can't be made: its parent is a file.
    const auto blocker = temp.folder.getChildFile ("blocker");
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    const auto error = savePresetFile (blocker.getChildFile ("sub/P.velmorpreset"), "P", "N", {}, {});
    EXPECT_TRUE (error.startsWith ("Couldn't make the folder " + blocker.getChildFile ("sub").getFullPathName() + " (")) << error;
    EXPECT_TRUE (error.endsWith (")"));
}

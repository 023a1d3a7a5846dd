#include "services/settings/SettingsFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

// Every test process has a home folder of its own, so the settings folder
// here is private to the process. Legacy files lie beside the program (the
// test binary), under names no other process uses.

namespace
{
class SettingsFolderTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        besideProgram (legacyName).deleteRecursively();
        SettingsFolder::get().getChildFile (currentName).deleteRecursively();
    }

    static juce::File besideProgram (const juce::String& name)
    {
        return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory().getChildFile (name);
    }

    const juce::String unique = juce::String ((int) ::getpid()) + "-"
                                + juce::String::toHexString ((juce::int64) juce::Time::getHighResolutionTicks());
    const juce::String currentName = "velmor-test-" + unique + ".json";
    const juce::String legacyName = "TorkaWebHub-velmor-test-" + unique + ".json";
};
} // namespace

TEST_F (SettingsFolderTest, FolderIsUnderTheUsersConfigurationFolder)
{
    const auto home = juce::File (juce::SystemStats::getEnvironmentVariable ("HOME", {}));
    const auto folder = SettingsFolder::get();

    EXPECT_EQ (folder, home.getChildFile (".config/Torka/Velmor"));
    EXPECT_TRUE (folder.isDirectory());
    EXPECT_EQ (SettingsFolder::get(), folder);

    const auto file = SettingsFolder::file (currentName);
    EXPECT_EQ (file, folder.getChildFile (currentName));
    EXPECT_FALSE (file.exists());  // a name is not a file
}

// A file beside the program is brought over once, while the settings folder
// has none; it stays where it was, and later changes to it are not seen.
TEST_F (SettingsFolderTest, LegacyFileIsCopiedOnceWhileTheTargetIsMissing)
{
    ASSERT_TRUE (besideProgram (legacyName).replaceWithText ("old"));

    const auto target = SettingsFolder::file (currentName, legacyName);
    EXPECT_EQ (target.loadFileAsString(), "old");
    EXPECT_TRUE (besideProgram (legacyName).existsAsFile());

    ASSERT_TRUE (besideProgram (legacyName).replaceWithText ("changed beside the program"));
    ASSERT_TRUE (target.replaceWithText ("current"));
    EXPECT_EQ (SettingsFolder::file (currentName, legacyName).loadFileAsString(), "current");

    // Without a legacy name nothing is brought over.
    target.deleteFile();
    EXPECT_FALSE (SettingsFolder::file (currentName).exists());
}

TEST_F (SettingsFolderTest, LegacyFolderOfThatNameDoesNotCount)
{
    ASSERT_TRUE (besideProgram (legacyName).createDirectory());
    EXPECT_FALSE (SettingsFolder::file (currentName, legacyName).exists());
}

TEST (SettingsFolderWebViews, NamesWebKitGtksOwnProfileFolder)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto saved = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {});

    ::unsetenv ("XDG_DATA_HOME");
    EXPECT_EQ (SettingsFolder::webViewFolder(), home.getChildFile (".local/share/webkitgtk"));
    ::setenv ("XDG_DATA_HOME", "relative/path", 1);
    EXPECT_EQ (SettingsFolder::webViewFolder(), home.getChildFile (".local/share/webkitgtk"));
    ::setenv ("XDG_DATA_HOME", "/tmp/velmor-data", 1);
    EXPECT_EQ (SettingsFolder::webViewFolder(), juce::File ("/tmp/velmor-data/webkitgtk"));
    EXPECT_FALSE (juce::File ("/tmp/velmor-data").exists()) << "naming it makes nothing";

    if (saved.isNotEmpty())
        ::setenv ("XDG_DATA_HOME", saved.toRawUTF8(), 1);
    else
        ::unsetenv ("XDG_DATA_HOME");
}

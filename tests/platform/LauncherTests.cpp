#include "platform/CacheFolder.h"
#include "platform/Launcher.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

TEST (Launcher, HandsOverOnlyWebAddressesAndExistingFullPaths)
{
    testing_support::TempFolder folder;
    folder.file ("song.wav").replaceWithText ("x");

    struct Case
    {
        juce::String target;
        bool allowed;
    };
    const std::vector<Case> cases {
        { "https://example.com/help", true },
        { "HTTP://example.com", true },
        { folder.path ("song.wav"), true },
        { folder.folder.getFullPathName(), true },
        { "", false },
        { "example.com", false },
        { "file:///etc/passwd", false },
        { "javascript:alert(1)", false },
        { "https://", false },
        { "https://-x.example.com", false },
        { "https://example.com/a b", false },
        { "https://example.com/\n--help", false },
        { "relative/path.txt", false },
        { "--help", false },
        { "~/song.wav", false },
        { folder.path ("missing.wav"), false },
        { "; rm -rf /", false },
        { "$(touch /tmp/x)", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (Platform::launchRefusal (c.target).isEmpty(), c.allowed) << c.target;

    // A refused target is never started and says why.
    EXPECT_EQ (Platform::openWithDesktop ("relative/path.txt"),
               "\"relative/path.txt\" can't be opened: only a full path or a web address can.");
    EXPECT_EQ (Platform::openWithDesktop (folder.path ("missing.wav")),
               "\"" + folder.path ("missing.wav") + "\" can't be opened: it isn't there.");
}

TEST (CacheFolder, IsPrivateToTheUser)
{
    const auto folder = Platform::userCacheFolder ("scan");
    ASSERT_TRUE (folder.isDirectory());
    EXPECT_EQ (folder.getParentDirectory().getFileName(), "Velmor");

    struct stat info {};
    ASSERT_EQ (::stat (folder.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0700u);

    // A folder opened up by someone is closed again; names can't climb out.
    ::chmod (folder.getFullPathName().toRawUTF8(), 0777);
    Platform::userCacheFolder ("scan");
    ::stat (folder.getFullPathName().toRawUTF8(), &info);
    EXPECT_EQ (info.st_mode & 0777, 0700u);
    EXPECT_EQ (Platform::userCacheFolder (".."), juce::File());
    EXPECT_EQ (Platform::userCacheFolder ("a/b"), juce::File());
}

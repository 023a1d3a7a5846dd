#include "platform/FileNames.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

TEST (LegalFileName, MakesNamesSafeOrFallsBack)
{
    struct Case
    {
        const char* what;
        juce::String name;
        juce::String fallback;
        juce::String expected;
    };

    const std::vector<Case> cases {
        { "a plain name", "Vocal", "Track 1", "Vocal" },
        { "inner blanks and dots stay", "Lead Vox v1.2", "Track 1", "Lead Vox v1.2" },
        { "separators and reserved characters go", "a/b\\c:d*e?f\"g<h>i|j", "Track 1", "abcdefghij" },
        { "a path that climbs out", "../../etc/passwd", "Track 1", "....etcpasswd" },
        { "blanks at both ends", "  Bass  ", "Track 1", "Bass" },
        { "trailing dots and blanks", "Guitar. . .", "Track 1", "Guitar" },
        { "control characters", juce::String ("Dr") + juce::String::charToString (7) + "ums\n\t", "Track 1", "Drums" },
        { "a leading tilde", "~Keys", "Track 1", "Keys" },
        { "only tildes", "~~~", "Track 1", "Track 1" },
        { "empty", "", "Track 2", "Track 2" },
        { "only blanks", "   ", "Track 2", "Track 2" },
        { "only dots", "..", "Track 3", "Track 3" },
        { "only removed characters", "/:*?", "Track 3", "Track 3" },
        { "a device name", "CON", "Track 4", "Track 4" },
        { "a device name in any case with an extension", "nul.wav", "Track 4", "Track 4" },
        { "a numbered device name", "com1", "Track 4", "Track 4" },
        { "a name that only starts like a device", "Console", "Track 4", "Console" },
        { "a numbered name that is no device", "COM10", "Track 4", "COM10" },
        { "the fallback is made legal too", "", "a/b", "ab" },
        { "a fallback no better", "..", "PRN", "Untitled" },
        { "letters of other scripts stay", juce::String::fromUTF8 ("Gesang \xc3\xa4\xc3\xb6"), "Track 1",
          juce::String::fromUTF8 ("Gesang \xc3\xa4\xc3\xb6") },
    };

    for (const auto& c : cases)
        EXPECT_EQ (Platform::legalFileName (c.name, c.fallback), c.expected) << c.what;
}

TEST (LegalFileName, LongNamesAreCut)
{
    const auto name = Platform::legalFileName (juce::String::repeatedString ("a", 300), "Track 1");
    EXPECT_LE (name.length(), 128);
    EXPECT_GT (name.length(), 0);
}

TEST (FreeFileIn, NumbersTakenNamesAsTheToolkitDoes)
{
    testing_support::TempFolder folder;

    EXPECT_EQ (Platform::freeFileIn (folder.folder, "Vocal", ".wav").getFileName(), "Vocal.wav");
    folder.file ("Vocal.wav").create();
    EXPECT_EQ (Platform::freeFileIn (folder.folder, "Vocal", ".wav").getFileName(), "Vocal2.wav");
    folder.file ("Vocal2.wav").create();
    EXPECT_EQ (Platform::freeFileIn (folder.folder, "Vocal", ".wav").getFileName(), "Vocal3.wav");

    // A name ending in a digit keeps its number apart.
    folder.file ("Take 1.wav").create();
    EXPECT_EQ (Platform::freeFileIn (folder.folder, "Take 1", ".wav").getFileName(), "Take 1_2.wav");

    // A dangling link is not a free name: writing it would create its target.
    ASSERT_EQ (::symlink ("/tmp/velmor-nowhere", folder.path ("Bass.wav").toRawUTF8()), 0);
    EXPECT_EQ (Platform::freeFileIn (folder.folder, "Bass", ".wav").getFileName(), "Bass2.wav");
}

TEST (StaysInside, HoldsFilesToTheirFolder)
{
    testing_support::TempFolder folder;
    testing_support::TempFolder elsewhere;
    folder.file ("sub").createDirectory();
    ASSERT_EQ (::symlink (elsewhere.folder.getFullPathName().toRawUTF8(), folder.path ("out").toRawUTF8()), 0);
    ASSERT_EQ (::symlink (elsewhere.path ("x.wav").toRawUTF8(), folder.path ("link.wav").toRawUTF8()), 0);

    struct Case
    {
        const char* what;
        juce::File file;
        bool inside;
    };

    const std::vector<Case> cases {
        { "a file of the folder", folder.file ("a.wav"), true },
        { "a file of a sub-folder", folder.file ("sub").getChildFile ("a.wav"), true },
        { "a file of another folder", elsewhere.file ("a.wav"), false },
        { "through a linked folder", folder.file ("out").getChildFile ("a.wav"), false },
        { "a link itself", folder.file ("link.wav"), false },
        { "the folder's parent", folder.folder.getParentDirectory().getChildFile ("a.wav"), false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (Platform::staysInside (c.file, folder.folder), c.inside) << c.what;
}

#include "CloudTestSupport.h"

using namespace cloud_tests;

TEST (CloudInstallRules, ExtensionsAndFoldersByKind)
{
    const std::vector<std::pair<const char*, const char*>> extensions {
        { "https://cdn.example/files/Take.WAV?sig=1&x=.mp3", ".wav" },
        { "https://cdn.example/p/verb.wclap.tar.gz", ".wclap.tar.gz" },
        { "https://cdn.example/p/verb.WCLAP.TGZ#frag", ".wclap.tgz" },
        { "https://cdn.example/p/archive.tar.gz", ".tar.gz" },
        { "https://cdn.example/p/noext", "" },
        { "https://cdn.example/dir.v2/noext", "" },
        { "https://cdn.example/a.b.c.ogg", ".ogg" },
    };
    for (auto& [address, ext] : extensions)
        EXPECT_EQ (Cloud::extensionOf (address), ext) << address;

    const juce::File base ("/tmp/content");
    const std::vector<std::pair<const char*, const char*>> folders {
        { "loop", "Loops" }, { "sample", "Samples" }, { "song", "Songs" }, { "plugin", "Plugins" },
        { "miditool", "MIDI Tools" }, { "preset", "Other" }, { "Loop", "Other" },
    };
    for (auto& [kind, folder] : folders)
        EXPECT_EQ (Cloud::folderFor (kind, base), base.getChildFile (folder)) << kind;
}

TEST_F (CloudFixture, EachKindGoesIntoItsFolderByTheExtensionRules)
{
    route ("/f/Take.WAV", ok ("wave"));
    route ("/f/noext", ok ("noext"));
    route ("/f/verb.tar.gz", ok ("tar"));
    route ("/f/verb.wclap.tgz", ok ("wclap"));
    route ("/f/thing.cfg", ok ("thing"));
    route ("/f/thing.x$y", ok ("odd"));
    auto cloud = make();

    struct Case
    {
        const char* name;
        const char* kind;
        const char* title;
        std::string address;
        juce::String installedAs;  // under the content folder; empty when refused
        juce::String error;
        std::string bytes;
    };
    const std::vector<Case> cases {
        { "loop with an upper-case extension and a query", "loop", "Deep: Groove?", "/f/Take.WAV?sig=abc", "Loops/Deep Groove.wav", {}, "wave" },
        { "sample without an extension", "sample", "Kick", "/f/noext", {}, "That sample isn't an audio file Velmor can use.", {} },
        { "plugin that is no WCLAP", "plugin", "Verb", "/f/verb.tar.gz", {}, "Only WCLAP plugins can be installed from Torka's content.", {} },
        { "WCLAP plugin", "plugin", "Verb", "/f/verb.wclap.tgz", "Plugins/Verb.wclap.tgz", {}, "wclap" },
        { "other kind keeps a plain extension", "preset", "Thing", "/f/thing.cfg", "Other/Thing.cfg", {}, "thing" },
        { "other kind with an odd extension", "preset", "Odd", "/f/thing.x$y", "Other/Odd.bin", {}, "odd" },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto before = server.requests().size();
        auto outcome = install (*cloud, item ({ { "kind", c.kind }, { "title", c.title }, { "id", "id-1" }, { "file_url", at (c.address) } }));
        EXPECT_EQ (outcome.calls, 1);
        if (c.installedAs.isEmpty())
        {
            EXPECT_FALSE (outcome.result.wasOk());
            EXPECT_EQ (outcome.error(), c.error);
            EXPECT_TRUE (outcome.value.isVoid());
            EXPECT_EQ (server.requests().size(), before) << "nothing is downloaded";
            EXPECT_TRUE (outcome.progress.empty());
            continue;
        }
        ASSERT_TRUE (outcome.result.wasOk()) << outcome.error();
        const auto file = content.getChildFile (c.installedAs);
        EXPECT_EQ (outcome.file(), file);
        EXPECT_EQ (bytesOf (file), c.bytes);
        const auto name = file.getFileNameWithoutExtension().upToFirstOccurrenceOf (".", false, false);
        ASSERT_EQ (outcome.progress.size(), 2u);
        EXPECT_EQ (outcome.progress[0], std::make_pair (0.0, "Downloading " + name));
        EXPECT_EQ (outcome.progress[1], std::make_pair (1.0, "Installed " + name));
    }

    // The same loop again replaces the file.
    route ("/f/Take.WAV", ok ("wave 2"));
    auto again = install (*cloud, item ({ { "kind", "loop" }, { "title", "Deep: Groove?" }, { "id", "id-1" }, { "file_url", at ("/f/Take.WAV") } }));
    ASSERT_TRUE (again.result.wasOk());
    EXPECT_EQ (bytesOf (content.getChildFile ("Loops/Deep Groove.wav")), "wave 2");
    EXPECT_EQ (content.getChildFile ("Loops").getNumberOfChildFiles (juce::File::findFiles), 1);
}

TEST_F (CloudFixture, TitlesThatMakeNoNameFallBackToTheId)
{
    route ("/f/a.wav", ok ("a"));
    auto cloud = make();
    struct Case
    {
        juce::var title;
        const char* id;
        juce::String installedAs;
    };
    const std::vector<Case> cases {
        { "", "item-7", "Loops/item-7.wav" },
        { "..", "item-8", "Loops/item-8.wav" },
        { "...", "item-9", "Loops/item-9.wav" },
        { "CON", "item-10", "Loops/item-10.wav" },
        { "~/../../etc/x", "item-11", "Loops/....etcx.wav" },
        { "Beat. ", "item-12", "Loops/Beat.wav" },
        { "", "", "Loops/Untitled.wav" },
        { "", "../..", "Loops/Untitled.wav" },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.title.toString() + " / " + c.id);
        auto outcome = install (*cloud, item ({ { "kind", "loop" }, { "title", c.title }, { "id", c.id }, { "file_url", at ("/f/a.wav") } }));
        ASSERT_TRUE (outcome.result.wasOk()) << outcome.error();
        EXPECT_EQ (outcome.file(), content.getChildFile (c.installedAs));
        EXPECT_TRUE (outcome.file().existsAsFile());
    }
    // No title at all is "Untitled".
    auto untitled = install (*cloud, item ({ { "kind", "loop" }, { "id", "x" }, { "file_url", at ("/f/a.wav") } }));
    EXPECT_EQ (untitled.file(), content.getChildFile ("Loops/Untitled.wav"));
}

TEST_F (CloudFixture, SongPackagesUnpackIntoTheirOwnFolder)
{
    auto cloud = make();
    const auto zip = temp.file ("song.zip");
    ASSERT_TRUE (makeZip (zip, { { "Audio/take.wav", "RIFF" }, { "Project/Deep/My Song.tksong", "{}" } }));
    route ("/s/song.zip", ok (bytesOf (zip)));

    auto outcome = install (*cloud, item ({ { "kind", "song" }, { "title", "My Song" }, { "id", "s1" }, { "file_url", at ("/s/song.zip") } }));
    ASSERT_TRUE (outcome.result.wasOk()) << outcome.error();
    const auto songs = content.getChildFile ("Songs");
    EXPECT_EQ (outcome.file(), songs.getChildFile ("My Song/Project/Deep/My Song.tksong"));
    EXPECT_EQ (bytesOf (songs.getChildFile ("My Song/Audio/take.wav")), "RIFF");
    EXPECT_FALSE (songs.getChildFile ("My Song.download.zip").exists());
    ASSERT_EQ (outcome.progress.size(), 1u) << "no Installed step for a song";

    // A package with no song fails even when other songs lie in "Songs",
    // and even when its title makes no name.
    const auto wavOnly = temp.file ("wav.zip");
    ASSERT_TRUE (makeZip (wavOnly, { { "take.wav", "RIFF" } }));
    route ("/s/wav.zip", ok (bytesOf (wavOnly)));
    for (const char* title : { "Loose", "", ".." })
    {
        SCOPED_TRACE (title);
        auto none = install (*cloud, item ({ { "kind", "song" }, { "title", title }, { "id", "s2" }, { "file_url", at ("/s/wav.zip") } }));
        EXPECT_EQ (none.error(), "The package has no song in it.");
        EXPECT_TRUE (none.value.isVoid());
    }
    EXPECT_TRUE (songs.getChildFile ("s2/take.wav").existsAsFile());
    EXPECT_FALSE (songs.getChildFile ("take.wav").exists());
}

TEST_F (CloudFixture, SongPackagesThatReachOutsideAreRefusedBeforeWriting)
{
    Cloud::Environment small;
    small.unpackLimits.entryBytes = 1 << 20;
    small.unpackLimits.totalBytes = 3 << 20;
    auto cloud = make (small);

    const juce::String outside = "The song's package tries to write outside its folder, so it wasn't opened.";
    const juce::String tooLarge = "The song's package is too large to unpack.";
    struct Case
    {
        const char* name;
        std::vector<ZipEntry> entries;
        juce::String error;
    };
    const std::vector<Case> cases {
        { "climbs out", { { "song.tksong", "{}" }, { "../../evil.txt", "x" } }, outside },
        { "climbs out in the middle", { { "a/../../evil.txt", "x" } }, outside },
        { "absolute", { { "song.tksong", "{}" }, { "/tmp/evil.txt", "x" } }, outside },
        { "drive letter", { { "C:/evil.txt", "x" } }, outside },
        { "drive letter without a slash", { { "C:evil.txt", "x" } }, outside },
        { "backslash", { { "\\evil.txt", "x" } }, outside },
        { "link", { { "song.tksong", "{}" }, { "link", "/etc", ZipEntry::symlink } }, outside },
        { "pipe", { { "song.tksong", "{}" }, { "pipe", "", ZipEntry::fifo } }, outside },
        { "entry over its limit", { { "song.tksong", "{}" }, { "big.wav", "", ZipEntry::file, (2 << 20) } }, tooLarge },
        { "entries over the total", { { "a.wav", "", ZipEntry::file, 900000 }, { "b.wav", "", ZipEntry::file, 900000 },
                                      { "c.wav", "", ZipEntry::file, 900000 }, { "d.wav", "", ZipEntry::file, 900000 } }, tooLarge },
        { "empty", {}, "The song's package is empty or damaged." },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto zip = temp.file ("bad.zip");
        zip.deleteFile();
        ASSERT_TRUE (makeZip (zip, c.entries));
        route ("/s/bad.zip", ok (bytesOf (zip)));
        auto outcome = install (*cloud, item ({ { "kind", "song" }, { "title", "Bad" }, { "id", "b" }, { "file_url", at ("/s/bad.zip") } }));
        EXPECT_EQ (outcome.error(), c.error);
        const auto songs = content.getChildFile ("Songs");
        EXPECT_FALSE (songs.getChildFile ("Bad").exists()) << "nothing is written";
        EXPECT_FALSE (songs.getChildFile ("Bad.download.zip").exists());
        EXPECT_FALSE (temp.file ("evil.txt").exists());
        songs.getChildFile ("Bad").deleteRecursively();
    }

    // Not a zip at all.
    route ("/s/junk.zip", ok ("this is no zip"));
    auto junk = install (*cloud, item ({ { "kind", "song" }, { "title", "Junk" }, { "id", "j" }, { "file_url", at ("/s/junk.zip") } }));
    EXPECT_EQ (junk.error(), "The song's package is empty or damaged.");
}

TEST_F (CloudFixture, PluginsAreTakenOnlyWithTheirDigestOrFromTheStoreItself)
{
    const std::string archive = "wclap archive bytes";
    route ("/p/verb.wclap.tgz", ok (archive));
    auto cloud = make();
    // The same fake server under another host name is another host.
    const auto elsewhere = "http://localhost:" + juce::String (server.port()) + "/p/verb.wclap.tgz";
    const auto installed = content.getChildFile ("Plugins/Verb.wclap.tgz");

    struct Case
    {
        const char* name;
        juce::String address, sha256;
        juce::String error;
    };
    const std::vector<Case> cases {
        { "wrong digest", at ("/p/verb.wclap.tgz"), sha256Of ("something else"),
          "Verb.wclap.tgz doesn't match its published checksum, so it wasn't installed." },
        { "no digest, another host", elsewhere, "",
          "Couldn't download Verb.wclap.tgz: it doesn't come from the Torka cloud and carries no checksum." },
        { "right digest, another host", elsewhere, juce::String (sha256Of (archive)).toUpperCase(), {} },
        { "no digest, from the store", at ("/p/verb.wclap.tgz"), "", {} },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        installed.deleteFile();
        auto outcome = install (*cloud, item ({ { "kind", "plugin" }, { "title", "Verb" }, { "id", "v" },
                                                { "file_url", c.address }, { "sha256", c.sha256 } }));
        EXPECT_EQ (outcome.error(), c.error);
        EXPECT_EQ (installed.existsAsFile(), c.error.isEmpty());
        EXPECT_FALSE (installed.getSiblingFile ("Verb.wclap.tgz.part").exists());
    }
}

TEST_F (CloudFixture, PreviewsAreKeptPerItemAndVersion)
{
    route ("/pv/a.ogg", ok ("preview 1"));
    route ("/f/loop.wav", ok ("the loop"));
    auto cloud = make();
    auto preview = [&] (const juce::var& what)
    {
        Outcome outcome;
        cloud->fetchPreview (what, previews, outcome.done());
        EXPECT_TRUE (outcome.wait());
        return outcome;
    };

    auto first = preview (item ({ { "kind", "song" }, { "id", "s1" }, { "version", "2" }, { "preview_url", at ("/pv/a.ogg") } }));
    ASSERT_TRUE (first.result.wasOk()) << first.error();
    EXPECT_EQ (first.file ("file"), previews.getChildFile ("s1-2.ogg"));
    EXPECT_EQ (bytesOf (first.file ("file")), "preview 1");

    // Again, even with the internet blocked: the kept file, no request.
    route ("/pv/a.ogg", ok ("preview changed"));
    cloud->setInternetBlocked (true);
    const auto before = server.requests().size();
    auto second = preview (item ({ { "kind", "song" }, { "id", "s1" }, { "version", "2" }, { "preview_url", at ("/pv/a.ogg") } }));
    EXPECT_EQ (second.file ("file"), first.file ("file"));
    EXPECT_EQ (bytesOf (second.file ("file")), "preview 1");
    EXPECT_EQ (server.requests().size(), before);
    cloud->setInternetBlocked (false);

    // A new version fetches again; a loop without a preview plays its file.
    auto third = preview (item ({ { "kind", "song" }, { "id", "s1" }, { "version", "3" }, { "preview_url", at ("/pv/a.ogg") } }));
    EXPECT_EQ (bytesOf (third.file ("file")), "preview changed");
    auto loop = preview (item ({ { "kind", "loop" }, { "id", "l1" }, { "preview_url", "" }, { "file_url", at ("/f/loop.wav") } }));
    EXPECT_EQ (loop.file ("file"), previews.getChildFile ("l1-1.wav"));
    EXPECT_EQ (bytesOf (loop.file ("file")), "the loop");

    // Names made from the store's id and version stay in the folder.
    auto odd = preview (item ({ { "kind", "loop" }, { "id", "../../x" }, { "version", "/.." }, { "file_url", at ("/f/loop.wav?y=.exe/z") } }));
    ASSERT_TRUE (odd.result.wasOk()) << odd.error();
    EXPECT_EQ (odd.file ("file").getParentDirectory(), previews);
    EXPECT_EQ (odd.file ("file").getFileName(), "....x-1.wav");

    for (auto* kind : { "song", "plugin" })
    {
        auto nothing = preview (item ({ { "kind", kind }, { "id", "p" }, { "preview_url", "" }, { "file_url", at ("/f/loop.wav") } }));
        EXPECT_EQ (nothing.error(), "There's nothing to preview.");
        EXPECT_TRUE (nothing.value.isVoid());
    }
}

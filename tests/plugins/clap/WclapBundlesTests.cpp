#include "plugins/clap/WclapBundles.h"
#include "plugins/clap/WclapPlugin.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <thread>
#include <vector>

using testing_support::TempFolder;

namespace
{
// Archives made by Python's tarfile, one per case, into `folder`.
const char* makeArchives = R"PY(
import gzip, io, os, sys, tarfile
out = sys.argv[1]
WASM = b"\0asm\1\0\0\0"

def archive(name, entries, fmt=tarfile.USTAR_FORMAT, raw=None):
    data = io.BytesIO()
    if raw is None:
        with tarfile.open(fileobj=data, mode="w", format=fmt) as tar:
            for entry in entries:
                info = tarfile.TarInfo(entry[0])
                kind = entry[1]
                if kind == "file":
                    info.size = len(entry[2]); tar.addfile(info, io.BytesIO(entry[2]))
                elif kind == "dir":
                    info.type = tarfile.DIRTYPE; tar.addfile(info)
                elif kind == "symlink":
                    info.type = tarfile.SYMTYPE; info.linkname = entry[2]; tar.addfile(info)
                elif kind == "hardlink":
                    info.type = tarfile.LNKTYPE; info.linkname = entry[2]; tar.addfile(info)
                elif kind == "fifo":
                    info.type = tarfile.FIFOTYPE; tar.addfile(info)
        raw = data.getvalue()
    with open(os.path.join(out, name), "wb") as f:
        f.write(gzip.compress(raw))

long_dir = "Long.wclap/" + "d" * 120
archive("Synth.wclap.tar.gz", [("Synth.wclap", "dir"), ("Synth.wclap/module.wasm", "file", WASM), ("Synth.wclap/presets/a.txt", "file", b"a")])
archive("My Synth.tgz", [("./module.wasm", "file", WASM), ("./", "dir")])
archive("Pax.tar.gz", [(long_dir + "/deep.txt", "file", b"deep"), ("Long.wclap/module.wasm", "file", WASM)], tarfile.PAX_FORMAT)
archive("Gnu.tar.gz", [(long_dir + "/deep.txt", "file", b"deep"), ("Long.wclap/module.wasm", "file", WASM)], tarfile.GNU_FORMAT)
archive("DotDot.tgz", [("module.wasm", "file", WASM), ("a/../b", "file", b"x")])
archive("Absolute.tgz", [("/x", "file", b"x")])
archive("Symlink.tgz", [("module.wasm", "file", WASM), ("link", "symlink", "/etc/passwd")])
archive("Hardlink.tgz", [("module.wasm", "file", WASM), ("hard", "hardlink", "module.wasm")])
archive("Fifo.tgz", [("module.wasm", "file", WASM), ("pipe", "fifo")])
archive("Backslash.tgz", [("a\\b", "file", b"x")])
archive("MacOnly.tgz", [("__MACOSX", "dir"), ("__MACOSX/._module.wasm", "file", b"x"), (".DS_Store", "file", b"x"), ("x/._y", "file", b"y")])
archive("NoModule.tgz", [("Plugin.wclap/readme.txt", "file", b"hello")])

whole = io.BytesIO()
with tarfile.open(fileobj=whole, mode="w", format=tarfile.USTAR_FORMAT) as tar:
    info = tarfile.TarInfo("module.wasm"); info.size = 4000; tar.addfile(info, io.BytesIO(b"w" * 4000))
archive("Truncated.tgz", [], raw=whole.getvalue()[:2048])

for name, size in (("Huge.tgz", 600 * 1024 * 1024), ("BigEntry.tgz", 300 * 1024 * 1024)):
    info = tarfile.TarInfo("module.wasm"); info.size = size
    archive(name, [], raw=info.tobuf(tarfile.USTAR_FORMAT) + b"\0" * 1024)

with open(os.path.join(out, "NotGzip.tgz"), "wb") as f:
    f.write(b"just text, not an archive")
)PY";

class WclapBundles : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        archives = std::make_unique<TempFolder> ("velmor-wclap-archives");
        juce::ChildProcess python;
        ASSERT_TRUE (python.start (juce::StringArray { "python3", "-c", makeArchives, archives->folder.getFullPathName() }));
        const auto output = python.readAllProcessOutput();
        ASSERT_EQ (python.getExitCode(), 0u) << output;
    }

    static void TearDownTestSuite() { archives.reset(); }

    static juce::String archive (const juce::String& name) { return archives->path (name); }

    static ino_t inodeOf (const juce::File& file)
    {
        struct stat info {};
        return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 ? info.st_ino : 0;
    }

    static inline std::unique_ptr<TempFolder> archives;
};
} // namespace

TEST_F (WclapBundles, ArchivesResolveOrAreRefused)
{
    const auto bundles = wclapBundlesFolder();

    struct Case
    {
        juce::String file;
        juce::String resolved;  // relative to "WCLAP Bundles"; empty when refused
        juce::String error;
    };

    const std::vector<Case> cases {
        { "Synth.wclap.tar.gz", "Synth.wclap/Synth.wclap", {} },
        { "My Synth.tgz", "My_Synth", {} },
        { "Pax.tar.gz", "Pax/Long.wclap", {} },
        { "Gnu.tar.gz", "Gnu/Long.wclap", {} },
        { "DotDot.tgz", {}, "DotDot.tgz contains an unsafe path (a/../b)." },
        { "Absolute.tgz", {}, "Absolute.tgz contains an unsafe path (/x)." },
        { "Symlink.tgz", {}, "Symlink.tgz contains an unsafe path (link)." },
        { "Hardlink.tgz", {}, "Hardlink.tgz contains an unsafe path (hard)." },
        { "Fifo.tgz", {}, "Fifo.tgz contains an unsafe path (pipe)." },
        { "Backslash.tgz", {}, "Backslash.tgz contains an unsafe path (a\\b)." },
        { "MacOnly.tgz", {}, "MacOnly.tgz isn't a .tar.gz bundle." },
        { "NoModule.tgz", {}, "NoModule.tgz has no module.wasm inside." },
        { "Truncated.tgz", {}, "Truncated.tgz is damaged or incomplete." },
        { "Huge.tgz", {}, "Huge.tgz is too large to unpack." },
        { "BigEntry.tgz", {}, "BigEntry.tgz is too large to unpack." },
        { "NotGzip.tgz", {}, "NotGzip.tgz isn't a .tar.gz bundle." },
        { "Missing.tgz", {}, "Couldn't open Missing.tgz." },
    };

    for (const auto& c : cases)
    {
        juce::String error;
        const auto resolved = resolveWclapPath (archive (c.file), error);
        if (c.resolved.isNotEmpty())
        {
            EXPECT_EQ (resolved, bundles.getChildFile (c.resolved).getFullPathName()) << c.file << ": " << error;
            EXPECT_TRUE (juce::File (resolved).getChildFile ("module.wasm").existsAsFile()) << c.file;
        }
        else
        {
            EXPECT_TRUE (resolved.isEmpty()) << c.file;
            EXPECT_EQ (error, c.error) << c.file;
        }
    }

    // Long names from pax records and GNU headers name their own entry only.
    const auto deep = juce::String ("Long.wclap/") + juce::String::repeatedString ("d", 120) + "/deep.txt";
    EXPECT_EQ (bundles.getChildFile ("Pax").getChildFile (deep).loadFileAsString(), "deep");
    EXPECT_EQ (bundles.getChildFile ("Gnu").getChildFile (deep).loadFileAsString(), "deep");

    // Nothing escaped, no refused archive left a folder or staging folder behind.
    EXPECT_FALSE (juce::File ("/x").existsAsFile() && juce::File ("/x").getSize() == 1);
    EXPECT_FALSE (bundles.getChildFile ("b").exists());
    for (const auto& name : { "DotDot", "Symlink", "Truncated", "Huge", "NotGzip" })
        EXPECT_FALSE (bundles.getChildFile (name).exists()) << name;
    EXPECT_TRUE (bundles.findChildFiles (juce::File::findDirectories, false, ".*").isEmpty());
}

TEST_F (WclapBundles, UnpackingAgainReplacesOrKeepsAnIdenticalBundle)
{
    juce::String error;
    const auto target = wclapBundlesFolder().getChildFile ("Again");
    ASSERT_TRUE (unpackWclapBundle (juce::File (archive ("Synth.wclap.tar.gz")), target, error)) << error;
    const auto module = target.getChildFile ("Synth.wclap/module.wasm");
    const auto before = inodeOf (module);

    // The same contents again: the bundle already there is kept as it is.
    ASSERT_TRUE (unpackWclapBundle (juce::File (archive ("Synth.wclap.tar.gz")), target, error)) << error;
    EXPECT_EQ (inodeOf (module), before);

    // Anything else there: the whole folder is replaced.
    ASSERT_TRUE (target.getChildFile ("stray.txt").replaceWithText ("old"));
    ASSERT_TRUE (unpackWclapBundle (juce::File (archive ("Synth.wclap.tar.gz")), target, error)) << error;
    EXPECT_FALSE (target.getChildFile ("stray.txt").exists());
    EXPECT_TRUE (module.existsAsFile());

    // A target that isn't a strict child of "WCLAP Bundles" is never touched.
    for (const auto& outside : { wclapBundlesFolder(), wclapBundlesFolder().getChildFile (".."), juce::File ("/tmp") })
    {
        EXPECT_FALSE (unpackWclapBundle (juce::File (archive ("Synth.wclap.tar.gz")), outside, error));
        EXPECT_TRUE (error.startsWith ("Couldn't create ")) << error;
    }
}

TEST_F (WclapBundles, TwoResolutionsAtOnceBothSucceed)
{
    std::atomic<int> failures { 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back ([&]
        {
            for (int i = 0; i < 10; ++i)
            {
                juce::String error;
                const auto resolved = resolveWclapPath (archive ("Synth.wclap.tar.gz"), error);
                if (resolved.isEmpty() || ! juce::File (resolved).getChildFile ("module.wasm").existsAsFile())
                    ++failures;
            }
        });
    for (auto& thread : threads)
        thread.join();

    EXPECT_EQ (failures.load(), 0);
    EXPECT_TRUE (wclapBundlesFolder().findChildFiles (juce::File::findDirectories, false, ".*").isEmpty());
}

TEST_F (WclapBundles, FoldersFilesAndNonAsciiPaths)
{
    TempFolder temp;
    const auto plain = temp.folder.getChildFile ("Plain.wclap");
    ASSERT_TRUE (plain.createDirectory().wasOk());
    ASSERT_TRUE (plain.getChildFile ("module.wasm").replaceWithText ("wasm"));
    const auto empty = temp.folder.getChildFile ("Empty.wclap");
    ASSERT_TRUE (empty.createDirectory().wasOk());
    const auto unicodeName = juce::String (juce::CharPointer_UTF8 ("S\xc3\xbc\xc3\x9f.wclap"));
    const auto unicode = temp.folder.getChildFile (unicodeName);
    ASSERT_TRUE (unicode.createDirectory().wasOk());
    ASSERT_TRUE (unicode.getChildFile ("module.wasm").replaceWithText ("first"));
    const auto loose = temp.folder.getChildFile ("loose.wasm");
    ASSERT_TRUE (loose.replaceWithText ("wasm"));

    juce::String error;
    EXPECT_EQ (resolveWclapPath (plain.getFullPathName(), error), plain.getFullPathName());
    EXPECT_EQ (resolveWclapPath (plain.getChildFile ("module.wasm").getFullPathName(), error), plain.getFullPathName());
    EXPECT_EQ (resolveWclapPath (loose.getFullPathName(), error), loose.getFullPathName());

    EXPECT_EQ (resolveWclapPath (empty.getFullPathName(), error), "");
    EXPECT_EQ (error, "Empty.wclap has no module.wasm inside.");
    EXPECT_EQ (resolveWclapPath (temp.path ("Gone.wclap"), error), "");
    EXPECT_EQ (error, "Gone.wclap doesn't exist.");

    // Outside 7-bit ASCII: copied into "WCLAP Bundles" (each byte of a
    // non-ASCII character becomes '_'), replaced on every open.
    const auto copy = wclapBundlesFolder().getChildFile ("S____.wclap");
    EXPECT_EQ (resolveWclapPath (unicode.getFullPathName(), error), copy.getFullPathName()) << error;
    EXPECT_EQ (copy.getChildFile ("module.wasm").loadFileAsString(), "first");
    ASSERT_TRUE (unicode.getChildFile ("module.wasm").replaceWithText ("second"));
    EXPECT_EQ (resolveWclapPath (unicode.getFullPathName(), error), copy.getFullPathName());
    EXPECT_EQ (copy.getChildFile ("module.wasm").loadFileAsString(), "second");
}

TEST (WclapBundleNames, MadeFromFileNames)
{
    struct Case
    {
        juce::String name, expected;
    };
    const std::vector<Case> cases {
        { "Synth.wclap", "Synth.wclap" },
        { "My Synth", "My_Synth" },
        { "", "plugin" },
        { "..", "plugin" },
        { ".", "plugin" },
        { "name...", "name" },
        { "~tilde", "_tilde" },
        { "CON", "plugin" },
        { "a/b\\c", "a_b_c" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (bundleFolderName (c.name), c.expected) << c.name;
}

TEST (WasmtimeCache, ConfigurationNamesTheCacheFolder)
{
    configureWasmtimeCache();
    const auto config = wasmtimeCacheConfig();
    ASSERT_TRUE (config.isNotEmpty());
    EXPECT_EQ (juce::File (config).getFileName(), "wasmtime.toml");

    const auto cacheFolder = juce::File (config).getParentDirectory().getChildFile ("Wasmtime Cache");
    EXPECT_TRUE (cacheFolder.isDirectory());
    EXPECT_EQ (juce::File (config).loadFileAsString(), "[cache]\r\ndirectory = \"" + cacheFolder.getFullPathName() + "\"\r\n");
}

// A CLAP plugin compiled to WebAssembly (the bridge's test plugin) loads
// from a bundle folder through the WebAssembly engine and plays like a
// native one; a bundle that isn't there says so.
TEST (WclapPlugins, ABundleLoadsThroughTheWebAssemblyEngineAndPlays)
{
    TempFolder temp;
    const auto bundle = temp.folder.getChildFile ("Gain.wclap");
    ASSERT_TRUE (bundle.createDirectory().wasOk());
    ASSERT_TRUE (juce::File (VELMOR_WCLAP_FIXTURES "/test_plugin.wasm").copyFileTo (bundle.getChildFile ("module.wasm")));

    juce::String error;
    auto plugin = createWclapPlugin (bundle.getFullPathName(), "velmor.test.gain", error);
    ASSERT_NE (plugin, nullptr) << error;
    EXPECT_EQ (plugin->info().id, "velmor.test.gain");
    EXPECT_EQ (plugin->filePlugins().size(), 3u);

    ASSERT_TRUE (plugin->prepare (48000.0, 256));
    std::vector<float> in (256), outL (256, 9.0f), outR (256, 9.0f);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * (double) i / 48000.0);
    juce::MidiBuffer midi;
    plugin->process (in.data(), in.data(), outL.data(), outR.data(), 256, midi, nullptr);
    for (size_t i = 0; i < in.size(); ++i)
        ASSERT_FLOAT_EQ (outL[i], in[i]) << i;  // the test plugin's gain starts at 1
    plugin->release();

    EXPECT_EQ (createWclapPlugin (temp.path ("Synth.wclap"), {}, error), nullptr);
    EXPECT_EQ (error, "Synth.wclap doesn't exist.");
}

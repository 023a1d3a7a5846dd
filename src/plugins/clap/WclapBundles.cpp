#include "plugins/clap/WclapBundles.h"

#include "platform/FileNames.h"
#include "platform/FileWrites.h"
#include "plugins/clap/ClapText.h"
#include "services/settings/SettingsFolder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

namespace
{
juce::String& rememberedCacheConfig()
{
    static juce::String path;
    return path;
}

bool isAscii (const juce::String& text)
{
    for (const auto* p = text.toRawUTF8(); *p != 0; ++p)
        if ((unsigned char) *p >= 128)
            return false;
    return true;
}

// A strict child of "WCLAP Bundles", once links and ".." are resolved.
bool isBundleFolder (const juce::File& folder)
{
    // Another resolution may be making the folder at the same moment: what
    // counts is that it is there afterwards.
    const auto root = wclapBundlesFolder();
    root.createDirectory();
    return root.isDirectory() && folder != root && Platform::staysInside (folder, root);
}

// A unique, empty folder beside `target` for building its replacement.
juce::File makeStagingFolder (const juce::File& target)
{
    // Bundles resolve on several threads at once: each has its own generator
    // (the shared one isn't safe across threads); mkdir decides who wins a name.
    thread_local juce::Random random;
    const auto parent = target.getParentDirectory();
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        auto name = "." + target.getFileName() + ".part-" + juce::String::toHexString (random.nextInt64());
        const auto folder = parent.getChildFile (name);
        if (::mkdir (folder.getFullPathName().toRawUTF8(), 0700) == 0)
            return folder;
    }
    return {};
}

// Same files with the same bytes, same folders.
bool sameTree (const juce::File& a, const juce::File& b)
{
    if (! a.isDirectory() || ! b.isDirectory())
        return false;

    const auto listOf = [] (const juce::File& root)
    {
        juce::StringArray names;
        for (const auto& entry : juce::RangedDirectoryIterator (root, true, "*", juce::File::findFilesAndDirectories))
            names.add (entry.getFile().getRelativePathFrom (root) + (entry.isDirectory() ? "/" : ""));
        names.sort (false);
        return names;
    };

    const auto namesA = listOf (a);
    if (namesA != listOf (b))
        return false;

    for (const auto& name : namesA)
        if (! name.endsWithChar ('/') && ! a.getChildFile (name).hasIdenticalContentTo (b.getChildFile (name)))
            return false;

    return true;
}

// Puts the finished `staging` folder in place of `target`. A bundle already
// there with the same contents is kept (another resolution got there first).
bool installStaged (const juce::File& staging, const juce::File& target)
{
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        if (target.isDirectory() && ! target.isSymbolicLink() && sameTree (staging, target))
        {
            staging.deleteRecursively();
            return true;
        }

        // The new bundle takes the old one's place in one step (the old one
        // lands in the staging folder's place and goes), or takes an empty
        // place only while it is still empty: whoever resolves the bundle at
        // the same time never finds it missing or half made. Losing a race
        // compares again.
        const auto fromPath = staging.getFullPathName();
        const auto toPath = target.getFullPathName();
        const auto* from = fromPath.toRawUTF8();
        const auto* to = toPath.toRawUTF8();
        const bool occupied = target.exists() || target.isSymbolicLink();

        if (::renameat2 (AT_FDCWD, from, AT_FDCWD, to, occupied ? RENAME_EXCHANGE : RENAME_NOREPLACE) == 0)
        {
            if (occupied)
                staging.deleteRecursively();
            return true;
        }
    }

    const auto ok = target.isDirectory() && sameTree (staging, target);
    staging.deleteRecursively();
    return ok;
}

// The value of the pax record "path", or empty.
juce::String paxPath (const juce::MemoryBlock& data)
{
    const auto* bytes = static_cast<const char*> (data.getData());
    const auto size = data.getSize();
    size_t at = 0;

    while (at < size)
    {
        size_t length = 0;
        size_t p = at;
        while (p < size && bytes[p] >= '0' && bytes[p] <= '9' && length < size)
            length = length * 10 + (size_t) (bytes[p++] - '0');

        if (p >= size || bytes[p] != ' ' || length == 0 || length > size - at)
            break;

        const auto recordEnd = at + length;
        const juce::String record = juce::String::fromUTF8 (bytes + p + 1, (int) (recordEnd - (p + 1))).trimCharactersAtEnd ("\n");
        if (record.startsWith ("path="))
            return record.fromFirstOccurrenceOf ("=", false, false);

        at = recordEnd;
    }

    return {};
}

// The header's size field: octal digits after leading blanks; -1 for the
// binary form (only ever used for sizes far above the limit).
juce::int64 sizeField (const unsigned char* header)
{
    const auto* field = header + 124;
    if ((field[0] & 0x80) != 0)
        return -1;

    int i = 0;
    while (i < 12 && field[i] == ' ')
        ++i;

    juce::int64 size = 0;
    for (; i < 12 && field[i] >= '0' && field[i] <= '7'; ++i)
        size = size * 8 + (field[i] - '0');
    return size;
}

bool readFully (juce::InputStream& in, void* buffer, size_t size)
{
    auto* out = static_cast<char*> (buffer);
    size_t done = 0;
    while (done < size)
    {
        const auto got = in.read (out + done, (int) juce::jmin<size_t> (size - done, 1 << 20));
        if (got <= 0)
            return false;
        done += (size_t) got;
    }
    return true;
}

bool isUnsafeName (const juce::String& name)
{
    if (name.startsWithChar ('/') || name.containsChar ('\\') || name.containsChar (':'))
        return true;

    for (const auto& part : juce::StringArray::fromTokens (name, "/", ""))
        if (part == "..")
            return true;

    return false;
}

bool isSkippedName (const juce::String& name)
{
    for (const auto& part : juce::StringArray::fromTokens (name, "/", ""))
        if (part.startsWith ("._") || part == "__MACOSX" || part == ".DS_Store")
            return true;
    return false;
}

// Unpacks the archive's entries into `folder` (fresh and empty).
bool unpackInto (juce::InputStream& in, const juce::File& folder, const juce::String& name, juce::String& error)
{
    int files = 0;
    juce::int64 total = 0;
    juce::String pendingName;
    unsigned char header[512];

    for (;;)
    {
        if (! readFully (in, header, sizeof (header))
            || std::all_of (std::begin (header), std::end (header), [] (unsigned char c) { return c == 0; }))
        {
            if (files > 0)
                return true;
            error = name + " isn't a .tar.gz bundle.";
            return false;
        }

        const auto size = sizeField (header);
        if (size < 0 || size > WclapBundleLimits::maxEntryBytes || size > WclapBundleLimits::maxTotalBytes - total)
        {
            error = name + " is too large to unpack.";
            return false;
        }
        total += size;

        const auto type = (char) header[156];
        // Names ride in memory: a long name or pax header is small.
        if ((type == 'L' || type == 'x' || type == 'g') && size > 1024 * 1024)
        {
            error = name + " is too large to unpack.";
            return false;
        }

        const auto padded = (size + 511) / 512 * 512;

        juce::MemoryBlock data;
        if (type == '0' || type == 0 || type == '7' || type == 'L' || type == 'x')
        {
            data.setSize ((size_t) size);
            if (! readFully (in, data.getData(), (size_t) size))
            {
                error = name + " is damaged or incomplete.";
                return false;
            }
            if (padded > size)
            {
                char fill[512];
                if (! readFully (in, fill, (size_t) (padded - size)))
                {
                    error = name + " is damaged or incomplete.";
                    return false;
                }
            }
        }
        else
        {
            // Nothing of it is kept: read past its data.
            std::vector<char> skip (65536);
            for (juce::int64 left = padded; left > 0;)
            {
                const auto chunk = (size_t) juce::jmin<juce::int64> (left, (juce::int64) skip.size());
                if (! readFully (in, skip.data(), chunk))
                {
                    error = name + " is damaged or incomplete.";
                    return false;
                }
                left -= (juce::int64) chunk;
            }
        }

        if (type == 'L')
        {
            pendingName = clapText (static_cast<const char*> (data.getData()), data.getSize());
            continue;
        }
        if (type == 'x')
        {
            if (auto path = paxPath (data); path.isNotEmpty())
                pendingName = path;
            continue;
        }
        if (type == 'g')
            continue;

        juce::String entryName;
        if (pendingName.isNotEmpty())
        {
            entryName = pendingName;
            pendingName = {};
        }
        else
        {
            entryName = clapText (reinterpret_cast<const char*> (header), 100);
            if (std::memcmp (header + 257, "ustar", 5) == 0)
                if (auto prefix = clapText (reinterpret_cast<const char*> (header) + 345, 155); prefix.isNotEmpty())
                    entryName = prefix + "/" + entryName;
        }

        while (entryName.startsWith ("./"))
            entryName = entryName.substring (2);
        while (entryName.endsWithChar ('/'))
            entryName = entryName.dropLastCharacters (1);
        if (entryName.isEmpty() || entryName == ".")
            continue;

        const bool isFile = type == '0' || type == 0 || type == '7';
        const bool isFolder = type == '5';

        // Only files and folders: links, devices and FIFOs are refused with
        // the unsafe names.
        if (isUnsafeName (entryName) || ! (isFile || isFolder))
        {
            error = name + " contains an unsafe path (" + entryName + ").";
            return false;
        }

        if (isSkippedName (entryName))
            continue;

        const auto dest = folder.getChildFile (entryName);
        if (isFolder)
        {
            if (! dest.createDirectory().wasOk() || ! Platform::staysInside (dest, folder))
            {
                error = "Couldn't write " + dest.getFullPathName() + ".";
                return false;
            }
            continue;
        }

        if (! dest.getParentDirectory().createDirectory().wasOk() || ! Platform::staysInside (dest, folder)
            || dest.isDirectory() || ! Platform::writeWholeFile (dest, data.getData(), data.getSize()))
        {
            error = "Couldn't write " + dest.getFullPathName() + ".";
            return false;
        }
        ++files;
    }
}
} // namespace

juce::File wclapBundlesFolder()
{
    return SettingsFolder::get().getChildFile ("WCLAP Bundles");
}

juce::String bundleFolderName (const juce::String& fileName)
{
    juce::String mapped;
    for (const auto* p = fileName.toRawUTF8(); *p != 0; ++p)
    {
        const auto c = (unsigned char) *p;
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
        mapped += (juce::juce_wchar) (keep ? c : '_');
    }
    return Platform::legalFileName (mapped, "plugin");
}

bool unpackWclapBundle (const juce::File& archive, const juce::File& target, juce::String& error)
{
    const auto name = archive.getFileName();

    juce::FileInputStream file (archive);
    if (! file.openedOk() || archive.isDirectory())
    {
        error = "Couldn't open " + name + ".";
        return false;
    }

    if (! isBundleFolder (target))
    {
        error = "Couldn't create " + target.getFullPathName() + ".";
        return false;
    }

    const auto staging = makeStagingFolder (target);
    if (staging == juce::File())
    {
        error = "Couldn't create " + target.getFullPathName() + ".";
        return false;
    }

    juce::GZIPDecompressorInputStream gzip (&file, false, juce::GZIPDecompressorInputStream::gzipFormat);
    if (! unpackInto (gzip, staging, name, error))
    {
        staging.deleteRecursively();
        return false;
    }

    if (! installStaged (staging, target))
    {
        error = "Couldn't create " + target.getFullPathName() + ".";
        return false;
    }

    return true;
}

juce::String asciiWclapPath (const juce::String& path, juce::String& error)
{
    if (isAscii (path))
        return path;

    const juce::File source (path);
    const auto target = wclapBundlesFolder().getChildFile (bundleFolderName (displayFileName (path)));
    const auto failed = [&]
    {
        error = "Couldn't copy the plugin to " + target.getFullPathName() + ".";
        return juce::String();
    };

    if (! isBundleFolder (target))
        return failed();

    if (source.isDirectory())
    {
        const auto staging = makeStagingFolder (target);
        if (staging == juce::File() || ! source.copyDirectoryTo (staging) || ! installStaged (staging, target))
        {
            staging.deleteRecursively();
            return failed();
        }
        return target.getFullPathName();
    }

    // A single file: copied beside, then renamed over the old copy.
    juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);
    if (target.isDirectory() && ! target.isSymbolicLink())
        target.deleteRecursively();
    if (! source.copyFileTo (temporary.getFile()) || ! temporary.overwriteTargetFileWithTemporary())
        return failed();

    return target.getFullPathName();
}

juce::String resolveWclapPath (const juce::String& path, juce::String& error)
{
    const auto name = displayFileName (path);
    const auto lower = name.toLowerCase();
    const juce::File file (path);

    if (lower.endsWith (".tar.gz") || lower.endsWith (".tgz"))
    {
        const auto base = name.dropLastCharacters (lower.endsWith (".tgz") ? 4 : 7);
        const auto target = wclapBundlesFolder().getChildFile (bundleFolderName (base));
        if (! unpackWclapBundle (file, target, error))
            return {};

        if (target.getChildFile ("module.wasm").existsAsFile())
            return target.getFullPathName();

        const auto folders = target.findChildFiles (juce::File::findDirectories, false, "*", juce::File::FollowSymlinks::no);
        if (folders.size() == 1 && folders[0].getChildFile ("module.wasm").existsAsFile())
            return folders[0].getFullPathName();

        error = name + " has no module.wasm inside.";
        return {};
    }

    if (file.isDirectory())
    {
        if (file.getChildFile ("module.wasm").existsAsFile())
            return asciiWclapPath (path, error);
        error = name + " has no module.wasm inside.";
        return {};
    }

    if (file.existsAsFile())
    {
        if (lower == "module.wasm")
            return asciiWclapPath (file.getParentDirectory().getFullPathName(), error);
        return asciiWclapPath (path, error);
    }

    error = name + " doesn't exist.";
    return {};
}

void configureWasmtimeCache()
{
    auto& remembered = rememberedCacheConfig();
    remembered = {};

    const auto settings = SettingsFolder::get();
    const auto cacheFolder = settings.getChildFile ("Wasmtime Cache");
    const auto configFile = settings.getChildFile ("wasmtime.toml");

    if (! cacheFolder.createDirectory().wasOk())
        return;

    const auto escaped = cacheFolder.getFullPathName().replace ("\\", "\\\\").replace ("\"", "\\\"");
    const juce::String text = "[cache]\r\ndirectory = \"" + escaped + "\"\r\n";

    juce::TemporaryFile temporary (configFile, juce::TemporaryFile::useHiddenFile);
    const auto utf8 = text.toUTF8();
    if (Platform::writeWholeFile (temporary.getFile(), utf8.getAddress(), utf8.sizeInBytes() - 1) && temporary.overwriteTargetFileWithTemporary())
        remembered = configFile.getFullPathName();
}

juce::String wasmtimeCacheConfig()
{
    return rememberedCacheConfig();
}

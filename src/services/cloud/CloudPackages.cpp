#include "services/cloud/Cloud.h"

#include "platform/FileNames.h"

#include <climits>
#include <cstdlib>

namespace
{
const juce::String damaged = "The song's package is empty or damaged.";
const juce::String outside = "The song's package tries to write outside its folder, so it wasn't opened.";
const juce::String tooLarge = "The song's package is too large to unpack.";

// The entry's name as a path under the destination: "/" between parts, as
// the toolkit reads names written with either separator.
juce::String entryPath (const juce::ZipFile::ZipEntry& entry) { return entry.filename.replaceCharacter ('\\', '/'); }

bool namesOutside (const juce::String& stored)
{
    return stored.contains ("..") || stored.startsWithChar ('/') || stored.startsWithChar ('\\')
           || (stored.length() >= 2 && stored[1] == ':');
}

// Only plain files and folders: links, devices, pipes and sockets are refused
// (the type sits in the top bits of a Unix-made entry's attributes).
bool isPlainEntry (const juce::ZipFile::ZipEntry& entry)
{
    const auto type = (entry.externalFileAttributes >> 28) & 0xfu;
    return ! entry.isSymbolicLink && (type == 0 || type == 0x8 || type == 0x4);
}

juce::String realPath (const juce::File& file)
{
    char buffer[PATH_MAX];
    if (::realpath (file.getFullPathName().toRawUTF8(), buffer) == nullptr)
        return {};
    return juce::String::fromUTF8 (buffer);
}

// The nearest folder of `file` that exists, resolved, still lies inside (or
// is) the destination: creating the rest can't leave it through a link.
bool existingPartStaysInside (const juce::File& file, const juce::File& destination)
{
    auto folder = file.getParentDirectory();
    while (! folder.exists() && folder != destination && folder != folder.getParentDirectory())
        folder = folder.getParentDirectory();
    const auto base = realPath (destination);
    const auto real = realPath (folder);
    return base.isNotEmpty() && real.isNotEmpty() && (real == base || real.startsWith (base + "/"));
}
} // namespace

juce::Result Cloud::unpackSong (const juce::File& package, const juce::File& destination) const
{
    return unpackPackage (package, destination, env.unpackLimits);
}

juce::Result Cloud::unpackPackage (const juce::File& package, const juce::File& destination, const UnpackLimits& limits)
{
    juce::ZipFile zip (package);
    const int count = zip.getNumEntries();
    if (count <= 0)
        return juce::Result::fail (damaged);

    // Every entry is judged before anything is written.
    juce::int64 declared = 0;
    for (int i = 0; i < count; ++i)
    {
        const auto* entry = zip.getEntry (i);
        if (entry == nullptr)
            return juce::Result::fail (damaged);
        if (namesOutside (entry->filename) || ! isPlainEntry (*entry))
            return juce::Result::fail (outside);
        const auto child = destination.getChildFile (entryPath (*entry));
        if (! child.isAChildOf (destination))
            return juce::Result::fail (outside);
        if (entry->uncompressedSize < 0 || entry->uncompressedSize > limits.entryBytes
            || entry->uncompressedSize > limits.totalBytes - declared)
            return juce::Result::fail (tooLarge);
        declared += entry->uncompressedSize;
    }

    if (! destination.createDirectory())
        return juce::Result::fail ("Couldn't create the folder " + destination.getFullPathName());

    juce::int64 total = 0;
    juce::HeapBlock<char> buffer (65536);
    for (int i = 0; i < count; ++i)
    {
        const auto* entry = zip.getEntry (i);
        const auto path = entryPath (*entry);
        const auto target = destination.getChildFile (path);

        if (! existingPartStaysInside (target, destination))
            return juce::Result::fail (outside);

        if (path.endsWithChar ('/'))
        {
            if (! target.createDirectory())
                return juce::Result::fail ("Failed to create target folder: " + target.getFullPathName());
            continue;
        }

        if (! target.getParentDirectory().createDirectory())
            return juce::Result::fail ("Failed to create target folder: " + target.getParentDirectory().getFullPathName());
        if (target.isSymbolicLink() || ! Platform::staysInside (target, destination) || target.isDirectory())
            return juce::Result::fail (outside);

        std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (i));
        if (in == nullptr)
            return juce::Result::fail ("Failed to open the zip file for reading");

        target.deleteFile();
        juce::FileOutputStream out (target, 65536);
        if (! out.openedOk())
            return juce::Result::fail ("Failed to write to target file: " + target.getFullPathName());

        juce::int64 written = 0;
        bool fine = true;
        while (! in->isExhausted())
        {
            const auto got = in->read (buffer, 65536);
            if (got <= 0)
                break;
            written += got;
            total += got;
            if (written > limits.entryBytes || total > limits.totalBytes)
            {
                fine = false;
                break;
            }
            if (! out.write (buffer, (size_t) got))
            {
                out.flush();
                target.deleteFile();
                return juce::Result::fail ("Failed to write to target file: " + target.getFullPathName());
            }
        }
        out.flush();
        if (! fine)
        {
            target.deleteFile();
            return juce::Result::fail (tooLarge);
        }
        if (out.getStatus().failed())
        {
            target.deleteFile();
            return juce::Result::fail ("Failed to write to target file: " + target.getFullPathName());
        }
        if (written != entry->uncompressedSize)
        {
            target.deleteFile();
            return juce::Result::fail (damaged);
        }
    }
    return juce::Result::ok();
}

bool Cloud::replaceFolder (const juce::File& staging, const juce::File& target)
{
    if (! staging.isDirectory())
        return false;

    const auto aside = target.getSiblingFile (target.getFileName() + "~previous");
    aside.deleteRecursively();
    const bool hadOld = target.exists() || target.isSymbolicLink();
    if (hadOld && ! target.moveFileTo (aside))
        return false;

    if (staging.moveFileTo (target))
    {
        aside.deleteRecursively();
        return true;
    }

    if (hadOld)
        aside.moveFileTo (target);
    return false;
}

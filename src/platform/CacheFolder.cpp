#include "platform/CacheFolder.h"

#include <sys/stat.h>
#include <unistd.h>

namespace Platform
{
namespace
{
// Makes the folder 0700, or checks that an existing one is a real folder of ours.
bool makePrivateFolder (const juce::File& folder)
{
    const auto path = folder.getFullPathName();
    if (::mkdir (path.toRawUTF8(), 0700) == 0)
        return true;

    struct stat info {};
    if (::lstat (path.toRawUTF8(), &info) != 0 || ! S_ISDIR (info.st_mode) || info.st_uid != ::getuid())
        return false;

    if ((info.st_mode & 077) != 0)
        return ::chmod (path.toRawUTF8(), 0700) == 0;
    return true;
}
} // namespace

juce::File userCacheFolder (const juce::String& name)
{
    const auto base = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".cache");

    if (! base.isDirectory() && ! base.createDirectory())
        return {};

    auto folder = base.getChildFile ("Velmor");
    if (! makePrivateFolder (folder))
        return {};

    if (name.isEmpty())
        return folder;

    if (name.containsAnyOf ("/\\") || name.containsOnly ("."))
        return {};

    folder = folder.getChildFile (name);
    return makePrivateFolder (folder) ? folder : juce::File();
}
} // namespace Platform

#include "platform/FileWrites.h"

namespace Platform
{
bool writeWholeFile (const juce::File& file, const void* data, size_t size)
{
    {
        juce::FileOutputStream out (file);
        if (! out.openedOk() || ! out.setPosition (0) || ! out.truncate().wasOk())
            return false;
        if (size > 0 && ! out.write (data, size))
            return false;
        out.flush();
        if (out.getStatus().failed())
            return false;
    }

    return file.getSize() == (juce::int64) size;
}
} // namespace Platform

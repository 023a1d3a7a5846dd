#include "song/SongFile.h"

#include <cmath>

namespace SongFile
{
double numberOr (const juce::var& value, double fallback)
{
    if (value.isInt() || value.isInt64())
        return static_cast<double> (static_cast<juce::int64> (value));

    if (value.isDouble())
    {
        const double d = static_cast<double> (value);
        return std::isfinite (d) ? d : fallback;
    }

    return fallback;
}

double roundHalfEven (double value)
{
    if (! std::isfinite (value))
        return value;

    const double lower = std::floor (value);
    const double diff = value - lower;

    if (diff < 0.5)
        return lower;
    if (diff > 0.5)
        return lower + 1.0;

    return std::fmod (lower, 2.0) == 0.0 ? lower : lower + 1.0;
}

int truncatedInt (double value, int low, int high)
{
    if (std::isnan (value))
        return low;

    const double clamped = juce::jlimit (static_cast<double> (low), static_cast<double> (high), value);
    return static_cast<int> (std::trunc (clamped));
}

int roundedInt (double value, int low, int high)
{
    if (std::isnan (value))
        return low;

    const double clamped = juce::jlimit (static_cast<double> (low), static_cast<double> (high), value);
    return static_cast<int> (roundHalfEven (clamped));
}

namespace
{
bool isAbsoluteStored (const juce::String& stored)
{
    return stored.startsWithChar ('/') || stored.startsWithChar ('\\')
        || (stored.length() >= 2 && stored[1] == ':');
}
} // namespace

juce::String storedPath (const juce::String& path, const juce::String& songFile)
{
    if (songFile.isEmpty() || path.isEmpty() || ! juce::File::isAbsolutePath (path)
        || ! juce::File::isAbsolutePath (songFile))
        return path;

    const auto folder = juce::File (songFile).getParentDirectory();
    const juce::File file (path);

    if (! file.isAChildOf (folder))
        return path;

    return file.getRelativePathFrom (folder).replaceCharacter ('\\', '/');
}

juce::String resolvePath (const juce::String& stored, const juce::String& songFile)
{
    if (stored.isEmpty() || isAbsoluteStored (stored) || songFile.isEmpty()
        || ! juce::File::isAbsolutePath (songFile))
        return stored;

    // Stored paths use "/" but files written on another system may carry "\".
    const auto relative = stored.replaceCharacter ('\\', '/');
    return juce::File (songFile).getParentDirectory().getChildFile (relative).getFullPathName();
}
} // namespace SongFile

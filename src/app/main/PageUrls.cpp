#include "app/main/PageUrls.h"

#include <climits>
#include <cstdlib>

namespace velmor
{
juce::String urlDecode (const juce::String& text)
{
    return juce::URL::removeEscapeChars (text);
}

std::optional<juce::String> safeRelativePath (const juce::String& urlPath)
{
    const auto cut = urlPath.upToFirstOccurrenceOf ("?", false, false).upToFirstOccurrenceOf ("#", false, false);
    // An escaped NUL would end the decoded text early.
    if (cut.contains ("%00"))
        return std::nullopt;

    const auto path = urlDecode (cut);

    if (path.startsWithChar ('/') || path.contains ("..") || path.containsAnyOf ("\\:")
        || path.containsChar (0) || path.contains ("//"))
        return std::nullopt;

    for (auto c : path)
        if (c < 0x20)
            return std::nullopt;

    return path;
}

std::optional<juce::File> fileInside (const juce::File& folder, const juce::String& urlPath)
{
    const auto relative = safeRelativePath (urlPath);
    if (! relative || relative->isEmpty() || folder == juce::File())
        return std::nullopt;

    // Both resolved whole, links in every component included.
    const auto resolved = [] (const juce::File& f) -> std::optional<juce::File> {
        char buffer[PATH_MAX];
        if (::realpath (f.getFullPathName().toRawUTF8(), buffer) == nullptr)
            return std::nullopt;
        return juce::File (juce::String::fromUTF8 (buffer));
    };

    const auto base = resolved (folder);
    if (! base)
        return std::nullopt;
    const auto file = resolved (base->getChildFile (*relative));
    if (! file || ! file->isAChildOf (*base))
        return std::nullopt;
    return file;
}

juce::String originKey (const juce::String& url)
{
    if (! url.contains ("://"))
        return url.toLowerCase();

    const auto scheme = url.upToFirstOccurrenceOf ("://", true, false);
    const auto host = url.fromFirstOccurrenceOf ("://", false, false)
                          .upToFirstOccurrenceOf ("/", false, false)
                          .upToFirstOccurrenceOf ("?", false, false)
                          .upToFirstOccurrenceOf ("#", false, false);
    return (scheme + host).toLowerCase();
}

bool hubPageMayLoad (const juce::String& url, const juce::String& root, const juce::StringArray& pluginScreenOrigins)
{
    if (root.isNotEmpty() && url.startsWithIgnoreCase (root))
        return true;
    if (url.startsWithIgnoreCase ("about:"))
        return true;
    if (root.isNotEmpty() && url.startsWithIgnoreCase ("blob:" + root))
        return true;
    if (url.contains ("://"))
        return pluginScreenOrigins.contains (originKey (url));
    return false;
}

juce::String urlForLog (const juce::String& url, const juce::String& secret)
{
    auto kept = url.upToFirstOccurrenceOf ("?", false, false).upToFirstOccurrenceOf ("#", false, false);

    if (kept.contains ("://"))
    {
        const auto scheme = kept.upToFirstOccurrenceOf ("://", true, false);
        auto rest = kept.fromFirstOccurrenceOf ("://", false, false);
        auto host = rest.upToFirstOccurrenceOf ("/", false, false);
        const auto path = rest.fromFirstOccurrenceOf ("/", true, false);
        if (host.containsChar ('@'))
            host = host.fromLastOccurrenceOf ("@", false, false);
        kept = scheme + host + path;
    }
    else if (! kept.startsWithIgnoreCase ("about:") && ! kept.startsWithIgnoreCase ("blob:"))
    {
        // mailto:, javascript:, data: and the like: their scheme is enough.
        kept = kept.upToFirstOccurrenceOf (":", true, false);
    }

    if (secret.isNotEmpty())
        kept = kept.replace (secret, "<token>");

    return kept.substring (0, 200);
}

juce::String hubRefusalLogLine (const juce::String& url, const juce::String& secret)
{
    return "Velmor's page stayed put: it doesn't load " + urlForLog (url, secret);
}

bool mayOpenAsWebTab (const juce::String& url)
{
    return url.startsWithIgnoreCase ("https://") || url.startsWithIgnoreCase ("http://");
}
} // namespace velmor

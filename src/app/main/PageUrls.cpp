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

std::optional<juce::String> screenFrameSource (const juce::String& address)
{
    if (address.startsWithIgnoreCase ("data:"))
        return juce::String ("data:");

    const auto key = originKey (address);
    juce::String host;
    if (key.startsWith ("https://"))
        host = key.fromFirstOccurrenceOf ("https://", false, false);
    else if (key.startsWith ("http://"))
        host = key.fromFirstOccurrenceOf ("http://", false, false);
    else
        return std::nullopt;

    // An IPv6 host is written in brackets; a port may follow the host.
    juce::String port;
    if (host.startsWithChar ('['))
    {
        const auto inside = host.fromFirstOccurrenceOf ("[", false, false).upToFirstOccurrenceOf ("]", false, false);
        if (inside.isEmpty() || ! inside.containsOnly ("0123456789abcdef:.") || ! host.contains ("]"))
            return std::nullopt;
        port = host.fromFirstOccurrenceOf ("]", false, false);
    }
    else
    {
        const auto name = host.upToFirstOccurrenceOf (":", false, false);
        if (name.isEmpty() || ! name.containsOnly ("abcdefghijklmnopqrstuvwxyz0123456789.-"))
            return std::nullopt;
        port = host.substring (name.length());
    }

    if (port.isNotEmpty())
    {
        const auto digits = port.substring (1);
        if (! port.startsWithChar (':') || digits.isEmpty() || digits.length() > 5 || ! digits.containsOnly ("0123456789"))
            return std::nullopt;
    }
    return key;
}

juce::String screenFramePage (const juce::String& address)
{
    const auto escaped = address.replace ("&", "&amp;")
                             .replace ("\"", "&quot;")
                             .replace ("'", "&#39;")
                             .replace ("<", "&lt;")
                             .replace (">", "&gt;");

    return "<!DOCTYPE html>\n"
           "<html><head><meta charset=\"utf-8\"><meta name=\"referrer\" content=\"no-referrer\">\n"
           "<style>html,body{margin:0;width:100%;height:100%;overflow:hidden;background:#232427}"
           "iframe{display:block;border:0;width:100%;height:100%}</style>\n"
           "</head><body><iframe src=\""
           + escaped
           + "\" referrerpolicy=\"no-referrer\"></iframe>\n"
             "<script>\n"
             "(function () {\n"
             "  \"use strict\";\n"
             "  var screen = document.querySelector(\"iframe\");\n"
             "  window.addEventListener(\"message\", function (event) {\n"
             "    if (event.source === screen.contentWindow) window.parent.postMessage(event.data, \"*\");\n"
             "    else if (event.source === window.parent && screen.contentWindow)\n"
             "      screen.contentWindow.postMessage(event.data, \"*\");\n"
             "  });\n"
             "})();\n"
             "</script></body></html>\n";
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

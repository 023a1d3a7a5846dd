#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace velmor
{
// The toolkit's URL-decoding: "+" becomes a blank, "%" and two hex digits the byte they give.
juce::String urlDecode (const juce::String& text);

// A relative file path that came in a URL, made safe to look up under a
// folder: the query ("?") and fragment ("#") cut off, then URL-decoded.
// None when the result names an absolute place or could leave the folder:
// it starts with "/", or contains "..", "\", ":", a NUL or an empty segment.
std::optional<juce::String> safeRelativePath (const juce::String& urlPath);

// The existing file at a safe relative path inside the folder, after resolving
// links; none when the path is unsafe, names nothing or resolves outside the folder.
std::optional<juce::File> fileInside (const juce::File& folder, const juce::String& urlPath);

// The origin key of a URL: the scheme with "://" and the host (with its port)
// up to the first "/", "?" or "#", lower-cased; for a URL without "://" the
// whole URL lower-cased.
juce::String originKey (const juce::String& url);

// A plugin screen at an outside address ("http:", "https:" or "data:") is
// shown inside a small page of the bridge's own, whose content policy lets it
// frame exactly that screen's origin and which passes messages between the
// screen and the hub page.
//
// The content-policy source for such an address: "data:" for a data address,
// else its origin key when that is "http://" or "https://" with a host of
// letters, digits, dots and hyphens (or an IPv6 address in brackets) and an
// optional port; none for anything else.
std::optional<juce::String> screenFrameSource (const juce::String& address);

// The framing page for an outside screen address: the screen in a frame
// filling the page (the address escaped for its attribute, sent without a
// referrer), and a script that hands the screen's messages to the page's
// parent and the parent's to the screen.
juce::String screenFramePage (const juce::String& address);

// The hub page's navigation rule: its own files under the root, "about:",
// "blob:" + root, and the pages of plugin screens the program opened (by
// origin key). Prefix tests ignore letter case.
bool hubPageMayLoad (const juce::String& url, const juce::String& root, const juce::StringArray& pluginScreenOrigins);

// A URL as the log may show it: scheme, host and path; no user, query,
// fragment, and the secret written as "<token>". The first 200 characters.
juce::String urlForLog (const juce::String& url, const juce::String& secret);

// The line the hub page's refusal writes to the log.
juce::String hubRefusalLogLine (const juce::String& url, const juce::String& secret);

// Whether a new-window request of the hub page or a tab may become a web
// tab: http and https addresses only (letter case ignored).
bool mayOpenAsWebTab (const juce::String& url);
} // namespace velmor

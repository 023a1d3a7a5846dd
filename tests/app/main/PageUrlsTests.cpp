#include "app/main/PageUrls.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

namespace
{
using namespace velmor;

TEST (PageUrls, SafeRelativePathsStayInsideTheirFolder)
{
    const struct
    {
        const char* in;
        const char* out;  // nullptr: refused
    } cases[] = {
        { "index.html", "index.html" },
        { "ui/main.js?v=2#top", "ui/main.js" },
        { "my+file%20name.png", "my file name.png" },
        { "a%3Fb.js", "a?b.js" },  // an escaped "?" is part of the name
        { "", "" },
        { "../secret", nullptr },
        { "ui/../../secret", nullptr },
        { "%2e%2e/secret", nullptr },
        { "%2E%2E%2Fsecret", nullptr },
        { "/etc/passwd", nullptr },
        { "%2Fetc/passwd", nullptr },
        { "ui//x.js", nullptr },
        { "..\\secret", nullptr },
        { "ui%5Csecret", nullptr },
        { "C:/secret", nullptr },
        { "a%3Ab", nullptr },
        { "a%00b", nullptr },
        { "a%0Ab", nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.in);
        const auto out = safeRelativePath (c.in);
        if (c.out == nullptr)
            EXPECT_FALSE (out.has_value()) << *out;
        else
        {
            ASSERT_TRUE (out.has_value());
            EXPECT_EQ (*out, juce::String (c.out));
        }
    }
}

TEST (PageUrls, FileInsideRefusesLinksThatLeaveTheFolder)
{
    testing_support::TempFolder temp;
    const auto folder = temp.file ("tools");
    const auto outside = temp.file ("outside");
    ASSERT_TRUE (folder.getChildFile ("a/model").createDirectory());
    ASSERT_TRUE (outside.createDirectory());
    ASSERT_TRUE (folder.getChildFile ("a/model/x.json").replaceWithText ("{}"));
    ASSERT_TRUE (outside.getChildFile ("secret.txt").replaceWithText ("secret"));
    ASSERT_TRUE (outside.createSymbolicLink (folder.getChildFile ("link"), true));

    EXPECT_TRUE (fileInside (folder, "a/model/x.json").has_value());
    EXPECT_FALSE (fileInside (folder, "link/secret.txt").has_value());
    EXPECT_FALSE (fileInside (folder, "a/model/missing.json").has_value());
    EXPECT_FALSE (fileInside (folder, "../outside/secret.txt").has_value());
}

TEST (PageUrls, OriginKeysKeepSchemeHostAndPortOnly)
{
    const struct
    {
        const char* url;
        const char* key;
    } cases[] = {
        { "https://Plugins.Example.com:8443/screen/index.html?x=1#y", "https://plugins.example.com:8443" },
        { "http://host?q=1", "http://host" },
        { "http://host#frag", "http://host" },
        { "HTTP://HOST", "http://host" },
        { "mailto:someone@example.com", "mailto:someone@example.com" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (originKey (c.url), juce::String (c.key)) << c.url;
}

TEST (PageUrls, TheHubPageLoadsOnlyItsOwnFilesAndOpenedPluginScreens)
{
    const juce::String root = "http://127.0.0.1:4000/abc123/";
    juce::StringArray origins;

    const struct
    {
        juce::String url;
        bool beforeScreen, afterScreen;
    } cases[] = {
        { root + "index.html", true, true },
        { "HTTP://127.0.0.1:4000/ABC123/hub.css", true, true },
        { "about:blank", true, true },
        { "ABOUT:BLANK", true, true },
        { "blob:" + root + "1234-5678", true, true },
        { "blob:https://screens.example.com/1234", false, false },
        { "https://screens.example.com/page.html", false, true },
        { "https://SCREENS.example.com/other?x", false, true },
        { "https://screens.example.com:8443/page.html", false, false },
        { "http://screens.example.com/page.html", false, false },
        { "http://127.0.0.1:4000/othertoken/index.html", false, false },
        { "mailto:someone@example.com", false, false },
        { "javascript:alert(1)", false, false },
        { "data:text/html,<b>x</b>", false, false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (hubPageMayLoad (c.url, root, origins), c.beforeScreen) << c.url;

    origins.addIfNotAlreadyThere (originKey ("https://Screens.Example.com/plugin/index.html"));
    for (const auto& c : cases)
        EXPECT_EQ (hubPageMayLoad (c.url, root, origins), c.afterScreen) << c.url;
}

TEST (PageUrls, AnOutsideScreenIsFramedOnlyByAnOriginThatCanBeNamedSafely)
{
    const struct
    {
        const char* address;
        const char* source; // "" for none
    } cases[] = {
        { "https://UI.Example.org/screen/index.html?x=1", "https://ui.example.org" },
        { "http://127.0.0.1:8080/ui.html", "http://127.0.0.1:8080" },
        { "https://[::1]:9000/ui", "https://[::1]:9000" },
        { "https://[::1]/ui", "https://[::1]" },
        { "DATA:text/html,<p>hi</p>", "data:" },
        { "https://a.org;script-src *", "" },          // would add a directive
        { "https://a.org 'unsafe-eval'/x", "" },       // would add a source
        { "https://user:pw@a.org/x", "" },             // user info isn't a source
        { "https://a.org:/x", "" },
        { "https://a.org:123456/x", "" },
        { "https://a.org:80x/x", "" },
        { "https:///x", "" },
        { "https://[zz]/x", "" },
        { "https://[::1]x/x", "" },
        { "ftp://a.org/x", "" },
        { "http:a.org", "" },
        { "javascript:alert(1)", "" },
    };
    for (const auto& c : cases)
    {
        const auto source = screenFrameSource (c.address);
        EXPECT_EQ (source.value_or ("none"), juce::String (*c.source ? c.source : "none")) << c.address;
    }
}

TEST (PageUrls, TheFramingPageHoldsTheAddressAsOneAttributeAndRelaysMessages)
{
    const auto page = screenFramePage ("https://ui.example.org/a?x=1&y=\"><script>alert(1)</script>'");
    EXPECT_TRUE (page.contains ("<iframe src=\"https://ui.example.org/a?x=1&amp;y=&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;&#39;\""))
        << page;
    EXPECT_EQ (page.indexOf ("<script>"), page.lastIndexOf ("<script>")) << "the address adds no script";
    EXPECT_TRUE (page.contains ("referrerpolicy=\"no-referrer\""));
    EXPECT_TRUE (page.contains ("window.parent.postMessage(event.data, \"*\")"));
    EXPECT_TRUE (page.contains ("screen.contentWindow.postMessage(event.data, \"*\")"));
}

TEST (PageUrls, TheRefusalLogShowsNoQueryFragmentUserOrToken)
{
    const juce::String secret = "0123456789abcdef";
    const struct
    {
        juce::String url;
        juce::String logged;
    } cases[] = {
        { "https://evil.example/path/page.html?session=42#frag", "https://evil.example/path/page.html" },
        { "https://user:pass@evil.example/x", "https://evil.example/x" },
        { "http://127.0.0.1:4000/" + secret + "/../x?k=v", "http://127.0.0.1:4000/<token>/../x" },
        { "javascript:alert(document.cookie)", "javascript:" },
        { "mailto:someone@example.com?subject=hi", "mailto:" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (urlForLog (c.url, secret), c.logged) << c.url;

    const auto longUrl = "https://evil.example/" + juce::String::repeatedString ("a", 480);
    EXPECT_EQ (urlForLog (longUrl, secret).length(), 200);
    EXPECT_EQ (hubRefusalLogLine (longUrl, secret), "Velmor's page stayed put: it doesn't load " + longUrl.substring (0, 200));
}

TEST (PageUrls, OnlyHttpAddressesBecomeWebTabs)
{
    EXPECT_TRUE (mayOpenAsWebTab ("https://example.com"));
    EXPECT_TRUE (mayOpenAsWebTab ("HTTP://example.com"));
    EXPECT_FALSE (mayOpenAsWebTab ("data:text/plain;charset=UTF-8,Error code: 5"));
    EXPECT_FALSE (mayOpenAsWebTab ("file:///etc/passwd"));
    EXPECT_FALSE (mayOpenAsWebTab ("javascript:alert(1)"));
    EXPECT_FALSE (mayOpenAsWebTab (""));
}
} // namespace

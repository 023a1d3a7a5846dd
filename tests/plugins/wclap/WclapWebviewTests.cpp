#include "WclapTestHost.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace wclap_test;
using testing::HasSubstr;

namespace
{
class WclapWebview : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (wclap_global_init (1000));
        juce::MemoryBlock bytes;
        ASSERT_TRUE (juce::File (fixture ("test_plugin.wasm")).loadFileAsData (bytes));
        bundle = temp.file ("Page.wclap");
        bundle.createDirectory();
        bundle.getChildFile ("module.wasm").replaceWithData (bytes.getData(), bytes.getSize());
        bundle.getChildFile ("index.html").replaceWithText ("<p>page</p>");
        bundle.getChildFile ("ui").createDirectory();
        bundle.getChildFile ("ui/App.JS").replaceWithText ("let x = 1;");
        bundle.getChildFile ("ui/a b.css").replaceWithText ("p {}");
        temp.file ("secret.txt").replaceWithText ("secret");
        ASSERT_EQ (::symlink (temp.path ("secret.txt").toRawUTF8(), bundle.getChildFile ("ui/link.txt").getFullPathName().toRawUTF8()), 0);
        ASSERT_EQ (::symlink (temp.folder.getFullPathName().toRawUTF8(), bundle.getChildFile ("outside").getFullPathName().toRawUTF8()), 0);

        wclap = std::make_unique<OpenWclap> (bundle.getFullPathName().toStdString());
        ASSERT_NE (wclap->handle, nullptr);
        const auto* factory = wclap->factory();
        plugin = factory->create_plugin (factory, &host.host, "velmor.test.gain");
        ASSERT_NE (plugin, nullptr);
        ASSERT_TRUE (plugin->init (plugin));
        webview = static_cast<const wclap_plugin_webview_t*> (plugin->get_extension (plugin, WCLAP_EXT_WEBVIEW));
        ASSERT_NE (webview, nullptr);
    }

    void TearDown() override
    {
        if (plugin != nullptr)
            plugin->destroy (plugin);
        wclap.reset();
        wclap_global_deinit();
    }

    std::string uri (int32_t* length = nullptr)
    {
        char text[256] = {};
        const auto n = webview->get_uri (plugin, text, sizeof (text));
        if (length != nullptr)
            *length = n;
        return text;
    }

    testing_support::TempFolder temp { "velmor-wclap-page" };
    juce::File bundle;
    TestHost host;
    std::unique_ptr<OpenWclap> wclap;
    const clap_plugin_t* plugin = nullptr;
    const wclap_plugin_webview_t* webview = nullptr;
};
} // namespace

TEST_F (WclapWebview, AFileAddressIsServedFromThePluginFolder)
{
    int32_t length = 0;
    EXPECT_EQ (uri (&length), "/index.html");
    EXPECT_EQ (length, 12);

    struct Case
    {
        const char* path;
        const char* body; // null: refused
        const char* mime;
    };
    const Case cases[] = {
        { "/plugin.wclap/index.html", "<p>page</p>", "text/html;charset=utf-8" },
        { "/plugin.wclap/ui/App.JS?v=3", "let x = 1;", "text/javascript;charset=utf-8" },
        { "/plugin.wclap/ui/App.JS#top", "let x = 1;", "text/javascript;charset=utf-8" },
        { "/plugin.wclap/ui/a%20b.css", "p {}", "text/css;charset=utf-8" },
        { "/plugin.wclap/ui/../index.html", "<p>page</p>", "text/html;charset=utf-8" },
        { "/plugin.wclap/%2e%2e/secret.txt", nullptr, nullptr },
        { "/plugin.wclap/ui/%2E%2E/%2e%2e/secret.txt", nullptr, nullptr },
        { "/plugin.wclap/../secret.txt", nullptr, nullptr },
        { "/plugin.wclap/ui/link.txt", nullptr, nullptr },
        { "/plugin.wclap/outside/secret.txt", nullptr, nullptr },
        { "/plugin.wclap/%00/index.html", nullptr, nullptr },
        { "/plugin.wclap/%zz", nullptr, nullptr },
        { "/presets/x.txt", nullptr, nullptr },
        { "/index.html", nullptr, nullptr },
        { "/plugin.wclap/missing.html", nullptr, nullptr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        OutStream out;
        char mime[64] = {};
        testing::internal::CaptureStderr();
        const bool served = webview->get_resource (plugin, c.path, mime, sizeof (mime), &out.stream);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ (served, c.body != nullptr);
        if (c.body != nullptr)
        {
            EXPECT_EQ (std::string (out.bytes.begin(), out.bytes.end()), c.body);
            EXPECT_STREQ (mime, c.mime);
        }
        else
            EXPECT_TRUE (out.bytes.empty());
    }
}

TEST_F (WclapWebview, AServedFileGoesOutInAsManyWritesAsTheStreamNeeds)
{
    uri();
    std::string big (2500, 'z');
    bundle.getChildFile ("big.txt").replaceWithText (big);
    OutStream out;
    char mime[8] = {};
    ASSERT_TRUE (webview->get_resource (plugin, "/plugin.wclap/big.txt", mime, sizeof (mime), &out.stream));
    EXPECT_EQ (out.calls, 3);
    EXPECT_EQ (out.bytes.size(), 2500u);
    EXPECT_STREQ (mime, "text/pl"); // cut to fit, terminated
}

TEST_F (WclapWebview, MessagesGoBothWaysAndAWebAddressKeepsThePluginServing)
{
    ASSERT_TRUE (webview->receive (plugin, "mode:own", 8));
    ASSERT_EQ (host.webviewMessages.size(), 1u);
    EXPECT_EQ (host.webviewMessages[0], "mode:own");

    testing::internal::CaptureStderr();
    int32_t length = 0;
    EXPECT_EQ (uri (&length), "https://plugin.example/ui");
    EXPECT_EQ (length, 26);
    EXPECT_THAT (testing::internal::GetCapturedStderr(),
                 HasSubstr ("WCLAP clap_plugin_webview.get_uri() length didn't include NULL terminator. Extending by 1 char.\n"));

    OutStream out;
    char mime[32] = {};
    ASSERT_TRUE (webview->get_resource (plugin, "/plugin.wclap/index.html", mime, sizeof (mime), &out.stream));
    EXPECT_EQ (std::string (out.bytes.begin(), out.bytes.end()), "/plugin.wclap/index.html");
    EXPECT_STREQ (mime, "text/plain");

    // A message over 16 MiB is refused before anything is copied.
    EXPECT_FALSE (webview->receive (plugin, "huge", 4));
    EXPECT_EQ (host.webviewMessages.size(), 1u);

    // Without the host's own web view the plugin's messages go nowhere.
    host.offered.erase (WCLAP_EXT_WEBVIEW);
    EXPECT_FALSE (webview->receive (plugin, "hello", 5));
}

TEST (WclapMimeTypes, ByTheLastExtension)
{
    struct Case
    {
        const char* path;
        const char* type;
    };
    for (const auto& c : { Case { "/ui/App.JS?x=1", "text/javascript;charset=utf-8" }, Case { "/ui/readme", "text/html;charset=utf-8" },
                           Case { "/v1.2/readme", "text/html;charset=utf-8" }, Case { "/a/b.xyz", "application/octet-stream" },
                           Case { "", "text/html;charset=utf-8" }, Case { nullptr, "text/html;charset=utf-8" },
                           Case { "/x.", "application/octet-stream" }, Case { "/font.woff2#f", "font/woff2" },
                           Case { "/pic.JPEG", "image/jpeg" }, Case { "/s.wasm", "application/wasm" } })
    {
        SCOPED_TRACE (c.path != nullptr ? c.path : "(null)");
        EXPECT_STREQ (wclap::mimeTypeOf (c.path), c.type);
    }
}

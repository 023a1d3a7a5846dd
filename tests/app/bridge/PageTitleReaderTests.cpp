#include "app/bridge/PageTitleReader.h"
#include "support/MessagePump.h"
#include "support/account/FakeAccountServer.h"

#include <gtest/gtest.h>

namespace
{
using velmor::PageTitleReader;
using testing_support::FakeAccountServer;

TEST (PageTitleReader, ReadsTheFirstTitleElementAsADocumentWould)
{
    const struct
    {
        const char* html;
        const char* title;
    } cases[] = {
        { "<html><head><title>Velmor</title></head></html>", "Velmor" },
        { "<TITLE lang=\"en\">Upper case</TITLE>", "Upper case" },
        { "<title>\n   Folded \t  white\r\n space  </title>", "Folded white space" },
        { "<title>A &amp; B &lt;c&gt; &quot;d&quot; &#39;e&#x27; &#8364;</title>", "A & B <c> \"d\" 'e' \xe2\x82\xac" },
        { "<title>Broken &unknown; &#xD800; & alone</title>", "Broken &unknown; &#xD800; & alone" },
        { "<titlebar>no</titlebar><title>yes</title>", "yes" },
        { "<title>first</title><title>second</title>", "first" },
        { "<title>never closed", "" },
        { "<p>no title at all</p>", "" },
        { "", "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (PageTitleReader::titleOf (juce::String::fromUTF8 (c.html)), juce::String::fromUTF8 (c.title)) << c.html;
}

TEST (PageTitleReader, AnswersWithTheServedPagesTitle)
{
    FakeAccountServer server ([] (const FakeAccountServer::Request& r) {
        FakeAccountServer::Reply reply;
        if (r.target == "/missing")
            reply.status = 404;
        reply.body = "<!doctype html><title>Loopback &amp; friends</title><body>hi</body>";
        reply.headers.push_back ({ "Content-Type", "text/html; charset=utf-8" });
        return reply;
    });

    PageTitleReader reader;
    juce::String answer;
    bool answered = false;
    ASSERT_TRUE (reader.read (server.url() + "/page", [&] (const juce::String& t) { answer = t; answered = true; }));
    for (int i = 0; i < 200 && ! answered; ++i)
        testing_support::dispatchMessagesFor (50);
    ASSERT_TRUE (answered);
    EXPECT_EQ (answer, "Loopback & friends");
}

TEST (PageTitleReader, OnlyWebAddressesAreRead)
{
    PageTitleReader reader;
    for (auto* url : { "about:blank", "data:text/html,<title>x</title>", "file:///etc/hostname", "" })
        EXPECT_FALSE (reader.read (url, [] (const juce::String&) { FAIL() << "no answer expected"; })) << url;
}

TEST (PageTitleReader, EndsAtOnceWhileTheServerHoldsItsReply)
{
    FakeAccountServer server ([] (const FakeAccountServer::Request&) {
        FakeAccountServer::Reply reply;
        reply.hang = true;
        return reply;
    });

    bool answered = false;
    {
        PageTitleReader reader;
        ASSERT_TRUE (reader.read (server.url() + "/slow", [&] (const juce::String&) { answered = true; }));
        for (int i = 0; i < 200 && server.requests().empty(); ++i)
            juce::Thread::sleep (20);
        ASSERT_FALSE (server.requests().empty());
    }  // the read in flight is cancelled and joined here
    testing_support::dispatchMessagesFor (50);
    EXPECT_FALSE (answered);
    server.releaseHangs();
}
} // namespace

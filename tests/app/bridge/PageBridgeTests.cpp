#include "app/bridge/PageBridge.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>

namespace
{
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using velmor::PageBridge;

// What reached the native side, in arrival order, from the bridge's thread.
class Inbox
{
public:
    void add (juce::String text)
    {
        std::lock_guard lock (mutex);
        items.push_back (std::move (text));
        changed.notify_all();
    }

    // Waits until at least n items have arrived (at most 5 s) and returns them all.
    std::vector<juce::String> waitFor (size_t n)
    {
        std::unique_lock lock (mutex);
        changed.wait_for (lock, std::chrono::seconds (5), [&] { return items.size() >= n; });
        return items;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<juce::String> items;
};

// The page's work runs at once on the bridge's own thread here.
PageBridge::Poster runAtOnce()
{
    return [] (std::function<void()> work) { work(); };
}

struct Reply
{
    unsigned status = 0;
    std::string body;
    http::response<http::string_body> response;
};

Reply get (int port, const std::string& target, const std::string& host)
{
    asio::io_context io;
    tcp::socket socket (io);
    socket.connect (tcp::endpoint (asio::ip::make_address ("127.0.0.1"), (unsigned short) port));
    http::request<http::empty_body> request (http::verb::get, target, 11);
    if (! host.empty())
        request.set (http::field::host, host);
    http::write (socket, request);
    beast::flat_buffer buffer;
    Reply reply;
    http::read (socket, buffer, reply.response);
    reply.status = reply.response.result_int();
    reply.body = reply.response.body();
    return reply;
}

// A page's socket; empty error text when the handshake was accepted.
struct PageSocket
{
    PageSocket (int port, const std::string& target, const std::string& host, const std::optional<std::string>& origin)
        : ws (io)
    {
        beast::error_code ec;
        ws.next_layer().connect (tcp::endpoint (asio::ip::make_address ("127.0.0.1"), (unsigned short) port), ec);
        if (ec)
        {
            error = ec.message();
            return;
        }
        // The test's own socket is close-on-exec too, so a child lists only what the bridge leaked.
        ::fcntl (ws.next_layer().native_handle(), F_SETFD, FD_CLOEXEC);
        ws.set_option (websocket::stream_base::decorator ([origin] (websocket::request_type& request) {
            if (origin)
                request.set (http::field::origin, *origin);
        }));
        ws.handshake (host, target, ec);
        if (ec)
            error = ec.message();
    }

    void send (const std::string& text) { ws.write (asio::buffer (text)); }

    std::string receive()
    {
        beast::flat_buffer buffer;
        ws.read (buffer);
        return beast::buffers_to_string (buffer.data());
    }

    asio::io_context io;
    websocket::stream<tcp::socket> ws;
    std::string error;
};

class PageBridgeTest : public ::testing::Test
{
protected:
    void startBridge (PageBridge::Options extra = {})
    {
        auto options = extra.withPoster (runAtOnce())
                           .withResourceProvider ([this] (const juce::String& path) -> std::optional<PageBridge::Resource> {
                               requests.add (path);
                               if (path.startsWith ("/index.html") || path == "/")
                                   return PageBridge::Resource { "<html></html>", "text/html" };
                               if (path.startsWith ("/framing/"))
                                   return PageBridge::Resource { "<html></html>", "text/html",
                                                                 juce::URL::removeEscapeChars (path.fromLastOccurrenceOf ("/", false, false)) };
                               return std::nullopt;
                           })
                           .withEventListener ("first", [this] (const juce::var& p) { events.add ("first " + juce::JSON::toString (p, true)); })
                           .withEventListener ("second", [this] (const juce::var& p) { events.add ("second " + juce::JSON::toString (p, true)); });
        bridge = std::make_unique<PageBridge> (options);
        ASSERT_EQ (bridge->start(), "");
        port = bridge->getPort();
        host = "127.0.0.1:" + std::to_string (port);
        origin = "http://" + host;
        const auto root = bridge->getResourceProviderRoot().toStdString();
        token = root.substr (origin.size() + 1, 64);
    }

    std::unique_ptr<PageSocket> openPage()
    {
        auto page = std::make_unique<PageSocket> (port, "/" + token + "/socket", host, origin);
        EXPECT_EQ (page->error, "");
        return page;
    }

    static void waitUntil (const std::function<bool()>& condition)
    {
        for (int i = 0; i < 500 && ! condition(); ++i)
            juce::Thread::sleep (10);
    }

    Inbox requests, events;
    std::unique_ptr<PageBridge> bridge;
    int port = 0;
    std::string host, origin, token;
};

TEST_F (PageBridgeTest, ServesThePageUnderItsTokenOnLoopbackWithTheSecurityHeaders)
{
    startBridge();
    const auto root = bridge->getResourceProviderRoot().toStdString();
    EXPECT_EQ (root.rfind ("http://127.0.0.1:", 0), 0u);
    EXPECT_EQ (token.size(), 64u);
    EXPECT_EQ (token.find_first_not_of ("0123456789abcdef"), std::string::npos);

    const auto reply = get (port, "/" + token + "/index.html?v=3", host);
    EXPECT_EQ (reply.status, 200u);
    EXPECT_EQ (reply.body, "<html></html>");
    EXPECT_EQ (reply.response[http::field::content_type], "text/html");
    EXPECT_EQ (reply.response[http::field::cache_control], "no-store");
    EXPECT_EQ (reply.response["X-Content-Type-Options"], "nosniff");
    EXPECT_EQ (reply.response["Referrer-Policy"], "no-referrer");
    const auto csp = std::string (reply.response["Content-Security-Policy"]);
    EXPECT_NE (csp.find ("default-src 'self'"), std::string::npos);
    EXPECT_NE (csp.find ("ws://" + host), std::string::npos);
    EXPECT_EQ (csp.find ("*"), std::string::npos);

    EXPECT_EQ (requests.waitFor (1).front(), "/index.html?v=3");
    EXPECT_EQ (get (port, "/" + token + "/", host).status, 200u);
    EXPECT_EQ (get (port, "/" + token + "/missing.js", host).status, 404u);
}

TEST_F (PageBridgeTest, AnAnswerMayNameWhatItsPageFramesButCantAddToThePolicy)
{
    startBridge();
    const auto frameSources = [this] (const std::string& sources) {
        const auto csp = std::string (get (port, "/" + token + "/framing/" + sources, host).response["Content-Security-Policy"]);
        const auto start = csp.find ("frame-src ");
        return start == std::string::npos ? csp : csp.substr (start, csp.find (';', start) - start);
    };

    const struct
    {
        std::string asked, directive;
    } cases[] = {
        { "", "frame-src 'self'" },
        { "https%3A%2F%2Fui.example.org%3A8443", "frame-src https://ui.example.org:8443" },
        { "data%3A", "frame-src data:" },
        { "https%3A%2F%2Fa.org%3B%20script-src%20*", "frame-src 'self'" },
        { "https%3A%2F%2Fa.org%20'unsafe-inline'", "frame-src 'self'" },
        { "https%3A%2F%2Fa.org%0D%0AX-Evil%3A%201", "frame-src 'self'" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (frameSources (c.asked), c.directive) << c.asked;
}

TEST_F (PageBridgeTest, RefusesRequestsWithoutTheTokenOrTheExactHost)
{
    startBridge();
    std::string otherToken = token;
    otherToken[0] = otherToken[0] == 'a' ? 'b' : 'a';

    const struct
    {
        std::string target, host;
    } cases[] = {
        { "/index.html", host },                               // no token
        { "/" + otherToken + "/index.html", host },            // one digit off
        { "/" + token.substr (0, 63) + "/index.html", host },  // one digit short
        { "/" + token + "x/index.html", host },                // one digit long
        { "/" + token + "/index.html", "localhost:" + std::to_string (port) },
        { "/" + token + "/index.html", "127.0.0.1" },
        { "/" + token + "/index.html", "127.0.0.1:" + std::to_string (port + 1) },
        { "/" + token + "/index.html", "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.target + " Host: " + c.host);
        EXPECT_EQ (get (port, c.target, c.host).status, 403u);
    }

    get (port, "/" + token + "/index.html", host);
    EXPECT_EQ (requests.waitFor (1).size(), 1u) << "the refused requests never reached the provider";
}

TEST_F (PageBridgeTest, TheSocketNeedsTheTokenTheHostAndTheBridgesOwnOrigin)
{
    startBridge();
    const auto socketPath = "/" + token + "/socket";

    const struct
    {
        std::string target, host;
        std::optional<std::string> origin;
    } refused[] = {
        { socketPath, host, std::nullopt },
        { socketPath, host, std::string ("null") },
        { socketPath, host, std::string ("http://evil.example") },
        { socketPath, host, std::string ("http://localhost:") + std::to_string (port) },
        { socketPath, host, origin + "/" },
        { "/socket", host, origin },
        { "/" + token + "/index.html", host, origin },
        { socketPath, "localhost:" + std::to_string (port), origin },
    };

    for (const auto& c : refused)
    {
        SCOPED_TRACE (c.target + " " + c.host + " " + c.origin.value_or ("(no origin)"));
        PageSocket page (port, c.target, c.host, c.origin);
        EXPECT_NE (page.error, "");
    }
    EXPECT_FALSE (bridge->isPageConnected());

    auto page = openPage();
    waitUntil ([&] { return bridge->isPageConnected(); });
    EXPECT_TRUE (bridge->isPageConnected());
}

TEST_F (PageBridgeTest, EventsTravelInOrderBothWaysAndUnknownIdsAreIgnored)
{
    startBridge();
    auto page = openPage();
    waitUntil ([&] { return bridge->isPageConnected(); });

    page->send (R"({"id":"first","payload":{"n":1}})");
    page->send (R"({"id":"nobody","payload":{}})");
    page->send (R"(not json)");
    page->send (R"({"id":"second"})");
    page->send (R"({"id":"first","payload":[1,2]})");

    const auto arrived = events.waitFor (3);
    ASSERT_EQ (arrived.size(), 3u);
    EXPECT_EQ (arrived[0], "first {\"n\": 1}");
    EXPECT_EQ (arrived[1], "second {}") << "an event without a payload arrives as an empty object";
    EXPECT_EQ (arrived[2], "first [1, 2]");

    for (int i = 0; i < 100; ++i)
        bridge->emitEvent ("tick", juce::var (i));

    for (int i = 0; i < 100; ++i)
    {
        auto frame = juce::JSON::parse (juce::String (page->receive()));
        ASSERT_EQ (frame["id"].toString(), "tick");
        ASSERT_EQ ((int) frame["payload"], i);
    }
}

TEST_F (PageBridgeTest, NativeFunctionsAnswerByCallNumber)
{
    startBridge (PageBridge::Options().withNativeFunction ("sum", [] (const juce::Array<juce::var>& args, auto complete) {
        double total = 0;
        for (const auto& a : args)
            total += (double) a;
        complete (total);
    }));
    auto page = openPage();
    waitUntil ([&] { return bridge->isPageConnected(); });

    page->send (R"({"call":7,"name":"sum","args":[1,2,3.5]})");
    auto reply = juce::JSON::parse (juce::String (page->receive()));
    EXPECT_EQ ((int) reply["reply"], 7);
    EXPECT_DOUBLE_EQ ((double) reply["result"], 6.5);

    page->send (R"({"call":8,"name":"missing","args":[]})");
    reply = juce::JSON::parse (juce::String (page->receive()));
    EXPECT_EQ ((int) reply["reply"], 8);
    EXPECT_TRUE (reply["result"].isVoid());
}

TEST_F (PageBridgeTest, AReloadReplacesTheOlderSocket)
{
    startBridge();
    auto first = openPage();
    waitUntil ([&] { return bridge->isPageConnected(); });
    auto second = openPage();

    // The older connection is closed by the bridge.
    beast::flat_buffer buffer;
    beast::error_code ec;
    first->ws.read (buffer, ec);
    EXPECT_TRUE (ec == websocket::error::closed || ec) << ec.message();

    second->send (R"({"id":"first","payload":{}})");
    EXPECT_EQ (events.waitFor (1).size(), 1u);
    bridge->emitEvent ("hello", "page");
    EXPECT_EQ (juce::JSON::parse (juce::String (second->receive()))["payload"].toString(), "page");
}

// The bridge's sessions and waiting handlers hold its core: destroyed with a
// page connected, it still lets go of everything its options brought.
TEST_F (PageBridgeTest, LetsGoOfItsSessionsAndOptionsWhenDestroyed)
{
    auto held = std::make_shared<int> (1);
    std::weak_ptr<int> watch = held;
    startBridge (PageBridge::Options().withEventListener ("held", [held] (const juce::var&) {}));
    held.reset();

    auto page = openPage();
    waitUntil ([&] { return bridge->isPageConnected(); });
    ASSERT_TRUE (bridge->isPageConnected());
    EXPECT_EQ (get (port, "/" + token + "/index.html", host).status, 200u);

    bridge.reset();
    EXPECT_TRUE (watch.expired());
}

TEST_F (PageBridgeTest, AFrameOverTheCapClosesItsConnection)
{
    startBridge (PageBridge::Options().withMaxFrameBytes (1024));
    auto page = openPage();
    waitUntil ([&] { return bridge->isPageConnected(); });

    page->send (R"({"id":"first","payload":")" + std::string (2000, 'x') + "\"}");
    beast::flat_buffer buffer;
    beast::error_code ec;
    page->ws.read (buffer, ec);
    EXPECT_TRUE (ec) << "the bridge closed the connection";
    waitUntil ([&] { return ! bridge->isPageConnected(); });
    EXPECT_FALSE (bridge->isPageConnected());

    auto again = openPage();
    again->send (R"({"id":"first","payload":{}})");
    const auto arrived = events.waitFor (1);
    ASSERT_EQ (arrived.size(), 1u);
    EXPECT_EQ (arrived[0], "first {}");
}

// The sockets this process holds now ("socket:[inode]").
juce::StringArray openSockets()
{
    juce::StringArray found;
    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc/self/fd"), false, "*",
                                                             juce::File::findFilesAndDirectories))
    {
        char target[256] = {};
        const auto n = ::readlink (entry.getFile().getFullPathName().toRawUTF8(), target, sizeof (target) - 1);
        if (n > 0 && juce::String (target).startsWith ("socket:"))
            found.addIfNotAlreadyThere (target);
    }
    return found;
}

TEST_F (PageBridgeTest, NoSocketOfTheBridgeReachesAChildProcess)
{
    const auto before = openSockets();
    startBridge();
    auto page = openPage();
    waitUntil ([&] { return bridge->isPageConnected(); });

    auto bridgeSockets = openSockets();
    for (const auto& s : before)
        bridgeSockets.removeString (s);
    ASSERT_GE (bridgeSockets.size(), 2) << "the listening socket and the page's";

    juce::ChildProcess child;
    ASSERT_TRUE (child.start (juce::StringArray { "ls", "-l", "/proc/self/fd" }));
    const auto listing = child.readAllProcessOutput();
    for (const auto& socket : bridgeSockets)
        EXPECT_FALSE (listing.contains (socket)) << socket << " reached the child:\n" << listing;
}

TEST (SecretToken, IsSixtyFourHexDigitsAndNewEachTime)
{
    const auto a = velmor::makeSecretToken();
    const auto b = velmor::makeSecretToken();
    EXPECT_EQ (a.size(), 64u);
    EXPECT_NE (a, b);
    EXPECT_TRUE (velmor::equalInConstantTime (a, a));
    EXPECT_FALSE (velmor::equalInConstantTime (a, b));
    EXPECT_FALSE (velmor::equalInConstantTime (a, a.substr (0, 63)));
}
} // namespace

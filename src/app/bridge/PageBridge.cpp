#include "app/bridge/PageBridge.h"

#include <juce_events/juce_events.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/random.h>
#include <sys/socket.h>

#include <atomic>
#include <deque>

namespace velmor
{
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

//==============================================================================
PageBridge::Options PageBridge::Options::withResourceProvider (ResourceProvider p) const
{
    auto copy = *this;
    copy.provider = std::move (p);
    return copy;
}

PageBridge::Options PageBridge::Options::withEventListener (const juce::Identifier& id, EventListener l) const
{
    auto copy = *this;
    copy.listeners[id.toString()] = std::move (l);
    return copy;
}

PageBridge::Options PageBridge::Options::withNativeFunction (const juce::Identifier& name, NativeFunction f) const
{
    auto copy = *this;
    copy.functions[name.toString()] = std::move (f);
    return copy;
}

PageBridge::Options PageBridge::Options::withPoster (Poster p) const
{
    auto copy = *this;
    copy.poster = std::move (p);
    return copy;
}

PageBridge::Options PageBridge::Options::withMaxFrameBytes (size_t bytes) const
{
    auto copy = *this;
    copy.maxFrameBytes = bytes;
    return copy;
}

//==============================================================================
std::string makeSecretToken()
{
    unsigned char bytes[32];
    size_t got = 0;

    while (got < sizeof (bytes))
    {
        const auto n = ::getrandom (bytes + got, sizeof (bytes) - got, 0);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return {};
        }
        got += (size_t) n;
    }

    static constexpr char digits[] = "0123456789abcdef";
    std::string token;
    token.reserve (64);
    for (auto b : bytes)
    {
        token.push_back (digits[b >> 4]);
        token.push_back (digits[b & 15]);
    }
    return token;
}

bool equalInConstantTime (std::string_view a, std::string_view b) noexcept
{
    if (a.size() != b.size())
        return false;

    unsigned char difference = 0;
    for (size_t i = 0; i < a.size(); ++i)
        difference |= (unsigned char) (a[i] ^ b[i]);
    return difference == 0;
}

namespace
{
std::string frameFor (const juce::String& id, const juce::var& payload)
{
    auto object = std::make_unique<juce::DynamicObject>();
    object->setProperty ("id", id);
    object->setProperty ("payload", payload);
    return juce::JSON::toString (juce::var (object.release()), true).toStdString();
}

std::string replyFor (int64_t call, const juce::var& result)
{
    auto object = std::make_unique<juce::DynamicObject>();
    object->setProperty ("reply", (juce::int64) call);
    object->setProperty ("result", result);
    return juce::JSON::toString (juce::var (object.release()), true).toStdString();
}

// The frame sources of an answer's content policy: the bridge's own files,
// or what the answer names when it holds only what origins are written with
// (so it can't end the directive or the header).
std::string frameSourcesOf (const juce::String& sources)
{
    const auto trimmed = sources.trim();
    if (trimmed.isEmpty()
        || ! trimmed.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789:/.-[] "))
        return "'self'";
    return trimmed.toStdString();
}
} // namespace

//==============================================================================
class WebSocketSession;

struct PageBridge::Core : std::enable_shared_from_this<PageBridge::Core>
{
    Core (ResourceProvider p, std::map<juce::String, EventListener> l, std::map<juce::String, NativeFunction> f,
          Poster poster, size_t maxFrame)
        : provider (std::move (p)), listeners (std::move (l)), functions (std::move (f)),
          poster (std::move (poster)), maxFrameBytes (maxFrame)
    {
    }

    void accept();
    void handleFrame (const std::string& text, const std::shared_ptr<WebSocketSession>& from);
    void replacePage (const std::shared_ptr<WebSocketSession>& session);
    void pageClosed (const WebSocketSession* session);
    void post (std::function<void()> work);

    // An io_context whose services can be shut down before it is destroyed:
    // that destroys the handlers still waiting without running them.
    struct Context : asio::io_context
    {
        using asio::io_context::shutdown;
    };

    // Declared first, destroyed last: the handlers it still holds let go of
    // their sessions while it shuts down.
    Context io;
    tcp::acceptor acceptor { io };
    const ResourceProvider provider;
    const std::map<juce::String, EventListener> listeners;
    const std::map<juce::String, NativeFunction> functions;
    const Poster poster;
    const size_t maxFrameBytes;
    std::string token;
    std::string expectedHost;
    std::string expectedOrigin;
    std::atomic<int> port { 0 };
    std::atomic<bool> pageConnected { false };
    std::shared_ptr<WebSocketSession> page;
};

//==============================================================================
class WebSocketSession : public std::enable_shared_from_this<WebSocketSession>
{
public:
    WebSocketSession (tcp::socket socket, std::shared_ptr<PageBridge::Core> c)
        : ws (std::move (socket)), core (std::move (c))
    {
    }

    void accept (http::request<http::string_body> request)
    {
        ws.set_option (websocket::stream_base::timeout::suggested (beast::role_type::server));
        ws.read_message_max (core->maxFrameBytes);
        ws.async_accept (request, [self = shared_from_this()] (beast::error_code ec) {
            if (ec)
                return;
            self->core->replacePage (self);
            self->read();
        });
    }

    void send (std::string text)
    {
        if (closing)
            return;
        queue.push_back (std::move (text));
        if (queue.size() == 1)
            writeNext();
    }

    void close()
    {
        if (closing)
            return;
        closing = true;
        ws.async_close (websocket::close_code::going_away, [self = shared_from_this()] (beast::error_code) {});
    }

private:
    void read()
    {
        ws.async_read (buffer, [self = shared_from_this()] (beast::error_code ec, size_t) {
            if (ec)
            {
                self->core->pageClosed (self.get());
                return;
            }

            if (self->ws.got_text())
                self->core->handleFrame (beast::buffers_to_string (self->buffer.data()), self);
            self->buffer.consume (self->buffer.size());
            self->read();
        });
    }

    void writeNext()
    {
        ws.text (true);
        ws.async_write (asio::buffer (queue.front()), [self = shared_from_this()] (beast::error_code ec, size_t) {
            if (ec)
            {
                self->queue.clear();
                return;
            }
            self->queue.pop_front();
            if (! self->queue.empty() && ! self->closing)
                self->writeNext();
        });
    }

    websocket::stream<beast::tcp_stream> ws;
    std::shared_ptr<PageBridge::Core> core;
    beast::flat_buffer buffer;
    std::deque<std::string> queue;
    bool closing = false;
};

//==============================================================================
class HttpSession : public std::enable_shared_from_this<HttpSession>
{
public:
    HttpSession (tcp::socket socket, std::shared_ptr<PageBridge::Core> c)
        : stream (std::move (socket)), core (std::move (c))
    {
    }

    void read()
    {
        parser.emplace();
        parser->header_limit (16 * 1024);
        parser->body_limit (64 * 1024);
        stream.expires_after (std::chrono::seconds (30));
        http::async_read (stream, buffer, *parser, [self = shared_from_this()] (beast::error_code ec, size_t) {
            if (ec)
            {
                self->stream.socket().shutdown (tcp::socket::shutdown_both, ec);
                return;
            }
            self->handle (self->parser->release());
        });
    }

private:
    void handle (http::request<http::string_body> request)
    {
        const auto target = std::string (request.target());
        const auto host = std::string (request[http::field::host]);

        // The first path segment is the token; what follows goes to the provider.
        std::string_view rest (target);
        std::string_view segment;
        if (! rest.empty() && rest.front() == '/')
        {
            rest.remove_prefix (1);
            const auto end = rest.find_first_of ("/?#");
            segment = rest.substr (0, end);
            rest = end == std::string_view::npos ? std::string_view() : rest.substr (end);
        }

        if (host != core->expectedHost || ! equalInConstantTime (segment, core->token))
            return respond (request, http::status::forbidden, "Forbidden", "text/plain");

        const auto pathOnly = rest.substr (0, rest.find_first_of ("?#"));

        if (websocket::is_upgrade (request))
        {
            if (pathOnly != "/socket" || request[http::field::origin] != core->expectedOrigin)
                return respond (request, http::status::forbidden, "Forbidden", "text/plain");

            auto session = std::make_shared<WebSocketSession> (stream.release_socket(), core);
            session->accept (std::move (request));
            return;
        }

        if (request.method() != http::verb::get && request.method() != http::verb::head)
            return respond (request, http::status::method_not_allowed, "Method not allowed", "text/plain");

        const auto path = juce::String (std::string (rest.empty() ? std::string_view ("/") : rest));

        if (! core->provider)
            return respond (request, http::status::not_found, "Not found", "text/plain");

        // The provider runs where the page's work runs; its answer comes back here.
        auto weakCore = std::weak_ptr<PageBridge::Core> (core);
        auto provider = core->provider;
        auto self = shared_from_this();
        auto shared = std::make_shared<http::request<http::string_body>> (std::move (request));
        core->post ([weakCore, provider, self, shared, path] {
            auto answer = provider (path);
            if (auto c = weakCore.lock())
                asio::post (c->io, [self, shared, answer = std::move (answer)] {
                    if (answer)
                        self->respond (*shared, http::status::ok, answer->data, answer->mimeType.toStdString(),
                                       answer->frameSources);
                    else
                        self->respond (*shared, http::status::not_found, "Not found", "text/plain");
                });
        });
    }

    void respond (const http::request<http::string_body>& request, http::status status, std::string body,
                  const std::string& type, const juce::String& frameSources = {})
    {
        auto response = std::make_shared<http::response<http::string_body>> (status, request.version());
        response->set (http::field::server, "Velmor");
        response->set (http::field::content_type, type);
        response->set (http::field::cache_control, "no-store");
        response->set ("X-Content-Type-Options", "nosniff");
        response->set ("Referrer-Policy", "no-referrer");
        response->set ("Content-Security-Policy",
                       "default-src 'self'; script-src 'self' 'unsafe-inline'; style-src 'self' 'unsafe-inline'; "
                       "img-src 'self' data: blob:; font-src 'self' data:; connect-src 'self' ws://"
                           + core->expectedHost
                           + "; frame-src " + frameSourcesOf (frameSources)
                           + "; object-src 'none'; base-uri 'none'; form-action 'none'");
        response->keep_alive (request.keep_alive() && status != http::status::forbidden);
        const bool head = request.method() == http::verb::head;
        response->body() = std::move (body);
        response->prepare_payload();
        if (head)
            response->body().clear();

        http::async_write (stream, *response, [self = shared_from_this(), response] (beast::error_code ec, size_t) {
            if (ec || response->need_eof())
            {
                self->stream.socket().shutdown (tcp::socket::shutdown_both, ec);
                return;
            }
            self->read();
        });
    }

    beast::tcp_stream stream;
    std::shared_ptr<PageBridge::Core> core;
    beast::flat_buffer buffer;
    std::optional<http::request_parser<http::string_body>> parser;
};

//==============================================================================
void PageBridge::Core::post (std::function<void()> work)
{
    if (poster)
        poster (std::move (work));
    else
        juce::MessageManager::callAsync (std::move (work));
}

void PageBridge::Core::accept()
{
    // Accepted by hand so the new socket is close-on-exec from its first moment.
    acceptor.async_wait (tcp::acceptor::wait_read, [self = shared_from_this()] (beast::error_code ec) {
        if (ec)
            return;

        const int fd = ::accept4 (self->acceptor.native_handle(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd >= 0)
        {
            tcp::socket socket (self->io);
            beast::error_code assignError;
            socket.assign (tcp::v4(), fd, assignError);
            if (! assignError)
            {
                socket.set_option (tcp::no_delay (true), assignError);
                std::make_shared<HttpSession> (std::move (socket), self)->read();
            }
        }

        self->accept();
    });
}

void PageBridge::Core::replacePage (const std::shared_ptr<WebSocketSession>& session)
{
    if (page != nullptr && page != session)
        page->close();
    page = session;
    pageConnected = true;
}

void PageBridge::Core::pageClosed (const WebSocketSession* session)
{
    if (page.get() == session)
    {
        page.reset();
        pageConnected = false;
    }
}

void PageBridge::Core::handleFrame (const std::string& text, const std::shared_ptr<WebSocketSession>& from)
{
    if (from != page)
        return;

    juce::var frame;
    if (juce::JSON::parse (juce::String::fromUTF8 (text.data(), (int) text.size()), frame).failed()
        || ! frame.isObject())
        return;

    if (frame.hasProperty ("call"))
    {
        const auto call = (int64_t) (double) frame["call"];
        const auto name = frame["name"].toString();
        const auto found = functions.find (name);
        auto weakCore = std::weak_ptr<Core> (shared_from_this());
        auto weakSession = std::weak_ptr<WebSocketSession> (from);

        auto completion = [weakCore, weakSession, call] (juce::var result) {
            auto reply = replyFor (call, result);
            if (auto c = weakCore.lock())
                asio::post (c->io, [weakSession, reply = std::move (reply)]() mutable {
                    if (auto s = weakSession.lock())
                        s->send (std::move (reply));
                });
        };

        if (found == functions.end())
        {
            completion (juce::var());
            return;
        }

        juce::Array<juce::var> args;
        if (auto* list = frame["args"].getArray())
            args = *list;

        auto function = found->second;
        post ([function, args, completion] { function (args, completion); });
        return;
    }

    const auto id = frame["id"].toString();
    const auto found = listeners.find (id);
    if (found == listeners.end())
        return;

    auto listener = found->second;
    auto payload = frame.hasProperty ("payload") ? frame["payload"] : juce::var (new juce::DynamicObject());
    post ([listener, payload] { listener (payload); });
}

//==============================================================================
namespace
{
class IoThread final : public juce::Thread
{
public:
    explicit IoThread (std::shared_ptr<PageBridge::Core> c) : juce::Thread ("Velmor page bridge"), core (std::move (c)) {}

    void run() override
    {
        auto guard = asio::make_work_guard (core->io);
        core->io.run();
    }

private:
    std::shared_ptr<PageBridge::Core> core;
};
} // namespace

PageBridge::PageBridge (Options options)
    : core (std::make_shared<Core> (std::move (options.provider), std::move (options.listeners),
                                    std::move (options.functions), std::move (options.poster), options.maxFrameBytes))
{
}

PageBridge::~PageBridge()
{
    if (thread != nullptr)
    {
        core->io.stop();
        // The stopped io_context returns from run(): waited for, never killed.
        thread->stopThread (-1);

        // The handlers still waiting (the acceptor's, each session's) and the
        // page hold the core, which holds them: shut down, they let go, and
        // the core and its sessions go with the bridge.
        core->page.reset();
        core->io.shutdown();
    }
}

juce::String PageBridge::start()
{
    if (thread != nullptr)
        return {};

    core->token = makeSecretToken();
    if (core->token.empty())
        return "The page bridge couldn't make its secret: the system's random source failed.";

    beast::error_code ec;
    const int fd = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return "The page bridge couldn't open a socket.";

    core->acceptor.assign (tcp::v4(), fd, ec);
    if (! ec)
        core->acceptor.bind (tcp::endpoint (asio::ip::make_address_v4 ("127.0.0.1"), 0), ec);
    if (! ec)
        core->acceptor.listen (asio::socket_base::max_listen_connections, ec);
    if (ec)
        return "The page bridge couldn't listen on 127.0.0.1: " + juce::String (ec.message()) + ".";

    const int p = core->acceptor.local_endpoint().port();
    core->port = p;
    core->expectedHost = "127.0.0.1:" + std::to_string (p);
    core->expectedOrigin = "http://" + core->expectedHost;

    core->accept();
    thread = std::make_unique<IoThread> (core);
    thread->startThread();
    return {};
}

int PageBridge::getPort() const noexcept { return core->port; }

juce::String PageBridge::getResourceProviderRoot() const
{
    if (core->port == 0)
        return {};
    return juce::String ("http://" + core->expectedHost + "/" + core->token + "/");
}

juce::String PageBridge::getSocketAddress() const
{
    if (core->port == 0)
        return {};
    return juce::String ("ws://" + core->expectedHost + "/" + core->token + "/socket");
}

bool PageBridge::isPageConnected() const noexcept { return core->pageConnected; }

void PageBridge::emitEvent (const juce::Identifier& id, const juce::var& payload)
{
    if (! core->pageConnected)
        return;

    auto frame = frameFor (id.toString(), payload);
    asio::post (core->io, [weak = std::weak_ptr<Core> (core), frame = std::move (frame)]() mutable {
        if (auto c = weak.lock())
            if (c->page != nullptr)
                c->page->send (std::move (frame));
    });
}
} // namespace velmor

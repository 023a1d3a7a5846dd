#pragma once

// A small HTTP server on 127.0.0.1 standing in for the account server, its
// relay, the internet test pages and upload targets. Each connection carries
// one request; the handler decides the reply, or holds the connection open
// until released (a silent server), or resets it.

#include "support/LoopbackHttpServer.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace testing_support
{
class FakeAccountServer
{
public:
    // Header names as sent.
    using Request = LoopbackHttpServer::Request;

    struct Reply
    {
        int status = 200;
        std::string body;
        std::vector<std::pair<std::string, std::string>> headers;
        bool hang = false;   // keep the connection open without a reply until released
        bool reset = false;  // close the connection at once, without a reply
    };

    using Handler = std::function<Reply (const Request&)>;

    explicit FakeAccountServer (Handler h) : handler (std::move (h)) {}

    int port() const { return server.port(); }
    std::string url() const { return server.url(); }
    std::vector<Request> requests() const { return server.requests(); }

    int hanging() const { return server.waiting(); }
    void releaseHangs() { server.release(); }

private:
    void answer (const Request& r, boost::asio::ip::tcp::socket& socket)
    {
        namespace http = boost::beast::http;
        boost::system::error_code ec;
        const auto reply = handler (r);
        if (reply.hang)
        {
            server.wait (true);
            socket.close (ec);
            return;
        }
        if (reply.reset)
        {
            socket.set_option (boost::asio::socket_base::linger (true, 0), ec);
            socket.close (ec);
            return;
        }
        http::response<http::string_body> res { static_cast<http::status> (reply.status), 11 };
        // The toolkit's curl stream takes the first header line for the status
        // line, so a real header goes first.
        res.set (http::field::server, "fake-account-server");
        for (auto& [name, value] : reply.headers)
            res.set (name, value);
        res.set (http::field::connection, "close");
        res.body() = reply.body;
        res.prepare_payload();
        http::write (socket, res, ec);
        socket.shutdown (boost::asio::ip::tcp::socket::shutdown_both, ec);
    }

    Handler handler;
    LoopbackHttpServer server { LoopbackHttpServer::HeaderNames::asSent,
                                [this] (const Request& r, boost::asio::ip::tcp::socket& socket) { answer (r, socket); } };
};
} // namespace testing_support

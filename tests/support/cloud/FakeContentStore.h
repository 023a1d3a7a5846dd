#pragma once

// A small HTTP server on 127.0.0.1 standing in for the content store and the
// addresses its items point at. Each connection carries one request; the
// handler chooses the reply: a whole one, one without a length, one that
// breaks off, one sent slowly in pieces, one held back until released, or
// one that stops after its first bytes until the server goes.

#include "support/LoopbackHttpServer.h"

#include <boost/asio/write.hpp>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testing_support
{
class FakeContentStore
{
public:
    // Header names in lower case.
    using Request = LoopbackHttpServer::Request;

    struct Reply
    {
        int status = 200;
        std::string body;
        std::vector<std::pair<std::string, std::string>> headers;
        bool noLength = false;       // no Content-Length: the body ends when the connection closes
        long cutAfter = -1;          // announce the whole length, close after this many bytes
        size_t pieceBytes = 0;       // send the body in pieces of this size...
        int pieceDelayMs = 0;        // ...with this pause between them
        bool hold = false;           // reply only once released
        long stallAfter = -1;        // send this many bytes, then nothing more until the server goes
    };

    using Handler = std::function<Reply (const Request&)>;

    explicit FakeContentStore (Handler h) : handler (std::move (h)) {}

    int port() const { return server.port(); }
    std::string url() const { return server.url(); }
    std::vector<Request> requests() const { return server.requests(); }

    int requestsTo (const std::string& path) const
    {
        int n = 0;
        for (auto& r : requests())
            if (r.path() == path)
                ++n;
        return n;
    }

    // Replies held back or stalled right now.
    int waiting() const { return server.waiting(); }
    void release() { server.release(); }

private:
    static std::string reason (int status)
    {
        switch (status)
        {
            case 200: return "OK";
            case 302: return "Found";
            case 402: return "Payment Required";
            case 403: return "Forbidden";
            case 404: return "Not Found";
            case 500: return "Internal Server Error";
            default: return "Status";
        }
    }

    void answer (const Request& r, boost::asio::ip::tcp::socket& socket)
    {
        boost::system::error_code ec;
        const auto reply = handler (r);
        if (reply.hold)
            server.wait (true);

        std::string head = "HTTP/1.1 " + std::to_string (reply.status) + " " + reason (reply.status) + "\r\n";
        // The toolkit's curl stream takes the first header line for the
        // status line, so a real header goes first.
        head += "Server: fake-content-store\r\n";
        for (auto& [name, value] : reply.headers)
            head += name + ": " + value + "\r\n";
        if (! reply.noLength)
            head += "Content-Length: " + std::to_string (reply.body.size()) + "\r\n";
        head += "Connection: close\r\n\r\n";
        boost::asio::write (socket, boost::asio::buffer (head), ec);

        size_t end = reply.body.size();
        if (reply.cutAfter >= 0)
            end = std::min (end, (size_t) reply.cutAfter);
        if (reply.stallAfter >= 0)
            end = std::min (end, (size_t) reply.stallAfter);

        const size_t piece = reply.pieceBytes > 0 ? reply.pieceBytes : std::max<size_t> (end, 1);
        for (size_t at = 0; at < end && ! ec; at += piece)
        {
            if (at > 0 && reply.pieceDelayMs > 0)
                std::this_thread::sleep_for (std::chrono::milliseconds (reply.pieceDelayMs));
            boost::asio::write (socket, boost::asio::buffer (reply.body.data() + at, std::min (piece, end - at)), ec);
        }

        if (reply.stallAfter >= 0)
            server.wait (false);

        if (reply.cutAfter >= 0)
        {
            socket.set_option (boost::asio::socket_base::linger (true, 0), ec);
            socket.close (ec);
            return;
        }
        socket.shutdown (boost::asio::ip::tcp::socket::shutdown_both, ec);
    }

    Handler handler;
    LoopbackHttpServer server { LoopbackHttpServer::HeaderNames::lowerCase,
                                [this] (const Request& r, boost::asio::ip::tcp::socket& socket) { answer (r, socket); } };
};
} // namespace testing_support

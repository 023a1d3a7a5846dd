#pragma once

// A small HTTP server on 127.0.0.1 standing in for the content store and the
// addresses its items point at. Each connection carries one request; the
// handler chooses the reply: a whole one, one without a length, one that
// breaks off, one sent slowly in pieces, one held back until released, or
// one that stops after its first bytes until the server goes.

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support
{
class FakeContentStore
{
public:
    struct Request
    {
        std::string method, target, body;
        std::map<std::string, std::string> headers;  // names in lower case

        std::string path() const { return target.substr (0, target.find ('?')); }
    };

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

    explicit FakeContentStore (Handler h) : handler (std::move (h))
    {
        namespace asio = boost::asio;
        acceptor.open (asio::ip::tcp::v4());
        acceptor.set_option (asio::socket_base::reuse_address (true));
        acceptor.bind ({ asio::ip::make_address ("127.0.0.1"), 0 });
        acceptor.listen();
        portNumber = acceptor.local_endpoint().port();
        acceptThread = std::thread ([this] { acceptLoop(); });
    }

    ~FakeContentStore()
    {
        {
            std::lock_guard<std::mutex> lock (mutex);
            stopping = true;
        }
        changed.notify_all();
        try
        {
            boost::asio::ip::tcp::socket wake (io);
            wake.connect ({ boost::asio::ip::make_address ("127.0.0.1"), (unsigned short) portNumber });
        }
        catch (...)
        {
        }
        acceptThread.join();
        for (auto& t : connections)
            t.join();
    }

    int port() const { return portNumber; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string (portNumber); }

    std::vector<Request> requests() const
    {
        std::lock_guard<std::mutex> lock (mutex);
        return received;
    }

    int requestsTo (const std::string& path) const
    {
        int n = 0;
        for (auto& r : requests())
            if (r.path() == path)
                ++n;
        return n;
    }

    // Replies held back or stalled right now.
    int waiting() const
    {
        std::lock_guard<std::mutex> lock (mutex);
        return waitingNow;
    }

    void release()
    {
        {
            std::lock_guard<std::mutex> lock (mutex);
            ++releaseCount;
        }
        changed.notify_all();
    }

private:
    void acceptLoop()
    {
        for (;;)
        {
            boost::asio::ip::tcp::socket socket (io);
            boost::system::error_code ec;
            acceptor.accept (socket, ec);
            std::lock_guard<std::mutex> lock (mutex);
            if (stopping)
                return;
            if (! ec)
                connections.emplace_back ([this, s = std::move (socket)]() mutable { serve (std::move (s)); });
        }
    }

    // Waits until released (when `untilReleased`) or until the server goes.
    void wait (bool untilReleased)
    {
        std::unique_lock<std::mutex> lock (mutex);
        ++waitingNow;
        const auto seen = releaseCount;
        changed.wait (lock, [&] { return stopping || (untilReleased && releaseCount != seen); });
        --waitingNow;
    }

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

    void serve (boost::asio::ip::tcp::socket socket)
    {
        namespace http = boost::beast::http;
        boost::beast::flat_buffer buffer;
        http::request<http::string_body> req;
        boost::system::error_code ec;
        http::read (socket, buffer, req, ec);
        if (ec)
            return;

        Request r;
        r.method = std::string (req.method_string());
        r.target = std::string (req.target());
        r.body = req.body();
        for (auto& field : req)
        {
            auto name = std::string (field.name_string());
            for (auto& c : name)
                c = (char) std::tolower ((unsigned char) c);
            r.headers[name] = std::string (field.value());
        }
        {
            std::lock_guard<std::mutex> lock (mutex);
            received.push_back (r);
        }

        const auto reply = handler (r);
        if (reply.hold)
            wait (true);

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
            wait (false);

        if (reply.cutAfter >= 0)
        {
            socket.set_option (boost::asio::socket_base::linger (true, 0), ec);
            socket.close (ec);
            return;
        }
        socket.shutdown (boost::asio::ip::tcp::socket::shutdown_both, ec);
    }

    Handler handler;
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor acceptor { io };
    int portNumber = 0;
    std::thread acceptThread;
    std::vector<std::thread> connections;
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::vector<Request> received;
    bool stopping = false;
    int waitingNow = 0;
    int releaseCount = 0;
};
} // namespace testing_support

#pragma once

// A small HTTP server on 127.0.0.1 standing in for the account server, its
// relay, the internet test pages and upload targets. Each connection carries
// one request; the handler decides the reply, or holds the connection open
// until released (a silent server), or resets it.

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support
{
class FakeAccountServer
{
public:
    struct Request
    {
        std::string method, target, body;
        std::map<std::string, std::string> headers;
    };

    struct Reply
    {
        int status = 200;
        std::string body;
        std::vector<std::pair<std::string, std::string>> headers;
        bool hang = false;   // keep the connection open without a reply until released
        bool reset = false;  // close the connection at once, without a reply
    };

    using Handler = std::function<Reply (const Request&)>;

    explicit FakeAccountServer (Handler h) : handler (std::move (h))
    {
        namespace asio = boost::asio;
        acceptor.open (asio::ip::tcp::v4());
        acceptor.set_option (asio::socket_base::reuse_address (true));
        acceptor.bind ({ asio::ip::make_address ("127.0.0.1"), 0 });
        acceptor.listen();
        portNumber = acceptor.local_endpoint().port();
        acceptThread = std::thread ([this] { acceptLoop(); });
    }

    ~FakeAccountServer()
    {
        {
            std::lock_guard<std::mutex> lock (mutex);
            stopping = true;
        }
        released.notify_all();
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

    int hanging() const
    {
        std::lock_guard<std::mutex> lock (mutex);
        return hangingNow;
    }

    void releaseHangs()
    {
        {
            std::lock_guard<std::mutex> lock (mutex);
            ++releaseCount;
        }
        released.notify_all();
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
            r.headers[std::string (field.name_string())] = std::string (field.value());
        {
            std::lock_guard<std::mutex> lock (mutex);
            received.push_back (r);
        }

        const auto reply = handler (r);
        if (reply.hang)
        {
            std::unique_lock<std::mutex> lock (mutex);
            ++hangingNow;
            const auto seen = releaseCount;
            released.wait (lock, [&] { return stopping || releaseCount != seen; });
            --hangingNow;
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
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor acceptor { io };
    int portNumber = 0;
    std::thread acceptThread;
    std::vector<std::thread> connections;
    mutable std::mutex mutex;
    std::condition_variable released;
    std::vector<Request> received;
    bool stopping = false;
    int hangingNow = 0;
    int releaseCount = 0;
};
} // namespace testing_support

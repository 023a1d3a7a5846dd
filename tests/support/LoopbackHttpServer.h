#pragma once

// The part the tests' small HTTP servers share: a listener on 127.0.0.1 on a
// free port, one thread a connection, each connection carrying one request,
// which is read, recorded and handed to the owner's reply code with the
// socket. Replies that wait (held back, hanging, stalled) wait here until
// released or until the server goes. The owner declares its reply code's
// state before its LoopbackHttpServer, so the connections end first.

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
class LoopbackHttpServer
{
public:
    struct Request
    {
        std::string method, target, body;
        std::map<std::string, std::string> headers;

        std::string path() const { return target.substr (0, target.find ('?')); }
    };

    // Whether header names are recorded as sent or in lower case.
    enum class HeaderNames { asSent, lowerCase };

    using Reply = std::function<void (const Request&, boost::asio::ip::tcp::socket&)>;

    LoopbackHttpServer (HeaderNames names, Reply replyCode) : headerNames (names), reply (std::move (replyCode))
    {
        namespace asio = boost::asio;
        acceptor.open (asio::ip::tcp::v4());
        acceptor.set_option (asio::socket_base::reuse_address (true));
        acceptor.bind ({ asio::ip::make_address ("127.0.0.1"), 0 });
        acceptor.listen();
        portNumber = acceptor.local_endpoint().port();
        acceptThread = std::thread ([this] { acceptLoop(); });
    }

    ~LoopbackHttpServer()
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

    // Replies waiting right now.
    int waiting() const
    {
        std::lock_guard<std::mutex> lock (mutex);
        return waitingNow;
    }

    // Ends every wait for release begun before it.
    void release()
    {
        {
            std::lock_guard<std::mutex> lock (mutex);
            ++releaseCount;
        }
        changed.notify_all();
    }

    // Connection threads: waits until released (when `untilReleased`) or until the server goes.
    void wait (bool untilReleased)
    {
        std::unique_lock<std::mutex> lock (mutex);
        ++waitingNow;
        const auto seen = releaseCount;
        changed.wait (lock, [&] { return stopping || (untilReleased && releaseCount != seen); });
        --waitingNow;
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
        {
            auto name = std::string (field.name_string());
            if (headerNames == HeaderNames::lowerCase)
                for (auto& c : name)
                    c = (char) std::tolower ((unsigned char) c);
            r.headers[name] = std::string (field.value());
        }
        {
            std::lock_guard<std::mutex> lock (mutex);
            received.push_back (r);
        }
        reply (r, socket);
    }

    const HeaderNames headerNames;
    Reply reply;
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

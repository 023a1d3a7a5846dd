#include "app/bridge/PageBridge.h"

#include <benchmark/benchmark.h>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <atomic>

// The page bridge's socket: a page event to its body and back, a burst of
// events, and one large state event.
namespace
{
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using velmor::PageBridge;

struct Rig
{
    explicit Rig (PageBridge::Options options)
        : bridge (options.withPoster ([] (std::function<void()> work) { work(); })), ws (io)
    {
        bridge.start();
        const auto host = "127.0.0.1:" + std::to_string (bridge.getPort());
        const auto root = bridge.getResourceProviderRoot().toStdString();
        const auto token = root.substr (std::string ("http://" + host + "/").size(), 64);
        ws.next_layer().connect (tcp::endpoint (asio::ip::make_address ("127.0.0.1"), (unsigned short) bridge.getPort()));
        ws.set_option (websocket::stream_base::decorator ([host] (websocket::request_type& r) {
            r.set (beast::http::field::origin, "http://" + host);
        }));
        ws.handshake (host, "/" + token + "/socket");
        ws.read_message_max (64 * 1024 * 1024);
        while (! bridge.isPageConnected())
            juce::Thread::sleep (1);
    }

    std::string receive()
    {
        beast::flat_buffer buffer;
        ws.read (buffer);
        return beast::buffers_to_string (buffer.data());
    }

    PageBridge bridge;
    asio::io_context io;
    websocket::stream<tcp::socket> ws;
};

void pageToBodyAndBack (benchmark::State& state)
{
    PageBridge* bridge = nullptr;
    Rig rig (PageBridge::Options().withEventListener ("transport", [&bridge] (const juce::var& payload) {
        bridge->emitEvent ("status", payload);
    }));
    bridge = &rig.bridge;
    const std::string frame = R"({"id":"transport","payload":{"action":"play","position":12.5}})";

    for (auto _ : state)
    {
        rig.ws.write (asio::buffer (frame));
        benchmark::DoNotOptimize (rig.receive());
    }
    state.SetItemsProcessed (state.iterations());
}
BENCHMARK (pageToBodyAndBack)->UseRealTime();

void burstOfTenThousandEvents (benchmark::State& state)
{
    std::atomic<int> arrived { 0 };
    Rig rig (PageBridge::Options().withEventListener ("noteOn", [&] (const juce::var&) { ++arrived; }));
    const std::string frame = R"({"id":"noteOn","payload":{"note":60,"velocity":0.8}})";

    for (auto _ : state)
    {
        arrived = 0;
        for (int i = 0; i < 10000; ++i)
            rig.ws.write (asio::buffer (frame));
        while (arrived < 10000)
            std::this_thread::yield();
    }
    state.SetItemsProcessed (state.iterations() * 10000);
}
BENCHMARK (burstOfTenThousandEvents)->UseRealTime()->Unit (benchmark::kMillisecond);

void twoMegabyteStateEvent (benchmark::State& state)
{
    Rig rig (PageBridge::Options {});
    juce::Array<juce::var> tracks;
    for (int i = 0; i < 8000; ++i)
    {
        auto* track = new juce::DynamicObject();
        track->setProperty ("id", i);
        track->setProperty ("name", "Track " + juce::String (i) + juce::String::repeatedString ("x", 200));
        tracks.add (juce::var (track));
    }
    const juce::var payload (tracks);

    size_t bytes = 0;
    for (auto _ : state)
    {
        rig.bridge.emitEvent ("tracks", payload);
        bytes = rig.receive().size();
    }
    state.SetBytesProcessed ((int64_t) (state.iterations() * bytes));
    state.counters["frameBytes"] = (double) bytes;
}
BENCHMARK (twoMegabyteStateEvent)->UseRealTime()->Unit (benchmark::kMillisecond);
} // namespace

#include "plugins/wclap/WclapEngine.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

namespace wclap
{
namespace
{
std::atomic<wasm_engine_t*> theEngine { nullptr };
std::atomic<bool> configured { false };
std::atomic<unsigned int> configuredTimeout { 0 };
std::atomic<uint64_t> ticks { 0 };
std::atomic<int> opened { 0 };
std::atomic<bool> tickerOn { false };

// The ticker thread; a program that ends without releasing the engine still
// stops it on the way out.
struct Ticker
{
    std::thread thread;

    ~Ticker()
    {
        if (thread.joinable())
        {
            tickerOn = false;
            thread.join();
        }
    }
} ticker;

std::mutex cacheFileLock;
std::string cacheFile;

void epochTicker (wasm_engine_t* engine)
{
    while (tickerOn.load())
    {
        wasmtime_engine_increment_epoch (engine);
        const auto next = std::chrono::steady_clock::now() + std::chrono::nanoseconds (10'000'000);
        std::this_thread::sleep_until (next);
    }
}
} // namespace

wasm_engine_t* engine() { return theEngine.load(); }
bool engineConfigured() { return configured.load(); }
uint64_t deadlineTicks() { return ticks.load (std::memory_order_relaxed); }
unsigned int timeoutMs() { return configuredTimeout.load(); }
bool tickerRunning() { return tickerOn.load(); }
int openCount() { return opened.load(); }
void adjustOpenCount (int delta) { opened.fetch_add (delta); }

void setCacheConfigFile (std::string path)
{
    const std::lock_guard<std::mutex> guard (cacheFileLock);
    cacheFile = std::move (path);
}

void printWasmtimeError (const wasmtime_error_t* error)
{
    if (error == nullptr)
        return;
    wasm_name_t message;
    wasmtime_error_message (error, &message);
    std::fwrite (message.data, 1, message.size, stdout);
    std::fputc ('\n', stdout);
    std::fflush (stdout);
    wasm_byte_vec_delete (&message);
}

bool configureEngine (unsigned int timeout)
{
    configuredTimeout = timeout;
    auto* config = wasm_config_new();
    if (config == nullptr)
    {
        std::fputs ("couldn't create Wasmtime config\n", stderr);
        return false;
    }

    std::string cachePath;
    {
        const std::lock_guard<std::mutex> guard (cacheFileLock);
        cachePath = cacheFile;
    }
    if (! cachePath.empty())
    {
#ifdef WASMTIME_FEATURE_CACHE
        if (auto* error = wasmtime_config_cache_config_load (config, cachePath.c_str()))
        {
            printWasmtimeError (error);
            wasmtime_error_delete (error);
            wasm_config_delete (config);
            return false;
        }
#endif
    }

#if VELMOR_THREAD_SANITIZED
    // Under the thread sanitizer a plugin's code is compiled on the calling
    // thread: Wasmtime's compile workers aren't built with the sanitizer, which
    // can't see how they hand their work over.
    wasmtime_config_parallel_compilation_set (config, false);
#endif

    // Plugins with threads import a shared memory; 64-bit plugins use memory64.
    wasmtime_config_wasm_threads_set (config, true);
    wasmtime_config_shared_memory_set (config, true);
    wasmtime_config_wasm_memory64_set (config, true);
    // The C API is built with function references (for the host functions in
    // the plugin's table) but without a garbage collector: plugins get no GC.
    wasmtime_config_wasm_gc_set (config, false);
    wasmtime_config_wasm_function_references_set (config, false);
    wasmtime_config_wasm_exceptions_set (config, false);
    wasmtime_config_gc_support_set (config, false);

    // Epoch interruption is on even without time-outs: then calls get a
    // deadline they never reach, and closing a WCLAP still reaches its
    // threads by raising the epoch itself.
    wasmtime_config_epoch_interruption_set (config, true);
    const uint64_t deadline = timeout != 0 ? timeout / 10 + 2 : 0;
    ticks = deadline;

    auto* made = wasm_engine_new_with_config (config);
    if (made == nullptr)
    {
        std::fputs ("couldn't create Wasmtime engine\n", stderr);
        return false;
    }
    theEngine = made;

    if (timeout != 0)
    {
        tickerOn = true;
        ticker.thread = std::thread (epochTicker, made);
    }
    return true;
}

void releaseEngine()
{
    if (ticker.thread.joinable())
    {
        tickerOn = false;
        ticker.thread.join();
    }
    tickerOn = false;
    if (auto* old = theEngine.exchange (nullptr))
        wasm_engine_delete (old);
}

// Used by the bridge's C-style functions.
std::mutex& bridgeLock()
{
    static std::mutex lock;
    return lock;
}

void setConfigured (bool value) { configured = value; }
} // namespace wclap

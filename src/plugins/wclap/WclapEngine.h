#pragma once

// The bridge's one wasmtime engine, its time budget per call and the epoch
// ticker that drives it. wclap_global_init and wclap_global_deinit
// (WclapBridge.h) configure and release it.

#include <wasmtime.h>

#include <cstdint>
#include <mutex>
#include <string>

namespace wclap
{
// The engine, or null while the bridge isn't configured.
wasm_engine_t* engine();
bool engineConfigured();

// Epoch ticks one call into a plugin may last: timeout / 10 + 2, 0 without
// time-outs.
uint64_t deadlineTicks();
unsigned int timeoutMs();
bool tickerRunning();

// WCLAPs open now.
int openCount();
void adjustOpenCount (int delta);

// The wasmtime cache configuration file that the next configuration loads
// (empty: none). Set by the plugin host before it initialises the bridge.
void setCacheConfigFile (std::string path);

// Writes the error's message and a line end to the standard output.
void printWasmtimeError (const wasmtime_error_t* error);

// Configures the engine; false (and nothing configured) on failure.
bool configureEngine (unsigned int timeoutMs);
void releaseEngine();

// Serialises wclap_global_init and wclap_global_deinit.
std::mutex& bridgeLock();
void setConfigured (bool value);
} // namespace wclap

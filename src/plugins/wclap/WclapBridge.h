#pragma once

#include <cstdint>

// The WCLAP bridge: runs CLAP plugins compiled to WebAssembly and hands each
// back as a native clap_plugin_factory. A small C-style interface over one
// process-wide engine; every function may be called from any thread.

// An opened WCLAP.
struct WclapHandle;

// Configures the engine with a time-out per call into a plugin (0: none);
// true when it is ready.
bool wclap_global_init (unsigned timeoutMs);

// Releases the engine.
void wclap_global_deinit();

// Opens `path` (a folder holding module.wasm, or a .wasm file); null on failure.
WclapHandle* wclap_open (const char* path);

// As wclap_open, offering the three folders (each may be null) to the plugin
// as "/presets/", "/cache/" and "/var/".
WclapHandle* wclap_open_with_dirs (const char* path, const char* presetsFolder, const char* cacheFolder,
                                   const char* varFolder);

// The native factory for `factoryId`, or null; only "clap.plugin-factory" is answered.
const void* wclap_get_factory (WclapHandle* handle, const char* factoryId);

// Copies the WCLAP's failure text into `buffer`; false when it has none.
bool wclap_get_error (WclapHandle* handle, char* buffer, uint32_t size);

// Closes the WCLAP; always true.
bool wclap_close (WclapHandle* handle);

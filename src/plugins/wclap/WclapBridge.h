#pragma once

// The WCLAP bridge's public face: CLAP plugins compiled to WebAssembly are
// opened here and handed to the program's CLAP host as a native
// clap_plugin_factory. Every function may be called from any thread; texts
// are UTF-8. Diagnostics go to the standard error stream.

#include <cstdint>

struct WclapHandle;

// Configures the process-wide engine with a time-out per call into a plugin
// (0: no time-out); true when it is ready.
bool wclap_global_init (unsigned int timeoutMs);
// Releases the engine.
void wclap_global_deinit();

// Opens a WCLAP: a folder holding module.wasm, or a WebAssembly file. Null on
// failure (with a line on the standard error stream).
WclapHandle* wclap_open (const char* path);
// The same, offering the three folders (each may be null) to the plugin as
// "/presets/", "/cache/" and "/var/".
WclapHandle* wclap_open_with_dirs (const char* path, const char* presetsFolder, const char* cacheFolder,
                                   const char* varFolder);

// The native factory for the id ("clap.plugin-factory" only), or null.
const void* wclap_get_factory (WclapHandle* handle, const char* factoryId);
// Copies the WCLAP's failure text into buffer; false when it has none.
bool wclap_get_error (WclapHandle* handle, char* buffer, uint32_t size);
// Closes the WCLAP; always true.
bool wclap_close (WclapHandle* handle);

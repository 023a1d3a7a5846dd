#include "plugins/wclap/WclapBridge.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// This build carries no WebAssembly engine: the bridge answers that it is
// not available, and nothing can be opened.

struct WclapHandle
{
};

bool wclap_global_init (unsigned)
{
    return false;
}

void wclap_global_deinit() {}

WclapHandle* wclap_open (const char* path)
{
    return wclap_open_with_dirs (path, nullptr, nullptr, nullptr);
}

WclapHandle* wclap_open_with_dirs (const char*, const char*, const char*, const char*)
{
    std::fputs ("WASM engine not configured - did wclap_global_init() succeed?\n", stderr);
    return nullptr;
}

const void* wclap_get_factory (WclapHandle* handle, const char*)
{
    if (handle == nullptr)
    {
        std::fputs ("null WCLAP pointer\n", stderr);
        std::abort();
    }
    return nullptr;
}

bool wclap_get_error (WclapHandle* handle, char* buffer, uint32_t size)
{
    if (handle == nullptr || buffer == nullptr || size == 0)
        return false;

    static const char text[] = "not available";
    const auto n = std::strlen (text) < size - 1 ? std::strlen (text) : size - 1;
    std::memcpy (buffer, text, n);
    buffer[n] = 0;
    return true;
}

bool wclap_close (WclapHandle* handle)
{
    if (handle == nullptr)
    {
        std::fputs ("null WCLAP pointer\n", stderr);
        std::abort();
    }
    delete handle;
    return true;
}

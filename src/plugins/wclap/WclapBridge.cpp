#include "plugins/wclap/WclapBridge.h"

#include "plugins/wclap/Wclap.h"
#include "plugins/wclap/WclapEngine.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

namespace
{
void say (const char* line)
{
    std::fputs (line, stderr);
    std::fflush (stderr);
}

[[noreturn]] void misuse (const char* line)
{
    say (line);
    std::abort();
}
} // namespace

bool wclap_global_init (unsigned int timeoutMs)
{
    const std::lock_guard<std::mutex> guard (wclap::bridgeLock());
    if (wclap::engineConfigured())
    {
        if (timeoutMs == wclap::timeoutMs())
            return true;
        if (wclap::openCount() != 0)
            misuse ("Tried to reconfigure WCLAP bridge while WCLAPs are still active\n");
        wclap::releaseEngine();
        wclap::setConfigured (false);
    }
    const bool ok = wclap::configureEngine (timeoutMs);
    wclap::setConfigured (ok);
    return ok;
}

void wclap_global_deinit()
{
    const std::lock_guard<std::mutex> guard (wclap::bridgeLock());
    if (! wclap::engineConfigured())
        return;
    if (wclap::openCount() != 0)
        misuse ("Tried to de-init WCLAP bridge while WCLAPs are still active\n");
    wclap::releaseEngine();
    wclap::setConfigured (false);
}

WclapHandle* wclap_open (const char* path) { return wclap_open_with_dirs (path, nullptr, nullptr, nullptr); }

WclapHandle* wclap_open_with_dirs (const char* path, const char* presetsFolder, const char* cacheFolder,
                                   const char* varFolder)
{
    if (! wclap::engineConfigured())
        return say ("WASM engine not configured - did wclap_global_init() succeed?\n"), nullptr;
    if (path == nullptr)
        return say ("WCLAP path was null\n"), nullptr;

    std::string given (path);
    std::optional<std::string> wclapFolder;
    std::string bundle = given;
    if (! bundle.empty() && bundle.back() != '/')
        bundle += '/';
    std::ifstream file (bundle + "module.wasm", std::ios::binary);
    if (file.is_open())
        wclapFolder = given;
    else
        file.open (given, std::ios::binary);
    if (! file.is_open())
        return say ("Couldn't open ?.wclap/module.wasm or ?.wclap\n"), nullptr;

    const std::vector<uint8_t> bytes ((std::istreambuf_iterator<char> (file)), std::istreambuf_iterator<char>());
    if (bytes.empty())
        return say ("Couldn't read WASM file\n"), nullptr;

    auto optionalFolder = [] (const char* folder) -> std::optional<std::string> {
        if (folder == nullptr)
            return std::nullopt;
        return std::string (folder);
    };
    auto group = std::make_unique<wclap::InstanceGroup> (bytes, wclapFolder, optionalFolder (presetsFolder),
                                                         optionalFolder (cacheFolder), optionalFolder (varFolder));
    if (auto failure = group->failureText())
    {
        std::fprintf (stderr, "%s\n", failure->c_str());
        std::fflush (stderr);
        return nullptr;
    }

    wclap::adjustOpenCount (1);
    auto handle = std::make_unique<WclapHandle>();
    if (group->is64)
        handle->wclap64 = std::make_unique<wclap::Wclap<uint64_t>> (std::move (group));
    else
        handle->wclap32 = std::make_unique<wclap::Wclap<uint32_t>> (std::move (group));
    return handle.release();
}

const void* wclap_get_factory (WclapHandle* handle, const char* factoryId)
{
    if (handle == nullptr)
        misuse ("null WCLAP pointer\n");
    return handle->get()->getFactory (factoryId);
}

bool wclap_get_error (WclapHandle* handle, char* buffer, uint32_t size)
{
    if (handle == nullptr)
        misuse ("null WCLAP pointer\n");
    return handle->get()->copyError (buffer, size);
}

bool wclap_close (WclapHandle* handle)
{
    if (handle == nullptr)
        misuse ("null WCLAP pointer\n");
    wclap::adjustOpenCount (-1);
    handle->wclap64.reset();
    handle->wclap32.reset();
    delete handle;
    return true;
}

#include "plugins/wclap/Wclap.h"

#include "plugins/wclap/GuestBytes.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// The native tables of the plugin extensions the bridge forwards: each
// function finds its proxy from the clap_plugin and calls the plugin's own
// extension function in plugin memory.

namespace wclap
{
namespace
{
using bytes::put;
using bytes::get;

template <typename P>
PluginProxy<P>& proxyOf (const clap_plugin_t* plugin)
{
    return PluginProxy<P>::from (plugin);
}

// The plugin's function at slot of its extension record.
template <typename P>
uint64_t extensionFunction (PluginProxy<P>& proxy, int extension, int slot)
{
    const uint64_t base = proxy.extensionAddresses[(size_t) extension];
    return base == 0 ? 0 : base + (uint64_t) slot * sizeof (P);
}

template <typename P, int Ext, int Slot, typename R, typename... A>
R direct (const clap_plugin_t* plugin, A... args)
{
    auto& proxy = proxyOf<P> (plugin);
    const uint64_t fn = extensionFunction (proxy, Ext, Slot);
    if (fn == 0)
        return R();
    return proxy.mainInstance.template callPointer<R> (fn, Addr { proxy.pluginAddress }, args...);
}

// A fixed text field copied back from the plugin always ends inside its field.
void terminate (char* field, size_t size) { field[size - 1] = '\0'; }

const char* hostPortType (Instance& instance, uint64_t address)
{
    char text[17] = {};
    const auto read = instance.readText (address, 16);
    std::memcpy (text, read.data(), read.size());
    for (const char* known : { "mono", "stereo", "surround", "ambisonic" })
        if (std::strcmp (text, known) == 0)
            return known;
    return "(unknown WCLAP port type)";
}

//==============================================================================
// Audio ports, note ports, note names, remote controls, voice info

template <typename P>
bool audioPortsGet (const clap_plugin_t* plugin, uint32_t index, bool isInput, clap_audio_port_info_t* info)
{
    constexpr uint64_t size = sizeof (P) == 4 ? 276 : 288;
    auto& proxy = proxyOf<P> (plugin);
    const uint64_t fn = extensionFunction (proxy, extAudioPorts, 1);
    if (fn == 0 || info == nullptr)
        return false;
    HostArenaScope scope (proxy.wclap.arenaPool->acquire());
    uint8_t record[size] = {};
    const uint64_t address = scope.copyIn (record, size, sizeof (P));
    const bool ok = proxy.mainInstance.template callPointer<bool> (fn, Addr { proxy.pluginAddress }, index, isInput,
                                                                   Addr { address });
    proxy.mainInstance.read (address, record, size);
    info->id = get<uint32_t> (record, 0);
    std::memcpy (info->name, record + 4, sizeof (info->name));
    terminate (info->name, sizeof (info->name));
    info->flags = get<uint32_t> (record, 260);
    info->channel_count = get<uint32_t> (record, 264);
    const uint64_t portType = sizeof (P) == 4 ? get<uint32_t> (record, 268) : get<uint64_t> (record, 272);
    info->port_type = hostPortType (proxy.mainInstance, portType);
    info->in_place_pair = get<uint32_t> (record, sizeof (P) == 4 ? 272 : 280);
    return ok;
}

template <typename P>
bool notePortsGet (const clap_plugin_t* plugin, uint32_t index, bool isInput, clap_note_port_info_t* info)
{
    auto& proxy = proxyOf<P> (plugin);
    const uint64_t fn = extensionFunction (proxy, extNotePorts, 1);
    if (fn == 0 || info == nullptr)
        return false;
    HostArenaScope scope (proxy.wclap.arenaPool->acquire());
    clap_note_port_info_t cleared {};
    const uint64_t address = scope.copyIn (&cleared, sizeof (cleared), 4);
    const bool ok = proxy.mainInstance.template callPointer<bool> (fn, Addr { proxy.pluginAddress }, index, isInput,
                                                                   Addr { address });
    proxy.mainInstance.read (address, info, sizeof (*info));
    terminate (info->name, sizeof (info->name));
    return ok;
}

// Records of the same layout in both widths, copied back only when the plugin
// answers true.
template <typename P, int Ext, typename Record, typename... A>
bool recordOut (const clap_plugin_t* plugin, Record* out, uint64_t alignment, A... args)
{
    auto& proxy = proxyOf<P> (plugin);
    const uint64_t fn = extensionFunction (proxy, Ext, 1);
    if (fn == 0 || out == nullptr)
        return false;
    HostArenaScope scope (proxy.wclap.arenaPool->acquire());
    Record cleared {};
    const uint64_t address = scope.copyIn (&cleared, sizeof (cleared), alignment);
    const bool ok = proxy.mainInstance.template callPointer<bool> (fn, Addr { proxy.pluginAddress }, args...,
                                                                   Addr { address });
    if (ok)
        proxy.mainInstance.read (address, out, sizeof (Record));
    return ok;
}

template <typename P>
bool noteNameGet (const clap_plugin_t* plugin, uint32_t index, wclap_note_name_t* name)
{
    const bool ok = recordOut<P, extNoteName> (plugin, name, 2, index);
    if (ok)
        terminate (name->name, sizeof (name->name));
    return ok;
}

template <typename P>
bool remoteControlsGet (const clap_plugin_t* plugin, uint32_t index, wclap_remote_controls_page_t* page)
{
    const bool ok = recordOut<P, extRemoteControls> (plugin, page, 4, index);
    if (ok)
    {
        terminate (page->section_name, sizeof (page->section_name));
        terminate (page->page_name, sizeof (page->page_name));
    }
    return ok;
}

template <typename P>
bool voiceInfoGet (const clap_plugin_t* plugin, wclap_voice_info_t* info)
{
    auto& proxy = proxyOf<P> (plugin);
    const uint64_t fn = extensionFunction (proxy, extVoiceInfo, 0);
    if (fn == 0 || info == nullptr)
        return false;
    HostArenaScope scope (proxy.wclap.arenaPool->acquire());
    wclap_voice_info_t cleared {};
    const uint64_t address = scope.copyIn (&cleared, sizeof (cleared), 8);
    const bool ok = proxy.mainInstance.template callPointer<bool> (fn, Addr { proxy.pluginAddress }, Addr { address });
    if (ok)
        proxy.mainInstance.read (address, info, sizeof (*info));
    return ok;
}

//==============================================================================
// Parameters

template <typename P>
bool paramsGetInfo (const clap_plugin_t* plugin, uint32_t index, clap_param_info_t* info)
{
    auto& proxy = proxyOf<P> (plugin);
    const uint64_t fn = extensionFunction (proxy, extParams, 1);
    if (fn == 0 || info == nullptr)
        return false;
    HostArenaScope scope (proxy.wclap.arenaPool->acquire());
    uint8_t record[1320] = {};
    const uint64_t address = scope.copyIn (record, sizeof (record), 8);
    const bool ok = proxy.mainInstance.template callPointer<bool> (fn, Addr { proxy.pluginAddress }, index,
                                                                   Addr { address });
    proxy.mainInstance.read (address, record, sizeof (record));
    info->id = get<uint32_t> (record, 0);
    info->flags = get<uint32_t> (record, 4);
    const uint64_t cookie = sizeof (P) == 4 ? get<uint32_t> (record, 8) : get<uint64_t> (record, 8);
    info->cookie = reinterpret_cast<void*> ((uintptr_t) cookie);
    const uint64_t name = sizeof (P) == 4 ? 12 : 16;
    std::memcpy (info->name, record + name, sizeof (info->name));
    std::memcpy (info->module, record + name + 256, sizeof (info->module));
    terminate (info->name, sizeof (info->name));
    terminate (info->module, sizeof (info->module));
    info->min_value = get<double> (record, 1296);
    info->max_value = get<double> (record, 1304);
    info->default_value = get<double> (record, 1312);
    return ok;
}

template <typename P>
bool paramsGetValue (const clap_plugin_t* plugin, clap_id id, double* value)
{
    auto& proxy = proxyOf<P> (plugin);
    const uint64_t fn = extensionFunction (proxy, extParams, 2);
    if (fn == 0)
        return false;
    HostArenaScope scope (proxy.wclap.arenaPool->acquire());
    const double zero = 0.0;
    const uint64_t cell = scope.copyIn (&zero, 8, 8);
    const bool ok = proxy.mainInstance.template callPointer<bool> (fn, Addr { proxy.pluginAddress }, id, Addr { cell });
    if (value != nullptr)
        proxy.mainInstance.read (cell, value, 8);
    return ok;
}

template <typename P>
bool paramsValueToText (const clap_plugin_t* plugin, clap_id id, double value, char* display, uint32_t size)
{
    auto& proxy = proxyOf<P> (plugin);
    const uint64_t fn = extensionFunction (proxy, extParams, 3);
    if (fn == 0 || display == nullptr || size == 0)
        return false;
    const uint32_t length = std::min<uint32_t> (size, 1u << 16);
    HostArenaScope scope (proxy.wclap.arenaPool->acquire());
    const uint64_t buffer = scope.allocate (length, 1);
    if (auto* cleared = proxy.mainInstance.view (buffer, length))
        std::memset (cleared, 0, length);
    const bool ok = proxy.mainInstance.template callPointer<bool> (fn, Addr { proxy.pluginAddress }, id, value,
                                                                   Addr { buffer }, length);
    std::memset (display, 0, size);
    proxy.mainInstance.read (buffer, display, length);
    display[std::min (length, size) - 1] = '\0';
    return ok;
}

template <typename P>
bool paramsTextToValue (const clap_plugin_t* plugin, clap_id id, const char* display, double* value)
{
    auto& proxy = proxyOf<P> (plugin);
    const uint64_t fn = extensionFunction (proxy, extParams, 4);
    if (fn == 0)
        return false;
    HostArenaScope scope (proxy.wclap.arenaPool->acquire());
    const uint64_t text = scope.copyString (display);
    const double zero = 0.0;
    const uint64_t cell = scope.copyIn (&zero, 8, 8);
    const bool ok = proxy.mainInstance.template callPointer<bool> (fn, Addr { proxy.pluginAddress }, id,
                                                                   Addr { text }, Addr { cell });
    if (value != nullptr)
        proxy.mainInstance.read (cell, value, 8);
    return ok;
}

template <typename P>
void paramsFlush (const clap_plugin_t* plugin, const clap_input_events_t* in, const clap_output_events_t* out)
{
    auto& proxy = proxyOf<P> (plugin);
    const uint64_t fn = extensionFunction (proxy, extParams, 5);
    if (fn == 0)
        return;
    HostArenaScope scope (*proxy.arena);
    const auto [inList, outList] = proxy.makeEventLists (scope);
    const std::lock_guard<std::recursive_mutex> guard (proxy.eventLock);
    proxy.copyEventsIn (scope, in);
    proxy.outEvents = out;
    proxy.mainInstance.template callPointer<void> (fn, Addr { proxy.pluginAddress }, Addr { inList },
                                                   Addr { outList });
    proxy.outEvents = nullptr;
}

//==============================================================================
// State

template <typename P>
uint64_t makeStream (PluginProxy<P>& proxy, HostArenaScope& scope, HostFunction function)
{
    uint8_t record[2 * sizeof (P)] = {};
    std::memcpy (record, &proxy.registryIndex, sizeof (uint32_t));
    const P index = proxy.wclap.hostIndices[(size_t) function];
    std::memcpy (record + sizeof (P), &index, sizeof (P));
    return scope.copyIn (record, sizeof (record), sizeof (P));
}

template <typename P, int Ext, typename... Context>
bool stateSave (const clap_plugin_t* plugin, const clap_ostream_t* stream, Context... context)
{
    auto& proxy = proxyOf<P> (plugin);
    const uint64_t fn = extensionFunction (proxy, Ext, 0);
    if (fn == 0)
        return false;
    HostArenaScope scope (proxy.wclap.arenaPool->acquire());
    const uint64_t record = makeStream (proxy, scope, ostreamWrite);
    const std::lock_guard<std::recursive_mutex> guard (proxy.streamLock);
    proxy.outStream = stream;
    const bool ok = proxy.mainInstance.template callPointer<bool> (fn, Addr { proxy.pluginAddress }, Addr { record },
                                                                   context...);
    proxy.outStream = nullptr;
    return ok;
}

template <typename P, int Ext, typename... Context>
bool stateLoad (const clap_plugin_t* plugin, const clap_istream_t* stream, Context... context)
{
    auto& proxy = proxyOf<P> (plugin);
    const uint64_t fn = extensionFunction (proxy, Ext, 1);
    if (fn == 0)
        return false;
    HostArenaScope scope (proxy.wclap.arenaPool->acquire());
    const uint64_t record = makeStream (proxy, scope, istreamRead);
    const std::lock_guard<std::recursive_mutex> guard (proxy.streamLock);
    proxy.inStream = stream;
    const bool ok = proxy.mainInstance.template callPointer<bool> (fn, Addr { proxy.pluginAddress }, Addr { record },
                                                                   context...);
    proxy.inStream = nullptr;
    return ok;
}

//==============================================================================
// GUI: the interface shows through the web view; these answer size and title.

template <typename P>
uint64_t guiFunction (const clap_plugin_t* plugin, int slot)
{
    return extensionFunction (proxyOf<P> (plugin), extGui, slot);
}

template <typename P>
void guiDestroy (const clap_plugin_t* plugin)
{
    if (const auto fn = guiFunction<P> (plugin, 3))
        proxyOf<P> (plugin).mainInstance.template callPointer<void> (fn, Addr { proxyOf<P> (plugin).pluginAddress });
}

template <typename P>
bool guiGetSize (const clap_plugin_t* plugin, uint32_t* width, uint32_t* height)
{
    auto& proxy = proxyOf<P> (plugin);
    uint32_t w = 640, h = 400;
    if (const auto fn = guiFunction<P> (plugin, 5))
    {
        HostArenaScope scope (proxy.wclap.arenaPool->acquire());
        const uint32_t zero[2] = { 0, 0 };
        const uint64_t cells = scope.copyIn (zero, 8, 4);
        if (proxy.mainInstance.template callPointer<bool> (fn, Addr { proxy.pluginAddress }, Addr { cells },
                                                           Addr { cells + 4 }))
        {
            uint32_t answer[2] = {};
            proxy.mainInstance.read (cells, answer, 8);
            w = answer[0];
            h = answer[1];
        }
    }
    if (width != nullptr)
        *width = w;
    if (height != nullptr)
        *height = h;
    return true;
}

template <typename P>
bool guiCanResize (const clap_plugin_t* plugin)
{
    const auto fn = guiFunction<P> (plugin, 6);
    return fn != 0 && proxyOf<P> (plugin).mainInstance.template callPointer<bool> (fn, Addr { proxyOf<P> (plugin).pluginAddress });
}

template <typename P>
bool guiGetResizeHints (const clap_plugin_t* plugin, clap_gui_resize_hints_t* hints)
{
    auto& proxy = proxyOf<P> (plugin);
    if (hints == nullptr)
        return false;
    if (const auto fn = guiFunction<P> (plugin, 7))
    {
        HostArenaScope scope (proxy.wclap.arenaPool->acquire());
        clap_gui_resize_hints_t cleared {};
        const uint64_t address = scope.copyIn (&cleared, sizeof (cleared), 4);
        if (proxy.mainInstance.template callPointer<bool> (fn, Addr { proxy.pluginAddress }, Addr { address }))
        {
            proxy.mainInstance.read (address, hints, sizeof (*hints));
            return true;
        }
    }
    *hints = clap_gui_resize_hints_t {};
    return true;
}

template <typename P>
bool guiAdjustSize (const clap_plugin_t* plugin, uint32_t* width, uint32_t* height)
{
    auto& proxy = proxyOf<P> (plugin);
    const auto fn = guiFunction<P> (plugin, 8);
    if (fn == 0 || width == nullptr || height == nullptr)
        return false;
    HostArenaScope scope (proxy.wclap.arenaPool->acquire());
    const uint32_t values[2] = { *width, *height };
    const uint64_t cells = scope.copyIn (values, 8, 4);
    if (! proxy.mainInstance.template callPointer<bool> (fn, Addr { proxy.pluginAddress }, Addr { cells },
                                                         Addr { cells + 4 }))
        return false;
    uint32_t answer[2] = {};
    proxy.mainInstance.read (cells, answer, 8);
    *width = answer[0];
    *height = answer[1];
    return true;
}

template <typename P>
bool guiSetSize (const clap_plugin_t* plugin, uint32_t width, uint32_t height)
{
    if (const auto fn = guiFunction<P> (plugin, 9))
        proxyOf<P> (plugin).mainInstance.template callPointer<bool> (fn, Addr { proxyOf<P> (plugin).pluginAddress },
                                                                     width, height);
    return false;
}

template <typename P>
void guiSuggestTitle (const clap_plugin_t* plugin, const char* title)
{
    auto& proxy = proxyOf<P> (plugin);
    if (const auto fn = guiFunction<P> (plugin, 12))
    {
        HostArenaScope scope (proxy.wclap.arenaPool->acquire());
        proxy.mainInstance.template callPointer<void> (fn, Addr { proxy.pluginAddress }, Addr { scope.copyString (title) });
    }
}

template <typename P, int Slot>
bool guiShowOrHide (const clap_plugin_t* plugin)
{
    if (const auto fn = guiFunction<P> (plugin, Slot))
        proxyOf<P> (plugin).mainInstance.template callPointer<bool> (fn, Addr { proxyOf<P> (plugin).pluginAddress });
    return false;
}

//==============================================================================
// Web view

template <typename P>
int32_t webviewGetUri (const clap_plugin_t* plugin, char* uri, uint32_t capacity)
{
    auto& proxy = proxyOf<P> (plugin);
    const uint64_t fn = extensionFunction (proxy, extWebview, 0);
    if (fn == 0 || capacity == 0)
        return 0;
    HostArenaScope scope (proxy.wclap.arenaPool->acquire());
    const uint64_t buffer = scope.allocate (capacity, 1);
    if (auto* cleared = proxy.mainInstance.view (buffer, capacity))
        std::memset (cleared, 0, capacity);
    int32_t n = proxy.mainInstance.template callPointer<int32_t> (fn, Addr { proxy.pluginAddress }, Addr { buffer },
                                                                  capacity);
    if (n <= 0 || (uint32_t) n > capacity || uri == nullptr)
        return n;
    proxy.mainInstance.read (buffer, uri, capacity);
    uri[capacity - 1] = '\0';
    if ((uint32_t) n < capacity && uri[n] == '\0' && (n == 0 || uri[n - 1] != '\0'))
    {
        // The plugin counted its address without the terminating zero.
        std::fputs ("WCLAP clap_plugin_webview.get_uri() length didn't include NULL terminator. Extending by 1 char.\n",
                    stderr);
        std::fflush (stderr);
        ++n;
    }
    if (std::strncmp (uri, "file:", 5) == 0)
    {
        proxy.servesFiles = true;
        std::string path (uri + 5);
        const auto slashes = path.find_first_not_of ('/');
        if (slashes != std::string::npos && slashes > 1)
            path.erase (0, slashes - 1);
        else if (slashes == std::string::npos && path.size() > 1)
            path = "/";
        const size_t count = std::min<size_t> (path.size(), capacity - 1);
        std::memcpy (uri, path.data(), count);
        uri[count] = '\0';
        n = (int32_t) count + 1;
    }
    else
        proxy.servesFiles = false;
    return n;
}

// Percent-decodes a URL path; false for a malformed escape or a zero byte.
bool percentDecode (const std::string& text, std::string& out)
{
    out.clear();
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] != '%')
        {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size() || ! std::isxdigit ((unsigned char) text[i + 1])
            || ! std::isxdigit ((unsigned char) text[i + 2]))
            return false;
        const char c = (char) std::stoi (text.substr (i + 1, 2), nullptr, 16);
        if (c == '\0')
            return false;
        out += c;
        i += 2;
    }
    return true;
}

// The host file behind a resource path of the page, inside one of the
// plugin's mapped folders after every link is followed; none otherwise.
template <typename P>
std::optional<std::string> resourceFile (PluginProxy<P>& proxy, const char* path)
{
    std::string raw (path);
    raw = raw.substr (0, raw.find_first_of ("?#"));
    std::string decoded;
    if (! percentDecode (raw, decoded))
        return std::nullopt;
    auto mapped = proxy.wclap.group->mapVirtualPath (decoded);
    if (! mapped)
        return std::nullopt;
    const auto& g = *proxy.wclap.group;
    for (const auto* folder : { &g.wclapFolder, &g.presetsFolder, &g.cacheFolder, &g.varFolder })
    {
        if (! folder->has_value())
            continue;
        std::error_code error;
        const auto root = std::filesystem::weakly_canonical (**folder, error);
        if (error)
            continue;
        const auto file = std::filesystem::weakly_canonical (*mapped, error);
        if (error)
            continue;
        const auto relative = file.lexically_relative (root);
        if (! relative.empty() && *relative.begin() != ".." && ! relative.is_absolute()
            && std::filesystem::path (*mapped).lexically_normal().string().rfind (
                   std::filesystem::path (**folder).lexically_normal().string(), 0)
                   == 0)
            return file.string();
    }
    return std::nullopt;
}

template <typename P>
bool webviewGetResource (const clap_plugin_t* plugin, const char* path, char* mime, uint32_t capacity,
                         const clap_ostream_t* stream)
{
    auto& proxy = proxyOf<P> (plugin);
    if (path == nullptr)
        return false;
    if (! proxy.servesFiles.load())
    {
        const uint64_t fn = extensionFunction (proxy, extWebview, 1);
        if (fn == 0)
            return false;
        HostArenaScope scope (proxy.wclap.arenaPool->acquire());
        const uint64_t record = makeStream (proxy, scope, ostreamWrite);
        const uint64_t pathAddress = scope.copyString (path);
        const uint64_t mimeAddress = scope.allocate (capacity, 1);
        const std::lock_guard<std::recursive_mutex> guard (proxy.streamLock);
        proxy.outStream = stream;
        const bool ok = proxy.mainInstance.template callPointer<bool> (
            fn, Addr { proxy.pluginAddress }, Addr { pathAddress }, Addr { mimeAddress }, capacity, Addr { record });
        if (mime != nullptr && capacity > 0)
        {
            proxy.mainInstance.read (mimeAddress, mime, capacity);
            mime[capacity - 1] = '\0';
        }
        proxy.outStream = nullptr;
        return ok;
    }

    const auto file = resourceFile (proxy, path);
    if (! file)
        return false;
    if (mime != nullptr && capacity > 0)
    {
        const char* type = mimeTypeOf (path);
        const size_t count = std::min<size_t> (std::strlen (type), capacity - 1);
        std::memcpy (mime, type, count);
        mime[count] = '\0';
    }
    std::ifstream in (*file, std::ios::binary);
    if (! in.is_open())
    {
        std::fprintf (stderr, "WCLAP: couldn't open file: %s\n", file->c_str());
        return false;
    }
    std::error_code error;
    const auto size = std::filesystem::file_size (*file, error);
    if (error)
    {
        std::fprintf (stderr, "WCLAP: couldn't read file: %s\n", file->c_str());
        return false;
    }
    if (size > 104857600ull)
    {
        std::fprintf (stderr, "WCLAP: refused to serve webview UI resource of > 100MB: %llu\n", (unsigned long long) size);
        return false;
    }
    std::vector<char> bytes (size);
    if (size > 0 && ! in.read (bytes.data(), (std::streamsize) size))
    {
        std::fprintf (stderr, "WCLAP: couldn't read file: %s\n", file->c_str());
        return false;
    }
    if (stream == nullptr || stream->write == nullptr)
        return false;
    uint64_t written = 0;
    while (written < size)
    {
        const auto n = stream->write (stream, bytes.data() + written, size - written);
        if (n <= 0)
        {
            std::fprintf (stderr, "WCLAP: failed to write to stream: %lld\n", (long long) n);
            return false;
        }
        written += std::min<uint64_t> ((uint64_t) n, size - written);
    }
    return true;
}

template <typename P>
bool webviewReceive (const clap_plugin_t* plugin, const void* buffer, uint32_t size)
{
    auto& proxy = proxyOf<P> (plugin);
    const uint64_t fn = extensionFunction (proxy, extWebview, 2);
    if (fn == 0 || (buffer == nullptr && size > 0))
        return false;
    HostArenaScope scope (proxy.wclap.arenaPool->acquire());
    const uint64_t message = scope.copyIn (buffer, size, 1);
    return proxy.mainInstance.template callPointer<bool> (fn, Addr { proxy.pluginAddress }, Addr { message }, size);
}

//==============================================================================
// Ambisonic and surround, port configurations, indications and preset loading

template <typename P>
bool ambisonicIsConfigSupported (const clap_plugin_t* plugin, const wclap_ambisonic_config_t* config)
{
    auto& proxy = proxyOf<P> (plugin);
    const uint64_t fn = extensionFunction (proxy, extAmbisonic, 0);
    if (fn == 0 || config == nullptr)
        return false;
    HostArenaScope scope (proxy.wclap.arenaPool->acquire());
    const uint64_t address = scope.copyIn (config, sizeof (*config), 4);
    return proxy.mainInstance.template callPointer<bool> (fn, Addr { proxy.pluginAddress }, Addr { address });
}

template <typename P>
bool ambisonicGetConfig (const clap_plugin_t* plugin, bool isInput, uint32_t port, wclap_ambisonic_config_t* config)
{
    return recordOut<P, extAmbisonic> (plugin, config, 4, isInput, port);
}

template <typename P>
bool surroundIsChannelMaskSupported (const clap_plugin_t* plugin, uint64_t mask)
{
    return direct<P, extSurround, 0, bool> (plugin, mask);
}

template <typename P>
uint32_t surroundGetChannelMap (const clap_plugin_t* plugin, bool isInput, uint32_t port, uint8_t* map, uint32_t capacity)
{
    auto& proxy = proxyOf<P> (plugin);
    const uint64_t fn = extensionFunction (proxy, extSurround, 1);
    if (fn == 0 || map == nullptr || capacity == 0 || capacity > (1u << 16))
        return 0;
    HostArenaScope scope (proxy.wclap.arenaPool->acquire());
    const uint64_t buffer = scope.allocate (capacity, 1);
    const auto answer = proxy.mainInstance.template callPointer<uint32_t> (fn, Addr { proxy.pluginAddress }, isInput,
                                                                           port, Addr { buffer }, capacity);
    proxy.mainInstance.read (buffer, map, capacity);
    return answer;
}

template <typename P>
bool audioPortsConfigGet (const clap_plugin_t* plugin, uint32_t index, wclap_audio_ports_config_t* config)
{
    constexpr uint64_t size = sizeof (P) == 4 ? 292 : 304;
    auto& proxy = proxyOf<P> (plugin);
    const uint64_t fn = extensionFunction (proxy, extAudioPortsConfig, 1);
    if (fn == 0 || config == nullptr)
        return false;
    HostArenaScope scope (proxy.wclap.arenaPool->acquire());
    uint8_t record[size] = {};
    const uint64_t address = scope.copyIn (record, size, sizeof (P));
    if (! proxy.mainInstance.template callPointer<bool> (fn, Addr { proxy.pluginAddress }, index, Addr { address }))
        return false;
    proxy.mainInstance.read (address, record, size);
    auto pointerAt = [&] (uint64_t offset) {
        return sizeof (P) == 4 ? (uint64_t) get<uint32_t> (record, offset) : get<uint64_t> (record, offset);
    };
    config->id = get<uint32_t> (record, 0);
    std::memcpy (config->name, record + 4, sizeof (config->name));
    terminate (config->name, sizeof (config->name));
    config->input_port_count = get<uint32_t> (record, 260);
    config->output_port_count = get<uint32_t> (record, 264);
    config->has_main_input = record[268] != 0;
    config->main_input_channel_count = get<uint32_t> (record, 272);
    config->main_input_port_type = hostPortType (proxy.mainInstance, pointerAt (sizeof (P) == 4 ? 276 : 280));
    const uint64_t output = sizeof (P) == 4 ? 280 : 288;
    config->has_main_output = record[output] != 0;
    config->main_output_channel_count = get<uint32_t> (record, output + 4);
    config->main_output_port_type = hostPortType (proxy.mainInstance, pointerAt (sizeof (P) == 4 ? 288 : 296));
    return true;
}

template <typename P>
bool audioPortsConfigInfoGet (const clap_plugin_t* plugin, clap_id configId, uint32_t port, bool isInput,
                              clap_audio_port_info_t* info)
{
    auto& proxy = proxyOf<P> (plugin);
    if (extensionFunction (proxy, extAudioPortsConfigInfo, 1) == 0 || info == nullptr)
        return false;
    // The same record as the audio ports' own, copied back only on success.
    clap_audio_port_info_t answer {};
    bool ok = false;
    {
        constexpr uint64_t size = sizeof (P) == 4 ? 276 : 288;
        HostArenaScope scope (proxy.wclap.arenaPool->acquire());
        uint8_t record[size] = {};
        const uint64_t address = scope.copyIn (record, size, sizeof (P));
        ok = proxy.mainInstance.template callPointer<bool> (extensionFunction (proxy, extAudioPortsConfigInfo, 1),
                                                            Addr { proxy.pluginAddress }, configId, port, isInput,
                                                            Addr { address });
        proxy.mainInstance.read (address, record, size);
        answer.id = get<uint32_t> (record, 0);
        std::memcpy (answer.name, record + 4, sizeof (answer.name));
        terminate (answer.name, sizeof (answer.name));
        answer.flags = get<uint32_t> (record, 260);
        answer.channel_count = get<uint32_t> (record, 264);
        answer.port_type = hostPortType (proxy.mainInstance, sizeof (P) == 4 ? get<uint32_t> (record, 268)
                                                                              : get<uint64_t> (record, 272));
        answer.in_place_pair = get<uint32_t> (record, sizeof (P) == 4 ? 272 : 280);
    }
    if (ok)
        *info = answer;
    return ok;
}

// The host's configuration requests in the plugin's layout.
template <typename P>
uint64_t convertConfigurationRequests (PluginProxy<P>& proxy, HostArenaScope& scope,
                                       const wclap_audio_port_configuration_request_t* requests, uint32_t count)
{
    constexpr uint64_t size = sizeof (P) == 4 ? 20 : 32;
    const uint64_t array = scope.allocate ((uint64_t) count * size, sizeof (P));
    if (array == 0)
        return 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        const auto& r = requests[i];
        uint8_t record[size] = {};
        record[0] = r.is_input ? 1 : 0;
        put<uint32_t> (record, 4, r.port_index);
        put<uint32_t> (record, 8, r.channel_count);
        const uint64_t type = proxy.wclap.portTypeAddress (r.port_type);
        uint64_t details = 0;
        if (r.port_type != nullptr && r.port_details != nullptr)
        {
            if (std::strcmp (r.port_type, "surround") == 0)
                details = scope.copyIn (r.port_details, r.channel_count, 1);
            else if (std::strcmp (r.port_type, "ambisonic") == 0)
                details = scope.copyIn (r.port_details, 8, 4);
        }
        if constexpr (sizeof (P) == 4)
        {
            put<uint32_t> (record, 12, (uint32_t) type);
            put<uint32_t> (record, 16, (uint32_t) details);
        }
        else
        {
            put<uint64_t> (record, 16, type);
            put<uint64_t> (record, 24, details);
        }
        proxy.mainInstance.write (array + i * size, record, size);
    }
    return array;
}

template <typename P, int Slot>
bool applyConfiguration (const clap_plugin_t* plugin, const wclap_audio_port_configuration_request_t* requests,
                         uint32_t count)
{
    auto& proxy = proxyOf<P> (plugin);
    const uint64_t fn = extensionFunction (proxy, extConfigurableAudioPorts, Slot);
    if (fn == 0 || (requests == nullptr && count > 0) || count > 4096)
        return false;
    HostArenaScope scope (proxy.wclap.arenaPool->acquire());
    const uint64_t array = convertConfigurationRequests (proxy, scope, requests, count);
    return proxy.mainInstance.template callPointer<bool> (fn, Addr { proxy.pluginAddress }, Addr { array }, count);
}

template <typename P>
void paramIndicationSetMapping (const clap_plugin_t* plugin, clap_id id, bool hasMapping, const wclap_color_t* color,
                                const char* label, const char* description)
{
    auto& proxy = proxyOf<P> (plugin);
    const uint64_t fn = extensionFunction (proxy, extParamIndication, 0);
    if (fn == 0)
        return;
    HostArenaScope scope (proxy.wclap.arenaPool->acquire());
    const uint64_t c = color != nullptr ? scope.copyIn (color, 4, 1) : 0;
    proxy.mainInstance.template callPointer<void> (fn, Addr { proxy.pluginAddress }, id, hasMapping, Addr { c },
                                                   Addr { scope.copyString (label) },
                                                   Addr { scope.copyString (description) });
}

template <typename P>
void paramIndicationSetAutomation (const clap_plugin_t* plugin, clap_id id, uint32_t automationState,
                                   const wclap_color_t* color)
{
    auto& proxy = proxyOf<P> (plugin);
    const uint64_t fn = extensionFunction (proxy, extParamIndication, 1);
    if (fn == 0)
        return;
    HostArenaScope scope (proxy.wclap.arenaPool->acquire());
    const uint64_t c = color != nullptr ? scope.copyIn (color, 4, 1) : 0;
    proxy.mainInstance.template callPointer<void> (fn, Addr { proxy.pluginAddress }, id, automationState, Addr { c });
}

template <typename P>
bool presetLoadFromLocation (const clap_plugin_t* plugin, uint32_t kind, const char* location, const char* loadKey)
{
    auto& proxy = proxyOf<P> (plugin);
    const uint64_t fn = extensionFunction (proxy, extPresetLoad, 0);
    if (fn == 0)
        return false;
    HostArenaScope scope (proxy.wclap.arenaPool->acquire());
    const uint64_t l = scope.copyString (location);
    const uint64_t k = scope.copyString (loadKey);
    return proxy.mainInstance.template callPointer<bool> (fn, Addr { proxy.pluginAddress }, kind, Addr { l }, Addr { k });
}

template <typename P>
const void* table (int which)
{
    static const wclap_plugin_ambisonic_t ambisonic { ambisonicIsConfigSupported<P>, ambisonicGetConfig<P> };
    static const wclap_plugin_audio_ports_config_t portsConfig { direct<P, extAudioPortsConfig, 0, uint32_t>,
                                                                 audioPortsConfigGet<P>,
                                                                 direct<P, extAudioPortsConfig, 2, bool, clap_id> };
    static const wclap_plugin_audio_ports_config_info_t portsConfigInfo {
        direct<P, extAudioPortsConfigInfo, 0, clap_id>, audioPortsConfigInfoGet<P>
    };
    static const wclap_plugin_configurable_audio_ports_t configurable { applyConfiguration<P, 0>,
                                                                        applyConfiguration<P, 1> };
    static const wclap_plugin_param_indication_t indication { paramIndicationSetMapping<P>,
                                                              paramIndicationSetAutomation<P> };
    static const wclap_plugin_preset_load_t presetLoad { presetLoadFromLocation<P> };
    static const wclap_plugin_surround_t surround { surroundIsChannelMaskSupported<P>, surroundGetChannelMap<P> };
    static const clap_plugin_audio_ports_t audioPorts { direct<P, extAudioPorts, 0, uint32_t, bool>, audioPortsGet<P> };
    static const wclap_plugin_audio_ports_activation_t activation {
        direct<P, extAudioPortsActivation, 0, bool>, direct<P, extAudioPortsActivation, 1, bool, bool, uint32_t, bool, uint32_t>
    };
    static const clap_plugin_gui_t gui {
        [] (const clap_plugin_t*, const char*, bool) { return false; },
        [] (const clap_plugin_t*, const char**, bool*) { return false; },
        [] (const clap_plugin_t*, const char*, bool) { return false; },
        guiDestroy<P>,
        [] (const clap_plugin_t*, double) { return true; },
        guiGetSize<P>,
        guiCanResize<P>,
        guiGetResizeHints<P>,
        guiAdjustSize<P>,
        guiSetSize<P>,
        [] (const clap_plugin_t*, const clap_window_t*) { return false; },
        [] (const clap_plugin_t*, const clap_window_t*) { return false; },
        guiSuggestTitle<P>,
        guiShowOrHide<P, 13>,
        guiShowOrHide<P, 14>,
    };
    static const clap_plugin_latency_t latency { direct<P, extLatency, 0, uint32_t> };
    static const wclap_plugin_note_name_t noteName { direct<P, extNoteName, 0, uint32_t>, noteNameGet<P> };
    static const clap_plugin_note_ports_t notePorts { direct<P, extNotePorts, 0, uint32_t, bool>, notePortsGet<P> };
    static const clap_plugin_params_t params { direct<P, extParams, 0, uint32_t>, paramsGetInfo<P>, paramsGetValue<P>,
                                               paramsValueToText<P>, paramsTextToValue<P>, paramsFlush<P> };
    static const wclap_plugin_remote_controls_t remote { direct<P, extRemoteControls, 0, uint32_t>, remoteControlsGet<P> };
    static const wclap_plugin_render_t render { direct<P, extRender, 0, bool>, direct<P, extRender, 1, bool, int32_t> };
    static const wclap_plugin_state_context_t stateContext { stateSave<P, extStateContext, uint32_t>,
                                                              stateLoad<P, extStateContext, uint32_t> };
    static const clap_plugin_state_t state { stateSave<P, extState>, stateLoad<P, extState> };
    static const wclap_plugin_tail_t tail { direct<P, extTail, 0, uint32_t> };
    static const wclap_plugin_thread_pool_t threadPool { direct<P, extThreadPool, 0, void, uint32_t> };
    static const clap_plugin_timer_support_t timer { direct<P, extTimerSupport, 0, void, clap_id> };
    static const wclap_plugin_track_info_t trackInfo { direct<P, extTrackInfo, 0, void> };
    static const wclap_plugin_voice_info_t voiceInfo { voiceInfoGet<P> };
    static const wclap_plugin_webview_t webview { webviewGetUri<P>, webviewGetResource<P>, webviewReceive<P> };

    switch (which)
    {
        case extAmbisonic: return &ambisonic;
        case extAudioPortsConfig: return &portsConfig;
        case extAudioPortsConfigInfo: return &portsConfigInfo;
        case extConfigurableAudioPorts: return &configurable;
        case extParamIndication: return &indication;
        case extPresetLoad: return &presetLoad;
        case extSurround: return &surround;
        case extAudioPortsActivation: return &activation;
        case extAudioPorts: return &audioPorts;
        case extGui: return &gui;
        case extLatency: return &latency;
        case extNoteName: return &noteName;
        case extNotePorts: return &notePorts;
        case extParams: return &params;
        case extRemoteControls: return &remote;
        case extRender: return &render;
        case extStateContext: return &stateContext;
        case extState: return &state;
        case extTail: return &tail;
        case extThreadPool: return &threadPool;
        case extTimerSupport: return &timer;
        case extTrackInfo: return &trackInfo;
        case extVoiceInfo: return &voiceInfo;
        case extWebview: return &webview;
        default: return nullptr;
    }
}
} // namespace

template <typename P>
const void* nativeExtensionTable (int which)
{
    return table<P> (which);
}

template const void* nativeExtensionTable<uint32_t> (int);
template const void* nativeExtensionTable<uint64_t> (int);

const char* mimeTypeOf (const char* path)
{
    std::string text (path != nullptr ? path : "");
    text = text.substr (0, text.find_first_of ("?#"));
    const auto slash = text.rfind ('/');
    const auto dot = text.rfind ('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return "text/html;charset=utf-8";
    std::string extension = text.substr (dot + 1);
    for (auto& c : extension)
        if (c >= 'A' && c <= 'Z')
            c = (char) (c - 'A' + 'a');
    static const std::pair<const char*, const char*> types[] = {
        { "html", "text/html;charset=utf-8" }, { "htm", "text/html;charset=utf-8" },
        { "js", "text/javascript;charset=utf-8" }, { "mjs", "text/javascript;charset=utf-8" },
        { "css", "text/css;charset=utf-8" }, { "json", "application/json" }, { "txt", "text/plain;charset=utf-8" },
        { "svg", "image/svg+xml" }, { "png", "image/png" }, { "jpg", "image/jpeg" }, { "jpeg", "image/jpeg" },
        { "gif", "image/gif" }, { "webp", "image/webp" }, { "ico", "image/x-icon" }, { "wasm", "application/wasm" },
        { "woff", "font/woff" }, { "woff2", "font/woff2" }, { "ttf", "font/ttf" }, { "otf", "font/otf" },
        { "wav", "audio/wav" }, { "mp3", "audio/mpeg" }, { "ogg", "audio/ogg" },
    };
    for (const auto& [name, type] : types)
        if (extension == name)
            return type;
    return "application/octet-stream";
}
} // namespace wclap

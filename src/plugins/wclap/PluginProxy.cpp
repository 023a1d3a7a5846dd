#include "plugins/wclap/Wclap.h"

#include "plugins/wclap/GuestBytes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace wclap
{
const char* const pluginExtensionIds[pluginExtensionCount] = {
    WCLAP_EXT_AMBISONIC, WCLAP_EXT_AUDIO_PORTS_ACTIVATION, WCLAP_EXT_AUDIO_PORTS_CONFIG,
    WCLAP_EXT_AUDIO_PORTS_CONFIG_INFO, CLAP_EXT_AUDIO_PORTS, WCLAP_EXT_CONFIGURABLE_AUDIO_PORTS, CLAP_EXT_GUI, CLAP_EXT_LATENCY,
    WCLAP_EXT_NOTE_NAME, CLAP_EXT_NOTE_PORTS, WCLAP_EXT_PARAM_INDICATION, CLAP_EXT_PARAMS, WCLAP_EXT_PRESET_LOAD,
    WCLAP_EXT_REMOTE_CONTROLS, WCLAP_EXT_RENDER, WCLAP_EXT_STATE_CONTEXT, CLAP_EXT_STATE, WCLAP_EXT_SURROUND,
    WCLAP_EXT_TAIL, WCLAP_EXT_THREAD_POOL, CLAP_EXT_TIMER_SUPPORT, WCLAP_EXT_TRACK_INFO, WCLAP_EXT_VOICE_INFO,
    WCLAP_EXT_WEBVIEW,
};

namespace
{
using bytes::put;
using bytes::get;
using bytes::putPointer;
using bytes::getPointer;

// Offsets of the plugin-side clap_plugin's functions.
enum PluginFunction : int
{
    fnInit = 2, fnDestroy, fnActivate, fnDeactivate, fnStartProcessing, fnStopProcessing, fnReset, fnProcess,
    fnGetExtension, fnOnMainThread
};

template <typename P>
uint64_t pluginFunction (PluginProxy<P>& proxy, PluginFunction f)
{
    return (uint64_t) proxy.pluginAddress + (uint64_t) f * sizeof (P);
}

template <typename P>
PluginProxy<P>& proxyOf (const clap_plugin_t* plugin)
{
    return PluginProxy<P>::from (plugin);
}

//==============================================================================
// The plugin's functions

template <typename P>
bool pluginInit (const clap_plugin_t* plugin)
{
    auto& proxy = proxyOf<P> (plugin);
    for (int e = 0; e < hostWebview; ++e)
        proxy.hostExtensions[(size_t) e] = proxy.host != nullptr && proxy.host->get_extension != nullptr
                                               ? proxy.host->get_extension (proxy.host, hostExtensionTable[e].id)
                                               : nullptr;
    proxy.hostExtensions[hostWebview] = &proxy.webviewHostForwarder;
    return proxy.mainInstance.template callPointer<bool> (pluginFunction (proxy, fnInit), Addr { proxy.pluginAddress });
}

template <typename P>
void pluginDestroy (const clap_plugin_t* plugin)
{
    auto& proxy = proxyOf<P> (plugin);
    proxy.mainInstance.template callPointer<void> (pluginFunction (proxy, fnDestroy), Addr { proxy.pluginAddress });
    proxy.destroyed = true;
    auto& owner = proxy.wclap;
    const auto index = proxy.registryIndex;
    std::unique_ptr<PluginProxy<P>> gone;
    {
        std::unique_lock<std::shared_mutex> guard (owner.registryLock);
        if (index < owner.proxyRegistry.size())
            gone = std::move (owner.proxyRegistry[index]);
    }
    gone.reset();
}

template <typename P>
bool pluginActivate (const clap_plugin_t* plugin, double sampleRate, uint32_t minFrames, uint32_t maxFrames)
{
    auto& proxy = proxyOf<P> (plugin);
    return proxy.processInstance->template callPointer<bool> (pluginFunction (proxy, fnActivate),
                                                              Addr { proxy.pluginAddress }, sampleRate, minFrames,
                                                              maxFrames);
}

template <typename P, PluginFunction F>
void pluginVoidCall (const clap_plugin_t* plugin)
{
    auto& proxy = proxyOf<P> (plugin);
    auto& instance = F == fnOnMainThread ? proxy.mainInstance : *proxy.processInstance;
    instance.template callPointer<void> (pluginFunction (proxy, F), Addr { proxy.pluginAddress });
}

template <typename P>
bool pluginStartProcessing (const clap_plugin_t* plugin)
{
    auto& proxy = proxyOf<P> (plugin);
    return proxy.processInstance->template callPointer<bool> (pluginFunction (proxy, fnStartProcessing),
                                                              Addr { proxy.pluginAddress });
}

bool outOfRange (float sample) { return ! (std::fabs (sample) < 100.0f); }
bool outOfRange (double sample) { return ! (std::fabs (sample) < 100.0); }

template <typename P, typename Sample>
uint64_t copyChannelsIn (HostArenaScope& scope, Sample* const* channels, uint32_t channelCount, uint32_t frames)
{
    constexpr uint64_t ptr = sizeof (P);
    const uint64_t array = scope.allocate ((uint64_t) channelCount * ptr, ptr);
    if (array == 0)
        return 0;
    for (uint32_t c = 0; c < channelCount; ++c)
    {
        const uint64_t block = scope.allocate ((uint64_t) frames * sizeof (Sample), sizeof (Sample));
        if (block != 0 && channels[c] != nullptr)
            scope.instance.write (block, channels[c], (uint64_t) frames * sizeof (Sample));
        P value = (P) block;
        scope.instance.write (array + (uint64_t) c * ptr, &value, ptr);
    }
    return array;
}

template <typename P>
void copyAudioBufferIn (HostArenaScope& scope, const clap_audio_buffer_t& buffer, uint32_t frames, uint64_t destination)
{
    constexpr uint64_t ptr = sizeof (P);
    uint8_t record[ptr == 4 ? 24 : 32] = {};
    if (buffer.data32 != nullptr)
        putPointer<P> (record, 0, copyChannelsIn<P> (scope, buffer.data32, buffer.channel_count, frames));
    if (buffer.data64 != nullptr)
        putPointer<P> (record, ptr, copyChannelsIn<P> (scope, buffer.data64, buffer.channel_count, frames));
    put<uint32_t> (record, 2 * ptr, buffer.channel_count);
    put<uint32_t> (record, 2 * ptr + 4, buffer.latency);
    put<uint64_t> (record, ptr == 4 ? 16 : 24, buffer.constant_mask);
    scope.instance.write (destination, record, sizeof (record));
}

template <typename P, typename Sample>
void copyChannelsOut (Instance& instance, uint64_t array, Sample* const* channels, uint32_t channelCount,
                      uint32_t frames)
{
    constexpr uint64_t ptr = sizeof (P);
    for (uint32_t c = 0; c < channelCount; ++c)
    {
        Sample* target = channels[c];
        if (target == nullptr)
            continue;
        const uint64_t length = (uint64_t) frames * sizeof (Sample);
        const Sample* source = nullptr;
        if (array != 0 && instance.view (array + (uint64_t) c * ptr, ptr) != nullptr)
            if (const uint64_t block = instance.readPointer (array + (uint64_t) c * ptr); block != 0)
                source = reinterpret_cast<const Sample*> (instance.view (block, length));
        if (source == nullptr)
        {
            std::memset (target, 0, length);
            continue;
        }
        std::memcpy (target, source, length);
        for (uint32_t i = 0; i < frames; ++i)
            if (outOfRange (target[i]))
                target[i] = 0;
    }
}

template <typename P>
clap_process_status pluginProcess (const clap_plugin_t* plugin, const clap_process_t* process)
{
    constexpr uint64_t ptr = sizeof (P);
    constexpr uint64_t bufferSize = ptr == 4 ? 24 : 32;
    auto& proxy = proxyOf<P> (plugin);
    auto& instance = *proxy.processInstance;
    HostArenaScope scope (*proxy.arena);
    const auto [inList, outList] = proxy.makeEventLists (scope);
    const std::lock_guard<std::recursive_mutex> guard (proxy.eventLock);
    proxy.copyEventsIn (scope, process->in_events);
    proxy.outEvents = process->out_events;

    uint8_t record[ptr == 4 ? 40 : 64] = {};
    put<int64_t> (record, 0, process->steady_time);
    put<uint32_t> (record, 8, process->frames_count);
    if (process->transport != nullptr)
        putPointer<P> (record, ptr == 4 ? 12 : 16, scope.copyIn (process->transport, sizeof (clap_event_transport_t), 8));
    const uint64_t inputs = scope.allocate (bufferSize * process->audio_inputs_count, 8);
    const uint64_t outputs = scope.allocate (bufferSize * process->audio_outputs_count, 8);
    for (uint32_t i = 0; i < process->audio_inputs_count; ++i)
        copyAudioBufferIn<P> (scope, process->audio_inputs[i], process->frames_count, inputs + i * bufferSize);
    for (uint32_t i = 0; i < process->audio_outputs_count; ++i)
        copyAudioBufferIn<P> (scope, process->audio_outputs[i], process->frames_count, outputs + i * bufferSize);
    putPointer<P> (record, ptr == 4 ? 16 : 24, inputs);
    putPointer<P> (record, ptr == 4 ? 20 : 32, outputs);
    put<uint32_t> (record, ptr == 4 ? 24 : 40, process->audio_inputs_count);
    put<uint32_t> (record, ptr == 4 ? 28 : 44, process->audio_outputs_count);
    putPointer<P> (record, ptr == 4 ? 32 : 48, inList);
    putPointer<P> (record, ptr == 4 ? 36 : 56, outList);
    const uint64_t processAddress = scope.copyIn (record, sizeof (record), 8);

    const auto status = proxy.mainInstance.template callPointer<int32_t> (pluginFunction (proxy, fnProcess),
                                                                          Addr { proxy.pluginAddress },
                                                                          Addr { processAddress });
    proxy.outEvents = nullptr;

    for (uint32_t i = 0; i < process->audio_outputs_count; ++i)
    {
        const auto& native = process->audio_outputs[i];
        uint8_t buffer[bufferSize] = {};
        instance.read (outputs + i * bufferSize, buffer, bufferSize);
        if (native.data32 != nullptr)
            copyChannelsOut<P> (instance, getPointer<P> (buffer, 0), native.data32, native.channel_count,
                                process->frames_count);
        if (native.data64 != nullptr)
            copyChannelsOut<P> (instance, getPointer<P> (buffer, ptr), native.data64, native.channel_count,
                                process->frames_count);
    }
    return status;
}

template <typename P>
const void* pluginGetExtension (const clap_plugin_t* plugin, const char* id)
{
    auto& proxy = proxyOf<P> (plugin);
    if (id == nullptr)
        return nullptr;
    uint64_t answer = 0;
    {
        HostArenaScope scope (proxy.wclap.arenaPool->acquire());
        const uint64_t idAddress = scope.copyString (id);
        answer = proxy.mainInstance.template callPointer<Addr> (pluginFunction (proxy, fnGetExtension),
                                                                Addr { proxy.pluginAddress }, Addr { idAddress })
                     .value;
    }
    if (answer == 0)
        return nullptr;
    for (int e = 0; e < pluginExtensionCount; ++e)
        if (std::strcmp (id, pluginExtensionIds[e]) == 0)
        {
            const void* table = nativeExtensionTable<P> (e);
            if (table == nullptr)
                break;
            proxy.extensionAddresses[(size_t) e] = (P) answer;
            return table;
        }
    std::printf ("pluginExtId = %s\n", id);
    std::fflush (stdout);
    return nullptr;
}
} // namespace

//==============================================================================
// Events

template <typename P>
std::pair<uint64_t, uint64_t> PluginProxy<P>::makeEventLists (HostArenaScope& scope)
{
    uint8_t in[3 * sizeof (P)] = {};
    putPointer<P> (in, 0, registryIndex);
    putPointer<P> (in, ptr, wclap.hostIndices[inputEventsSize]);
    putPointer<P> (in, 2 * ptr, wclap.hostIndices[inputEventsGet]);
    uint8_t out[2 * sizeof (P)] = {};
    putPointer<P> (out, 0, registryIndex);
    putPointer<P> (out, ptr, wclap.hostIndices[outputEventsTryPush]);
    return { scope.copyIn (in, sizeof (in), ptr), scope.copyIn (out, sizeof (out), ptr) };
}

template <typename P>
void PluginProxy<P>::copyEventsIn (HostArenaScope& scope, const clap_input_events_t* in)
{
    inEventAddresses.clear();
    if (in == nullptr || in->size == nullptr || in->get == nullptr)
        return;
    const uint32_t count = in->size (in);
    for (uint32_t i = 0; i < count; ++i)
    {
        const auto* header = in->get (in, i);
        if (header == nullptr || header->space_id != CLAP_CORE_EVENT_SPACE_ID)
            continue;
        uint64_t address = 0;
        switch (header->type)
        {
            case CLAP_EVENT_NOTE_ON: case CLAP_EVENT_NOTE_OFF: case CLAP_EVENT_NOTE_CHOKE: case CLAP_EVENT_NOTE_END:
            case CLAP_EVENT_NOTE_EXPRESSION: case CLAP_EVENT_PARAM_GESTURE_BEGIN: case CLAP_EVENT_PARAM_GESTURE_END:
            case CLAP_EVENT_TRANSPORT: case CLAP_EVENT_MIDI: case CLAP_EVENT_MIDI2:
                if (header->size < sizeof (clap_event_header_t) || header->size > 256)
                    continue;
                address = scope.copyIn (header, header->size, 8);
                break;
            case CLAP_EVENT_PARAM_VALUE: case CLAP_EVENT_PARAM_MOD:
            {
                const auto& e = *reinterpret_cast<const clap_event_param_value_t*> (header);
                if constexpr (sizeof (P) == 8)
                    address = scope.copyIn (&e, sizeof (e), 8);
                else
                {
                    uint8_t record[48] = {};
                    std::memcpy (record, header, sizeof (clap_event_header_t));
                    put<uint32_t> (record, 0, 48);
                    put<uint32_t> (record, 16, e.param_id);
                    put<uint32_t> (record, 20, (uint32_t) (uintptr_t) e.cookie);
                    put<int32_t> (record, 24, e.note_id);
                    put<int16_t> (record, 28, e.port_index);
                    put<int16_t> (record, 30, e.channel);
                    put<int16_t> (record, 32, e.key);
                    put<double> (record, 40, e.value);
                    address = scope.copyIn (record, sizeof (record), 8);
                }
                break;
            }
            case CLAP_EVENT_MIDI_SYSEX:
            {
                const auto& e = *reinterpret_cast<const clap_event_midi_sysex_t*> (header);
                const uint64_t bytes = e.buffer != nullptr ? scope.copyIn (e.buffer, e.size, 1) : 0;
                uint8_t record[sizeof (P) == 4 ? 28 : 40] = {};
                std::memcpy (record, header, sizeof (clap_event_header_t));
                put<uint32_t> (record, 0, sizeof (record));
                put<uint16_t> (record, 16, e.port_index);
                putPointer<P> (record, sizeof (P) == 4 ? 20 : 24, bytes);
                put<uint32_t> (record, sizeof (P) == 4 ? 24 : 32, e.buffer != nullptr ? e.size : 0);
                address = scope.copyIn (record, sizeof (record), 8);
                break;
            }
            default:
                continue;
        }
        if (address != 0)
            inEventAddresses.push_back ((P) address);
    }
}

template <typename P>
bool PluginProxy<P>::pushOutputEvent (uint64_t eventAddress)
{
    const std::lock_guard<std::recursive_mutex> guard (eventLock);
    if (outEvents == nullptr || outEvents->try_push == nullptr)
        return false;
    auto& instance = *processInstance;
    clap_event_header_t header;
    if (! instance.read (eventAddress, &header, sizeof (header)) || header.space_id != CLAP_CORE_EVENT_SPACE_ID)
        return false;

    alignas (8) uint8_t native[128] = {};
    uint32_t nativeSize = 0;
    uint8_t sysexBytes[1024];
    switch (header.type)
    {
        case CLAP_EVENT_NOTE_ON: case CLAP_EVENT_NOTE_OFF: case CLAP_EVENT_NOTE_CHOKE: case CLAP_EVENT_NOTE_END:
        case CLAP_EVENT_NOTE_EXPRESSION: nativeSize = 40; break;
        case CLAP_EVENT_PARAM_GESTURE_BEGIN: case CLAP_EVENT_PARAM_GESTURE_END: nativeSize = 20; break;
        case CLAP_EVENT_TRANSPORT: nativeSize = 104; break;
        case CLAP_EVENT_MIDI: nativeSize = 24; break;
        case CLAP_EVENT_MIDI2: nativeSize = 36; break;
        case CLAP_EVENT_PARAM_VALUE: case CLAP_EVENT_PARAM_MOD:
        {
            nativeSize = sizeof (clap_event_param_value_t);
            if constexpr (sizeof (P) == 8)
            {
                if (! instance.read (eventAddress, native, 56))
                    return false;
            }
            else
            {
                uint8_t record[48];
                if (! instance.read (eventAddress, record, sizeof (record)))
                    return false;
                auto& e = *reinterpret_cast<clap_event_param_value_t*> (native);
                std::memcpy (&e.header, record, sizeof (clap_event_header_t));
                e.param_id = get<uint32_t> (record, 16);
                e.cookie = reinterpret_cast<void*> ((uintptr_t) get<uint32_t> (record, 20));
                e.note_id = get<int32_t> (record, 24);
                e.port_index = get<int16_t> (record, 28);
                e.channel = get<int16_t> (record, 30);
                e.key = get<int16_t> (record, 32);
                e.value = get<double> (record, 40);
            }
            break;
        }
        case CLAP_EVENT_MIDI_SYSEX:
        {
            uint8_t record[sizeof (P) == 4 ? 28 : 40];
            if (! instance.read (eventAddress, record, sizeof (record)))
                return false;
            const uint64_t buffer = getPointer<P> (record, sizeof (P) == 4 ? 20 : 24);
            const uint32_t size = get<uint32_t> (record, sizeof (P) == 4 ? 24 : 32);
            if (size > sizeof (sysexBytes) || (size > 0 && ! instance.read (buffer, sysexBytes, size)))
                return false;
            auto& e = *reinterpret_cast<clap_event_midi_sysex_t*> (native);
            e.header = header;
            e.port_index = get<uint16_t> (record, 16);
            e.buffer = sysexBytes;
            e.size = size;
            nativeSize = sizeof (clap_event_midi_sysex_t);
            break;
        }
        default:
            return false;
    }
    if (header.type != CLAP_EVENT_PARAM_VALUE && header.type != CLAP_EVENT_PARAM_MOD
        && header.type != CLAP_EVENT_MIDI_SYSEX && ! instance.read (eventAddress, native, nativeSize))
        return false;
    reinterpret_cast<clap_event_header_t*> (native)->size = nativeSize;
    return outEvents->try_push (outEvents, reinterpret_cast<const clap_event_header_t*> (native));
}

//==============================================================================
// Construction and creation

template <typename P>
PluginProxy<P>::PluginProxy (Wclap<P>& owner, const clap_host_t* nativeHost, P address,
                             std::unique_ptr<HostArena> ownArena, const clap_plugin_descriptor_t* descriptor)
    : wclap (owner), mainInstance (*owner.mainInstance), pluginAddress (address), arena (std::move (ownArena)),
      host (nativeHost)
{
    webviewHostForwarder.send = [] (const clap_host_t* h, const void* buffer, uint32_t size) -> bool {
        if (h == nullptr || h->get_extension == nullptr)
            return false;
        const auto* ext = static_cast<const wclap_host_webview_t*> (h->get_extension (h, WCLAP_EXT_WEBVIEW));
        return ext != nullptr && ext->send != nullptr && ext->send (h, buffer, size);
    };
    ownInstance = owner.group->makeInstance();
    // Calls on a plugin's own instance may reach host functions, so it gets them too.
    if (ownInstance != nullptr && ! owner.registerHostFunctions (*ownInstance))
        ownInstance.reset();
    processInstance = ownInstance != nullptr ? ownInstance.get() : owner.mainInstance.get();

    clapPlugin.desc = descriptor;
    clapPlugin.plugin_data = this;
    clapPlugin.init = pluginInit<P>;
    clapPlugin.destroy = pluginDestroy<P>;
    clapPlugin.activate = pluginActivate<P>;
    clapPlugin.deactivate = pluginVoidCall<P, fnDeactivate>;
    clapPlugin.start_processing = pluginStartProcessing<P>;
    clapPlugin.stop_processing = pluginVoidCall<P, fnStopProcessing>;
    clapPlugin.reset = pluginVoidCall<P, fnReset>;
    clapPlugin.process = pluginProcess<P>;
    clapPlugin.get_extension = pluginGetExtension<P>;
    clapPlugin.on_main_thread = pluginVoidCall<P, fnOnMainThread>;

    inEventAddresses.reserve (1024);
}

template <typename P>
PluginProxy<P>::~PluginProxy()
{
    if (! destroyed.load())
    {
        std::fputs ("WCLAP plugin proxy deleted before its plugin was destroyed\n", stderr);
        std::abort();
    }
    wclap.arenaPool->giveBack (std::move (arena));
}

template <typename P>
const clap_plugin_t* createPlugin (PluginFactoryProxy<P>& factory, const clap_host_t* host, const char* pluginId)
{
    constexpr uint64_t ptr = sizeof (P);
    if (pluginId == nullptr)
        return nullptr;
    const clap_plugin_descriptor_t* descriptor = nullptr;
    for (const auto& d : factory.descriptors)
        if (d.id != nullptr && std::strcmp (d.id, pluginId) == 0)
        {
            descriptor = &d;
            break;
        }
    if (descriptor == nullptr)
        return nullptr;

    auto& w = factory.wclap;
    HostArenaScope scope (w.arenaPool->acquire());
    const uint64_t idAddress = scope.copyString (pluginId);
    uint8_t record[ptr == 4 ? 48 : 88] = {};
    put<uint32_t> (record, 0, 1);
    put<uint32_t> (record, 4, 2);
    put<uint32_t> (record, 8, 7);
    const uint64_t first = ptr == 4 ? 12 : 16;
    auto text = [&] (const char* value) { return scope.copyString (value != nullptr ? value : ""); };
    putPointer<P> (record, first + 1 * ptr, text (host != nullptr ? host->name : nullptr));
    putPointer<P> (record, first + 2 * ptr, text (host != nullptr ? host->vendor : nullptr));
    putPointer<P> (record, first + 3 * ptr, text (host != nullptr ? host->url : nullptr));
    putPointer<P> (record, first + 4 * ptr, text (host != nullptr ? host->version : nullptr));
    for (int f = 0; f < 4; ++f)
        putPointer<P> (record, first + (uint64_t) (5 + f) * ptr, w.hostIndices[(size_t) f]);
    const uint64_t hostAddress = scope.copyIn (record, sizeof (record), ptr);

    const uint64_t plugin = w.mainInstance->template callPointer<Addr> (
                                                (uint64_t) factory.factoryAddress + 2 * ptr, Addr { factory.factoryAddress },
                                                Addr { hostAddress }, Addr { idAddress })
                                .value;
    if (plugin == 0 || hostAddress == 0)
        return nullptr;

    auto proxy = std::make_unique<PluginProxy<P>> (w, host, (P) plugin, scope.keep(), descriptor);
    auto* made = proxy.get();
    P index = 0;
    {
        std::unique_lock<std::shared_mutex> guard (w.registryLock);
        size_t slot = 0;
        while (slot < w.proxyRegistry.size() && w.proxyRegistry[slot] != nullptr)
            ++slot;
        if (slot == w.proxyRegistry.size())
            w.proxyRegistry.emplace_back();
        made->registryIndex = (uint32_t) slot;
        index = (P) slot;
        w.proxyRegistry[slot] = std::move (proxy);
    }
    // The plugin learns its slot once the registry's lock is let go: calls
    // into the plugin hold the instance's lock while its host calls look
    // proxies up in the registry, so the two locks are never taken in the
    // other order. The plugin doesn't call its host before its init.
    w.mainInstance->write (hostAddress + (ptr == 4 ? 12 : 16), &index, sizeof (index));
    return &made->clapPlugin;
}

template class PluginProxy<uint32_t>;
template class PluginProxy<uint64_t>;
template const clap_plugin_t* createPlugin<uint32_t> (PluginFactoryProxy<uint32_t>&, const clap_host_t*, const char*);
template const clap_plugin_t* createPlugin<uint64_t> (PluginFactoryProxy<uint64_t>&, const clap_host_t*, const char*);
} // namespace wclap

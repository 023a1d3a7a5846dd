#include "plugins/wclap/Wclap.h"

#include "plugins/wclap/GuestBytes.h"
#include "plugins/wclap/WclapEngine.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <utility>

namespace wclap
{
const HostExtensionInfo hostExtensionTable[hostExtensionCount] = {
    { WCLAP_EXT_AMBISONIC, ambisonicChanged, 1 },
    { WCLAP_EXT_AUDIO_PORTS_CONFIG, audioPortsConfigRescan, 1 },
    { CLAP_EXT_AUDIO_PORTS, audioPortsIsRescanFlagSupported, 2 },
    { CLAP_EXT_GUI, guiResizeHintsChanged, 5 },
    { CLAP_EXT_LATENCY, latencyChanged, 1 },
    { WCLAP_EXT_LOG, logLog, 1 },
    { WCLAP_EXT_NOTE_NAME, noteNameChanged, 1 },
    { CLAP_EXT_NOTE_PORTS, notePortsSupportedDialects, 2 },
    { CLAP_EXT_PARAMS, paramsRescan, 3 },
    { WCLAP_EXT_PRESET_LOAD, presetLoadOnError, 2 },
    { WCLAP_EXT_REMOTE_CONTROLS, remoteControlsChanged, 2 },
    { CLAP_EXT_STATE, stateMarkDirty, 1 },
    { WCLAP_EXT_SURROUND, surroundChanged, 1 },
    { WCLAP_EXT_TAIL, tailChanged, 1 },
    { CLAP_EXT_THREAD_CHECK, threadCheckIsMain, 2 },
    { WCLAP_EXT_THREAD_POOL, threadPoolRequestExec, 1 },
    { CLAP_EXT_TIMER_SUPPORT, timerRegister, 2 },
    { WCLAP_EXT_TRACK_INFO, trackInfoGet, 1 },
    { WCLAP_EXT_VOICE_INFO, voiceInfoChanged, 1 },
    { WCLAP_EXT_WEBVIEW, webviewSend, 1 },
};

const char* const portTypeTexts[portTypeNameCount] = { "mono", "stereo", "surround", "ambisonic",
                                                       "(unknown host port type)" };

namespace
{
using bytes::put;
using bytes::putPointer;

template <typename P>
uint64_t hostDataOffset()
{
    return sizeof (P) == 4 ? 12 : 16;
}

//==============================================================================
// Host functions: the plugin calls these through its function table. Each
// finds its plugin proxy from the record the plugin passed back.

template <typename P>
PluginProxy<P>* proxyOfHost (Wclap<P>& w, P hostAddress)
{
    return w.findProxy ((uint64_t) hostAddress + hostDataOffset<P>());
}

template <typename P, typename T>
const T* nativeExtension (PluginProxy<P>* proxy, HostExtension which)
{
    return proxy != nullptr ? proxy->template hostExtension<T> (which) : nullptr;
}

template <typename P>
P getExtension (Wclap<P>& w, P hostAddress, P idAddress)
{
    const auto id = w.mainInstance->readText (idAddress, 1024);
    auto* proxy = proxyOfHost (w, hostAddress);
    if (proxy == nullptr)
        return 0;
    if (id == WCLAP_EXT_WEBVIEW)
        return w.placedExtensions[hostWebview];
    if (proxy->host == nullptr || proxy->host->get_extension == nullptr
        || proxy->host->get_extension (proxy->host, id.c_str()) == nullptr)
        return 0;
    for (int i = 0; i < hostWebview; ++i)
        if (id == hostExtensionTable[i].id)
            return w.placedExtensions[(size_t) i];
    std::printf ("hostExtStr = %s\n", id.c_str());
    std::fflush (stdout);
    return 0;
}

template <typename P, size_t Offset>
void forwardHostCall (Wclap<P>& w, P hostAddress)
{
    auto* proxy = proxyOfHost (w, hostAddress);
    if (proxy == nullptr || proxy->host == nullptr)
        return;
    using Fn = void (*) (const clap_host_t*);
    Fn fn;
    std::memcpy (&fn, reinterpret_cast<const uint8_t*> (proxy->host) + Offset, sizeof (fn));
    if (fn != nullptr)
        fn (proxy->host);
}

template <typename P>
uint32_t inputSize (Wclap<P>& w, P list)
{
    auto* proxy = w.findProxy (list);
    if (proxy == nullptr)
        return 0;
    const std::lock_guard<std::recursive_mutex> guard (proxy->eventLock);
    return (uint32_t) proxy->inEventAddresses.size();
}

template <typename P>
P inputGet (Wclap<P>& w, P list, uint32_t index)
{
    auto* proxy = w.findProxy (list);
    if (proxy == nullptr)
        return 0;
    const std::lock_guard<std::recursive_mutex> guard (proxy->eventLock);
    return index < proxy->inEventAddresses.size() ? proxy->inEventAddresses[index] : 0;
}

template <typename P>
bool outputTryPush (Wclap<P>& w, P list, P event)
{
    auto* proxy = w.findProxy (list);
    return proxy != nullptr && proxy->pushOutputEvent (event);
}

template <typename P>
int64_t streamRead (Wclap<P>& w, P stream, P buffer, uint64_t size)
{
    auto* proxy = w.findProxy (stream);
    if (proxy == nullptr)
        return -1;
    const std::lock_guard<std::recursive_mutex> guard (proxy->streamLock);
    if (proxy->inStream == nullptr || proxy->inStream->read == nullptr)
        return -1;
    uint8_t chunk[1024];
    const auto n = proxy->inStream->read (proxy->inStream, chunk, std::min<uint64_t> (size, sizeof (chunk)));
    if (n >= 1 && n <= (int64_t) sizeof (chunk) && (uint64_t) n <= size)
        proxy->mainInstance.write (buffer, chunk, (uint64_t) n);
    return n;
}

template <typename P>
int64_t streamWrite (Wclap<P>& w, P stream, P buffer, uint64_t size)
{
    auto* proxy = w.findProxy (stream);
    if (proxy == nullptr)
        return -1;
    const std::lock_guard<std::recursive_mutex> guard (proxy->streamLock);
    if (proxy->outStream == nullptr || proxy->outStream->write == nullptr)
        return -1;
    uint8_t chunk[1024];
    const auto count = std::min<uint64_t> (size, sizeof (chunk));
    if (! proxy->mainInstance.read (buffer, chunk, count))
        return -1;
    return proxy->outStream->write (proxy->outStream, chunk, count);
}

template <typename P, HostExtension E>
void extensionChanged (Wclap<P>& w, P hostAddress)
{
    auto* proxy = proxyOfHost (w, hostAddress);
    if (const auto* ext = nativeExtension<P, wclap_host_changed_t> (proxy, E); ext != nullptr && ext->changed != nullptr)
        ext->changed (proxy->host);
}

template <typename P>
void audioPortsConfigRescanFn (Wclap<P>& w, P h) { extensionChanged<P, hostAudioPortsConfig> (w, h); }

template <typename P>
bool audioPortsIsRescanFlagSupportedFn (Wclap<P>& w, P h, uint32_t flag)
{
    auto* proxy = proxyOfHost (w, h);
    const auto* ext = nativeExtension<P, clap_host_audio_ports_t> (proxy, hostAudioPorts);
    return ext != nullptr && ext->is_rescan_flag_supported != nullptr && ext->is_rescan_flag_supported (proxy->host, flag);
}

template <typename P>
void audioPortsRescanFn (Wclap<P>& w, P h, uint32_t flags)
{
    auto* proxy = proxyOfHost (w, h);
    if (const auto* ext = nativeExtension<P, clap_host_audio_ports_t> (proxy, hostAudioPorts); ext && ext->rescan)
        ext->rescan (proxy->host, flags);
}

template <typename P>
void guiResizeHintsChangedFn (Wclap<P>& w, P h)
{
    auto* proxy = proxyOfHost (w, h);
    if (const auto* ext = nativeExtension<P, clap_host_gui_t> (proxy, hostGui); ext && ext->resize_hints_changed)
        ext->resize_hints_changed (proxy->host);
}

template <typename P>
bool guiRequestResizeFn (Wclap<P>& w, P h, uint32_t width, uint32_t height)
{
    auto* proxy = proxyOfHost (w, h);
    const auto* ext = nativeExtension<P, clap_host_gui_t> (proxy, hostGui);
    return ext && ext->request_resize && ext->request_resize (proxy->host, width, height);
}

template <typename P>
bool guiRequestShowFn (Wclap<P>& w, P h)
{
    auto* proxy = proxyOfHost (w, h);
    const auto* ext = nativeExtension<P, clap_host_gui_t> (proxy, hostGui);
    return ext && ext->request_show && ext->request_show (proxy->host);
}

template <typename P>
bool guiRequestHideFn (Wclap<P>& w, P h)
{
    auto* proxy = proxyOfHost (w, h);
    const auto* ext = nativeExtension<P, clap_host_gui_t> (proxy, hostGui);
    return ext && ext->request_hide && ext->request_hide (proxy->host);
}

template <typename P>
void guiClosedFn (Wclap<P>& w, P h, bool wasDestroyed)
{
    auto* proxy = proxyOfHost (w, h);
    if (const auto* ext = nativeExtension<P, clap_host_gui_t> (proxy, hostGui); ext && ext->closed)
        ext->closed (proxy->host, wasDestroyed);
}

template <typename P>
void latencyChangedFn (Wclap<P>& w, P h)
{
    auto* proxy = proxyOfHost (w, h);
    if (const auto* ext = nativeExtension<P, clap_host_latency_t> (proxy, hostLatency); ext && ext->changed)
        ext->changed (proxy->host);
}

template <typename P>
void logFn (Wclap<P>& w, P h, int32_t severity, P message)
{
    auto* proxy = proxyOfHost (w, h);
    const auto* ext = nativeExtension<P, wclap_host_log_t> (proxy, hostLog);
    if (ext == nullptr || ext->log == nullptr)
        return;
    const auto text = w.mainInstance->readText (message, 8192);
    ext->log (proxy->host, severity, text.c_str());
}

template <typename P>
uint32_t notePortsSupportedDialectsFn (Wclap<P>& w, P h)
{
    auto* proxy = proxyOfHost (w, h);
    const auto* ext = nativeExtension<P, clap_host_note_ports_t> (proxy, hostNotePorts);
    return ext && ext->supported_dialects ? ext->supported_dialects (proxy->host) : 0;
}

template <typename P>
void notePortsRescanFn (Wclap<P>& w, P h, uint32_t flags)
{
    auto* proxy = proxyOfHost (w, h);
    if (const auto* ext = nativeExtension<P, clap_host_note_ports_t> (proxy, hostNotePorts); ext && ext->rescan)
        ext->rescan (proxy->host, flags);
}

template <typename P>
void paramsRescanFn (Wclap<P>& w, P h, uint32_t flags)
{
    auto* proxy = proxyOfHost (w, h);
    if (const auto* ext = nativeExtension<P, clap_host_params_t> (proxy, hostParams); ext && ext->rescan)
        ext->rescan (proxy->host, flags);
}

template <typename P>
void paramsClearFn (Wclap<P>& w, P h, uint32_t id, uint32_t flags)
{
    auto* proxy = proxyOfHost (w, h);
    if (const auto* ext = nativeExtension<P, clap_host_params_t> (proxy, hostParams); ext && ext->clear)
        ext->clear (proxy->host, id, flags);
}

template <typename P>
void paramsRequestFlushFn (Wclap<P>& w, P h)
{
    auto* proxy = proxyOfHost (w, h);
    if (const auto* ext = nativeExtension<P, clap_host_params_t> (proxy, hostParams); ext && ext->request_flush)
        ext->request_flush (proxy->host);
}

template <typename P>
void presetLoadOnErrorFn (Wclap<P>& w, P h, uint32_t kind, P location, P loadKey, int32_t osError, P message)
{
    auto* proxy = proxyOfHost (w, h);
    const auto* ext = nativeExtension<P, wclap_host_preset_load_t> (proxy, hostPresetLoad);
    if (ext == nullptr || ext->on_error == nullptr)
        return;
    const auto l = w.mainInstance->readText (location, 8192);
    const auto k = w.mainInstance->readText (loadKey, 8192);
    const auto m = w.mainInstance->readText (message, 8192);
    ext->on_error (proxy->host, kind, l.c_str(), k.c_str(), osError, m.c_str());
}

template <typename P>
void presetLoadLoadedFn (Wclap<P>& w, P h, uint32_t kind, P location, P loadKey)
{
    auto* proxy = proxyOfHost (w, h);
    const auto* ext = nativeExtension<P, wclap_host_preset_load_t> (proxy, hostPresetLoad);
    if (ext == nullptr || ext->loaded == nullptr)
        return;
    const auto l = w.mainInstance->readText (location, 8192);
    const auto k = w.mainInstance->readText (loadKey, 8192);
    ext->loaded (proxy->host, kind, l.c_str(), k.c_str());
}

template <typename P>
void remoteControlsChangedFn (Wclap<P>& w, P h)
{
    auto* proxy = proxyOfHost (w, h);
    if (const auto* ext = nativeExtension<P, wclap_host_remote_controls_t> (proxy, hostRemoteControls); ext && ext->changed)
        ext->changed (proxy->host);
}

template <typename P>
void remoteControlsSuggestPageFn (Wclap<P>& w, P h, uint32_t page)
{
    auto* proxy = proxyOfHost (w, h);
    if (const auto* ext = nativeExtension<P, wclap_host_remote_controls_t> (proxy, hostRemoteControls);
        ext && ext->suggest_page)
        ext->suggest_page (proxy->host, page);
}

template <typename P>
void stateMarkDirtyFn (Wclap<P>& w, P h)
{
    auto* proxy = proxyOfHost (w, h);
    if (const auto* ext = nativeExtension<P, clap_host_state_t> (proxy, hostState); ext && ext->mark_dirty)
        ext->mark_dirty (proxy->host);
}

template <typename P>
bool threadCheckIsMainFn (Wclap<P>& w, P h)
{
    auto* proxy = proxyOfHost (w, h);
    if (proxy == nullptr)
        return true;
    const auto* ext = nativeExtension<P, clap_host_thread_check_t> (proxy, hostThreadCheck);
    return ext && ext->is_main_thread && ext->is_main_thread (proxy->host);
}

template <typename P>
bool threadCheckIsAudioFn (Wclap<P>& w, P h)
{
    auto* proxy = proxyOfHost (w, h);
    if (proxy == nullptr)
        return true;
    const auto* ext = nativeExtension<P, clap_host_thread_check_t> (proxy, hostThreadCheck);
    return ext && ext->is_audio_thread && ext->is_audio_thread (proxy->host);
}

template <typename P>
bool threadPoolRequestExecFn (Wclap<P>& w, P h, uint32_t tasks)
{
    auto* proxy = proxyOfHost (w, h);
    const auto* ext = nativeExtension<P, wclap_host_thread_pool_t> (proxy, hostThreadPool);
    return ext && ext->request_exec && ext->request_exec (proxy->host, tasks);
}

template <typename P>
bool timerRegisterFn (Wclap<P>& w, P h, uint32_t period, P idAddress)
{
    auto* proxy = proxyOfHost (w, h);
    const auto* ext = nativeExtension<P, clap_host_timer_support_t> (proxy, hostTimerSupport);
    if (ext == nullptr || ext->register_timer == nullptr)
        return false;
    clap_id id = CLAP_INVALID_ID;
    if (! ext->register_timer (proxy->host, period, &id))
        return false;
    return w.mainInstance->write (idAddress, &id, sizeof (id));
}

template <typename P>
bool timerUnregisterFn (Wclap<P>& w, P h, uint32_t id)
{
    auto* proxy = proxyOfHost (w, h);
    const auto* ext = nativeExtension<P, clap_host_timer_support_t> (proxy, hostTimerSupport);
    return ext && ext->unregister_timer && ext->unregister_timer (proxy->host, id);
}

template <typename P>
bool trackInfoGetFn (Wclap<P>& w, P h, P infoAddress)
{
    auto* proxy = proxyOfHost (w, h);
    const auto* ext = nativeExtension<P, wclap_host_track_info_t> (proxy, hostTrackInfo);
    if (ext == nullptr || ext->get == nullptr)
        return false;
    wclap_track_info_t info;
    std::memset (&info, 0, sizeof (info));
    if (! ext->get (proxy->host, &info))
        return false;
    uint8_t record[280] = {};
    put<uint64_t> (record, 0, info.flags);
    std::memcpy (record + 8, info.name, sizeof (info.name));
    std::memcpy (record + 264, &info.color, 4);
    put<int32_t> (record, 268, info.audio_channel_count);
    uint64_t portType = w.portTypeNames[portUnknownHost];
    if ((info.flags & WCLAP_TRACK_INFO_HAS_AUDIO_CHANNEL) != 0)
        portType = w.portTypeAddress (info.audio_port_type);
    putPointer<P> (record, 272, portType);
    return w.mainInstance->write (infoAddress, record, sizeof (record));
}

template <typename P>
bool webviewSendFn (Wclap<P>& w, P h, P buffer, uint32_t size)
{
    auto* proxy = proxyOfHost (w, h);
    if (proxy == nullptr)
        return false;
    // A message is refused before anything is allocated for it.
    constexpr uint32_t maxMessage = 16u << 20;
    if (size > maxMessage)
        return false;
    const std::lock_guard<std::mutex> guard (proxy->webviewLock);
    const auto* source = proxy->mainInstance.view (buffer, size);
    if (source == nullptr && size > 0)
        return false;
    proxy->webviewBuffer.assign (source, source + size);
    return proxy->webviewHostForwarder.send (proxy->host, proxy->webviewBuffer.data(), size);
}

//==============================================================================
// Registration: the adapter unpacks raw slots, calls the host function and
// packs its result.

template <typename T>
constexpr wasm_valkind_t wasmKind()
{
    if constexpr (sizeof (T) == 8)
        return WASM_I64;
    else
        return WASM_I32;
}

template <typename T>
T fromSlot (const wasmtime_val_raw_t& slot)
{
    if constexpr (std::is_same_v<T, bool>)
        return (uint32_t) slot.i32 != 0;
    else if constexpr (sizeof (T) == 8)
        return (T) slot.i64;
    else
        return (T) (uint32_t) slot.i32;
}

template <typename P, typename R, typename... A>
struct HostFunctionEnvironment
{
    Wclap<P>* wclap;
    R (*function) (Wclap<P>&, A...);
};

template <typename P, typename R, typename... A>
wasm_trap_t* adapter (void* env, wasmtime_caller_t*, wasmtime_val_raw_t* slots, size_t)
{
    auto& e = *static_cast<HostFunctionEnvironment<P, R, A...>*> (env);
    auto call = [&]<size_t... I> (std::index_sequence<I...>) { return e.function (*e.wclap, fromSlot<A> (slots[I])...); };
    if constexpr (std::is_void_v<R>)
        call (std::index_sequence_for<A...>());
    else
    {
        const R result = call (std::index_sequence_for<A...>());
        std::memset (&slots[0], 0, sizeof (slots[0]));
        if constexpr (std::is_same_v<R, bool>)
            slots[0].i32 = result ? 1 : 0;
        else if constexpr (sizeof (R) == 8)
            slots[0].i64 = (int64_t) result;
        else
            slots[0].i32 = (int32_t) result;
    }
    return nullptr;
}

template <typename R, typename... A>
wasm_functype_t* makeFunctionType()
{
    wasm_valtype_t* params[sizeof...(A) > 0 ? sizeof...(A) : 1];
    size_t i = 0;
    ((params[i++] = wasm_valtype_new (wasmKind<A>())), ...);
    wasm_valtype_vec_t paramVec, resultVec;
    wasm_valtype_vec_new (&paramVec, sizeof...(A), params);
    if constexpr (std::is_void_v<R>)
        wasm_valtype_vec_new_empty (&resultVec);
    else
    {
        wasm_valtype_t* result = wasm_valtype_new (wasmKind<R>());
        wasm_valtype_vec_new (&resultVec, 1, &result);
    }
    return wasm_functype_new (&paramVec, &resultVec);
}
} // namespace

template <typename P>
template <typename R, typename... A>
bool Wclap<P>::registerHostFunction (Instance& instance, P& slot, R (*function) (Wclap&, A...))
{
    constexpr P failureIndex = (P) 0xffffffffu;
    const P oldIndex = slot;
    P index = failureIndex;
    if (! instance.group.failed() && instance.hasFunctionTable)
    {
        auto* type = makeFunctionType<R, A...>();
        if (type == nullptr)
            instance.group.setErrorMessage ("failed to create WASM function type");
        else
        {
            auto* env = new HostFunctionEnvironment<P, R, A...> { this, function };
            wasmtime_func_t made;
            const std::lock_guard<std::recursive_mutex> guard (instance.lock);
            wasmtime_func_new_unchecked (
                instance.context, type, adapter<P, R, A...>, env,
                [] (void* e) { delete static_cast<HostFunctionEnvironment<P, R, A...>*> (e); }, &made);
            wasm_functype_delete (type);
            wasmtime_val_t init;
            init.kind = WASMTIME_FUNCREF;
            init.of.funcref = made;
            uint64_t previous = 0;
            if (auto* error = wasmtime_table_grow (instance.context, &instance.functionTable, 1, &init, &previous))
            {
                instance.group.setError (error);
                instance.group.setErrorMessage ("failed to add function-table entries for host methods");
            }
            else if (previous < failureIndex)
                index = (P) previous;
        }
    }
    slot = index;
    if (index == failureIndex)
        return fail ("failed to register function"), false;
    if (oldIndex == 0 || oldIndex == index)
        return true;
    fail ("function index mismatch");
    return false;
}

template <typename P>
bool Wclap<P>::registerHostFunctions (Instance& instance)
{
    auto& s = hostIndices;
    return registerHostFunction (instance, s[hostGetExtension], getExtension<P>)
           && registerHostFunction (instance, s[hostRequestRestart],
                                    forwardHostCall<P, offsetof (clap_host_t, request_restart)>)
           && registerHostFunction (instance, s[hostRequestProcess],
                                    forwardHostCall<P, offsetof (clap_host_t, request_process)>)
           && registerHostFunction (instance, s[hostRequestCallback],
                                    forwardHostCall<P, offsetof (clap_host_t, request_callback)>)
           && registerHostFunction (instance, s[inputEventsSize], inputSize<P>)
           && registerHostFunction (instance, s[inputEventsGet], inputGet<P>)
           && registerHostFunction (instance, s[outputEventsTryPush], outputTryPush<P>)
           && registerHostFunction (instance, s[istreamRead], streamRead<P>)
           && registerHostFunction (instance, s[ostreamWrite], streamWrite<P>)
           && registerHostFunction (instance, s[ambisonicChanged], extensionChanged<P, hostAmbisonic>)
           && registerHostFunction (instance, s[audioPortsConfigRescan], audioPortsConfigRescanFn<P>)
           && registerHostFunction (instance, s[audioPortsIsRescanFlagSupported], audioPortsIsRescanFlagSupportedFn<P>)
           && registerHostFunction (instance, s[audioPortsRescan], audioPortsRescanFn<P>)
           && registerHostFunction (instance, s[guiResizeHintsChanged], guiResizeHintsChangedFn<P>)
           && registerHostFunction (instance, s[guiRequestResize], guiRequestResizeFn<P>)
           && registerHostFunction (instance, s[guiRequestShow], guiRequestShowFn<P>)
           && registerHostFunction (instance, s[guiRequestHide], guiRequestHideFn<P>)
           && registerHostFunction (instance, s[guiClosed], guiClosedFn<P>)
           && registerHostFunction (instance, s[latencyChanged], latencyChangedFn<P>)
           && registerHostFunction (instance, s[logLog], logFn<P>)
           && registerHostFunction (instance, s[noteNameChanged], extensionChanged<P, hostNoteName>)
           && registerHostFunction (instance, s[notePortsSupportedDialects], notePortsSupportedDialectsFn<P>)
           && registerHostFunction (instance, s[notePortsRescan], notePortsRescanFn<P>)
           && registerHostFunction (instance, s[paramsRescan], paramsRescanFn<P>)
           && registerHostFunction (instance, s[paramsClear], paramsClearFn<P>)
           && registerHostFunction (instance, s[paramsRequestFlush], paramsRequestFlushFn<P>)
           && registerHostFunction (instance, s[presetLoadOnError], presetLoadOnErrorFn<P>)
           && registerHostFunction (instance, s[presetLoadLoaded], presetLoadLoadedFn<P>)
           && registerHostFunction (instance, s[remoteControlsChanged], remoteControlsChangedFn<P>)
           && registerHostFunction (instance, s[remoteControlsSuggestPage], remoteControlsSuggestPageFn<P>)
           && registerHostFunction (instance, s[stateMarkDirty], stateMarkDirtyFn<P>)
           && registerHostFunction (instance, s[surroundChanged], extensionChanged<P, hostSurround>)
           && registerHostFunction (instance, s[tailChanged], extensionChanged<P, hostTail>)
           && registerHostFunction (instance, s[threadCheckIsMain], threadCheckIsMainFn<P>)
           && registerHostFunction (instance, s[threadCheckIsAudio], threadCheckIsAudioFn<P>)
           && registerHostFunction (instance, s[threadPoolRequestExec], threadPoolRequestExecFn<P>)
           && registerHostFunction (instance, s[timerRegister], timerRegisterFn<P>)
           && registerHostFunction (instance, s[timerUnregister], timerUnregisterFn<P>)
           && registerHostFunction (instance, s[trackInfoGet], trackInfoGetFn<P>)
           && registerHostFunction (instance, s[voiceInfoChanged], extensionChanged<P, hostVoiceInfo>)
           && registerHostFunction (instance, s[webviewSend], webviewSendFn<P>);
}

template <typename P>
void Wclap<P>::placeHostStructures()
{
    HostArenaScope scope (arenaPool->acquire());
    for (int e = 0; e < hostExtensionCount; ++e)
    {
        if (e == hostTrackInfo)
            for (int t = 0; t < portTypeNameCount; ++t)
                portTypeNames[(size_t) t] = (P) scope.copyString (portTypeTexts[t]);
        const auto& info = hostExtensionTable[e];
        uint8_t record[5 * sizeof (P)] = {};
        for (int f = 0; f < info.functionCount; ++f)
            putPointer<P> (record, (uint64_t) f * ptr, hostIndices[(size_t) (info.firstFunction + f)]);
        placedExtensions[(size_t) e] = (P) scope.copyIn (record, (uint64_t) info.functionCount * ptr, ptr);
    }
    permanentArena = scope.keep();
}

template <typename P>
uint64_t Wclap<P>::portTypeAddress (const char* text) const
{
    if (text != nullptr)
        for (int t = 0; t < portUnknownHost; ++t)
            if (std::strcmp (text, portTypeTexts[t]) == 0)
                return portTypeNames[(size_t) t];
    return portTypeNames[portUnknownHost];
}

//==============================================================================

template <typename P>
Wclap<P>::Wclap (std::unique_ptr<InstanceGroup> g) : group (std::move (g))
{
    mainInstance = group->makeInstance();
    arenaPool = std::make_unique<HostArenaPool> (*mainInstance);
    if (auto text = group->failureText())
    {
        const std::lock_guard<std::mutex> guard (errorLock);
        error = *text;
        failed = true;
    }
    threads.resize (1);
    if (failed)
        return;
    if (! registerHostFunctions (*mainInstance))
        return;
    group->setThreadSpawn (spawnFromGroup, this);

    entry = (P) mainInstance->init();
    mainInstance->entry = entry;
    if (entry == 0)
    {
        fail ("clap_entry is NULL");
        return;
    }

    placeHostStructures();

    bool started = false;
    {
        HostArenaScope scope (arenaPool->acquire());
        const uint64_t path = scope.copyIn ("/plugin.wclap", 14, 1);
        const uint64_t initPointer = (uint64_t) entry + (ptr == 4 ? 12 : 16);
        started = mainInstance->callPointer<bool> (initPointer, Addr { path });
    }
    if (started)
    {
        const std::lock_guard<std::mutex> guard (errorLock);
        failed = false;
    }
    else
        fail ("clap_entry::init() returned false");
}

template <typename P>
void Wclap<P>::fail (const char* text)
{
    const std::lock_guard<std::mutex> guard (errorLock);
    error = text;
    failed = true;
}

template <typename P>
Wclap<P>::~Wclap()
{
    group->setThreadSpawn (nullptr, nullptr);
    {
        const std::lock_guard<std::mutex> guard (factoryLock);
        factoryProxy.reset();
    }
    for (;;)
    {
        {
            const std::lock_guard<std::mutex> guard (threadLock);
            bool live = false;
            for (auto& t : threads)
                if (t != nullptr)
                {
                    t->instance->stopRequested = 1;
                    live = true;
                }
            if (! live)
                break;
        }
        if (! tickerRunning())
        {
            // No ticker: raise the epoch so the threads look at their stop request.
            wasmtime_engine_increment_epoch (engine());
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        std::this_thread::yield();
    }
    threads.clear();
    {
        std::unique_lock<std::shared_mutex> guard (registryLock);
        for (auto& proxy : proxyRegistry)
            if (proxy != nullptr && ! proxy->destroyed.load())
            {
                std::fputs ("WCLAP closed while one of its plugins was not destroyed\n", stderr);
                std::abort();
            }
        proxyRegistry.clear();
    }
    permanentArena.reset();
    arenaPool->clear();
    mainInstance.reset();
    group.reset();
}

template <typename P>
bool Wclap<P>::copyError (char* buffer, uint32_t size)
{
    if (! failed.load())
    {
        auto text = group->failureText();
        if (! text)
            return false;
        const std::lock_guard<std::mutex> guard (errorLock);
        error = *text;
        failed = true;
    }
    const std::lock_guard<std::mutex> guard (errorLock);
    if (size == 0 || buffer == nullptr)
        return true;
    const size_t count = std::min<size_t> (error.size(), size - 1);
    std::memcpy (buffer, error.data(), count);
    buffer[count] = '\0';
    buffer[size - 1] = '\0';
    return true;
}

template <typename P>
PluginProxy<P>* Wclap<P>::proxyAt (uint32_t index)
{
    std::shared_lock<std::shared_mutex> guard (registryLock);
    return index < proxyRegistry.size() ? proxyRegistry[index].get() : nullptr;
}

template <typename P>
PluginProxy<P>* Wclap<P>::findProxy (uint64_t contextAddress)
{
    uint32_t index = 0;
    if (! mainInstance->read (contextAddress, &index, sizeof (index)))
        return nullptr;
    return proxyAt (index);
}

//==============================================================================
// Threads

template <typename P>
int32_t Wclap<P>::spawnFromGroup (void* context, uint64_t startArgument)
{
    return static_cast<Wclap*> (context)->spawnThread ((P) startArgument);
}

template <typename P>
int Wclap<P>::liveThreadCount()
{
    const std::lock_guard<std::mutex> guard (threadLock);
    return (int) std::count_if (threads.begin(), threads.end(), [] (auto& t) { return t != nullptr; });
}

template <typename P>
int32_t Wclap<P>::spawnThread (P startArgument)
{
    if (failed.load())
        return -1;
    const std::lock_guard<std::mutex> guard (threadLock);
    const auto live = std::count_if (threads.begin(), threads.end(), [] (auto& t) { return t != nullptr; });
    if (live >= maxWclapThreads)
        return -1;
    auto instance = group->makeInstance();
    if (instance == nullptr)
        return fail ("failed to start instance for new WCLAP thread"), -1;
    if (! registerHostFunctions (*instance))
        return fail ("failed to register host functions for new WCLAP thread"), -1;

    size_t id = 1;
    while (id < threads.size() && threads[id] != nullptr)
        ++id;
    if (id == threads.size())
        threads.emplace_back();

    auto record = std::make_unique<WclapThread<P>>();
    record->id = (int) id;
    record->startArgument = startArgument;
    record->instance = std::move (instance);
    record->thread = std::thread ([this, id] { threadMain ((int) id); });
    threads[id] = std::move (record);
    return (int32_t) id;
}

template <typename P>
void Wclap<P>::threadMain (int id)
{
    Instance* instance = nullptr;
    P argument = 0;
    {
        const std::lock_guard<std::mutex> guard (threadLock);
        instance = threads[(size_t) id]->instance.get();
        argument = threads[(size_t) id]->startArgument;
    }
    std::printf ("\"WCLAP thread starting\" = WCLAP thread starting\n");
    std::fflush (stdout);
    instance->runThread (id, argument);
    std::printf ("\"WCLAP thread finished\" = WCLAP thread finished\n");
    std::fflush (stdout);
    const std::lock_guard<std::mutex> guard (threadLock);
    auto record = std::move (threads[(size_t) id]);
    record->thread.detach();
    record.reset();
}

//==============================================================================
// The factory

template <typename P>
const void* Wclap<P>::getFactory (const char* id)
{
    if (id == nullptr || std::strcmp (id, CLAP_PLUGIN_FACTORY_ID) != 0)
        return nullptr;
    const std::lock_guard<std::mutex> guard (factoryLock);
    if (factoryProxy == nullptr)
    {
        if (failed.load() || entry == 0)
            return nullptr;
        P address = 0;
        {
            HostArenaScope scope (arenaPool->acquire());
            const uint64_t idAddress = scope.copyString (id);
            address = (P) mainInstance->callPointer<Addr> ((uint64_t) entry + (ptr == 4 ? 20 : 32), Addr { idAddress })
                          .value;
        }
        if (address == 0)
            return nullptr;
        factoryProxy = std::make_unique<PluginFactoryProxy<P>> (*this, address);
    }
    return factoryProxy->factoryAddress != 0 ? &factoryProxy->nativeFactory : nullptr;
}

template <typename P>
const char* PluginFactoryProxy<P>::keep (std::string text)
{
    strings.push_back (std::make_unique<std::string> (std::move (text)));
    return strings.back()->c_str();
}

template <typename P>
const char* PluginFactoryProxy<P>::copyString (uint64_t address, const char* fallback)
{
    if (address == 0)
        return fallback != nullptr ? keep (fallback) : nullptr;
    return keep (wclap.mainInstance->readText (address, 2048));
}

template <typename P>
PluginFactoryProxy<P>::PluginFactoryProxy (Wclap<P>& owner, P address) : wclap (owner), factoryAddress (address)
{
    nativeFactory.get_plugin_count = [] (const clap_plugin_factory_t* f) -> uint32_t {
        return (uint32_t) reinterpret_cast<const PluginFactoryProxy*> (f)->descriptors.size();
    };
    nativeFactory.get_plugin_descriptor = [] (const clap_plugin_factory_t* f, uint32_t index) -> const clap_plugin_descriptor_t* {
        auto* self = reinterpret_cast<const PluginFactoryProxy*> (f);
        return index < self->descriptors.size() ? &self->descriptors[index] : nullptr;
    };
    nativeFactory.create_plugin = [] (const clap_plugin_factory_t* f, const clap_host_t* host, const char* id) {
        return createPlugin (*reinterpret_cast<PluginFactoryProxy*> (const_cast<clap_plugin_factory_t*> (f)), host, id);
    };

    constexpr uint64_t ptr = sizeof (P);
    Instance& instance = *wclap.mainInstance;
    const uint32_t count = instance.callPointer<uint32_t> (address, Addr { address });
    // A plugin can claim any count; the host keeps at most this many.
    const uint32_t kept = std::min<uint32_t> (count, 4096);
    for (uint32_t index = 0; index < kept; ++index)
    {
        const auto d = instance.callPointer<Addr> ((uint64_t) address + ptr, Addr { address }, index).value;
        if (d == 0)
            continue;
        constexpr uint64_t size = sizeof (P) == 4 ? 48 : 88;
        constexpr uint64_t first = sizeof (P) == 4 ? 12 : 16;
        uint8_t record[size] = {};
        instance.read (d, record, size);
        auto field = [&] (int i) {
            P value = 0;
            std::memcpy (&value, record + first + (uint64_t) i * sizeof (P), sizeof (P));
            return (uint64_t) value;
        };
        clap_plugin_descriptor_t native {};
        std::memcpy (&native.clap_version, record, 12);
        native.id = copyString (field (0), "unknown-clap-id");
        native.name = copyString (field (1), "Unknown CLAP plugin");
        native.vendor = copyString (field (2), nullptr);
        native.url = copyString (field (3), nullptr);
        native.manual_url = copyString (field (4), nullptr);
        native.support_url = copyString (field (5), nullptr);
        native.version = copyString (field (6), nullptr);
        native.description = copyString (field (7), nullptr);
        descriptors.push_back (native);
        featureLists.emplace_back();

        const uint64_t features = field (8);
        auto& list = featureLists.back();
        for (uint64_t j = 0; features != 0 && j < 1000; ++j)
        {
            uint64_t at = 0;
            if (__builtin_add_overflow (features, j * ptr, &at) || instance.view (at, ptr) == nullptr)
                break;
            const uint64_t text = instance.readPointer (at);
            if (text == 0)
                break;
            list.push_back (keep (instance.readText (text, 2048)));
        }
        list.push_back (nullptr);
    }
    for (size_t i = 0; i < descriptors.size(); ++i)
        descriptors[i].features = featureLists[i].data();
}

template class Wclap<uint32_t>;
template class Wclap<uint64_t>;
template class PluginFactoryProxy<uint32_t>;
template class PluginFactoryProxy<uint64_t>;
} // namespace wclap

#pragma once

// An opened WCLAP of one memory width (P = uint32_t or uint64_t: the width of
// a plugin address): its main instance, the host functions it offers the
// plugin, its threads, its plugin factory proxy and the plugin proxies that
// stand for the plugins made from it.

#include "plugins/wclap/ClapAbi.h"
#include "plugins/wclap/HostArena.h"
#include "plugins/wclap/Instance.h"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

namespace wclap
{
// The host functions in the order they are registered (so every instance
// gives each the same function-table index).
enum HostFunction : int
{
    hostGetExtension, hostRequestRestart, hostRequestProcess, hostRequestCallback,
    inputEventsSize, inputEventsGet, outputEventsTryPush, istreamRead, ostreamWrite,
    ambisonicChanged, audioPortsConfigRescan, audioPortsIsRescanFlagSupported, audioPortsRescan,
    guiResizeHintsChanged, guiRequestResize, guiRequestShow, guiRequestHide, guiClosed,
    latencyChanged, logLog, noteNameChanged, notePortsSupportedDialects, notePortsRescan,
    paramsRescan, paramsClear, paramsRequestFlush, presetLoadOnError, presetLoadLoaded,
    remoteControlsChanged, remoteControlsSuggestPage, stateMarkDirty, surroundChanged, tailChanged,
    threadCheckIsMain, threadCheckIsAudio, threadPoolRequestExec, timerRegister, timerUnregister,
    trackInfoGet, voiceInfoChanged, webviewSend,
    hostFunctionCount
};
static_assert (hostFunctionCount == 41);

// The host extensions offered to the plugin, in the order its get_extension
// compares them (webview, always offered, last here).
enum HostExtension : int
{
    hostAmbisonic, hostAudioPortsConfig, hostAudioPorts, hostGui, hostLatency, hostLog, hostNoteName,
    hostNotePorts, hostParams, hostPresetLoad, hostRemoteControls, hostState, hostSurround, hostTail,
    hostThreadCheck, hostThreadPool, hostTimerSupport, hostTrackInfo, hostVoiceInfo, hostWebview,
    hostExtensionCount
};

struct HostExtensionInfo
{
    const char* id;
    int firstFunction;
    int functionCount;
};
extern const HostExtensionInfo hostExtensionTable[hostExtensionCount];

// The port-type names placed in the plugin's memory.
enum PortTypeName : int
{
    portMono, portStereo, portSurround, portAmbisonic, portUnknownHost, portTypeNameCount
};
extern const char* const portTypeTexts[portTypeNameCount];

// At most this many threads per WCLAP.
inline constexpr int maxWclapThreads = 64;

template <typename P> class PluginProxy;
template <typename P> class PluginFactoryProxy;

template <typename P>
struct WclapThread
{
    int id = 0;
    P startArgument = 0;
    std::thread thread;
    std::unique_ptr<Instance> instance;
};

class WclapBase
{
public:
    virtual ~WclapBase() = default;
    virtual const void* getFactory (const char* id) = 0;
    virtual bool copyError (char* buffer, uint32_t size) = 0;
    virtual bool isFailed() const = 0;
};

template <typename P>
class Wclap final : public WclapBase
{
public:
    static constexpr uint64_t ptr = sizeof (P);

    explicit Wclap (std::unique_ptr<InstanceGroup> group);
    ~Wclap() override;

    const void* getFactory (const char* id) override;
    bool copyError (char* buffer, uint32_t size) override;
    bool isFailed() const override { return failed.load(); }

    void fail (const char* text);
    bool registerHostFunctions (Instance& instance);
    int32_t spawnThread (P startArgument);
    int liveThreadCount();

    // The proxy whose registry index is stored at the context address.
    PluginProxy<P>* findProxy (uint64_t contextAddress);
    PluginProxy<P>* proxyAt (uint32_t index);

    // The plugin-side host records (templates holding the function indices).
    std::array<P, hostFunctionCount> hostIndices {};
    std::array<P, hostExtensionCount> placedExtensions {};
    std::array<P, portTypeNameCount> portTypeNames {};
    uint64_t portTypeAddress (const char* text) const;

    std::unique_ptr<InstanceGroup> group;
    std::unique_ptr<Instance> mainInstance;
    std::unique_ptr<HostArenaPool> arenaPool;
    std::unique_ptr<HostArena> permanentArena;
    std::atomic<bool> failed { false };
    std::string error = "not initialised";
    std::mutex errorLock;
    P entry = 0;

    std::shared_mutex registryLock;
    std::vector<std::unique_ptr<PluginProxy<P>>> proxyRegistry;

    std::mutex threadLock;
    std::vector<std::unique_ptr<WclapThread<P>>> threads;

    std::unique_ptr<PluginFactoryProxy<P>> factoryProxy;
    std::mutex factoryLock;

private:
    template <typename R, typename... A>
    bool registerHostFunction (Instance& instance, P& slot, R (*function) (Wclap&, A...));
    void placeHostStructures();
    void threadMain (int id);
    static int32_t spawnFromGroup (void* context, uint64_t startArgument);
};

template <typename P>
class PluginFactoryProxy
{
public:
    PluginFactoryProxy (Wclap<P>& wclap, P factoryAddress);

    clap_plugin_factory_t nativeFactory {};
    Wclap<P>& wclap;
    P factoryAddress;
    std::vector<std::unique_ptr<std::string>> strings;
    std::vector<std::vector<const char*>> featureLists;
    std::vector<clap_plugin_descriptor_t> descriptors;

private:
    const char* keep (std::string text);
    const char* copyString (uint64_t address, const char* fallback);
};

// Extensions of the plugin that the bridge forwards, in matching order.
enum PluginExtension : int
{
    extAmbisonic, extAudioPortsActivation, extAudioPortsConfig, extAudioPortsConfigInfo, extAudioPorts,
    extConfigurableAudioPorts, extGui, extLatency, extNoteName, extNotePorts, extParamIndication,
    extParams, extPresetLoad, extRemoteControls, extRender, extStateContext, extState, extSurround,
    extTail, extThreadPool, extTimerSupport, extTrackInfo, extVoiceInfo, extWebview,
    pluginExtensionCount
};
static_assert (pluginExtensionCount == 24);
extern const char* const pluginExtensionIds[pluginExtensionCount];

template <typename P>
class PluginProxy
{
public:
    static constexpr uint64_t ptr = sizeof (P);

    PluginProxy (Wclap<P>& owner, const clap_host_t* nativeHost, P pluginAddress,
                 std::unique_ptr<HostArena> arena, const clap_plugin_descriptor_t* descriptor);
    ~PluginProxy();

    static PluginProxy& from (const clap_plugin_t* plugin)
    {
        return *static_cast<PluginProxy*> (plugin->plugin_data);
    }

    // The native host's extension (fetched at init), or null.
    template <typename T>
    const T* hostExtension (HostExtension which) const
    {
        return static_cast<const T*> (hostExtensions[(size_t) which]);
    }

    // Input events copied into plugin memory, and the native output list, for
    // the process or flush in progress.
    void copyEventsIn (HostArenaScope& scope, const clap_input_events_t* in);
    bool pushOutputEvent (uint64_t eventAddress);
    // Plugin-side input and output lists in the scope.
    std::pair<uint64_t, uint64_t> makeEventLists (HostArenaScope& scope);

    Wclap<P>& wclap;
    Instance& mainInstance;
    wclap_host_webview_t webviewHostForwarder {};
    P pluginAddress;
    std::unique_ptr<HostArena> arena;
    std::unique_ptr<Instance> ownInstance;
    Instance* processInstance;
    uint32_t registryIndex = 0;
    std::atomic<bool> destroyed { false };
    const clap_host_t* host;
    std::array<const void*, hostExtensionCount> hostExtensions {};
    clap_plugin_t clapPlugin {};

    std::recursive_mutex eventLock;
    std::vector<P> inEventAddresses;
    const clap_output_events_t* outEvents = nullptr;

    std::recursive_mutex streamLock;
    const clap_istream_t* inStream = nullptr;
    const clap_ostream_t* outStream = nullptr;

    std::mutex webviewLock;
    std::vector<uint8_t> webviewBuffer;
    std::atomic<bool> servesFiles { false };

    std::array<P, pluginExtensionCount> extensionAddresses {};
};

// The native plugin made by the factory proxy's create_plugin.
template <typename P>
const clap_plugin_t* createPlugin (PluginFactoryProxy<P>& factory, const clap_host_t* host, const char* pluginId);

// The bridge's native table for an extension id the plugin answered, or null.
template <typename P>
const void* nativeExtensionTable (int which);

// The MIME type the bridge answers for a file's path.
const char* mimeTypeOf (const char* path);
} // namespace wclap

struct WclapHandle
{
    std::unique_ptr<wclap::Wclap<uint32_t>> wclap32;
    std::unique_ptr<wclap::Wclap<uint64_t>> wclap64;

    wclap::WclapBase* get() const
    {
        return wclap64 != nullptr ? static_cast<wclap::WclapBase*> (wclap64.get()) : wclap32.get();
    }
};

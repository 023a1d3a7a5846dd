#pragma once

#include "plugins/clap/ClapExtras.h"
#include "plugins/core/Plugin.h"

#include <clap/entry.h>
#include <clap/ext/audio-ports.h>
#include <clap/ext/gui.h>
#include <clap/ext/latency.h>
#include <clap/ext/note-ports.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/ext/thread-check.h>
#include <clap/plugin-factory.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <array>
#include <memory>
#include <mutex>
#include <vector>

struct WclapHandle;
class PluginHeader;

// One plugin written against the CLAP interface, from a native module (a
// .clap shared object: "CLAP") or from WebAssembly through the WCLAP bridge
// ("WCLAP"). Made by createNativeClapPlugin or createWclapPlugin; parameter
// values are the plugin's own (each within its min..max), never normalised.
class WclapPlugin : public Plugin
{
public:
    // One loaded .clap file, shared by every instance made from that path.
    // When the last owner goes: the entry's deinit (when its init ran), then
    // the library is unloaded.
    struct NativeModule
    {
        juce::DynamicLibrary library;
        const clap_plugin_entry* entry = nullptr;
        const clap_plugin_factory* factory = nullptr;
        juce::String path;

        NativeModule() = default;
        ~NativeModule();
        NativeModule (const NativeModule&) = delete;
        NativeModule& operator= (const NativeModule&) = delete;
    };

    // A parameter list with its lookup table and the host's copy of the values.
    struct ParameterLists
    {
        std::vector<PluginParam> infos;
        std::vector<std::pair<uint32_t, int32_t>> idIndex;  // sorted by id
        std::unique_ptr<std::atomic<double>[]> values;
    };

    class NativeScreen;

    WclapPlugin();
    ~WclapPlugin() override;

    // Opens a resolved WebAssembly module through the bridge, then create.
    bool open (const juce::String& modulePath, const juce::String& pluginId, juce::String& error);
    // Chooses, creates and initialises the plugin from the factory already set.
    bool create (const juce::String& pluginId, const juce::String& displayName, juce::String& error);

    juce::String formatName() const override;
    PluginInfo info() const override { return pluginInfo; }
    std::vector<PluginInfo> filePlugins() const override { return allInfos; }
    juce::File file() const override { return juce::File (filePath); }
    int role() const override { return pluginRole; }
    int numInputs() const override { return mainInputChannels; }
    int numOutputs() const override { return mainOutputChannels; }

    bool hasState() const override { return extState != nullptr; }
    bool getState (juce::MemoryBlock& out) override;
    bool setState (const juce::MemoryBlock& in) override;
    bool takeChanged() override { return changed.exchange (false); }

    std::vector<PluginParam> params() const override;
    int indexOfParam (uint32_t id) const override;
    double paramValue (int index) const override;
    double readParamValue (int index) const override;
    juce::String paramText (int index, double value) const override;
    double setParam (int index, double value) override;
    int takeTouchedParam() override { return touchedParam.exchange (-1); }
    void setParamFromAutomation (uint32_t id, int& indexHint, double value) override;

    bool prepare (double sampleRate, int maxBlock) override;
    void release() override;
    bool isPrepared() const override { return active.load(); }
    void stopProcessing() override;
    void process (const float* inL, const float* inR, float* outL, float* outR, int numSamples,
                  juce::MidiBuffer& midi, const clap_event_transport* transport) override;

    int screenKind() const override;
    juce::String screenUri() const override;
    bool screenResource (const juce::String& path, juce::String& mimeType, juce::MemoryBlock& data) override;
    void setScreenConnected (bool connected) override;
    bool receiveFromScreen (const void* data, uint32_t size) override;
    std::vector<juce::MemoryBlock> takeScreenMessages() override;
    bool screenSize (int& width, int& height) const override;
    bool openScreen (const juce::String& title) override;
    void closeScreen() override;

    int latencySamples() const override { return latency.load (std::memory_order_relaxed); }
    Requests takeRequests() override;
    void onMainThread() override;
    void rescanParams() override;
    bool prepareParamRescan() override;
    std::shared_ptr<void> swapParamRescan() override;
    void flushParams() override;
    bool lastError (juce::String& text) const override;
    bool hasSidechain() const override { return sidechainPort >= 0; }
    bool producesMidi() const override { return noteOutput; }
    // A native GUI is told the display's scale and draws at it.
    bool scalesItsScreen() const override { return canShowNative && extGui->set_scale != nullptr; }

    // For the factory functions.
    void setFile (const juce::String& path) { filePath = path; }
    void useNativeModule (std::shared_ptr<NativeModule> module);

    // The open native window, for its own tests; null when none.
    NativeScreen* nativeScreen() const noexcept { return screen.get(); }
    double guiScale() const noexcept { return scale; }

    static constexpr int maxQueuedEvents = 1024;
    static constexpr int changeRingSize = 512;
    static constexpr int maxAutomationChanges = 256;
    static constexpr int maxScreenMessages = 4096;

private:
    friend struct WclapHostCallbacks;
    friend class NativeScreen;

    struct Port
    {
        int channels = 0;
        std::vector<std::vector<float>> buffers;
        std::vector<float*> pointers;
    };

    struct Change
    {
        int index = 0;
        double value = 0.0;
    };

    static_assert (sizeof (clap_event_param_value) == 56, "the event store's slot is one parameter event");
    struct alignas (8) EventSlot
    {
        unsigned char bytes[56];
    };

    std::shared_ptr<ParameterLists> buildParameterLists() const;
    int findIndexIn (const ParameterLists& lists, uint32_t id) const noexcept;
    void discoverPorts();
    void makeAudioBuffers (int maxFrames);
    void queueParamChanges();
    void queueBlockEvents (const juce::MidiBuffer& midi, int frames);
    void pushEvent (const void* event, size_t size);
    void refreshValuesFromPlugin();
    void forgetHeldNotes() noexcept;
    void zeroOutputs (float* outL, float* outR, int from, int numSamples) const noexcept;

    // Host side of the plugin's calls.
    void setPluginSizeFromPlugin (uint32_t width, uint32_t height);
    bool acceptOutputEvent (const clap_event_header* event);

    // Identity.
    juce::String filePath;
    std::shared_ptr<NativeModule> module;
    WclapHandle* bridge = nullptr;
    const clap_plugin_factory* factory = nullptr;
    clap_host host {};
    const clap_plugin* plugin = nullptr;
    bool initialised = false;
    PluginInfo pluginInfo;
    std::vector<PluginInfo> allInfos;

    // Extensions.
    const clap_plugin_params* extParams = nullptr;
    const clap_plugin_latency* extLatency = nullptr;
    const clap_plugin_state* extState = nullptr;
    const clap_plugin_audio_ports* extAudioPorts = nullptr;
    const clap_plugin_note_ports* extNotePorts = nullptr;
    const clap_plugin_webview* extWebview = nullptr;
    const clap_plugin_gui* extGui = nullptr;
    bool canShowNative = false;

    // Ports.
    std::vector<Port> inputPorts, outputPorts;
    std::vector<clap_audio_buffer> inputBuffers, outputBuffers;
    int mainInput = -1, mainOutput = -1, sidechainPort = -1;
    int mainInputChannels = 0, mainOutputChannels = 0;
    bool noteInput = false, clapDialect = true, midiDialect = false, noteOutput = false;
    int notePortIndex = 0;
    int pluginRole = PluginRole::instrument;

    // Processing.
    std::atomic<bool> active { false };
    std::atomic<bool> processingStarted { false };
    double sampleRate = 0.0;
    int maxFrames = 0;
    int64_t steadyTime = 0;
    std::atomic<int> latency { 0 };
    bool inProcess = false;
    std::array<uint16_t, 16 * 8> heldNotes {};  // 16 channels x 128 keys, one bit each
    std::vector<EventSlot> eventStore;
    uint32_t eventCount = 0;
    clap_input_events inEvents {};
    clap_output_events outEvents {};

    // Parameters.
    std::shared_ptr<ParameterLists> current, pending;
    std::array<Change, changeRingSize> ring {};
    std::atomic<int> ringRead { 0 }, ringWrite { 0 };
    std::array<Change, maxAutomationChanges> automation {};
    int automationCount = 0;
    std::atomic<int> touchedParam { -1 };

    std::atomic<bool> changed { false };
    std::atomic<bool> wantsMainThread { false }, wantsRescan { false }, wantsRestart { false }, wantsFlush { false },
        hasFailed { false };

    // Screens.
    std::unique_ptr<NativeScreen> screen;
    bool guiCreated = false;
    double scale = 1.0;
    std::atomic<bool> screenConnected { false };
    mutable std::mutex screenQueueLock;
    std::vector<juce::MemoryBlock> screenQueue;
};

// The window in which a native CLAP plugin shows its own GUI: the plugin
// window's header bar on top, and under it an area on the desktop, a child
// window of this one kept over the holder, to which the plugin's window is
// attached.
class WclapPlugin::NativeScreen : public juce::DocumentWindow
{
public:
    NativeScreen (WclapPlugin& plugin, const juce::String& title);
    ~NativeScreen() override;

    void closeButtonPressed() override;

    // Lays the area over the holder, in screen coordinates.
    void placeArea();
    // The plugin asked for a size in its own pixels.
    void setPluginSize (int width, int height);

    // The holder's size for a plugin size at a GUI scale (a scale that isn't
    // positive counts as 1): rounded to nearest, ties to even, at least 40.
    static juce::Rectangle<int> logicalSize (int width, int height, double scale);

    class Holder : public juce::Component
    {
    public:
        explicit Holder (NativeScreen& owner);
        void resized() override;
        void moved() override;

    private:
        NativeScreen& owner;
    };

    class Area : public juce::Component
    {
    public:
        Area() { setOpaque (true); }
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff000000)); }
    };

    Holder& holder() noexcept { return holderComponent; }
    Area& area() noexcept { return areaComponent; }

private:
    WclapPlugin& owner;
    PluginHeader* header = nullptr;  // the menu bar; the window owns it
    // Before the holder: its first resize, while it is made, reaches both.
    Area areaComponent;
    bool resizeFromPlugin = false;
    Holder holderComponent { *this };

    friend class Holder;
};

// Native CLAP modules: `path` is the .clap file (or a bundle folder);
// `pluginId` the plugin wanted (empty: the first). Null with a sentence in
// `error` on failure.
std::unique_ptr<WclapPlugin> createNativeClapPlugin (const juce::String& path, const juce::String& pluginId,
                                                     juce::String& error);

// WebAssembly CLAP plugins: a .wasm file, a module.wasm, a .wclap folder or a
// .tar.gz/.tgz archive of one.
std::unique_ptr<WclapPlugin> createWclapPlugin (const juce::String& path, const juce::String& pluginId,
                                                juce::String& error);

// Starts the WebAssembly engine once per process (a failed start is tried
// again next time); true when it runs.
bool startWasmEngine();

// Releases the WebAssembly engine when it was started (plugin hosting's
// shutdown, after every plugin is gone).
void stopWasmEngine();

// Native modules loaded now, by path (for tests of module sharing).
int nativeClapModulesLoaded();

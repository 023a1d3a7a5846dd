#include "plugins/clap/WclapPlugin.h"

#include "plugins/clap/ClapText.h"
#include "plugins/clap/WclapBundles.h"
#include "plugins/wclap/WclapBridge.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

namespace
{
// The plugin whose audio-side call the current thread is inside, if any.
thread_local const WclapPlugin* audioSideOf = nullptr;

class AudioSideMarker
{
public:
    explicit AudioSideMarker (const WclapPlugin* plugin) : previous (audioSideOf) { audioSideOf = plugin; }
    ~AudioSideMarker() { audioSideOf = previous; }

private:
    const WclapPlugin* previous;
};

std::map<juce::String, std::weak_ptr<WclapPlugin::NativeModule>>& nativeClapModules()
{
    static std::map<juce::String, std::weak_ptr<WclapPlugin::NativeModule>> modules;
    return modules;
}

bool isMessageThread()
{
    auto* manager = juce::MessageManager::getInstanceWithoutCreating();
    return manager != nullptr && manager->isThisTheMessageThread();
}

// The library inside a .clap path: the path itself, or for a bundle folder
// the file named after it in Contents/MacOS (else the first file there).
juce::File findClapLibrary (const juce::File& path)
{
    if (! path.isDirectory())
        return path;

    const auto macos = path.getChildFile ("Contents").getChildFile ("MacOS");
    const auto stem = path.getFileName().containsChar ('.') ? path.getFileName().upToLastOccurrenceOf (".", false, false)
                                                            : path.getFileName();
    const auto candidate = macos.getChildFile (stem);
    if (candidate.existsAsFile())
        return candidate;

    auto files = macos.findChildFiles (juce::File::findFiles, false);
    files.sort();
    return files.isEmpty() ? juce::File() : files.getFirst();
}

std::mutex& wasmEngineMutex()
{
    static std::mutex mutex;
    return mutex;
}

bool wasmEngineStarted = false;  // under wasmEngineMutex
} // namespace

// The host's side of every call a CLAP plugin makes back.
struct WclapHostCallbacks
{
    static WclapPlugin* of (const clap_host* host)
    {
        return host != nullptr ? static_cast<WclapPlugin*> (host->host_data) : nullptr;
    }

    static const void* getExtension (const clap_host* host, const char* id);
    static void requestRestart (const clap_host* host)
    {
        if (auto* p = of (host))
            p->wantsRestart.store (true);
    }
    static void requestProcess (const clap_host*) {}
    static void requestCallback (const clap_host* host)
    {
        if (auto* p = of (host))
            p->wantsMainThread.store (true);
    }

    static void log (const clap_host_t*, clap_log_severity, const char*) {}

    static void paramsRescan (const clap_host_t* host, clap_param_rescan_flags)
    {
        if (auto* p = of (host))
            p->wantsRescan.store (true);
    }
    static void paramsClear (const clap_host_t*, clap_id, clap_param_clear_flags) {}
    static void paramsRequestFlush (const clap_host_t* host)
    {
        if (auto* p = of (host))
            p->wantsFlush.store (true);
    }

    static uint32_t notePortDialects (const clap_host_t*) { return CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI; }
    static void notePortsRescan (const clap_host_t*, uint32_t) {}

    static void markDirty (const clap_host_t* host)
    {
        if (auto* p = of (host))
            p->changed.store (true);
    }
    static void latencyChanged (const clap_host_t*) {}

    static bool webviewSend (const clap_host_t* host, const void* buffer, uint32_t size)
    {
        auto* p = of (host);
        if (p == nullptr || buffer == nullptr || ! p->screenConnected.load())
            return false;

        juce::MemoryBlock copy (buffer, size);
        const std::lock_guard<std::mutex> lock (p->screenQueueLock);
        if ((int) p->screenQueue.size() >= WclapPlugin::maxScreenMessages)
            p->screenQueue.erase (p->screenQueue.begin());
        p->screenQueue.push_back (std::move (copy));
        return true;
    }

    static void guiResizeHintsChanged (const clap_host_t*) {}
    static bool guiRequestResize (const clap_host_t* host, uint32_t width, uint32_t height)
    {
        auto* p = of (host);
        if (p == nullptr || ! isMessageThread() || p->screen == nullptr)
            return false;
        p->screen->setPluginSize ((int) width, (int) height);
        return true;
    }
    static bool guiRequestShow (const clap_host_t* host)
    {
        auto* p = of (host);
        if (p == nullptr || ! isMessageThread() || p->screen == nullptr)
            return false;
        return p->openScreen (p->pluginInfo.name);
    }
    static bool guiRequestHide (const clap_host_t* host)
    {
        auto* p = of (host);
        if (p == nullptr || ! isMessageThread())
            return false;
        if (p->screen == nullptr)
            return true;
        if (p->guiCreated && p->extGui->hide != nullptr)
            p->extGui->hide (p->plugin);
        p->screen->setVisible (false);
        return true;
    }
    static void guiClosed (const clap_host_t* host, bool wasDestroyed)
    {
        auto* p = of (host);
        if (p == nullptr || ! isMessageThread())
            return;
        if (wasDestroyed)
        {
            p->guiCreated = false;
            p->screen.reset();
        }
        else if (p->screen != nullptr)
        {
            p->screen->setVisible (false);
        }
    }

    static bool isMainThread (const clap_host_t*) { return isMessageThread(); }
    static bool isAudioThread (const clap_host_t* host)
    {
        if (audioSideOf != nullptr && audioSideOf == of (host))
            return true;
        return ! isMessageThread();
    }

    static uint32_t inSize (const clap_input_events* list)
    {
        return static_cast<const WclapPlugin*> (list->ctx)->eventCount;
    }
    static const clap_event_header* inGet (const clap_input_events* list, uint32_t index)
    {
        const auto* p = static_cast<const WclapPlugin*> (list->ctx);
        if (index >= p->eventCount)
            return nullptr;
        return reinterpret_cast<const clap_event_header*> (p->eventStore[index].bytes);
    }
    static bool outTryPush (const clap_output_events* list, const clap_event_header* event)
    {
        static_cast<WclapPlugin*> (list->ctx)->acceptOutputEvent (event);
        return true;
    }

    static constexpr clap_host_log_t hostLog { log };
    static constexpr clap_host_params_t hostParams { paramsRescan, paramsClear, paramsRequestFlush };
    static constexpr clap_host_note_ports_t hostNotePorts { notePortDialects, notePortsRescan };
    static constexpr clap_host_state_t hostState { markDirty };
    static constexpr clap_host_latency_t hostLatency { latencyChanged };
    static constexpr clap_host_webview_t hostWebview { webviewSend };
    static constexpr clap_host_gui_t hostGui { guiResizeHintsChanged, guiRequestResize, guiRequestShow, guiRequestHide, guiClosed };
    static constexpr clap_host_thread_check_t hostThreadCheck { isMainThread, isAudioThread };
};

const void* WclapHostCallbacks::getExtension (const clap_host* host, const char* id)
{
    auto* p = of (host);
    if (p == nullptr || id == nullptr)
        return nullptr;

    if (std::strcmp (id, VELMOR_CLAP_EXT_LOG) == 0) return &hostLog;
    if (std::strcmp (id, CLAP_EXT_PARAMS) == 0) return &hostParams;
    if (std::strcmp (id, CLAP_EXT_NOTE_PORTS) == 0) return &hostNotePorts;
    if (std::strcmp (id, CLAP_EXT_STATE) == 0) return &hostState;
    if (std::strcmp (id, CLAP_EXT_LATENCY) == 0) return &hostLatency;
    if (std::strcmp (id, VELMOR_CLAP_EXT_WEBVIEW) == 0) return &hostWebview;

    // WebAssembly plugins get nothing beyond the web view.
    if (p->module == nullptr)
        return nullptr;

    if (std::strcmp (id, CLAP_EXT_GUI) == 0) return &hostGui;
    if (std::strcmp (id, CLAP_EXT_THREAD_CHECK) == 0) return &hostThreadCheck;
    return nullptr;
}

//==============================================================================
WclapPlugin::NativeModule::~NativeModule()
{
    if (entry != nullptr)
        entry->deinit();
    library.close();
}

WclapPlugin::WclapPlugin()
{
    host.clap_version = clap_version_t { 1, 2, 7 };
    host.host_data = this;
    host.name = "Velmor";
    host.vendor = "Torka";
    host.url = "";
    host.version = "1.0.5";
    host.get_extension = &WclapHostCallbacks::getExtension;
    host.request_restart = &WclapHostCallbacks::requestRestart;
    host.request_process = &WclapHostCallbacks::requestProcess;
    host.request_callback = &WclapHostCallbacks::requestCallback;

    inEvents.ctx = this;
    inEvents.size = &WclapHostCallbacks::inSize;
    inEvents.get = &WclapHostCallbacks::inGet;
    outEvents.ctx = this;
    outEvents.try_push = &WclapHostCallbacks::outTryPush;

    current = std::make_shared<ParameterLists>();
}

WclapPlugin::~WclapPlugin()
{
    if (guiCreated)
    {
        if (extGui != nullptr && extGui->destroy != nullptr)
            extGui->destroy (plugin);
        guiCreated = false;
    }
    screen.reset();

    if (plugin != nullptr)
    {
        if (initialised)
            release();
        plugin->destroy (plugin);
        plugin = nullptr;
    }

    if (bridge != nullptr)
    {
        wclap_close (bridge);
        bridge = nullptr;
    }

    if (module != nullptr)
    {
        const auto path = module->path;
        module.reset();
        auto& modules = nativeClapModules();
        if (auto found = modules.find (path); found != modules.end() && found->second.expired())
            modules.erase (found);
    }
}

void WclapPlugin::useNativeModule (std::shared_ptr<NativeModule> nativeModule)
{
    module = std::move (nativeModule);
    factory = module != nullptr ? module->factory : nullptr;
}

juce::String WclapPlugin::formatName() const
{
    return module != nullptr ? "CLAP" : "WCLAP";
}

bool WclapPlugin::lastError (juce::String& text) const
{
    if (bridge == nullptr)
        return false;

    char buffer[512] = {};
    if (! wclap_get_error (bridge, buffer, sizeof (buffer)))
        return false;

    text = clapText (buffer, sizeof (buffer));
    return text.isNotEmpty();
}

//==============================================================================
bool WclapPlugin::open (const juce::String& modulePath, const juce::String& pluginId, juce::String& error)
{
    const auto name = displayFileName (filePath);

    bridge = wclap_open (modulePath.toRawUTF8());
    if (bridge == nullptr)
    {
        error = name + " couldn't be read as a WCLAP.";
        return false;
    }

    if (juce::String text; lastError (text))
    {
        error = name + ": " + text;
        return false;
    }

    factory = static_cast<const clap_plugin_factory*> (wclap_get_factory (bridge, CLAP_PLUGIN_FACTORY_ID));
    if (factory == nullptr)
    {
        error = name + " has no CLAP plugin factory.";
        return false;
    }

    return create (pluginId, name, error);
}

bool WclapPlugin::create (const juce::String& pluginId, const juce::String& displayName, juce::String& error)
{
    if (factory == nullptr)
    {
        error = displayName + " has no CLAP plugin factory.";
        return false;
    }

    const clap_plugin_descriptor* chosen = nullptr;
    const auto count = factory->get_plugin_count (factory);
    for (uint32_t i = 0; i < count; ++i)
    {
        const auto* descriptor = factory->get_plugin_descriptor (factory, i);
        if (descriptor == nullptr || descriptor->id == nullptr)
            continue;

        PluginInfo entry;
        entry.id = clapText (descriptor->id, 4096);
        entry.name = descriptor->name != nullptr ? clapText (descriptor->name, 4096) : entry.id;
        entry.vendor = clapText (descriptor->vendor, 4096);
        entry.version = clapText (descriptor->version, 4096);
        if (descriptor->features != nullptr)
            for (auto** feature = descriptor->features; *feature != nullptr; ++feature)
                entry.features.add (clapText (*feature, 4096));
        allInfos.push_back (entry);

        if (chosen == nullptr && (pluginId.isEmpty() || pluginId == entry.id))
        {
            chosen = descriptor;
            pluginInfo = entry;
        }
    }

    if (allInfos.empty())
    {
        error = displayName + " contains no plugins.";
        return false;
    }
    if (chosen == nullptr)
    {
        error = displayName + " doesn't contain " + pluginId + ".";
        return false;
    }

    const auto withBridgeError = [this] (juce::String sentence)
    {
        if (juce::String text; lastError (text))
            sentence << " " << text;
        return sentence;
    };

    plugin = factory->create_plugin (factory, &host, chosen->id);
    if (plugin == nullptr)
    {
        error = withBridgeError (pluginInfo.name + " couldn't be created.");
        return false;
    }

    if (! plugin->init (plugin))
    {
        error = withBridgeError (pluginInfo.name + " failed to start.");
        return false;
    }

    initialised = true;
    extParams = static_cast<const clap_plugin_params*> (plugin->get_extension (plugin, CLAP_EXT_PARAMS));
    extLatency = static_cast<const clap_plugin_latency*> (plugin->get_extension (plugin, CLAP_EXT_LATENCY));
    extState = static_cast<const clap_plugin_state*> (plugin->get_extension (plugin, CLAP_EXT_STATE));
    extAudioPorts = static_cast<const clap_plugin_audio_ports*> (plugin->get_extension (plugin, CLAP_EXT_AUDIO_PORTS));
    extNotePorts = static_cast<const clap_plugin_note_ports*> (plugin->get_extension (plugin, CLAP_EXT_NOTE_PORTS));
    extWebview = static_cast<const clap_plugin_webview*> (plugin->get_extension (plugin, VELMOR_CLAP_EXT_WEBVIEW));
    extGui = static_cast<const clap_plugin_gui*> (plugin->get_extension (plugin, CLAP_EXT_GUI));

    canShowNative = module != nullptr && extGui != nullptr && extGui->is_api_supported != nullptr && extGui->create != nullptr
                    && extGui->set_parent != nullptr && extGui->is_api_supported (plugin, CLAP_WINDOW_API_X11, false);

    eventStore.assign ((size_t) maxQueuedEvents, EventSlot {});
    eventCount = 0;

    discoverPorts();
    rescanParams();
    return true;
}

//==============================================================================
void WclapPlugin::discoverPorts()
{
    inputPorts.clear();
    outputPorts.clear();
    mainInput = mainOutput = sidechainPort = -1;

    if (extAudioPorts != nullptr)
    {
        for (const bool isInput : { true, false })
        {
            auto& ports = isInput ? inputPorts : outputPorts;
            auto& mainIndex = isInput ? mainInput : mainOutput;
            const auto count = std::min<uint32_t> (extAudioPorts->count (plugin, isInput), 16);

            for (uint32_t i = 0; i < count; ++i)
            {
                clap_audio_port_info portInfo {};
                Port port;
                if (extAudioPorts->get (plugin, i, isInput, &portInfo))
                {
                    port.channels = (int) std::min<uint32_t> (portInfo.channel_count, 32);
                    if (mainIndex < 0 && (portInfo.flags & CLAP_AUDIO_PORT_IS_MAIN) != 0)
                        mainIndex = (int) i;
                }
                ports.push_back (std::move (port));
            }

            if (mainIndex < 0 && ! ports.empty())
                mainIndex = 0;
        }
    }
    else if (! pluginInfo.features.contains ("note-effect"))
    {
        outputPorts.push_back ({ 2, {}, {} });
        mainOutput = 0;
        if (pluginInfo.features.contains ("audio-effect"))
        {
            inputPorts.push_back ({ 2, {}, {} });
            mainInput = 0;
        }
    }

    mainInputChannels = mainInput >= 0 ? inputPorts[(size_t) mainInput].channels : 0;
    mainOutputChannels = mainOutput >= 0 ? outputPorts[(size_t) mainOutput].channels : 0;

    for (int i = 0; i < (int) inputPorts.size(); ++i)
    {
        if (i != mainInput && inputPorts[(size_t) i].channels > 0)
        {
            sidechainPort = i;
            break;
        }
    }

    noteInput = false;
    noteOutput = false;
    if (extNotePorts != nullptr)
    {
        noteOutput = extNotePorts->count (plugin, false) > 0;

        clap_note_port_info noteInfo {};
        if (extNotePorts->count (plugin, true) > 0 && extNotePorts->get (plugin, 0, true, &noteInfo))
        {
            noteInput = true;
            notePortIndex = 0;
            clapDialect = (noteInfo.supported_dialects & CLAP_NOTE_DIALECT_CLAP) != 0;
            midiDialect = (noteInfo.supported_dialects & CLAP_NOTE_DIALECT_MIDI) != 0;
            if (! clapDialect && ! midiDialect)
                clapDialect = true;
        }
    }

    if (mainOutputChannels == 0)
        pluginRole = 2;
    else if (! pluginInfo.features.contains ("instrument") && mainInputChannels > 0)
        pluginRole = PluginRole::effect;
    else
        pluginRole = PluginRole::instrument;
}

void WclapPlugin::makeAudioBuffers (int frames)
{
    const auto build = [frames] (std::vector<Port>& ports, std::vector<clap_audio_buffer>& buffers)
    {
        buffers.clear();
        for (auto& port : ports)
        {
            port.buffers.assign ((size_t) port.channels, std::vector<float> ((size_t) frames, 0.0f));
            port.pointers.clear();
            for (auto& channel : port.buffers)
                port.pointers.push_back (channel.data());

            clap_audio_buffer buffer {};
            buffer.data32 = port.channels > 0 ? port.pointers.data() : nullptr;
            buffer.channel_count = (uint32_t) port.channels;
            buffers.push_back (buffer);
        }
    };

    build (inputPorts, inputBuffers);
    build (outputPorts, outputBuffers);
}

//==============================================================================
bool WclapPlugin::prepare (double rate, int maxBlock)
{
    if (! initialised || ! (rate > 0.0))
        return false;

    const auto frames = std::max (maxBlock, 256);
    if (active.load() && rate == sampleRate && maxFrames >= frames)
        return true;

    release();
    maxFrames = frames;
    makeAudioBuffers (frames);
    midiOut.ensureSize (12296);
    if (sidechainPort >= 0)
        prepareSidechain (maxBlock);

    if (! plugin->activate (plugin, rate, 1, (uint32_t) frames))
        return false;

    const auto reported = extLatency != nullptr && extLatency->get != nullptr ? extLatency->get (plugin) : 0u;
    latency.store ((int) std::min<uint32_t> (reported, 1048576u));
    sampleRate = rate;
    steadyTime = 0;
    active.store (true);
    return true;
}

void WclapPlugin::release()
{
    if (processingStarted.exchange (false))
    {
        const AudioSideMarker marker (this);
        plugin->stop_processing (plugin);
    }
    forgetHeldNotes();

    if (active.exchange (false))
        plugin->deactivate (plugin);
}

void WclapPlugin::stopProcessing()
{
    if (processingStarted.exchange (false))
    {
        const AudioSideMarker marker (this);
        plugin->stop_processing (plugin);
    }
    forgetHeldNotes();
}

void WclapPlugin::forgetHeldNotes() noexcept
{
    heldNotes.fill (0);
}

void WclapPlugin::zeroOutputs (float* outL, float* outR, int from, int numSamples) const noexcept
{
    const auto count = numSamples - from;
    if (count <= 0)
        return;
    if (outL != nullptr)
        juce::FloatVectorOperations::clear (outL + from, count);
    if (outR != nullptr && outR != outL)
        juce::FloatVectorOperations::clear (outR + from, count);
}

void WclapPlugin::process (const float* inL, const float* inR, float* outL, float* outR, int numSamples,
                           juce::MidiBuffer& midi, const clap_event_transport* transport)
{
    midiOut.clear();
    inProcess = true;

    const auto n = std::min (numSamples, maxFrames);
    const auto silence = [&]
    {
        zeroOutputs (outL, outR, 0, numSamples);
        inProcess = false;
    };

    if (n < 1 || ! active.load())
        return silence();

    if (! processingStarted.load())
    {
        if (! plugin->start_processing (plugin))
        {
            hasFailed.store (true);
            return silence();
        }
        processingStarted.store (true);
    }

    for (int p = 0; p < (int) inputPorts.size(); ++p)
    {
        auto& port = inputPorts[(size_t) p];
        for (int c = 0; c < port.channels; ++c)
        {
            float* dest = port.pointers[(size_t) c];
            const float* source = nullptr;

            if (p == mainInput)
            {
                if (port.channels == 1 && inL != nullptr && inR != nullptr && inR != inL)
                {
                    for (int i = 0; i < n; ++i)
                        dest[i] = 0.5f * (inL[i] + inR[i]);
                    continue;
                }
                source = c == 0 ? inL : (c == 1 ? (inR != nullptr ? inR : inL) : nullptr);
            }
            else if (p == sidechainPort && sidechain.getNumChannels() > 0 && sidechain.getNumSamples() >= n)
            {
                source = sidechain.getReadPointer (std::min (c, sidechain.getNumChannels() - 1));
            }

            if (source != nullptr)
                juce::FloatVectorOperations::copy (dest, source, n);
            else
                juce::FloatVectorOperations::clear (dest, n);
        }
    }

    for (auto& port : outputPorts)
        for (auto* channel : port.pointers)
            juce::FloatVectorOperations::clear (channel, n);

    queueBlockEvents (midi, n);

    clap_process process {};
    process.steady_time = steadyTime;
    process.frames_count = (uint32_t) n;
    process.transport = transport;
    process.audio_inputs = inputBuffers.empty() ? nullptr : inputBuffers.data();
    process.audio_outputs = outputBuffers.empty() ? nullptr : outputBuffers.data();
    process.audio_inputs_count = (uint32_t) inputBuffers.size();
    process.audio_outputs_count = (uint32_t) outputBuffers.size();
    process.in_events = &inEvents;
    process.out_events = &outEvents;

    const auto status = plugin->process (plugin, &process);
    steadyTime += n;
    eventCount = 0;

    if (status == CLAP_PROCESS_ERROR)
    {
        hasFailed.store (true);
        return silence();
    }

    if (mainOutput < 0)
        return silence();

    const auto& port = outputPorts[(size_t) mainOutput];
    const auto copyOut = [n] (float* dest, const float* source)
    {
        if (dest == nullptr)
            return;
        if (source != nullptr)
            juce::FloatVectorOperations::copy (dest, source, n);
        else
            juce::FloatVectorOperations::clear (dest, n);
    };

    const float* left = port.channels > 0 ? port.pointers[0] : nullptr;
    const float* right = port.channels > 1 ? port.pointers[1] : left;
    copyOut (outL, left);
    if (outR != outL)
        copyOut (outR, right);

    zeroOutputs (outL, outR, n, numSamples);
    inProcess = false;
}

//==============================================================================
void WclapPlugin::pushEvent (const void* event, size_t size)
{
    if (eventCount >= (uint32_t) eventStore.size() || size > sizeof (EventSlot))
        return;
    std::memcpy (eventStore[eventCount].bytes, event, size);
    ++eventCount;
}

void WclapPlugin::queueParamChanges()
{
    const auto& lists = *current;
    const auto queue = [&] (const Change& change)
    {
        if (change.index < 0 || change.index >= (int) lists.infos.size())
            return;
        const auto& param = lists.infos[(size_t) change.index];

        clap_event_param_value event {};
        event.header.size = sizeof (event);
        event.header.time = 0;
        event.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
        event.header.type = CLAP_EVENT_PARAM_VALUE;
        event.header.flags = 0;
        event.param_id = param.id;
        event.cookie = reinterpret_cast<void*> ((uintptr_t) param.cookie);
        event.note_id = -1;
        event.port_index = -1;
        event.channel = -1;
        event.key = -1;
        event.value = change.value;
        pushEvent (&event, sizeof (event));
    };

    auto read = ringRead.load (std::memory_order_relaxed);
    const auto write = ringWrite.load (std::memory_order_acquire);
    while (read != write)
    {
        queue (ring[(size_t) read]);
        read = (read + 1) % changeRingSize;
    }
    ringRead.store (read, std::memory_order_release);

    for (int i = 0; i < automationCount; ++i)
        queue (automation[(size_t) i]);
    automationCount = 0;
}

void WclapPlugin::queueBlockEvents (const juce::MidiBuffer& midi, int frames)
{
    eventCount = 0;
    queueParamChanges();

    if (! noteInput)
        return;

    for (const auto metadata : midi)
    {
        const auto size = metadata.numBytes;
        if (size <= 0 || size >= 4)
            continue;

        const auto* data = metadata.data;
        const auto time = (uint32_t) juce::jlimit (0, frames - 1, metadata.samplePosition);
        const auto status = data[0] & 0xf0;
        const auto channel = data[0] & 0x0f;

        if (clapDialect && size == 3)
        {
            const bool noteOn = status == 0x90 && data[2] > 0;
            const bool noteOff = status == 0x80 || (status == 0x90 && data[2] == 0);

            if (noteOn || noteOff)
            {
                const auto bit = channel * 128 + (data[1] & 0x7f);
                if (noteOn)
                    heldNotes[(size_t) bit / 16] |= (uint16_t) (1u << (bit % 16));
                else
                    heldNotes[(size_t) bit / 16] &= (uint16_t) ~(1u << (bit % 16));

                clap_event_note event {};
                event.header.size = sizeof (event);
                event.header.time = time;
                event.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
                event.header.type = noteOn ? CLAP_EVENT_NOTE_ON : CLAP_EVENT_NOTE_OFF;
                event.note_id = -1;
                event.port_index = (int16_t) notePortIndex;
                event.channel = (int16_t) channel;
                event.key = (int16_t) (data[1] & 0x7f);
                event.velocity = (data[2] & 0x7f) / 127.0;
                pushEvent (&event, sizeof (event));
                continue;
            }

            if (status == 0xb0 && (data[1] == 120 || data[1] == 123))
            {
                for (int key = 0; key < 128; ++key)
                {
                    const auto bit = channel * 128 + key;
                    if ((heldNotes[(size_t) bit / 16] & (1u << (bit % 16))) == 0)
                        continue;
                    heldNotes[(size_t) bit / 16] &= (uint16_t) ~(1u << (bit % 16));

                    clap_event_note event {};
                    event.header.size = sizeof (event);
                    event.header.time = time;
                    event.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
                    event.header.type = CLAP_EVENT_NOTE_OFF;
                    event.note_id = -1;
                    event.port_index = (int16_t) notePortIndex;
                    event.channel = (int16_t) channel;
                    event.key = (int16_t) key;
                    event.velocity = 0.0;
                    pushEvent (&event, sizeof (event));
                }
            }
        }

        if (midiDialect)
        {
            clap_event_midi event {};
            event.header.size = sizeof (event);
            event.header.time = time;
            event.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
            event.header.type = CLAP_EVENT_MIDI;
            event.port_index = (uint16_t) notePortIndex;
            for (int i = 0; i < size; ++i)
                event.data[i] = data[i];
            pushEvent (&event, sizeof (event));
        }
    }
}

bool WclapPlugin::acceptOutputEvent (const clap_event_header* event)
{
    if (event == nullptr || event->space_id != CLAP_CORE_EVENT_SPACE_ID)
        return true;

    switch (event->type)
    {
        case CLAP_EVENT_NOTE_ON:
        case CLAP_EVENT_NOTE_OFF:
        {
            const auto* note = reinterpret_cast<const clap_event_note*> (event);
            if (! inProcess || note->key < 0 || note->key > 127)
                break;
            const auto channel = note->channel < 0 ? 1 : std::min (note->channel + 1, 16);
            const auto velocity = (float) juce::jlimit (0.0, 1.0, note->velocity);
            const auto message = event->type == CLAP_EVENT_NOTE_ON ? juce::MidiMessage::noteOn (channel, note->key, velocity)
                                                                   : juce::MidiMessage::noteOff (channel, note->key, velocity);
            midiOut.addEvent (message, (int) event->time);
            break;
        }
        case CLAP_EVENT_MIDI:
        {
            if (! inProcess)
                break;
            const auto* message = reinterpret_cast<const clap_event_midi*> (event);
            midiOut.addEvent (message->data, 3, (int) event->time);
            break;
        }
        case CLAP_EVENT_PARAM_VALUE:
        {
            const auto* change = reinterpret_cast<const clap_event_param_value*> (event);
            const auto index = findIndexIn (*current, change->param_id);
            if (index >= 0)
            {
                current->values[(size_t) index].store (change->value);
                touchedParam.store (index);
            }
            break;
        }
        case CLAP_EVENT_PARAM_GESTURE_BEGIN:
        {
            const auto* gesture = reinterpret_cast<const clap_event_param_gesture*> (event);
            const auto index = findIndexIn (*current, gesture->param_id);
            if (index >= 0)
                touchedParam.store (index);
            break;
        }
        default:
            break;
    }

    return true;
}

//==============================================================================
std::shared_ptr<WclapPlugin::ParameterLists> WclapPlugin::buildParameterLists() const
{
    auto lists = std::make_shared<ParameterLists>();
    const auto count = extParams != nullptr ? std::min<uint32_t> (extParams->count (plugin), 4096) : 0u;

    for (uint32_t i = 0; i < count; ++i)
    {
        clap_param_info clapInfo {};
        if (! extParams->get_info (plugin, i, &clapInfo))
            continue;

        PluginParam param;
        param.id = clapInfo.id;
        param.cookie = (uint64_t) reinterpret_cast<uintptr_t> (clapInfo.cookie);
        param.name = clapText (clapInfo.name, sizeof (clapInfo.name) < 256 ? sizeof (clapInfo.name) : 256);
        param.min = std::isfinite (clapInfo.min_value) ? clapInfo.min_value : 0.0;
        param.max = std::isfinite (clapInfo.max_value) ? std::max (param.min, clapInfo.max_value) : param.min;
        param.defaultValue = std::isfinite (clapInfo.default_value) ? juce::jlimit (param.min, param.max, clapInfo.default_value) : param.min;
        param.stepped = (clapInfo.flags & CLAP_PARAM_IS_STEPPED) != 0;
        param.hidden = (clapInfo.flags & CLAP_PARAM_IS_HIDDEN) != 0;
        param.readOnly = (clapInfo.flags & CLAP_PARAM_IS_READONLY) != 0;
        lists->infos.push_back (param);
    }

    lists->values.reset (new std::atomic<double>[std::max<size_t> (lists->infos.size(), 1)]);
    for (size_t i = 0; i < lists->infos.size(); ++i)
    {
        double value = 0.0;
        const auto& param = lists->infos[i];
        lists->values[i].store (extParams->get_value (plugin, param.id, &value) && std::isfinite (value) ? value : param.defaultValue);
        lists->idIndex.emplace_back (param.id, (int32_t) i);
    }
    std::sort (lists->idIndex.begin(), lists->idIndex.end());
    return lists;
}

int WclapPlugin::findIndexIn (const ParameterLists& lists, uint32_t id) const noexcept
{
    const auto found = std::lower_bound (lists.idIndex.begin(), lists.idIndex.end(), std::make_pair (id, (int32_t) INT32_MIN));
    return found != lists.idIndex.end() && found->first == id ? found->second : -1;
}

std::vector<PluginParam> WclapPlugin::params() const
{
    return current->infos;
}

int WclapPlugin::indexOfParam (uint32_t id) const
{
    const auto& infos = current->infos;
    for (size_t i = 0; i < infos.size(); ++i)
        if (infos[i].id == id)
            return (int) i;
    return -1;
}

double WclapPlugin::paramValue (int index) const
{
    if (index < 0 || index >= (int) current->infos.size())
        return 0.0;
    return current->values[(size_t) index].load();
}

double WclapPlugin::readParamValue (int index) const
{
    if (index < 0 || index >= (int) current->infos.size())
        return 0.0;

    double value = 0.0;
    if (extParams != nullptr && extParams->get_value (plugin, current->infos[(size_t) index].id, &value) && std::isfinite (value))
        return value;
    return paramValue (index);
}

juce::String WclapPlugin::paramText (int index, double value) const
{
    if (index < 0 || index >= (int) current->infos.size())
        return {};

    const auto& param = current->infos[(size_t) index];
    char buffer[128] = {};
    if (extParams != nullptr && extParams->value_to_text != nullptr
        && extParams->value_to_text (plugin, param.id, value, buffer, sizeof (buffer)))
        return clapText (buffer, sizeof (buffer));

    if (param.stepped)
        return juce::String ((juce::int64) std::nearbyint (value));
    return juce::String (value, 3);
}

double WclapPlugin::setParam (int index, double value)
{
    if (index < 0 || index >= (int) current->infos.size())
        return 0.0;

    const auto kept = current->infos[(size_t) index].constrain (value);
    current->values[(size_t) index].store (kept);

    const auto write = ringWrite.load (std::memory_order_relaxed);
    const auto next = (write + 1) % changeRingSize;
    if (next != ringRead.load (std::memory_order_acquire))
    {
        ring[(size_t) write] = { index, kept };
        ringWrite.store (next, std::memory_order_release);
    }
    return kept;
}

void WclapPlugin::setParamFromAutomation (uint32_t id, int& indexHint, double value)
{
    const auto index = findParamIndex (current->infos, id, indexHint);
    if (index < 0)
        return;

    const auto kept = current->infos[(size_t) index].constrain (value);
    current->values[(size_t) index].store (kept);
    if (automationCount < maxAutomationChanges)
        automation[(size_t) automationCount++] = { index, kept };
}

void WclapPlugin::rescanParams()
{
    auto old = std::exchange (current, buildParameterLists());
    ringRead.store (0);
    ringWrite.store (0);
    automationCount = 0;
}

bool WclapPlugin::prepareParamRescan()
{
    pending = buildParameterLists();
    return true;
}

std::shared_ptr<void> WclapPlugin::swapParamRescan()
{
    if (pending == nullptr)
        return {};

    std::swap (current, pending);
    ringRead.store (0);
    ringWrite.store (0);
    automationCount = 0;
    std::shared_ptr<void> old (std::move (pending));
    return old;
}

void WclapPlugin::flushParams()
{
    eventCount = 0;
    queueParamChanges();
    if (eventCount > 0 && extParams != nullptr && extParams->flush != nullptr)
    {
        if (active.load())
        {
            const AudioSideMarker marker (this);
            extParams->flush (plugin, &inEvents, &outEvents);
        }
        else
        {
            extParams->flush (plugin, &inEvents, &outEvents);
        }
    }
    eventCount = 0;
}

void WclapPlugin::refreshValuesFromPlugin()
{
    if (extParams == nullptr)
        return;

    for (size_t i = 0; i < current->infos.size(); ++i)
    {
        double value = 0.0;
        if (extParams->get_value (plugin, current->infos[i].id, &value) && std::isfinite (value))
            current->values[i].store (value);
    }
}

//==============================================================================
namespace
{
struct GrowingBuffer
{
    juce::MemoryBlock bytes { 256 };
    size_t used = 0;

    static int64_t write (const clap_ostream* stream, const void* buffer, uint64_t size)
    {
        auto* self = static_cast<GrowingBuffer*> (stream->ctx);
        if (buffer == nullptr || size > (uint64_t) std::numeric_limits<int32_t>::max() - self->used)
            return -1;
        if (self->used + size > self->bytes.getSize())
            self->bytes.setSize (std::max<size_t> (self->bytes.getSize() * 2, self->used + (size_t) size));
        std::memcpy (static_cast<char*> (self->bytes.getData()) + self->used, buffer, (size_t) size);
        self->used += (size_t) size;
        return (int64_t) size;
    }
};

struct BlockReader
{
    const juce::MemoryBlock& block;
    size_t position = 0;

    static int64_t read (const clap_istream* stream, void* buffer, uint64_t size)
    {
        auto* self = static_cast<BlockReader*> (stream->ctx);
        const auto count = (size_t) std::min<uint64_t> (size, self->block.getSize() - self->position);
        if (count > 0)
            std::memcpy (buffer, static_cast<const char*> (self->block.getData()) + self->position, count);
        self->position += count;
        return (int64_t) count;
    }
};

struct BlockWriter
{
    juce::MemoryBlock& block;

    static int64_t write (const clap_ostream* stream, const void* buffer, uint64_t size)
    {
        auto* self = static_cast<BlockWriter*> (stream->ctx);
        if (buffer == nullptr || size > (uint64_t) std::numeric_limits<int32_t>::max())
            return -1;
        self->block.append (buffer, (size_t) size);
        return (int64_t) size;
    }
};
} // namespace

bool WclapPlugin::getState (juce::MemoryBlock& out)
{
    if (extState == nullptr)
        return false;

    GrowingBuffer buffer;
    clap_ostream stream { &buffer, &GrowingBuffer::write };
    if (! extState->save (plugin, &stream))
        return false;

    out.replaceAll (buffer.bytes.getData(), buffer.used);
    return true;
}

bool WclapPlugin::setState (const juce::MemoryBlock& in)
{
    if (extState == nullptr)
        return false;

    BlockReader reader { in };
    clap_istream stream { &reader, &BlockReader::read };
    const auto loaded = extState->load (plugin, &stream);
    refreshValuesFromPlugin();
    return loaded;
}

WclapPlugin::Requests WclapPlugin::takeRequests()
{
    Requests requests;
    requests.mainThreadCallback = wantsMainThread.exchange (false);
    requests.paramRescan = wantsRescan.exchange (false);
    requests.restart = wantsRestart.exchange (false);
    requests.paramFlush = wantsFlush.exchange (false);
    requests.stopped = hasFailed.exchange (false);
    return requests;
}

void WclapPlugin::onMainThread()
{
    if (initialised && plugin->on_main_thread != nullptr)
        plugin->on_main_thread (plugin);
}

//==============================================================================
int WclapPlugin::screenKind() const
{
    if (extWebview != nullptr)
        return ScreenKind::web;
    return canShowNative ? ScreenKind::native : ScreenKind::none;
}

juce::String WclapPlugin::screenUri() const
{
    if (extWebview == nullptr || extWebview->get_uri == nullptr)
        return {};

    const auto length = extWebview->get_uri (plugin, nullptr, 0);
    if (length < 1 || length > (1 << 20))
        return {};

    std::vector<char> buffer ((size_t) length + 1, 0);
    extWebview->get_uri (plugin, buffer.data(), (uint32_t) buffer.size());
    buffer.back() = 0;
    return juce::String::fromUTF8 (buffer.data());
}

bool WclapPlugin::screenResource (const juce::String& path, juce::String& mimeType, juce::MemoryBlock& data)
{
    if (extWebview == nullptr || extWebview->get_resource == nullptr)
        return false;

    data.reset();
    char mime[256] = {};
    BlockWriter writer { data };
    clap_ostream stream { &writer, &BlockWriter::write };
    const auto ok = extWebview->get_resource (plugin, path.toRawUTF8(), mime, 255, &stream);
    mimeType = clapText (mime, 256);
    return ok;
}

void WclapPlugin::setScreenConnected (bool connected)
{
    const auto was = screenConnected.exchange (connected);
    juce::ignoreUnused (was);
    if (! connected)
    {
        const std::lock_guard<std::mutex> lock (screenQueueLock);
        screenQueue.clear();
    }
}

bool WclapPlugin::receiveFromScreen (const void* data, uint32_t size)
{
    if (extWebview == nullptr || extWebview->receive == nullptr || ! screenConnected.load())
        return false;
    return extWebview->receive (plugin, data, size);
}

std::vector<juce::MemoryBlock> WclapPlugin::takeScreenMessages()
{
    const std::lock_guard<std::mutex> lock (screenQueueLock);
    return std::exchange (screenQueue, {});
}

bool WclapPlugin::screenSize (int& width, int& height) const
{
    if (extGui == nullptr || extGui->get_size == nullptr)
        return false;

    uint32_t w = 0, h = 0;
    if (! extGui->get_size (plugin, &w, &h) || w == 0 || h == 0)
        return false;
    width = (int) w;
    height = (int) h;
    return true;
}

//==============================================================================
int nativeClapModulesLoaded()
{
    int alive = 0;
    for (const auto& [path, module] : nativeClapModules())
        alive += module.expired() ? 0 : 1;
    return alive;
}

std::unique_ptr<WclapPlugin> createNativeClapPlugin (const juce::String& path, const juce::String& pluginId, juce::String& error)
{
    error = {};
    const auto name = displayFileName (path);
    auto& modules = nativeClapModules();

    std::shared_ptr<WclapPlugin::NativeModule> module;
    if (auto found = modules.find (path); found != modules.end())
        module = found->second.lock();

    if (module == nullptr)
    {
        const auto library = findClapLibrary (juce::File (path));
        if (library == juce::File() || ! library.existsAsFile())
        {
            error = name + " has no CLAP library inside.";
            return nullptr;
        }

        module = std::make_shared<WclapPlugin::NativeModule>();
        module->path = path;
        if (! module->library.open (library.getFullPathName()))
        {
            error = name + " couldn't be opened as a CLAP plugin (made for another kind of computer?).";
            return nullptr;
        }

        const auto* entry = static_cast<const clap_plugin_entry*> (module->library.getFunction ("clap_entry"));
        if (entry == nullptr || entry->init == nullptr || entry->get_factory == nullptr || entry->clap_version.major < 1)
        {
            error = name + " isn't a CLAP plugin Velmor can host.";
            return nullptr;
        }

        if (! entry->init (path.toRawUTF8()))
        {
            error = name + " failed to start.";
            return nullptr;
        }

        module->entry = entry;
        module->factory = static_cast<const clap_plugin_factory*> (entry->get_factory (CLAP_PLUGIN_FACTORY_ID));
        if (module->factory == nullptr)
        {
            error = name + " has no CLAP plugin factory.";
            return nullptr;
        }

        modules[path] = module;
    }

    auto plugin = std::make_unique<WclapPlugin>();
    plugin->setFile (path);
    plugin->useNativeModule (module);
    module.reset();

    if (! plugin->create (pluginId, name, error))
        return nullptr;
    return plugin;
}

bool startWasmEngine()
{
    const std::lock_guard<std::mutex> lock (wasmEngineMutex());
    if (! wasmEngineStarted)
    {
        configureWasmtimeCache();
        wasmEngineStarted = wclap_global_init (1000);
    }
    return wasmEngineStarted;
}

std::unique_ptr<WclapPlugin> createWclapPlugin (const juce::String& path, const juce::String& pluginId, juce::String& error)
{
    error = {};
    if (! startWasmEngine())
    {
        error = "The WebAssembly engine couldn't start.";
        return nullptr;
    }

    const auto resolved = resolveWclapPath (path, error);
    if (resolved.isEmpty())
        return nullptr;

    auto plugin = std::make_unique<WclapPlugin>();
    plugin->setFile (path);
    if (! plugin->open (resolved, pluginId, error))
        return nullptr;
    return plugin;
}

void stopWasmEngine()
{
    const std::lock_guard<std::mutex> lock (wasmEngineMutex());
    if (wasmEngineStarted)
        wclap_global_deinit();
    wasmEngineStarted = false;
}

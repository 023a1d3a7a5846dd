#pragma once

#include "plugins/core/Plugin.h"

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class ContainerPlugin;

// A node of a node rack that hosts a plugin. The insert id names the hosted
// plugin to the rest of the program (the engine finds plugins inside racks
// by it), so it is unique within the process.
class PluginNode
{
public:
    PluginNode (std::unique_ptr<Plugin> pluginToHost, int insertIdToUse);

    // The hosted plugin as a rack, or null when it is none.
    ContainerPlugin* nestedRack() const;

    const int insertId;
    const std::unique_ptr<Plugin> plugin;  // never null
    std::atomic<bool> bypassed { false };

    JUCE_DECLARE_NON_COPYABLE (PluginNode)
};

// The Node Rack: one plugin on a track ("Node Rack" as an instrument, "Node
// Rack FX" as an insert) that holds other plugins as nodes, racks among
// them. This is the rack as the engine meets it: its nodes with their
// bypasses and the lookups across nested racks. The rack does not yet wire
// its nodes into a graph: an effect rack passes its input through, an
// instrument rack is silent, and it keeps no state of its own.
//
// Every operation runs on the message thread, except the processing ones
// the Plugin interface gives to the audio thread.
class ContainerPlugin : public Plugin
{
public:
    explicit ContainerPlugin (bool isFxRack);
    ~ContainerPlugin() override;

    // "velmor.builtin.fxcontainer" / "Node Rack FX" or "velmor.builtin.container" / "Node Rack".
    static PluginInfo describe (bool isFxRack);
    static bool isContainerId (const juce::String& id);

    //==============================================================================
    // Nodes.

    // Hosts the plugin in a new node with a fresh insert id; null (nothing
    // added) for a null plugin.
    PluginNode* addPlugin (std::unique_ptr<Plugin> plugin);

    // The rack's own nodes in its order (nested racks' nodes not included).
    int numNodes() const noexcept { return (int) nodes.size(); }
    PluginNode& getNode (int index) const { return *nodes[(size_t) index]; }

    // Calls visit for every plugin node in order, going into nested racks
    // (a node before what its rack holds).
    void forEachNode (const std::function<void (PluginNode&)>& visit);
    // The first node, in forEachNode order, hosting that plugin; null when none.
    PluginNode* findNode (const Plugin& plugin);
    // The plugin of the first node, in forEachNode order, with that insert id; null when none.
    Plugin* findPlugin (int insertId);
    // Sets the bypass of the node hosting the plugin (nested racks searched);
    // false when the rack holds it nowhere. A change marks the rack modified.
    bool setPluginBypass (const Plugin& plugin, bool bypassed);
    // 1 when the node hosting the plugin is bypassed, 0 when not, -1 when the rack holds it nowhere.
    int pluginBypass (const Plugin& plugin);

    //==============================================================================
    // Plugin.
    juce::String formatName() const override;
    PluginInfo info() const override;
    std::vector<PluginInfo> filePlugins() const override;
    juce::File file() const override;
    int role() const override;
    int numInputs() const override;
    int numOutputs() const override;

    bool hasState() const override;
    bool getState (juce::MemoryBlock& out) override;
    bool setState (const juce::MemoryBlock& in) override;
    // The rack's own change and every node plugin's (each is asked).
    bool takeChanged() override;

    std::vector<PluginParam> params() const override;
    int indexOfParam (uint32_t id) const override;
    double paramValue (int index) const override;
    double readParamValue (int index) const override;
    juce::String paramText (int index, double value) const override;
    double setParam (int index, double value) override;

    bool prepare (double sampleRate, int maxBlock) override;
    void release() override;
    bool isPrepared() const override;
    void stopProcessing() override;
    void process (const float* inL, const float* inR, float* outL, float* outR, int numSamples, juce::MidiBuffer& midi,
                  const clap_event_transport* transport) override;

    void closeScreen() override;
    bool hasSidechain() const override;

    //==============================================================================
    const bool isFx;
    juce::String name;
    std::atomic<bool> modified { false };  // changed since the host last asked (takeChanged)
    std::atomic<bool> prepared { false };

    // What the rack's last state couldn't bring back, one sentence per node:
    // the node's name + "'s settings couldn't be restored", + " isn't on this
    // computer" or + " isn't in this Velmor". The caller shows them.
    juce::StringArray notRestored;

private:
    std::vector<std::unique_ptr<PluginNode>> nodes;  // in the rack's order
};

namespace Containers
{
// One plugin of the Browser's library as the rack's chooser lists it.
struct PluginChoice
{
    juce::String file, id, name, vendor, kind, category, format;
    bool favorite = false;
};

// What only the application can do for a rack: the main window implements it.
// Message thread only.
class Host
{
public:
    virtual ~Host() = default;

    // A new plugin made through the plugin factory (and its allowed-plugins
    // rules), owned by the caller; null with a sentence in error on failure.
    virtual std::unique_ptr<Plugin> createPlugin (const juce::String& file, const juce::String& pluginId,
                                                  juce::String& error) = 0;
    virtual std::vector<PluginChoice> pluginChoices() = 0;
    virtual void showPluginScreen (Plugin& plugin) = 0;
    virtual int nextPluginId() = 0;
    virtual void rackChanged (ContainerPlugin& rack) = 0;
    virtual juce::File containersFolder() = 0;
    virtual double sampleRate() = 0;
    // None (a default File) when unset.
    virtual juce::File nodeRackFolder() = 0;
    virtual void setNodeRackFolder (const juce::File& folder) = 0;
    // The main window's native handle; null when it isn't on screen.
    virtual void* nativeWindow() = 0;
};

// The host every rack uses (null: none). Set by the main window while it lives.
void setHost (Host* newHost);
Host* host();

// A fresh insert id for a node: the host's next plugin id while a host is
// set, else one unique within the process and far above the ids the engine
// hands out for a song's inserts.
int newInsertId();
} // namespace Containers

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
// A fresh insert id for a node: unique within the process, and far above
// the ids the engine hands out for a song's inserts.
int newInsertId();
} // namespace Containers

#include "plugins/host/ContainerPlugin.h"
#include "plugins/host/PluginFactory.h"

#include <atomic>

namespace
{
const juce::String fxRackId ("velmor.builtin.fxcontainer");
const juce::String instrumentRackId ("velmor.builtin.container");

constexpr int sidechainStartSamples = 512;
} // namespace

namespace Containers
{
namespace
{
Host* currentHost = nullptr;
}

void setHost (Host* newHost)
{
    currentHost = newHost;
}

Host* host()
{
    return currentHost;
}

int newInsertId()
{
    if (currentHost != nullptr)
        return currentHost->nextPluginId();

    static std::atomic<int> next { 1000000 };
    return next.fetch_add (1);
}
} // namespace Containers

//==============================================================================
PluginNode::PluginNode (std::unique_ptr<Plugin> pluginToHost, int insertIdToUse)
    : insertId (insertIdToUse), plugin (std::move (pluginToHost))
{
    jassert (plugin != nullptr);
}

ContainerPlugin* PluginNode::nestedRack() const
{
    return dynamic_cast<ContainerPlugin*> (plugin.get());
}

//==============================================================================
ContainerPlugin::ContainerPlugin (bool isFxRack) : isFx (isFxRack), name (describe (isFxRack).name)
{
    prepareSidechain (sidechainStartSamples);
}

ContainerPlugin::~ContainerPlugin()
{
    // Nested racks go the same way, each with its nodes.
    nodes.clear();
}

PluginInfo ContainerPlugin::describe (bool isFxRack)
{
    if (isFxRack)
        return { fxRackId, "Node Rack FX", "Velmor", "1.0", { "audio-effect", "utility", "container", "stereo" } };

    return { instrumentRackId, "Node Rack", "Velmor", "1.0", { "instrument", "container", "stereo" } };
}

bool ContainerPlugin::isContainerId (const juce::String& id)
{
    return id == fxRackId || id == instrumentRackId;
}

//==============================================================================
PluginNode* ContainerPlugin::addPlugin (std::unique_ptr<Plugin> plugin)
{
    if (plugin == nullptr)
        return nullptr;

    nodes.push_back (std::make_unique<PluginNode> (std::move (plugin), Containers::newInsertId()));
    modified.store (true);
    return nodes.back().get();
}

void ContainerPlugin::forEachNode (const std::function<void (PluginNode&)>& visit)
{
    for (auto& node : nodes)
    {
        visit (*node);

        if (auto* rack = node->nestedRack())
            rack->forEachNode (visit);
    }
}

PluginNode* ContainerPlugin::findNode (const Plugin& plugin)
{
    PluginNode* found = nullptr;

    forEachNode ([&found, &plugin] (PluginNode& node)
    {
        if (found == nullptr && node.plugin.get() == &plugin)
            found = &node;
    });

    return found;
}

Plugin* ContainerPlugin::findPlugin (int insertId)
{
    Plugin* found = nullptr;

    forEachNode ([&found, insertId] (PluginNode& node)
    {
        if (found == nullptr && node.insertId == insertId)
            found = node.plugin.get();
    });

    return found;
}

bool ContainerPlugin::setPluginBypass (const Plugin& plugin, bool bypassed)
{
    for (auto& node : nodes)
    {
        if (node->plugin.get() == &plugin)
        {
            if (node->bypassed.exchange (bypassed) != bypassed)
                modified.store (true);

            return true;
        }

        if (auto* rack = node->nestedRack(); rack != nullptr && rack->setPluginBypass (plugin, bypassed))
            return true;
    }

    return false;
}

int ContainerPlugin::pluginBypass (const Plugin& plugin)
{
    const auto* node = findNode (plugin);
    return node == nullptr ? -1 : (node->bypassed.load() ? 1 : 0);
}

//==============================================================================
juce::String ContainerPlugin::formatName() const { return "Built-in"; }

PluginInfo ContainerPlugin::info() const
{
    auto described = describe (isFx);
    described.name = name;
    return described;
}

std::vector<PluginInfo> ContainerPlugin::filePlugins() const { return { info() }; }

juce::File ContainerPlugin::file() const
{
    // Built-in plugins live in the program itself.
    return programFile();
}

int ContainerPlugin::role() const { return isFx ? PluginRole::effect : PluginRole::instrument; }
int ContainerPlugin::numInputs() const { return isFx ? 2 : 0; }
int ContainerPlugin::numOutputs() const { return 2; }

// The rack's saved form comes with its patch format; until then it keeps no state.
bool ContainerPlugin::hasState() const { return false; }
bool ContainerPlugin::getState (juce::MemoryBlock&) { return false; }
bool ContainerPlugin::setState (const juce::MemoryBlock&) { return false; }

bool ContainerPlugin::takeChanged()
{
    bool changed = modified.exchange (false);

    // Every node is asked, so each one's flag is taken.
    for (auto& node : nodes)
        changed = node->plugin->takeChanged() || changed;

    return changed;
}

std::vector<PluginParam> ContainerPlugin::params() const { return {}; }
int ContainerPlugin::indexOfParam (uint32_t) const { return -1; }
double ContainerPlugin::paramValue (int) const { return 0.0; }
double ContainerPlugin::readParamValue (int) const { return 0.0; }
juce::String ContainerPlugin::paramText (int, double) const { return {}; }
double ContainerPlugin::setParam (int, double) { return 0.0; }

bool ContainerPlugin::prepare (double sampleRate, int maxBlock)
{
    // A node that can't start stays in the rack; the rack still plays.
    for (auto& node : nodes)
        node->plugin->prepare (sampleRate, maxBlock);

    midiOut.ensureSize (8192);
    prepareSidechain (juce::jmax (sidechainStartSamples, maxBlock));
    prepared.store (true);
    return true;
}

void ContainerPlugin::release()
{
    for (auto& node : nodes)
        node->plugin->release();

    prepared.store (false);
}

bool ContainerPlugin::isPrepared() const { return prepared.load(); }

void ContainerPlugin::stopProcessing()
{
    for (auto& node : nodes)
        node->plugin->stopProcessing();
}

void ContainerPlugin::process (const float* inL, const float* inR, float* outL, float* outR, int numSamples,
                               juce::MidiBuffer&, const clap_event_transport*)
{
    midiOut.clear();

    if (numSamples <= 0)
        return;

    // Nothing is wired inside yet: an effect rack passes its input on, an
    // instrument rack has nothing reaching its output.
    const auto pass = [numSamples, this] (const float* in, float* out)
    {
        if (out == nullptr)
            return;

        if (isFx && in != nullptr)
        {
            if (in != out)
                juce::FloatVectorOperations::copy (out, in, numSamples);
        }
        else
        {
            juce::FloatVectorOperations::clear (out, numSamples);
        }
    };

    pass (inL, outL);
    pass (inR != nullptr ? inR : inL, outR);
}

void ContainerPlugin::closeScreen()
{
    // A nested rack's own closeScreen closes its nodes' windows in turn.
    for (auto& node : nodes)
        node->plugin->closeScreen();
}

bool ContainerPlugin::hasSidechain() const { return isFx; }

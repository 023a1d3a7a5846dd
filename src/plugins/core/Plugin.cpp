#include "plugins/core/Plugin.h"

#include <atomic>

#include <cmath>

double PluginParam::constrain (double value) const noexcept
{
    const auto low = std::isfinite (min) ? min : 0.0;
    const auto high = std::isfinite (max) ? juce::jmax (low, max) : juce::jmax (low, 1.0);

    if (! std::isfinite (value))
        value = std::isfinite (defaultValue) ? defaultValue : low;

    value = juce::jlimit (low, high, value);

    if (stepped)
    {
        value = std::round (value);

        // A range with fractional ends keeps the whole numbers inside it.
        if (value > high)
            value = std::floor (high);
        if (value < low)
            value = std::ceil (low);

        value = juce::jlimit (low, high, value);
    }

    return value;
}

juce::String PluginRole::toName (int role)
{
    switch (role)
    {
        case effect:     return "effect";
        case noteEffect: return "noteEffect";
        default:         return "instrument";
    }
}

juce::String ScreenKind::toName (int kind)
{
    switch (kind)
    {
        case web:    return "web";
        case native: return "native";
        default:     return "generic";
    }
}

juce::StringArray defaultFormatPriority()
{
    return { "VST3", "CLAP", "WCLAP", "Velmor" };
}

namespace
{
std::atomic<int> pluginsAlive { 0 };
}

Plugin::Plugin()
{
    pluginsAlive.fetch_add (1, std::memory_order_relaxed);
}

Plugin::~Plugin()
{
    pluginsAlive.fetch_sub (1, std::memory_order_relaxed);
}

int Plugin::instancesAlive() noexcept
{
    return pluginsAlive.load (std::memory_order_relaxed);
}

int Plugin::takeTouchedParam() { return -1; }

void Plugin::setParamFromAutomation (uint32_t, int&, double) {}

void Plugin::stopProcessing() {}

int Plugin::screenKind() const { return ScreenKind::none; }

juce::String Plugin::screenUri() const { return {}; }

bool Plugin::screenResource (const juce::String&, juce::String&, juce::MemoryBlock&) { return false; }

void Plugin::setScreenConnected (bool) {}

bool Plugin::receiveFromScreen (const void*, uint32_t) { return false; }

std::vector<juce::MemoryBlock> Plugin::takeScreenMessages() { return {}; }

bool Plugin::screenSize (int&, int&) const { return false; }

bool Plugin::openScreen (const juce::String&) { return false; }

void Plugin::closeScreen() {}

juce::Component* Plugin::screenWindow (const juce::String&, bool&, bool&) { return nullptr; }

bool Plugin::isVst3() const { return false; }

int Plugin::latencySamples() const { return 0; }

Plugin::Requests Plugin::takeRequests() { return {}; }

void Plugin::onMainThread() {}

void Plugin::rescanParams() {}

bool Plugin::prepareParamRescan() { return false; }

std::shared_ptr<void> Plugin::swapParamRescan() { return {}; }

void Plugin::flushParams() {}

bool Plugin::lastError (juce::String&) const { return false; }

bool Plugin::hasSidechain() const { return false; }

bool Plugin::producesMidi() const { return false; }

bool Plugin::scalesItsScreen() const { return false; }

void Plugin::prepareSidechain (int numSamples)
{
    const auto n = juce::jmax (1, numSamples);

    // AudioBuffer lays out the channel table and both channels in one block,
    // each channel rounded up to a multiple of four samples.
    if (sidechain.getNumChannels() != 2 || sidechain.getNumSamples() != n)
        sidechain.setSize (2, n);

    sidechain.clear();  // no work when already marked clear
}

void Plugin::clearSidechain (int numSamples) noexcept
{
    if (sidechain.getNumChannels() == 0)
        return;

    sidechain.setNotClear();
    const int n = juce::jlimit (0, sidechain.getNumSamples(), numSamples);

    for (int channel = 0; channel < sidechain.getNumChannels(); ++channel)
        if (auto* samples = sidechain.getWritePointer (channel))
            juce::FloatVectorOperations::clear (samples, n);
}

int Plugin::findParamIndex (const std::vector<PluginParam>& list, uint32_t id, int& indexHint) noexcept
{
    const auto count = static_cast<int> (list.size());

    if (indexHint >= 0 && indexHint < count && list[(size_t) indexHint].id == id)
        return indexHint;

    indexHint = -1;

    for (int i = 0; i < count; ++i)
    {
        if (list[(size_t) i].id == id)
        {
            indexHint = i;
            break;
        }
    }

    return indexHint;
}

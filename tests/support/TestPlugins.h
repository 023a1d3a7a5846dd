#pragma once

#include "plugins/core/Plugin.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// Small plugins for tests: every pure operation answered plainly, the optional
// ones left at the base's defaults.
namespace testing_support
{
// Answers only what every plugin must; passes its input through. Its
// destructor can report to the test.
class BarePlugin : public Plugin
{
public:
    ~BarePlugin() override
    {
        if (onDestroyed)
            onDestroyed (name);
    }

    juce::String formatName() const override { return "Test"; }
    PluginInfo info() const override { return { "test." + name, name, "Tests", "1", { "audio-effect" } }; }
    std::vector<PluginInfo> filePlugins() const override { return {}; }
    juce::File file() const override { return {}; }
    int role() const override { return roleValue; }
    int numInputs() const override { return 2; }
    int numOutputs() const override { return 2; }

    bool hasState() const override { return false; }
    bool getState (juce::MemoryBlock&) override { return false; }
    bool setState (const juce::MemoryBlock&) override { return false; }
    bool takeChanged() override { return false; }

    std::vector<PluginParam> params() const override { return {}; }
    int indexOfParam (uint32_t) const override { return -1; }
    double paramValue (int) const override { return 0.0; }
    double readParamValue (int) const override { return 0.0; }
    juce::String paramText (int, double) const override { return {}; }
    double setParam (int, double) override { return 0.0; }

    bool prepare (double rate, int maxBlock) override
    {
        ++prepareCalls;
        if (prepareFails)
            return false;
        prepared = true;
        preparedRate = rate;
        preparedBlock = maxBlock;
        return true;
    }

    void release() override { prepared = false; }
    bool isPrepared() const override { return prepared; }

    void process (const float* inL, const float* inR, float* outL, float* outR,
                  int numSamples, juce::MidiBuffer&, const clap_event_transport*) override
    {
        for (int n = 0; n < numSamples; ++n)
        {
            const float left = inL[n];
            const float right = inR != nullptr ? inR[n] : left;

            if (outL != nullptr)
                outL[n] = left;
            if (outR != nullptr)
                outR[n] = right;
        }
    }

    using Plugin::findParamIndex;
    using Plugin::prepareSidechain;

    std::string name { "bare" };
    int roleValue = PluginRole::effect;
    bool prepared = true;
    bool prepareFails = false;  // prepare answers false (a plugin that can't start)
    int prepareCalls = 0;
    double preparedRate = 0.0;
    int preparedBlock = 0;
    std::function<void (const std::string&)> onDestroyed;
};

// A stereo effect that multiplies by gain, adds offset, reports a latency and
// counts its blocks.
class GainPlugin : public BarePlugin
{
public:
    explicit GainPlugin (float gainToUse = 1.0f, float offsetToUse = 0.0f)
        : gain (gainToUse), offset (offsetToUse)
    {
        name = "gain";
    }

    void process (const float* inL, const float* inR, float* outL, float* outR,
                  int numSamples, juce::MidiBuffer&, const clap_event_transport* transport) override
    {
        ++calls;
        lastTransport = transport;

        if (onProcess)
            onProcess (name);

        for (int n = 0; n < numSamples; ++n)
        {
            const float left = inL[n];
            const float right = inR != nullptr ? inR[n] : left;

            if (outL != nullptr)
                outL[n] = left * gain + offset;
            if (outR != nullptr)
                outR[n] = right * gain + offset;
        }
    }

    int latencySamples() const override { return latency; }

    float gain = 1.0f;
    float offset = 0.0f;
    int latency = 0;
    int calls = 0;
    const clap_event_transport* lastTransport = nullptr;
    std::function<void (const std::string&)> onProcess;  // keep it allocation-free in allocation checks
};
// An instrument that writes `level` into both outputs for every sample of a
// block and remembers the MIDI it was given.
class InstrumentPlugin : public BarePlugin
{
public:
    explicit InstrumentPlugin (float levelToUse = 0.5f) : level (levelToUse)
    {
        name = "instrument";
        roleValue = PluginRole::instrument;
    }

    PluginInfo info() const override { return { "test." + name, name, "Tests", "1", { "instrument" } }; }

    void process (const float*, const float*, float* outL, float* outR,
                  int numSamples, juce::MidiBuffer& midi, const clap_event_transport*) override
    {
        ++calls;
        lastMidiEvents = midi.getNumEvents();
        for (const auto event : midi)
        {
            const auto message = event.getMessage();
            if (message.isNoteOn())
                ++noteOns;
        }

        for (int n = 0; n < numSamples; ++n)
        {
            if (outL != nullptr)
                outL[n] = level;
            if (outR != nullptr)
                outR[n] = level;
        }
    }

    int latencySamples() const override { return latency; }

    float level = 0.5f;
    int latency = 0;
    int calls = 0;
    int lastMidiEvents = 0;
    int noteOns = 0;
};

// A gain effect that counts what the host asked of it: its window closed,
// its change mark taken, processing stopped (noted in `visits` when given).
class CountingPlugin : public GainPlugin
{
public:
    explicit CountingPlugin (std::string nameToUse = "counting")
    {
        name = std::move (nameToUse);
    }

    void closeScreen() override { ++screenCloses; }
    bool hasSidechain() const override { return sidechain; }
    bool takeChanged() override { return std::exchange (changed, false); }

    void stopProcessing() override
    {
        if (visits != nullptr)
            visits->push_back (name);
    }

    int screenCloses = 0;
    bool changed = false;
    bool sidechain = false;
    std::vector<std::string>* visits = nullptr;  // where stopProcessing writes the name
};

// A gain effect that asks the host what the test sets in `asked` (handed
// over once, by takeRequests) and counts how each request was answered.
class RequestingPlugin : public GainPlugin
{
public:
    explicit RequestingPlugin (std::string nameToUse = "requesting")
    {
        name = std::move (nameToUse);
    }

    bool prepare (double rate, int maxBlock) override
    {
        if (whilePreparing)
            whilePreparing();
        return GainPlugin::prepare (rate, maxBlock);
    }

    Requests takeRequests() override { return std::exchange (asked, Requests {}); }
    void onMainThread() override { ++callbacks; }
    void release() override
    {
        ++releases;
        GainPlugin::release();
    }
    void rescanParams() override { ++rescans; }
    bool prepareParamRescan() override { return rescanAside; }
    std::shared_ptr<void> swapParamRescan() override
    {
        ++swaps;
        return nullptr;
    }
    void flushParams() override { ++flushes; }
    bool lastError (juce::String& text) const override
    {
        if (error.isEmpty())
            return false;
        text = error;
        return true;
    }

    Requests asked;
    juce::String error;        // why it stopped, as lastError tells it
    bool rescanAside = false;  // builds its new parameter list before the swap
    int callbacks = 0, releases = 0, rescans = 0, swaps = 0, flushes = 0;
    std::function<void()> whilePreparing;
};

class CountingInstrument : public CountingPlugin
{
public:
    explicit CountingInstrument (std::string nameToUse = "instrument") : CountingPlugin (std::move (nameToUse))
    {
        roleValue = PluginRole::instrument;
    }
};

// A gain effect that takes a sidechain, its buffer sized up front.
class SidechainPlugin : public GainPlugin
{
public:
    explicit SidechainPlugin (int sidechainSamples = 512, int channels = 2)
    {
        name = "keyed";
        sidechain.setSize (channels, sidechainSamples);
        sidechain.clear();
    }

    bool hasSidechain() const override { return true; }
};

// A sidechain effect that adds its sidechain to what it passes on.
class KeyedPlugin : public SidechainPlugin
{
public:
    KeyedPlugin() : SidechainPlugin (4096) {}

    void process (const float* inL, const float* inR, float* outL, float* outR, int numSamples,
                  juce::MidiBuffer& midi, const clap_event_transport* transport) override
    {
        GainPlugin::process (inL, inR, outL, outR, numSamples, midi, transport);
        juce::FloatVectorOperations::add (outL, sidechain.getReadPointer (0), numSamples);
        juce::FloatVectorOperations::add (outR, sidechain.getReadPointer (1), numSamples);
    }
};

// An effect that really holds its input back by the latency it reports.
class DelayPlugin : public GainPlugin
{
public:
    explicit DelayPlugin (int samples)
        : ringLeft ((size_t) std::max (1, samples)), ringRight ((size_t) std::max (1, samples))
    {
        name = "delay";
        latency = samples;
    }

    void process (const float* inL, const float* inR, float* outL, float* outR, int numSamples, juce::MidiBuffer&,
                  const clap_event_transport*) override
    {
        for (int i = 0; i < numSamples; ++i)
        {
            auto left = inL[i];
            auto right = inR != nullptr ? inR[i] : left;

            if (latency > 0)
            {
                std::swap (left, ringLeft[(size_t) position]);
                std::swap (right, ringRight[(size_t) position]);
                position = (position + 1) % latency;
            }

            if (outL != nullptr)
                outL[i] = left;
            if (outR != nullptr)
                outR[i] = right;
        }
    }

private:
    std::vector<float> ringLeft, ringRight;
    int position = 0;
};
} // namespace testing_support

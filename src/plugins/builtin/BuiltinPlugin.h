#pragma once

#include "plugins/core/Plugin.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace juce
{
class Component;
}

// The base of every effect and instrument the program carries as its own
// code: it owns the parameter table and the current values with their texts,
// the state JSON, the level meters and the block order around the
// subclass's DSP, and shows the plugin's screen through the maker that the
// built-in panels install. A subclass declares its parameters and identity
// and implements three hooks: prepare its kernel, take the parameter values,
// process a stereo block in place.
//
// Threads: the message thread sets values (setParam), reads and writes state,
// texts, meters and curves; the audio thread runs process (with
// updateParameters and processStereo inside it) and automation. Values,
// flags and meters are atomics: nothing is locked and the block path
// allocates nothing.
class BuiltinPlugin : public Plugin
{
public:
    // One parameter as the subclass declares it, in its own unit.
    struct ParamSpec
    {
        int id = 0;  // stable: the key in the state JSON and for automation
        juce::String name;
        double min = 0.0;
        double max = 1.0;
        double defaultValue = 0.0;
        juce::String unit;  // "dB", "dBTP", "Hz", "ms", "s", "%", ":1" or empty
        int decimals = 0;   // a hint; see decimalsOf
        bool stepped = false;
        bool hidden = false;
        bool saved = true;
        juce::String offAt;  // "min", "max" or empty: the end whose text is "Off"
        juce::StringArray choices;  // when not empty: text = choices[value - min]

        // Hz, ms or s, not stepped, min > 0 and max/min of 8 or more.
        bool isLogScale() const noexcept;
        // 0 for stepped or "%"; else the hint (0..2) raised while the range is narrow.
        int decimalsOf() const noexcept;
        // The decimals a text shows: log-scaled values by size, others decimalsOf.
        int displayDecimals (double x) const noexcept;
        // The one rule every stored value passes: not finite -> default,
        // clamp, then round to decimalsOf unless log-scaled.
        double constrain (double x) const noexcept;
    };

    // The plugin's window, made by the installed screen maker on first use.
    class Screen
    {
    public:
        virtual ~Screen() = default;
        // Makes the window on first use, titles it (the plugin's name when empty), shows it.
        virtual void show (const juce::String& title) = 0;
        virtual void hide() = 0;
        // Makes and titles the window without showing it; clears both flags.
        virtual juce::Component* window (const juce::String& title, bool& flagA, bool& flagB) = 0;
    };

    using ScreenMaker = std::function<std::unique_ptr<Screen> (BuiltinPlugin&)>;

    // The program-wide screen maker; empty until the panels install one. Message thread.
    static const ScreenMaker& screenMaker();
    static void setScreenMaker (ScreenMaker maker);

    BuiltinPlugin (PluginInfo info, std::vector<ParamSpec> specs);
    ~BuiltinPlugin() override;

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
    bool takeChanged() override;

    std::vector<PluginParam> params() const override;
    int indexOfParam (uint32_t id) const override;
    double paramValue (int index) const override;
    double readParamValue (int index) const override;
    juce::String paramText (int index, double value) const override;
    double setParam (int index, double value) override;
    int takeTouchedParam() override;
    void setParamFromAutomation (uint32_t id, int& indexHint, double value) override;

    bool prepare (double sampleRate, int maxBlock) override;
    void release() override;
    bool isPrepared() const override;
    void stopProcessing() override;
    void process (const float* inL, const float* inR, float* outL, float* outR, int numSamples, juce::MidiBuffer& midi,
                  const clap_event_transport* transport) override;

    int screenKind() const override;
    bool openScreen (const juce::String& title) override;
    void closeScreen() override;
    juce::Component* screenWindow (const juce::String& title, bool& flagA, bool& flagB) override;

    //==============================================================================
    // What the built-ins add, read by the panels and the mixer (message thread).

    // The panel's name ("eq", "limiter", ...), or null for no panel and no screen.
    virtual const char* panelName() const;
    // "in L", "in R", "out L"/"plugin.out L", "out R"/"plugin.out R", "in",
    // "out", "over L", "over R"; subclasses answer their own names first.
    virtual float readMeter (const juce::String& name) const;
    virtual juce::StringArray meterNames() const;
    // Fills n floats (zeros for a name the plugin doesn't draw).
    virtual void readCurve (const juce::String& name, float* out, int n) const;
    virtual juce::StringArray curveNames() const;
    // The panel's keyboard and wheels (which 0: pitch -1..1, 1: modulation 0..1).
    virtual void playNote (int note, float velocity);
    virtual bool isNoteHeld (int note) const;
    virtual void setWheel (int which, float value);

    int indexOfId (int id) const noexcept;
    double valueById (int id) const noexcept;
    void setValueById (int id, double value);
    const ParamSpec* specAt (int index) const noexcept;

    float peakLevel (int which) const noexcept;

    // The preset shown on the panel: the panels write these, the state keeps them.
    juce::String presetName, presetGroup;
    bool presetModified = false;
    bool hasPreset = false;

    // The index of the parameter the user moved last on the panel (-1: none);
    // the panels store it right after setting the value.
    std::atomic<int> touchedParameter { -1 };

protected:
    // Called from prepare with the rate (48000 when none) and a block of at least 1.
    virtual void prepareKernel (double sampleRate, int maxBlockSize) = 0;
    // Audio thread, before the first block after prepare and after any change.
    virtual void updateParameters() = 0;
    // Audio thread, in place.
    virtual void processStereo (float* left, float* right, int numSamples) = 0;
    // More state beside the parameters (written under "extra" when not void).
    virtual juce::var extraState() const;
    virtual void setExtraState (const juce::var& extra);

    bool isPlaying() const noexcept;
    // The block's tempo when the transport has one above 1, else 120.
    double tempo() const noexcept;
    const clap_event_transport* transportOfBlock() const noexcept { return playInfo; }
    double currentSampleRate() const noexcept { return sampleRate; }

    // Meter update: which 0 is the input pair, 2 the output pair.
    void measure (int which, const float* left, const float* right, int numSamples) noexcept;
    void measureOutput (const float* left, const float* right, int numSamples) noexcept { measure (2, left, right, numSamples); }
    bool takeNeedsUpdate() noexcept { return needsUpdate.exchange (false); }
    void markChanged() noexcept { changed.store (true); }

    // A response curve: out[0] = -1 and 1024 points from 20 Hz to 20 kHz on a
    // log scale, each response(f) / fullScaleDb clamped to -1..1; the first
    // point raised to 0 when negative. n < 1026 leaves the buffer zeroed.
    static void fillCurve (float* out, int n, double fullScaleDb, const std::function<double (double)>& response);

private:
    void storeValue (int index, double value) noexcept;

    PluginInfo pluginInfo;
    std::vector<PluginInfo> infos;
    std::vector<ParamSpec> specs;
    std::vector<PluginParam> parameters;
    std::unique_ptr<std::atomic<double>[]> values;
    std::vector<int> idToIndex;

    std::atomic<bool> changed { false };
    std::atomic<bool> needsUpdate { true };
    std::atomic<bool> prepared { false };

    std::array<std::atomic<float>, 4> peaks {};  // in L, in R, out L, out R
    std::array<std::atomic<int>, 4> overs {};

    double sampleRate = 48000.0;
    const clap_event_transport* playInfo = nullptr;

    std::unique_ptr<Screen> screen;
};

#pragma once

#include "plugins/core/Plugin.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

// A toolkit audio processor hosted as a Plugin: what a wrapped instrument and
// a VST3/VST2 instance share. Parameters are the processor's own, normalised
// 0..1; the song's CLAP transport reaches it as its play head; audio,
// sidechain and MIDI move between the host's buffers and a work buffer sized
// in prepare; its editor shows in a window of its own under the plugin header.
// Each kind of plugin adds its identity (info, file, role, format) and what
// only it has.
//
// Threads: as Plugin says. process and setParamFromAutomation run on the
// audio thread and allocate nothing; the listener callbacks only touch atomics.
class ProcessorPlugin : public Plugin,
                        private juce::AudioProcessorListener
{
public:
    // A parameter's id from the processor's parameter, its index and the
    // parameters listed before it.
    using ParamIdMaker = std::function<uint32_t (juce::AudioProcessorParameter&, int index, const std::vector<PluginParam>& earlier)>;

    struct Options
    {
        ParamIdMaker paramId;
        // Bytes reserved in both MIDI buffers at prepare (at least 8192).
        int midiReserve = 8192;
        // Without a transport record the play head describes a stopped 4/4
        // transport at zero and forgets the record after each block; otherwise
        // it gives only the time in samples and keeps the last record.
        bool stoppedWithoutTransport = false;
    };

    // The processor's play head: the block's CLAP transport record as a toolkit position.
    class PlayHead : public juce::AudioPlayHead
    {
    public:
        explicit PlayHead (bool stoppedWithoutTransport = false) noexcept : stoppedDefaults (stoppedWithoutTransport) {}

        juce::Optional<PositionInfo> getPosition() const override;

        // Audio thread: the block's record (or none) and, for the later
        // pieces of a long block, how far into it the piece starts.
        void setBlock (const clap_event_transport* transport, int offsetSamples) noexcept;
        void clear() noexcept { hasTransport = false; }
        void setSampleRate (double rate) noexcept { sampleRate = rate; }

    private:
        clap_event_transport record {};
        bool hasTransport = false;
        int offset = 0;
        double sampleRate = 48000.0;
        const bool stoppedDefaults;
    };

    // The editor's window with the plugin header on top; closing it hides it.
    class ScreenWindow : public juce::DocumentWindow
    {
    public:
        ScreenWindow (Plugin& plugin, const juce::String& title, juce::AudioProcessorEditor* editor);
        ~ScreenWindow() override;
        void closeButtonPressed() override;
    };

    ProcessorPlugin (std::unique_ptr<juce::AudioProcessor> processor, Options options);
    ~ProcessorPlugin() override;

    int numInputs() const override { return mainInputChannels; }
    int numOutputs() const override { return totalOutputs; }

    bool hasState() const override { return true; }
    bool getState (juce::MemoryBlock& out) override;
    bool setState (const juce::MemoryBlock& in) override;
    bool takeChanged() override { return changed.exchange (false); }

    std::vector<PluginParam> params() const override { return parameters; }
    int indexOfParam (uint32_t id) const override;
    double paramValue (int index) const override;
    double readParamValue (int index) const override { return paramValue (index); }
    juce::String paramText (int index, double value) const override;
    double setParam (int index, double value) override;
    int takeTouchedParam() override { return touchedParameter.exchange (-1); }
    void setParamFromAutomation (uint32_t id, int& indexHint, double value) override;

    // Same rate and a block no larger than prepared, while prepared: nothing to do.
    bool prepare (double sampleRate, int maxBlock) override;
    void release() override;
    bool isPrepared() const override { return prepared.load(); }
    // A block longer than prepared goes through in prepared-size pieces;
    // unprepared, every output is zeroed.
    void process (const float* inL, const float* inR, float* outL, float* outR, int numSamples, juce::MidiBuffer& midi,
                  const clap_event_transport* transport) override;

    int screenKind() const override;
    bool openScreen (const juce::String& title) override;
    void closeScreen() override;
    juce::Component* screenWindow (const juce::String& title, bool& flagA, bool& flagB) override;

    int latencySamples() const override { return std::max (0, processor->getLatencySamples()); }
    bool hasSidechain() const override { return sidechainChannels > 0; }
    bool producesMidi() const override { return makesMidi; }

protected:
    juce::AudioProcessor& hostedProcessor() const noexcept { return *processor; }
    // Something outside the parameters changed the state.
    void markChanged() noexcept { changed.store (true); }

private:
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { changed.store (true); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override { changed.store (true); }
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { touchedParameter.store (index); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override {}

    void processPiece (const float* inL, const float* inR, float* outL, float* outR, int offset, int numSamples,
                       const juce::MidiBuffer& midi);
    bool makeWindow (const juce::String& title);

    std::unique_ptr<juce::AudioProcessor> processor;
    const int midiReserve;
    const bool forgetTransportAfterBlock;

    std::vector<PluginParam> parameters;
    std::vector<juce::AudioProcessorParameter*> parameterObjects;

    juce::AudioBuffer<float> workBuffer;
    juce::MidiBuffer midiBuffer;
    PlayHead playHead;

    std::atomic<bool> prepared { false };
    std::atomic<bool> changed { false };
    std::atomic<int> touchedParameter { -1 };
    double lastRate = 0.0;
    int lastBlockSize = 0;

    int mainInputChannels = 0, totalInputs = 0, totalOutputs = 0;
    int sidechainStart = -1, sidechainChannels = 0;
    bool makesMidi = false;

    std::unique_ptr<ScreenWindow> window;
};

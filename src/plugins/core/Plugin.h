#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <clap/events.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace juce
{
class Component;
}

// The per-block transport record handed to every plugin is CLAP's own event,
// so CLAP plugins get it unchanged and other kinds translate from one shape.
static_assert (sizeof (clap_event_transport) == 104, "CLAP transport event layout changed");

// One plugin's description; the same fields as an entry of the plugin library.
struct PluginInfo
{
    juce::String id;
    juce::String name;
    juce::String vendor;
    juce::String version;
    juce::StringArray features;  // CLAP-style words: "instrument", "audio-effect", "note-effect", ...
};

// One entry of a plugin's parameter list. Values are in the parameter's own
// units between min and max (0..1 for plugins whose parameters are normalised).
struct PluginParam
{
    uint32_t id = 0;      // the plugin's own id, stable across runs; automation and presets use it
    uint64_t cookie = 0;  // opaque value the plugin gave with the parameter, handed back unchanged
    juce::String name;
    double min = 0.0;
    double max = 1.0;
    double defaultValue = 0.0;
    bool stepped = false;   // whole numbers only
    bool hidden = false;    // not listed to the user
    bool readOnly = false;  // shown, not settable by the user

    // The value this parameter keeps when asked for `value`: clamped into
    // min..max and, when stepped, rounded to a whole number inside the range.
    // A value that is not finite becomes the default.
    double constrain (double value) const noexcept;
};

// What a plugin is. Any value other than these counts as an instrument.
struct PluginRole
{
    static constexpr int instrument = 0;
    static constexpr int effect = 1;
    static constexpr int noteEffect = 2;

    // The page's name for a role: "instrument", "effect" or "noteEffect".
    static juce::String toName (int role);
};

// What kind of screen a plugin shows.
struct ScreenKind
{
    static constexpr int none = 0;    // no screen of its own: shown with a generic parameter view
    static constexpr int web = 1;     // a web page
    static constexpr int native = 2;  // a native window

    // The page's name for a kind: "generic", "web" or "native".
    static juce::String toName (int kind);
};

// The order in which plugin formats are preferred when one plugin is found in
// several of them: "VST3", "CLAP", "WCLAP", "Velmor".
juce::StringArray defaultFormatPriority();

// The one abstract type behind every insert and instrument. The engine owns
// each plugin uniquely and talks to it only through this interface.
//
// Threads: the audio thread calls only isPrepared, process,
// setParamFromAutomation, latencySamples, producesMidi and clearSidechain, and
// uses midiOut and sidechain; everything else runs on the message thread. The host never calls
// prepare, release, rescanParams, swapParamRescan or flushParams while the
// audio thread may be inside process.
//
// Every operation reports failure as a value (false, -1, 0, empty, null).
class Plugin
{
public:
    // What a plugin asks of its host; handed over (and cleared) by takeRequests.
    struct Requests
    {
        bool mainThreadCallback = false;  // call onMainThread on the message thread
        bool paramRescan = false;         // the parameter list changed
        bool restart = false;             // deactivate and activate again
        bool paramFlush = false;          // parameter changes to take while not processing
        bool stopped = false;             // the plugin stopped working; lastError says why
    };

    // Subclasses close their screen and release the plugin before the base goes.
    virtual ~Plugin();

    // "Built-in", "CLAP", "WCLAP", "VST3" or "Velmor".
    virtual juce::String formatName() const = 0;
    virtual PluginInfo info() const = 0;
    // Every plugin the same file holds (may be empty).
    virtual std::vector<PluginInfo> filePlugins() const = 0;
    // Built-ins answer the program's own executable.
    virtual juce::File file() const = 0;
    // A PluginRole value.
    virtual int role() const = 0;
    virtual int numInputs() const = 0;
    virtual int numOutputs() const = 0;

    // State (message thread). The host asks no state of a plugin without one.
    virtual bool hasState() const = 0;
    virtual bool getState (juce::MemoryBlock& out) = 0;
    virtual bool setState (const juce::MemoryBlock& in) = 0;
    // True once after the plugin marked its own state changed; exchanged back to false.
    virtual bool takeChanged() = 0;

    // Parameters; an index is a position in params().
    virtual std::vector<PluginParam> params() const = 0;
    virtual int indexOfParam (uint32_t id) const = 0;
    // The host-side copy of a value, lock-free; 0 for a bad index.
    virtual double paramValue (int index) const = 0;
    // The value read from the plugin itself where it can tell; 0 for a bad index.
    virtual double readParamValue (int index) const = 0;
    // The plugin's display text for a value; empty for a bad index.
    virtual juce::String paramText (int index, double value) const = 0;
    // Clamps, rounds stepped parameters, stores, hands the change to the plugin
    // and notifies listeners; returns the value kept. A bad index changes nothing.
    virtual double setParam (int index, double value) = 0;
    // The parameter the plugin's own window moved last, or -1; exchanged back to -1.
    virtual int takeTouchedParam();
    // Audio thread, during a block. indexHint is tried first and rewritten with
    // the index found by id (or -1), so the next call is direct. Never allocates.
    virtual void setParamFromAutomation (uint32_t id, int& indexHint, double value);

    // Processing.
    // Same rate and a block no larger than the prepared one: true at once.
    virtual bool prepare (double sampleRate, int maxBlock) = 0;
    virtual void release() = 0;
    virtual bool isPrepared() const = 0;
    // The device stopped: end the processing run and forget held notes; stay prepared.
    virtual void stopProcessing();
    // One stereo block, possibly in place. inR may be null (the left input then
    // feeds the right too); an output may be null. transport may be null when
    // there is no song position to give. Never allocates.
    virtual void process (const float* inL, const float* inR, float* outL, float* outR,
                          int numSamples, juce::MidiBuffer& midi,
                          const clap_event_transport* transport) = 0;

    // Screens.
    virtual int screenKind() const;  // a ScreenKind value
    virtual juce::String screenUri() const;
    virtual bool screenResource (const juce::String& path, juce::String& mimeType, juce::MemoryBlock& data);
    virtual void setScreenConnected (bool connected);
    virtual bool receiveFromScreen (const void* data, uint32_t size);
    // Messages the plugin sent to its page since the last call, oldest first.
    virtual std::vector<juce::MemoryBlock> takeScreenMessages();
    // Outputs untouched when the size is unknown.
    virtual bool screenSize (int& width, int& height) const;
    virtual bool openScreen (const juce::String& title);
    virtual void closeScreen();
    // Makes and titles the window without showing it; the plugin owns it. The
    // two flags are each kind's own: hosted VST3 plugins and built-in
    // instruments set both, built-in effect panels clear both.
    virtual juce::Component* screenWindow (const juce::String& title, bool& flagA, bool& flagB);
    virtual bool isVst3() const;

    // Latency in samples, never negative; a plain read, safe on the audio thread.
    virtual int latencySamples() const;

    // Requests and upkeep (message thread unless noted).
    virtual Requests takeRequests();
    virtual void onMainThread();
    // With the audio path locked.
    virtual void rescanParams();
    // Builds a new parameter list aside; true when swapParamRescan has one to install.
    virtual bool prepareParamRescan();
    // With the audio path locked: installs the prepared list and hands back the
    // old one for the caller to free after unlocking. Never allocates or frees.
    virtual std::shared_ptr<void> swapParamRescan();
    // With the audio path locked.
    virtual void flushParams();
    // Why the plugin stopped; false (text untouched) when it has nothing to say.
    virtual bool lastError (juce::String& text) const;

    virtual bool hasSidechain() const;
    // The plugin writes midiOut during process.
    virtual bool producesMidi() const;
    // The screen takes a scale factor itself (a toolkit plugin editor).
    virtual bool scalesItsScreen() const;

    // The MIDI the plugin produced during the last process call. Implementers
    // clear it at the start of every block, add to it only when producesMidi is
    // true, and reserve at least 8192 bytes in prepare.
    juce::MidiBuffer midiOut;

    // The sidechain input: the host writes a block's sidechain audio here before
    // process. Empty until prepareSidechain sizes it.
    juce::AudioBuffer<float> sidechain;

    // Audio thread, before a block's sidechain audio is added in: zeroes the
    // first numSamples samples (at most its length) of every channel, whether
    // or not it was marked clear, and leaves it marked as holding sound; a
    // sidechain without channels keeps its mark. Allocates nothing.
    void clearSidechain (int numSamples) noexcept;

    Plugin (const Plugin&) = delete;
    Plugin& operator= (const Plugin&) = delete;

    // How many plugin objects exist in the process. Plugin hosting checks it
    // when it shuts down: every plugin must be gone by then.
    static int instancesAlive() noexcept;

protected:
    Plugin();

    // Sizes the sidechain to two channels of max(numSamples, 1) samples (only
    // reallocating when the shape differs) and clears it unless already clear.
    // Called from prepare.
    void prepareSidechain (int numSamples);

    // For setParamFromAutomation: the index of the parameter with that id in
    // list, trying indexHint first; writes the answer (or -1) back to indexHint.
    // Allocates nothing.
    static int findParamIndex (const std::vector<PluginParam>& list, uint32_t id, int& indexHint) noexcept;
};

static_assert (sizeof (Plugin::Requests) == 5, "Requests is five one-byte flags");

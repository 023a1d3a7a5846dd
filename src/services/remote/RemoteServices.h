#pragma once

#include "services/lifetime/ServiceLife.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

class TorkaServer;

// The studio's control services: control surfaces, DOVA Zero (MIDI link),
// voice control and the phone remote. Declared with what the main window's
// life needs (made with their hooks, destroyed in the teardown's order);
// their devices, servers and listening come later.

class ControlSurfaces
{
public:
    // The studio's side, which the surfaces call back into.
    class Host
    {
    public:
        virtual ~Host() = default;
    };

    using MidiPairs = std::vector<std::pair<juce::String, juce::MidiMessage>>;
    // Fills the list with the MIDI that reached the program for the surfaces.
    using MidiSupply = std::function<void (MidiPairs&)>;

    ControlSurfaces (Host& host, MidiSupply takeMidi);
    ~ControlSurfaces();

    // Called when the surfaces' set-up changed.
    std::function<void()> onChange;

    // The surfaces set up (by name); none until the surface set-up comes.
    void setSurfaces (juce::StringArray names) { surfaces = std::move (names); }
    bool hasSurfaces() const noexcept { return ! surfaces.isEmpty(); }
    // What the surfaces take when they look: the MIDI waiting for them.
    void takeWaitingMidi (MidiPairs& into) { if (takeMidi) takeMidi (into); }
    // Whether a surface's fader for the channel (0 Main, else a track id)
    // was touched within the last milliseconds. None is in this build.
    bool isTouched (int channel, double withinMs) const;
    // Whether any surface is connected now.
    bool anyConnected() const noexcept { return false; }
    // The meters the surfaces show: the larger peak per channel (0 Main)
    // since the last status; raises metersChanged.
    void setMeterLevels (std::map<int, float> levels);
    std::map<int, float> meterLevels() const;
    std::atomic<bool> metersChanged { false };

private:
    Host& host;
    MidiSupply takeMidi;
    juce::StringArray surfaces;
    mutable std::mutex levelsLock;
    std::map<int, float> levels;
};

class MidiLink
{
public:
    class Host
    {
    public:
        virtual ~Host() = default;
        // A DOVA Zero target (its key split at ".") switched on or off.
        virtual void linkSet (const juce::StringArray& target, bool on) = 0;
    };

    explicit MidiLink (Host& host);
    ~MidiLink();

    // Whether DOVA Zero moved the channel's fader (0 Main) within the last
    // milliseconds. No DOVA Zero is driven in this build.
    bool faderMovedWithin (int channel, double withinMs) const;

private:
    Host& host;
};

class VoiceControl
{
public:
    struct Hooks
    {
        std::function<void (const juce::String&)> heardCommand;
        std::function<void()> voiceChanged;
    };

    // The commands that need no AI, after filler words are dropped.
    enum Quick { none = 0, record = 1, stop = 2, play = 3, again = 4, recordAgain = 5, playAgain = 6, undo = 7 };
    static Quick quickCommand (const juce::String& heard);

    explicit VoiceControl (Hooks hooks);
    ~VoiceControl();

    // Never switched on in this build.
    bool isOn() const noexcept { return false; }
    // Why it can't listen while on; empty when it can.
    juce::String problem() const { return {}; }
    // 1 waiting for the wake word, 2 taking a command; anything else off.
    int stage() const noexcept { return 0; }
    const juce::String& heard() const noexcept { return lastHeard; }

    const juce::String& message() const noexcept { return shownMessage; }
    // Sets the message and tells the listener.
    void say (const juce::String& sentence);
    // The input it listens to changed; works out again whether it can listen.
    void inputChanged() { ++inputChanges; }
    int inputChangeCount() const noexcept { return inputChanges; }
    void refresh() {}

    // Set while a spoken request is with the AI: its end report gives the cue.
    std::atomic<bool> spokenTurn { false };

    // What the microphone heard between the wake word and "over".
    void hear (const juce::String& text);

private:
    Hooks hooks;
    juce::String lastHeard, shownMessage;
    int inputChanges = 0;
};

class PhoneRemote
{
public:
    struct Hooks
    {
        std::function<juce::var()> chatState;
        std::function<void (const juce::String&, int)> phoneMessage;
        std::function<void()> stopAi;
        std::function<void()> remoteChanged;
        std::function<juce::MemoryBlock()> phonePage, phoneLogo;
    };

    // The page key is kept in `keyFile` (mode 0600); the settings folder's
    // "phone-remote.json" when empty.
    PhoneRemote (TorkaServer& server, Hooks hooks, juce::File keyFile = {});
    ~PhoneRemote();

    // Puts a yes/no question to the phone; false when it can't (no phone
    // connects in this build), and the answer callback is dropped.
    bool ask (const juce::String& question, const juce::String& detail, std::function<void (bool)> answer);
    // Tells a waiting phone that no answer is coming.
    void answer (const juce::String& text) { lastAnswer = text; }

    bool isOn() const noexcept { return on; }
    // Switches it on or off and tells the listener. The local server and
    // the relay come with the remote's subsystem: on, it says so in `localProblem`.
    void setOn (bool shouldBeOn);
    // A new page key: 128 bits from the system's secure source as 32 lowercase hex digits.
    void newKey();
    const juce::String& pageKey() const noexcept { return key; }
    // Keeps the switch and the key; false when the file couldn't be written.
    bool save();

    // Why it can't be used away from the studio (empty when it can).
    juce::String awayStatus() const;
    bool isConnected() const noexcept { return false; }
    juce::String problem() const { return {}; }
    // "http://ADDRESS:PORT/?k=KEY" while the local server runs; empty otherwise.
    juce::String pageAddress() const { return {}; }
    juce::String localProblem() const;
    // A phone asked the local server within the last 8 seconds.
    bool phoneConnected() const noexcept { return false; }

    // 32 lowercase hex digits from getrandom.
    static juce::String makeKey();

private:
    void changed();

    TorkaServer& server;
    Hooks hooks;
    juce::File file;
    bool on = false;
    juce::String key, lastAnswer;
};

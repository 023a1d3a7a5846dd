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

    explicit VoiceControl (Hooks hooks);
    ~VoiceControl();

    // Never switched on in this build.
    bool isOn() const noexcept { return false; }

private:
    Hooks hooks;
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

    PhoneRemote (TorkaServer& server, Hooks hooks);
    ~PhoneRemote();

    // Puts a yes/no question to the phone; false when it can't (no phone
    // connects in this build), and the answer callback is dropped.
    bool ask (const juce::String& question, const juce::String& detail, std::function<void (bool)> answer);
    // Answers the question the phone was asked, if one waits; nothing otherwise.
    void answer (bool yes);

private:
    TorkaServer& server;
    Hooks hooks;
};

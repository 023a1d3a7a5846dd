#pragma once

#include "services/lifetime/ServiceLife.h"

#include <juce_core/juce_core.h>

#include <functional>

// The AI assistant's tools. Declared here with what the page bridge and the
// main window's life need: which page events are the user's alone, the
// hooks through which the tools reach the window, and the song versions the
// window clears when the song goes.
class AiTools
{
public:
    // The page events the AI may never send, letter case counting.
    static bool isUserOnlyEvent (const juce::String& eventId);

    // The window's side, in the order the tools are handed them.
    struct Hooks
    {
        std::function<bool (int channel, int slot)> openPluginWindow;
        std::function<juce::Result()> saveSong;
        std::function<juce::String (int trackId, int clipId, const juce::StringArray& stems, bool six)> splitStems;
        std::function<void (const juce::String& title, const juce::String& message, const juce::String& detail,
                            std::function<void (bool)> answer)> confirm;
        std::function<juce::StringArray()> appCommands;
        std::function<void (const juce::String& command, const juce::String& event, const juce::var& payload)> runInPage;
        std::function<juce::var()> selection;
        std::function<void (std::function<void (juce::var)> reply)> measureMix;
        std::function<void (const juce::String& call, const juce::var& args, std::function<void (juce::var)> reply)> callPage;
        std::function<juce::Array<juce::File>()> soundFolders;
        std::function<bool (const juce::String& question, const juce::String& detail, std::function<void (bool)> answer)> askPhone;
    };

    explicit AiTools (Hooks hooks);
    // Sets the tools' alive flag false first, then frees the rest.
    ~AiTools();

    const Hooks& hooks() const noexcept { return windowHooks; }

    // The remembered song versions go when the song is made, opened or closed.
    void clearVersions();
    int versionsCleared() const noexcept { return clears; }

    // The sets of alternative versions the tools wrote, for the page.
    juce::var versionsState() const;
    // Switches a set's clip to one of its versions; false when the set or its clip is gone.
    bool pickVersion (int setId, int index);
    // The plan of the running request ({"title", "steps"}), none while there is none.
    juce::var plan() const { return currentPlan; }

    // The "AI Skills" folder of the user's data folder: the user's own skills (*.md).
    static juce::File skillsFolder();

    // The tools' descriptions (name, description, input schema).
    juce::var tools() const;
    // Tools that only read: they never change the song.
    static bool isReadOnly (const juce::String& name);

    // Runs one tool; `done` gets its result later, on the message thread.
    using Done = std::function<void (juce::var result)>;
    using Runner = std::function<void (const juce::String& name, const juce::var& arguments, Done done)>;
    void runAsync (const juce::String& name, const juce::var& arguments, Done done);
    // The tool bodies (their subsystem's); the least answers that the tool isn't there.
    void setRunner (Runner runner) { toolRunner = std::move (runner); }

    // Whether the coming request is the phone's: destructive changes are
    // then confirmed on the phone. Dropping the phone's waiting confirmations answers them "no".
    void setRequestFromPhone (bool fromPhone) { phoneRequest = fromPhone; }
    bool isRequestFromPhone() const noexcept { return phoneRequest; }
    void dropPhoneConfirmations() { ++phoneDrops; }
    int phoneConfirmationsDropped() const noexcept { return phoneDrops; }

    // After the song was put back whole, the record of which tracks and clips the AI made no longer holds.
    void forgetAiMade() { ++forgets; }
    int aiMadeForgotten() const noexcept { return forgets; }

private:
    ServiceLife::AliveFlag alive = ServiceLife::makeAliveFlag();
    Hooks windowHooks;
    int clears = 0;
    juce::var currentPlan;
    Runner toolRunner;
    bool phoneRequest = false;
    int phoneDrops = 0, forgets = 0;
};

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

    // A request made at the screen: destructive tools ask there, not on the
    // phone, and no earlier tool call awaits a confirmed repeat.
    void requestFromScreen()
    {
        fromPhone = false;
        awaitingRepeat.clear();
    }
    bool isRequestFromPhone() const noexcept { return fromPhone; }
    // The plan the assistant shows ("plan" in the AI state).
    void clearPlan() { plan = juce::var(); }
    const juce::var& getPlan() const noexcept { return plan; }

private:
    bool fromPhone = false;
    juce::StringArray awaitingRepeat;
    juce::var plan;
    ServiceLife::AliveFlag alive = ServiceLife::makeAliveFlag();
    Hooks windowHooks;
    int clears = 0;
};

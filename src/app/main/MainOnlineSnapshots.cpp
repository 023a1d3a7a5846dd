#include "app/main/MainComponent.h"

#include "document/Edits.h"
#include "engine/AudioEngine.h"
#include "services/ai/AiServices.h"
#include "services/ai/AiTools.h"

namespace velmor
{
void MainComponent::recordSnapshot (const juce::String& name, const juce::String& before, const juce::String& after)
{
    juce::Component::SafePointer<MainComponent> safe (this);
    performEdit (name,
                 std::make_unique<Edits::SongSnapshot> (
                     [safe] (const juce::String& text) {
                         if (safe != nullptr)
                             safe->restoreSongText (text);
                     },
                     before, after),
                 false);
}

void MainComponent::snapshotEdit (const juce::String& stepName, std::function<bool()> change)
{
    const auto before = songText();
    if (! change || ! change())
        return;

    const auto after = songText();
    if (after != before)
        recordSnapshot (stepName, before, after);

    sendTracks ({});
    sendSong();
}

// Another step recorded while an AI turn or an outside tool call is open
// would land inside the window's whole-song step, and undoing that step
// would take the other one away too. So the window's changes so far become
// their own step first (measured with the other change taken back for a
// moment), and the window opens again after the other step.
void MainComponent::closeSnapshotWindows (Edits::Action& interrupting)
{
    if (dynamic_cast<Edits::SongSnapshot*> (&interrupting) != nullptr)
        return;

    const bool aiOpen = aiStartSnapshot.isNotEmpty();
    const bool mcpOpen = snapshotWindows.mcpBefore.isNotEmpty();
    if (! aiOpen && ! mcpOpen)
        return;

    // The undo manager performs the step next; its first perform only notes
    // the change as made, so it is noted here and the manager's perform makes it again.
    interrupting.undo();
    interrupting.perform();
    const auto middle = songText();

    if (aiOpen)
    {
        const auto before = std::exchange (aiStartSnapshot, {});
        const auto& request = snapshotWindows.aiRequest;
        if (before != middle)
            recordSnapshot ("AI: " + request.substring (0, 40) + (request.length() > 40 ? "..." : ""), before, middle);
    }
    if (mcpOpen)
    {
        const auto before = std::exchange (snapshotWindows.mcpBefore, {});
        if (before != middle)
            recordSnapshot (snapshotWindows.mcpStep, before, middle);
    }

    // Set last: the window steps above must not open them again.
    snapshotWindows.reopenAi = aiOpen;
    snapshotWindows.reopenMcp = mcpOpen;
}

void MainComponent::reopenSnapshotWindows()
{
    if (! snapshotWindows.reopenAi && ! snapshotWindows.reopenMcp)
        return;

    const auto now = songText();
    if (std::exchange (snapshotWindows.reopenAi, false))
        aiStartSnapshot = now;
    if (std::exchange (snapshotWindows.reopenMcp, false))
        snapshotWindows.mcpBefore = now;
}

void MainComponent::mcpToolCall (const juce::String& name, const juce::var& arguments, std::function<void (juce::var)> reply)
{
    auto answer = [reply] (const char* sentence) {
        auto* error = new juce::DynamicObject();
        error->setProperty ("error", sentence);
        if (reply)
            reply (juce::var (error));
    };

    if (aiAgent != nullptr && aiAgent->isBusy())
        return answer ("Torka AI is working in Velmor right now: try again once it's done.");
    if (aiTools == nullptr)
        return answer ("Velmor isn't ready.");

    aiTools->setRequestFromPhone (false);
    aiTools->dropPhoneConfirmations();

    const bool writes = ! AiTools::isReadOnly (name);
    if (writes)
    {
        snapshotWindows.mcpBefore = songText();
        snapshotWindows.mcpStep = "AI app: " + name;
    }

    juce::Component::SafePointer<MainComponent> safe (this);
    aiTools->runAsync (name, arguments, [safe, writes, reply] (juce::var result) {
        if (safe != nullptr && writes)
        {
            const auto before = std::exchange (safe->snapshotWindows.mcpBefore, {});
            safe->snapshotWindows.reopenMcp = false;
            const auto after = safe->songText();
            if (before.isNotEmpty() && after != before)
                safe->recordSnapshot (safe->snapshotWindows.mcpStep, before, after);
            safe->sendTracks ({});
            safe->sendSong();
            safe->sendAiState();
        }
        if (reply)
            reply (result);
    });
}
} // namespace velmor

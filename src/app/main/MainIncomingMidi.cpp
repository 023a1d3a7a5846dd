#include "app/main/MainComponent.h"

#include "engine/AudioEngine.h"
#include "services/remote/PadControllers.h"

namespace velmor
{
PadControllers& MainComponent::padControllers()
{
    if (midiFxFollowUps.padGrid == nullptr)
    {
        juce::WeakReference<MainComponent> self (this);

        // A press builds the launcher key "launch.<kind>.<row and/or column>".
        midiFxFollowUps.padGrid = std::make_unique<PadControllers> (
            [self] (const juce::String& kind, int row, int column) {
                if (self == nullptr)
                    return;

                juce::StringArray parts { "launch" };

                if (kind == "cell")
                    parts.addArray (juce::StringArray { "cell", juce::String (row), juce::String (column) });
                else if (kind == "row")
                    parts.addArray (juce::StringArray { "row", juce::String (row) });
                else if (kind == "stop")
                    parts.addArray (juce::StringArray { "stop", juce::String (column) });
                else if (kind == "stopAll")
                    parts.add ("stopall");
                else
                    return;

                self->handleLaunch (parts, true);
            });
    }

    return *midiFxFollowUps.padGrid;
}

void MainComponent::drainIncomingMidi()
{
    AudioEngine::NamedMidiList taken;
    engine.takeSurfaceMidi (taken);

    auto& waiting = midiFxFollowUps.surfaceInput;

    for (auto& [device, message] : taken)
    {
        const bool grids = midiFxFollowUps.padGrid != nullptr;

        if (grids && midiFxFollowUps.padGrid->handleMessage (device, message))
            continue;

        waiting.emplace_back (std::move (device), std::move (message));
    }

    if (controlSurfaces == nullptr || ! controlSurfaces->hasSurfaces()
        || (int) waiting.size() > MidiFxFollowUpState::maxSurfaceInput)
        waiting.clear();
}

void MainComponent::linkSet (const juce::StringArray& target, bool on)
{
    if (! target.isEmpty() && target[0] == "launch")
        handleLaunch (target, on);
    else
        linkSetBoard (target, on);
}
} // namespace velmor

namespace velmor
{
void MainComponent::passMidiToSurfaces (IncomingMidiList& into)
{
    drainIncomingMidi();

    for (auto& entry : midiFxFollowUps.surfaceInput)
        into.push_back (std::move (entry));

    midiFxFollowUps.surfaceInput.clear();
}
} // namespace velmor

#include "app/main/MainComponent.h"

#include "engine/AudioEngine.h"
#include "services/settings/Preferences.h"

namespace velmor
{
bool MainComponent::followSelectionInputs (int trackId)
{
    const auto* selected = engine.findTrack (trackId);

    if (selected == nullptr || selected->isFxOrBus())
        return false;

    const auto option = selected->isAudioTrack() ? "audioInputFollowsSelection" : "instrumentInputFollowsSelection";

    if (! preferences().trackOption (option))
        return false;

    const auto kind = selected->kind;
    std::vector<std::pair<int, bool>> changes;

    for (const auto& track : engine.tracks())
    {
        if (track->kind != kind || track->isFrozen())
            continue;

        const bool isSelected = track->id == trackId;

        if ((isSelected || ! track->recordArm.load()) && track->monitor.load() != isSelected)
            changes.emplace_back (track->id, isSelected);
    }

    for (const auto& [id, on] : changes)
        engine.setMonitor (id, on, true);

    return ! changes.empty();
}

void MainComponent::setTrackRecordArm (int trackId, bool armed)
{
    engine.setRecordArm (trackId, armed);

    if (! preferences().trackOption ("monitorFollowsRecord"))
        return;

    if (const auto* track = engine.findTrack (trackId); track != nullptr && ! track->isFxOrBus())
        engine.setMonitor (trackId, track->recordArm.load(), true);
}
} // namespace velmor

#include "engine/AudioEngine.h"

#include <algorithm>
#include <cmath>

// Strip silence on audio clips: the clip's settings, and the areas the page
// previews before they are applied. The search itself is SilenceFinder's,
// which keeps each decoded file's window peaks for the next question.

namespace
{
// Numbers that aren't finite take the setting's default.
SilenceSettings finiteSettings (SilenceSettings settings)
{
    const SilenceSettings defaults;

    if (! std::isfinite (settings.threshold))
        settings.threshold = defaults.threshold;

    if (! std::isfinite (settings.shortest))
        settings.shortest = defaults.shortest;

    if (! std::isfinite (settings.fade))
        settings.fade = defaults.fade;

    return settings;
}
} // namespace

bool AudioEngine::setClipSilence (int trackId, int clipId, const SilenceSettings& settings)
{
    auto* track = findTrack (trackId);
    auto* clip = track != nullptr ? findClip (*track, clipId) : nullptr;

    if (clip == nullptr || ! clip->isAudio())
        return false;

    const auto wanted = finiteSettings (settings);

    if (SilenceSettings::equals (clip->silence, wanted))
        return false;

    clip->silence = wanted;
    rebuildPlayback (*track, true);
    markTrackChanged (*track);
    return true;
}

std::vector<std::pair<double, double>> AudioEngine::findSilentAreas (int trackId, int clipId,
                                                                     const SilenceSettings& settings, double from,
                                                                     double to, double& total)
{
    total = 0.0;
    std::vector<std::pair<double, double>> areas;

    auto* track = findTrack (trackId);
    auto* clip = track != nullptr ? findClip (*track, clipId) : nullptr;

    if (clip == nullptr || ! clip->isAudio() || ! std::isfinite (from) || ! std::isfinite (to))
        return areas;

    juce::String error;
    const auto data = media.read (clip->audioFile, deviceSampleRate(), error);

    if (data == nullptr || ! (data->sampleRate > 0.0))
        return areas;

    const auto runs = findSilence (data, finiteSettings (settings));

    for (const auto& [start, end] : *runs)
    {
        const double first = std::max ((double) start / data->sampleRate, from);
        const double last = std::min ((double) end / data->sampleRate, to);

        if (last > first)
        {
            areas.emplace_back (first, last);
            total += last - first;
        }
    }

    return areas;
}

#include "app/main/MainComponent.h"

#include "app/main/TakeWaveSender.h"
#include "engine/AudioEngine.h"

namespace velmor
{
void MainComponent::sendTakeWave (double nowMs)
{
    if (takeWave == nullptr)
        takeWave = std::make_shared<TakeWaveSender>();

    std::vector<TakeWaveSender::Take> takes;
    for (auto& peaks : engine.recordingPeaks())
        takes.push_back ({ peaks.trackId, peaks.position, peaks.steps, std::move (peaks.peaks), peaks.sampleRate });

    if (takes.empty())
    {
        takeWave->forget();
        return;
    }

    if (emitter == nullptr)
        return;

    const auto tracks = takeWave->next (takes, nowMs);
    if (tracks.isEmpty())
        return;

    auto* payload = new juce::DynamicObject();
    payload->setProperty ("tracks", tracks);
    emit ("takeWave", juce::var (payload));
}

void MainComponent::sendTakeClips()
{
    if (emitter == nullptr)
        return;

    const auto& pass = engine.midiRecording();
    juce::Array<juce::var> tracks;

    for (const auto& track : engine.tracks())
    {
        if (track->clips.empty() || ! pass.isRecording())
            continue;

        const int clipId = pass.clipOf (track->id);
        const bool recordsHere = clipId != 0
                                 && std::any_of (track->clips.begin(), track->clips.end(),
                                                 [clipId] (const MidiClip& clip) { return clip.id == clipId; });
        if (! recordsHere)
            continue;

        auto* object = new juce::DynamicObject();
        object->setProperty ("id", track->id);
        object->setProperty ("clips", clipsToVar (*track));
        tracks.add (juce::var (object));
    }

    if (tracks.isEmpty())
        return;

    auto* payload = new juce::DynamicObject();
    payload->setProperty ("tracks", tracks);
    emit ("takeClips", juce::var (payload));
}
} // namespace velmor

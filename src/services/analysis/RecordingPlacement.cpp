#include "services/analysis/RecordingPlacement.h"

#include "engine/AudioEngine.h"

#include <algorithm>
#include <cmath>

namespace
{
// The song channel keeps its tempos within these.
constexpr double slowestTempo = 20.0;
constexpr double fastestTempo = 250.0;
constexpr int lastBarTried = 100000;
} // namespace

RecordingPlacement recordingGrid (const RecordingAnalysis::Result& result, const AudioEngine& engine)
{
    const auto& songChannel = engine.transport().getTempoMap();

    double t = result.tempo > 0.0 ? result.tempo : engine.transport().getState().bpm;
    if (! std::isfinite (t))
        t = 120.0;
    t = std::round (std::clamp (t, slowestTempo, fastestTempo) * 100.0) / 100.0;

    double earliest = result.downbeat;
    for (const auto& track : engine.tracks())
        if (track->isAudioTrack())
            for (const auto& clip : track->clips)
                if (clip.isAudio())
                    earliest = std::min (earliest, songChannel.ppqToSeconds (clip.start));

    const double quartersPerSecond = t / 60.0;
    const double d = result.downbeat * quartersPerSecond;
    const auto bar = songChannel.barAt (d);
    const double length = 4.0 / bar.denominator * bar.numerator;
    const double target = length * 0.5 > d - bar.start ? bar.start : bar.start + length;
    int i = songChannel.barAt (target + 1e-9).index;

    auto shiftFor = [&] (int index) { return songChannel.barToPpq (index) / quartersPerSecond - result.downbeat; };
    double shift = shiftFor (i);
    while (shift + earliest < -1e-9 && i < lastBarTried)
        shift = shiftFor (++i);

    return { t, shift, i + 1 };
}

void setSongTempoKeepingAudio (AudioEngine& engine, const RecordingPlacement& placement)
{
    const auto oldChannel = engine.transport().getTempoMap();
    // The clips are placed for the tempo the song channel will hold.
    const double tempo = std::isfinite (placement.tempo) ? std::clamp (placement.tempo, slowestTempo, fastestTempo) : 120.0;
    const double quartersPerSecond = tempo / 60.0;

    std::vector<int> audioTracks;
    for (const auto& track : engine.tracks())
        if (track->isAudioTrack())
            audioTracks.push_back (track->id);

    for (int id : audioTracks)
    {
        const auto* track = engine.findTrack (id);
        if (track == nullptr)
            continue;
        auto clips = track->clips;
        for (auto& clip : clips)
            if (clip.isAudio())
            {
                clip.start = std::max (0.0, (oldChannel.ppqToSeconds (clip.start) + placement.shift) * quartersPerSecond);
                clip.length = quartersPerSecond * clip.audioLength;
            }
        engine.setClips (id, std::move (clips));
    }

    auto newChannel = oldChannel;
    newChannel.setTempos ({ TempoMap::TempoPoint { 0.0, tempo, false } });
    engine.setTempoMap (newChannel);
}

juce::String recordingsFingerprint (const AudioEngine& engine)
{
    juce::String text = juce::JSON::toString (engine.transport().getTempoMap().toVar(), true);
    for (const auto& track : engine.tracks())
    {
        if (! track->isAudioTrack())
            continue;
        text << "|" << track->id;
        for (const auto& clip : track->clips)
            if (clip.isAudio())
                text << ";" << clip.id << "," << juce::String (clip.start, 6) << "," << juce::String (clip.audioOffset, 6)
                     << "," << juce::String (clip.audioLength, 6) << "," << clip.audioFile;
    }
    return text;
}

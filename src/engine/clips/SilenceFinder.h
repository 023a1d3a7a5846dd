#pragma once

#include "engine/core/AudioData.h"
#include "engine/playback/AudioPlaylist.h"
#include "song/ClipLanes.h"
#include "song/MidiClip.h"

#include <map>
#include <memory>
#include <vector>

// Finds the silent areas of decoded audio for strip silence. It runs on every
// playback rebuild of a clip that has strip silence on, so the search works
// on the peak of every 10 ms window of the decoded file, computed once per
// file and kept beside it (weakly: the cache keeps nothing alive). A new
// threshold or shortest length costs one pass over the peaks.
//
// Message thread.
class SilenceFinder
{
public:
    // The peak of every window of one decoded file.
    struct Peaks
    {
        std::weak_ptr<const AudioData> data;  // tells when the data is gone
        std::vector<float> peaks;
        int window = 0;  // samples
    };

    SilenceFinder() = default;

    // The silent areas for the settings (threshold and shortest length):
    // ascending, apart, in samples of the data. Empty when there is no data,
    // no sample or no rate. Entries of files nobody holds any more are
    // dropped first.
    std::shared_ptr<const AudioPlaylist::SilentAreas> find (const std::shared_ptr<const AudioData>& data,
                                                            const SilenceSettings& settings);

    // How many files have their peaks kept, and the peaks kept for one (null when none).
    int filesKept() const noexcept { return (int) cache.size(); }
    const Peaks* peaksOf (const AudioData* data) const;

private:
    std::map<const AudioData*, Peaks> cache;

    JUCE_DECLARE_NON_COPYABLE (SilenceFinder)
};

// An envelope's points as a curve in samples: each point's x times
// samplesPerUnit, rounded, with its value. Empty without a usable scale.
std::shared_ptr<const AudioPlaylist::Curve> makeEnvelopeCurve (double samplesPerUnit,
                                                               const std::vector<LanePoint>& points);

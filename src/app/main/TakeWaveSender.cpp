#include "app/main/TakeWaveSender.h"

#include <algorithm>
#include <cmath>

namespace velmor
{
juce::Array<juce::var> TakeWaveSender::next (const std::vector<Take>& takes, double nowMs)
{
    juce::Array<juce::var> tracks;

    if (takes.empty() || ! (nowMs - lastTime >= intervalMs))
        return tracks;

    lastTime = nowMs;

    for (const auto& take : takes)
    {
        const bool known = sent.count (take.trackId) > 0;
        auto& record = sent[take.trackId];
        const auto buckets = (int64_t) (take.peaks.size() / 2);

        // A track seen for the first time starts afresh too, so the first
        // message of every recording resets the page's waveform.
        bool reset = false;
        int64_t first = 0;
        if (known && record.passBucket == take.passBucket && record.passBucket <= record.sentBuckets)
        {
            first = record.sentBuckets;
        }
        else
        {
            reset = true;
            record.passBucket = record.sentBuckets = take.passBucket;
            first = take.passBucket;
        }

        const auto last = std::min (buckets, first + maxBucketsPerMessage);
        if (last <= first && ! reset)
            continue;

        juce::Array<juce::var> peaks;
        if (last > first && first >= 0)
        {
            peaks.ensureStorageAllocated ((int) (last - first) * 2);
            for (auto bucket = first; bucket < last; ++bucket)
            {
                peaks.add ((int) take.peaks[(size_t) bucket * 2]);
                peaks.add ((int) take.peaks[(size_t) bucket * 2 + 1]);
            }
        }

        auto* object = new juce::DynamicObject();
        object->setProperty ("id", take.trackId);
        object->setProperty ("ppq", std::isfinite (take.ppq) ? take.ppq : 0.0);
        object->setProperty ("rate", take.rate > 0.0 && std::isfinite (take.rate) ? take.rate : 48000.0);
        object->setProperty ("bucket", framesPerBucket);
        object->setProperty ("reset", reset);
        object->setProperty ("peaks", peaks);
        tracks.add (juce::var (object));

        record.sentBuckets = std::max (record.sentBuckets, last);
    }

    return tracks;
}
} // namespace velmor

#include "engine/clips/SilenceFinder.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr double windowSeconds = 0.01;

// The largest absolute sample over all channels in each window; the last
// window ends at the data's end.
std::vector<float> windowPeaks (const AudioData& data, int window)
{
    const int frames = data.numFrames();
    std::vector<float> peaks;
    peaks.reserve ((size_t) (frames / window + 1));

    for (int start = 0; start < frames; start += window)
    {
        const int count = std::min (window, frames - start);
        float peak = 0.0f;

        for (int channel = 0; channel < data.numChannels(); ++channel)
            peak = std::max (peak, data.samples.getMagnitude (channel, start, count));

        peaks.push_back (peak);

        if (frames - start <= window)
            break;
    }

    return peaks;
}

// Silence is below this level: the threshold held within -120..0 dB.
float thresholdLevel (double thresholdDb)
{
    const double db = std::isfinite (thresholdDb) ? thresholdDb : SilenceSettings().threshold;
    return (float) std::pow (10.0, std::clamp (db, -120.0, 0.0) / 20.0);
}

// The fewest windows a silent run needs: the shortest length (at least one
// window) in windows, rounded up. The tolerance keeps 0.07 s at 7 windows
// where the division lands a hair above the whole number.
int64_t fewestWindows (double shortest, int64_t windowCount)
{
    const double seconds = std::isfinite (shortest) ? std::max (shortest, windowSeconds) : SilenceSettings().shortest;
    const double windows = std::ceil (seconds / windowSeconds - 1.0e-9);
    return std::clamp<int64_t> ((int64_t) std::min (windows, 9.0e15), 1, windowCount + 1);
}
} // namespace

//==============================================================================
std::shared_ptr<const AudioPlaylist::SilentAreas> SilenceFinder::find (const std::shared_ptr<const AudioData>& data,
                                                                      const SilenceSettings& settings)
{
    auto areas = std::make_shared<AudioPlaylist::SilentAreas>();

    if (data == nullptr || ! (data->sampleRate > 0.0) || data->numChannels() < 1 || data->numFrames() < 1)
        return areas;

    // Entries of files nobody holds any more go first, so a new file that
    // happens to take a freed file's place never finds its peaks.
    for (auto entry = cache.begin(); entry != cache.end();)
        entry = entry->second.data.expired() ? cache.erase (entry) : std::next (entry);

    auto& entry = cache[data.get()];

    if (entry.data.expired() || entry.peaks.empty())
    {
        const double window = std::clamp (data->sampleRate * windowSeconds, 1.0, 1.0e9);
        entry.data = data;
        entry.window = (int) std::lround (window);
        entry.peaks = windowPeaks (*data, entry.window);
    }

    const auto& peaks = entry.peaks;
    const auto window = (int64_t) entry.window;
    const auto frames = (int64_t) data->numFrames();
    const auto count = (int64_t) peaks.size();
    const auto level = thresholdLevel (settings.threshold);
    const auto minimum = fewestWindows (settings.shortest, count);

    int64_t runStart = -1;

    for (int64_t i = 0; i <= count; ++i)
    {
        if (i < count && peaks[(size_t) i] < level)
        {
            if (runStart < 0)
                runStart = i;

            continue;
        }

        if (runStart >= 0 && i - runStart >= minimum)
            areas->emplace_back (runStart * window, std::min (i * window, frames));

        runStart = -1;
    }

    return areas;
}

const SilenceFinder::Peaks* SilenceFinder::peaksOf (const AudioData* data) const
{
    const auto entry = cache.find (data);
    return entry != cache.end() ? &entry->second : nullptr;
}

std::shared_ptr<const AudioPlaylist::Curve> makeEnvelopeCurve (double samplesPerUnit,
                                                               const std::vector<LanePoint>& points)
{
    auto curve = std::make_shared<AudioPlaylist::Curve>();

    // Without a usable scale every point would land on one position.
    if (! std::isfinite (samplesPerUnit) || samplesPerUnit <= 0.0)
        return curve;

    constexpr double limit = 9.0e15;
    curve->positions.reserve (points.size());
    curve->values.reserve (points.size());

    for (const auto& point : points)
    {
        const double position = point.time * samplesPerUnit;
        curve->positions.push_back (std::isnan (position) ? 0 : std::llround (std::clamp (position, -limit, limit)));
        curve->values.push_back ((float) point.value);
    }

    return curve;
}

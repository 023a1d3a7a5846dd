#include "services/analysis/RecordingInput.h"

#include "engine/AudioEngine.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double mixRate = 22050.0;
constexpr double longestSeconds = 720.0;

float gainOf (double db) { return db <= -100.0 ? 0.0f : (float) std::pow (10.0, db / 20.0); }

// The mean of the data's channels at a sample, 0 outside the file; with
// averaging, the mean of that sample and the next.
struct ChannelMean
{
    const AudioData& data;
    bool averagePairs;

    float raw (long long k) const noexcept
    {
        if (k < 0 || k >= data.numFrames())
            return 0.0f;
        float sum = 0.0f;
        for (int c = 0; c < data.numChannels(); ++c)
            sum += data.samples.getSample (c, (int) k);
        return sum / (float) data.numChannels();
    }

    float operator() (long long k) const noexcept { return averagePairs ? 0.5f * (raw (k) + raw (k + 1)) : raw (k); }
};
} // namespace

std::vector<RecordingSegment> recordingSegments (AudioEngine& engine, int trackId)
{
    std::vector<RecordingSegment> segments;
    const auto* track = engine.findTrack (trackId);
    if (track == nullptr || ! track->isAudioTrack())
        return segments;

    const double rate = engine.deviceSampleRate();
    const auto& songChannel = engine.transport().getTempoMap();
    const auto clips = track->clips;
    for (const auto& clip : clips)
    {
        if (clip.audioFile.isEmpty())
            continue;
        juce::String error;
        auto data = engine.audioMedia().read (clip.audioFile, rate, error);
        if (data == nullptr)
            continue;
        segments.push_back ({ std::move (data), songChannel.ppqToSeconds (clip.start), clip.audioOffset,
                              clip.audioLength, gainOf (clip.gain) });
    }
    return segments;
}

MixedRecording mixRecording (const std::vector<RecordingSegment>& segments)
{
    MixedRecording mix;
    auto counts = [] (const RecordingSegment& s) { return s.data != nullptr && s.audioLength > 0.0; };

    bool any = false;
    double first = 0.0, end = 0.0;
    for (const auto& s : segments)
        if (counts (s))
        {
            first = any ? std::min (first, s.start) : s.start;
            end = any ? std::max (end, s.start + s.audioLength) : s.start + s.audioLength;
            any = true;
        }
    if (! any || ! (end > first))
        return mix;

    const double seconds = std::min (first + longestSeconds, end) - first;
    const auto total = (long long) std::ceil (seconds * mixRate) + 1;
    mix.samples.assign ((size_t) total, 0.0f);
    mix.start = first;

    for (const auto& s : segments)
    {
        if (! counts (s) || s.data->numChannels() < 1 || s.data->numFrames() < 1 || ! (s.data->sampleRate > 0.0))
            continue;

        const double rate = s.data->sampleRate;
        const ChannelMean y { *s.data, rate / mixRate > 1.5 };
        const auto from = std::max (0LL, (long long) std::ceil ((s.start - first) * mixRate));
        const auto to = std::min (total - 1, (long long) std::floor ((s.audioLength + s.start - first) * mixRate));

        for (auto i = from; i <= to; ++i)
        {
            if (i % 65536 == 0 && juce::Thread::currentThreadShouldExit())
                return {};

            const double p = ((double) i / mixRate - (s.start - first)) * rate + rate * s.audioOffset;
            const auto j = (long long) std::floor (p);
            const double u = p - (double) j;
            const double y0 = y (j - 1), y1 = y (j), y2 = y (j + 1), y3 = y (j + 2);
            const double value = y1 + 0.5 * u * ((y2 - y0) + u * ((2.0 * y0 - 5.0 * y1 + 4.0 * y2 - y3)
                                                                  + u * (3.0 * (y1 - y2) + y3 - y0)));
            mix.samples[(size_t) i] += (float) (value * s.gain);
        }
    }
    return mix;
}

SongGrid songGridAt (const TempoMap& songChannel, double ppq)
{
    const auto bar = songChannel.barAt (ppq);
    SongGrid grid;
    grid.tempo = songChannel.tempoAt (ppq);
    grid.numerator = bar.numerator;
    grid.denominator = bar.denominator;
    grid.barStart = songChannel.ppqToSeconds (bar.start);
    grid.barIndex = bar.index;
    return grid;
}

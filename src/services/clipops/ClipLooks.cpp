#include "services/clipops/ClipLooks.h"

#include "engine/AudioEngine.h"

#include <cmath>

namespace ClipLooks
{
namespace
{
constexpr int hop = 256;
constexpr int frameLength = 1024;
// A frame holds three hops of its predecessor and one new one, so a rise
// first seen in a frame lies in its newest hop: the onset is put in that
// hop's middle. (The frame's own start would put every hit 16 to 21 ms early.)
constexpr int newestHopMiddle = frameLength - hop / 2;

const MidiClip* audioClipOf (const AudioEngine& engine, int trackId, int clipId)
{
    for (const auto& track : engine.tracks())
    {
        if (track->id != trackId)
            continue;
        if (! track->isAudioTrack())
            return nullptr;
        for (const auto& clip : track->clips)
            if (clip.id == clipId && clip.audioFile.isNotEmpty())
                return &clip;
        return nullptr;
    }
    return nullptr;
}
} // namespace

std::vector<double> transientTimes (const AudioData& audio, double audioOffset, double audioLength,
                                    double sensitivity)
{
    std::vector<double> times;
    const double rate = audio.sampleRate;
    if (! (rate > 0.0))
        return times;
    const double s = juce::jlimit (0.0, 1.0, std::isfinite (sensitivity) ? sensitivity : 0.5);
    const int64_t total = audio.numFrames();
    const int64_t A = juce::jlimit ((int64_t) 0, total, (int64_t) std::llround (rate * audioOffset));
    const int64_t C = juce::jlimit (A, total, (int64_t) std::llround (rate * (audioOffset + audioLength)));
    const int channels = audio.numChannels();

    std::vector<double> energy;
    for (int64_t k = 0; A + hop * k + hop <= C; ++k)
    {
        const int64_t from = A + hop * k;
        const int64_t to = std::min (from + frameLength, C);
        double sum = 0.0;
        for (int c = 0; c < channels; ++c)
        {
            const float* samples = audio.samples.getReadPointer (c);
            for (int64_t n = from; n < to; ++n)
                sum += (double) samples[n] * (double) samples[n];
        }
        const double count = std::max (1.0, (double) channels * (double) (to - from));
        energy.push_back (10.0 * std::log10 (sum / count + 1e-12));
    }

    const int n = (int) energy.size();
    if (n < 6)
        return times;
    const double rise = 9.0 - 6.0 * s;
    const double floorDb = (1.0 - s) * 10.0 - 55.0;
    const int gap = (int) std::ceil (rate * 0.05 / hop);
    int last = -gap;
    for (int i = 4; i <= n - 2; ++i)
    {
        const int m = std::min (i, 8);
        double mean = 0.0;
        for (int j = i - m; j < i; ++j)
            mean += energy[(size_t) j];
        mean /= m;
        const double e = energy[(size_t) i];
        if (! (e - mean >= rise && e > floorDb && e >= energy[(size_t) i + 1] - 1.5 && i - last >= gap))
            continue;

        int quietest = i - 4;
        for (int j = i - 3; j <= i; ++j)
            if (energy[(size_t) j] <= energy[(size_t) quietest])
                quietest = j;
        const int onset = quietest < i ? quietest + 1 : i;
        const double time = ((double) onset * hop + newestHopMiddle + (double) A) / rate;
        last = i;
        if (audioOffset + 0.01 < time && time < audioOffset + audioLength - 0.01)
            times.push_back (std::round (time * 10000.0) / 10000.0);
    }
    return times;
}

juce::var findTransients (AudioEngine& engine, const juce::var& payload)
{
    const int trackId = (int) payload["trackId"];
    const int clipId = (int) payload["clipId"];
    double sensitivity = 0.5;
    if (payload["sensitivity"].isDouble() || payload["sensitivity"].isInt() || payload["sensitivity"].isInt64())
        sensitivity = (double) payload["sensitivity"];
    if (! std::isfinite (sensitivity))
        sensitivity = 0.5;

    const auto* clip = audioClipOf (engine, trackId, clipId);
    if (clip == nullptr)
        return {};

    juce::Array<juce::var> times;
    if (const auto data = engine.audioMedia().read (clip->audioFile, engine.deviceSampleRate()))
        for (double t : transientTimes (*data, clip->audioOffset, clip->audioLength, sensitivity))
            times.add (t);

    auto* reply = new juce::DynamicObject();
    reply->setProperty ("trackId", trackId);
    reply->setProperty ("clipId", clipId);
    reply->setProperty ("key", payload["key"]);
    reply->setProperty ("times", times);
    return juce::var (reply);
}

bool stripSilence (AudioEngine& engine, int trackId, int clipId, SilenceSettings settings, juce::String& error)
{
    const auto* found = audioClipOf (engine, trackId, clipId);
    if (found == nullptr)
        return false;
    const MidiClip old = *found;
    settings.on = true;

    double total = 0.0;
    const double begin = old.audioOffset, end = old.audioOffset + old.audioLength;
    const auto areas = engine.findSilentAreas (trackId, clipId, settings, begin, end, total);
    if (areas.empty())
    {
        error = "Nothing in the clip is that quiet: raise the threshold.";
        return false;
    }

    std::vector<std::pair<double, double>> regions;
    double h = begin;
    for (const auto& [x, y] : areas)
    {
        if (x - h >= 0.03)
            regions.emplace_back (h, x);
        h = y;
    }
    if (end - h >= 0.03)
        regions.emplace_back (h, end);
    if (regions.empty())
    {
        error = "The whole clip is quieter than that: lower the threshold.";
        return false;
    }

    const auto& map = engine.transport().getTempoMap();
    const double u = map.ppqToSeconds (old.start);
    if (! engine.deleteClip (trackId, clipId))
        return false;

    for (const auto& [a, b] : regions)
    {
        const double L = b - a;
        auto piece = old;
        piece.id = 0;
        piece.silence = SilenceSettings();
        piece.audioOffset = a;
        piece.audioLength = L;
        piece.start = map.secondsToPpq (a + u - old.audioOffset);
        piece.length = map.secondsToPpq (map.ppqToSeconds (piece.start) + L) - piece.start;
        const double inner = std::min (L / 3.0, std::max (settings.fade, 0.005));
        piece.fadeIn = a <= old.audioOffset + 1e-9 ? std::min (L / 2.0, old.fadeIn) : inner;
        piece.fadeOut = b >= end - 1e-9 ? std::min (L / 2.0, old.fadeOut) : inner;
        engine.addClip (trackId, piece, false);
    }
    return true;
}
} // namespace ClipLooks

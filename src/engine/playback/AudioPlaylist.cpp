#include "engine/playback/AudioPlaylist.h"

#include "plugins/core/Plugin.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double halfPi = 1.57079632679489661923;

// 10^(dB / 20) as e^(dB × ln(10) / 20).
constexpr float dbToGainFactor = 0.11512925f;

// A gain curve at or below this many dB plays silent.
constexpr float silentDb = -59.9f;

constexpr int64_t declick = AudioPlaylist::declickSamples;

// Samples whose gains are worked out together, stage by stage, before they
// are mixed: each stage touches only the samples it applies to.
constexpr int chunkSize = 256;

int64_t clampToChunk (int64_t j, int count) noexcept
{
    return std::clamp<int64_t> (j, 0, count);
}

// One item's state while it plays through one segment: the position in the
// item (h) and in the audio data (index) of the chunk's first sample, and
// the cursors into its silent areas and curves.
class ItemMixer
{
public:
    ItemMixer (const AudioPlaylist::Item& itemToPlay, int64_t firstH, int64_t firstIndex, bool startDeclickOn) noexcept
        : item (itemToPlay), h (firstH), index (firstIndex), startDeclick (startDeclickOn)
    {
        if (areas != nullptr)
            area = static_cast<size_t> (std::partition_point (areas->begin(), areas->end(),
                                                              [firstIndex] (const auto& a) { return a.second <= firstIndex; })
                                        - areas->begin());

        if (gainCurve != nullptr)
            gainCursor = gainCurve->indexAt (firstIndex);

        if (panCurve != nullptr)
            panCursor = panCurve->indexAt (firstIndex);
    }

    // Adds count samples from the current place into outL and outR, then
    // moves on by count.
    void mixChunk (const float* sourceL, const float* sourceR, float* outL, float* outR, int count) noexcept
    {
        float gainL[chunkSize];
        float gainR[chunkSize];

        std::fill_n (gainL, count, item.gain);
        applyDeclick (gainL, count);
        applyFades (gainL, count);

        if (areas != nullptr)
            applySilence (gainL, count);

        if (gainCurve != nullptr)
            applyGainCurve (gainL, count);

        std::copy_n (gainL, count, gainR);

        if (panCurve != nullptr)
            applyPan (gainL, gainR, count);

        const float* inL = sourceL + index;
        const float* inR = sourceR + index;

        for (int j = 0; j < count; ++j)
        {
            outL[j] += gainL[j] * inL[j];
            outR[j] += gainR[j] * inR[j];
        }

        h += count;
        index += count;
    }

private:
    const AudioPlaylist::Item& item;
    int64_t h;
    int64_t index;
    const bool startDeclick;

    const AudioPlaylist::SilentAreas* areas = item.silence.get();
    size_t area = 0;
    const double silenceFade = item.silenceFade >= 2 ? static_cast<double> (item.silenceFade) : 1.0;

    const AudioPlaylist::Curve* gainCurve = item.gainCurve.get();
    int gainCursor = 0;
    float lastDb = 0.0f;
    float lastDbGain = 1.0f; // e^(lastDb × factor)

    const AudioPlaylist::Curve* panCurve = item.panCurve.get();
    int panCursor = 0;

    // The end always ramps out over the last 64 samples, the start ramps in
    // when asked, and where both reach (an item shorter than 128 samples) the
    // lower of the two applies, so short items never stop dead.
    void applyDeclick (float* gain, int count) const noexcept
    {
        const auto startEnd = clampToChunk (declick - h, count);
        const auto endBegin = std::max (startEnd, clampToChunk (item.length - h - declick + 1, count));

        auto ramp = [&] (int64_t j)
        {
            const int64_t hj = h + j;
            int64_t samples = std::min (item.length - hj, declick);

            if (startDeclick && hj < samples)
                samples = hj;

            if (samples < declick)
                gain[j] *= static_cast<float> (samples) / static_cast<float> (declick);
        };

        for (int64_t j = 0; j < startEnd; ++j)
            ramp (j);

        for (int64_t j = endBegin; j < count; ++j)
            ramp (j);
    }

    void applyFades (float* gain, int count) const noexcept
    {
        const auto fadeInEnd = clampToChunk (item.fadeIn - h, count);

        for (int64_t j = 0; j < fadeInEnd; ++j)
            gain[j] *= static_cast<float> (std::sin (static_cast<double> (h + j) * halfPi / static_cast<double> (item.fadeIn)));

        // remaining < fadeOut from here on.
        for (int64_t j = clampToChunk (item.length - h - item.fadeOut + 1, count); j < count; ++j)
        {
            const int64_t remaining = item.length - (h + j);
            gain[j] *= static_cast<float> (std::sin (static_cast<double> (remaining) * halfPi / static_cast<double> (item.fadeOut)));
        }
    }

    // Silent inside an area, with linear ramps over the fade at both edges.
    void applySilence (float* gain, int count) noexcept
    {
        for (int j = 0; j < count; ++j)
        {
            const int64_t at = index + j;

            while (area < areas->size() && (*areas)[area].second <= at)
                ++area;

            if (area == areas->size())
                return;

            const auto& [areaStart, areaEnd] = (*areas)[area];

            if (areaStart > at)
            {
                // Jump to the area's start (or past the chunk).
                j = static_cast<int> (std::min<int64_t> (count, areaStart - index)) - 1;
                continue;
            }

            const double d = static_cast<double> (std::min (areaEnd - at, at - areaStart)) / silenceFade;
            gain[j] *= static_cast<float> (1.0 - std::min (d, 1.0));
        }
    }

    // Values in dB; at or below -59.9 dB silent.
    void applyGainCurve (float* gain, int count) noexcept
    {
        for (int j = 0; j < count; ++j)
        {
            const float db = gainCurve->valueAt (index + j, gainCursor);

            if (! (db > silentDb))
            {
                gain[j] = 0.0f;
                continue;
            }

            // Flat stretches of a curve repeat their value: skip the exp.
            if (db != lastDb)
            {
                lastDb = db;
                lastDbGain = std::exp (db * dbToGainFactor);
            }

            gain[j] *= lastDbGain;
        }
    }

    // Balance: the far side goes down linearly, the near side keeps its level.
    void applyPan (float* gainL, float* gainR, int count) noexcept
    {
        for (int j = 0; j < count; ++j)
        {
            const float pan = std::clamp (panCurve->valueAt (index + j, panCursor), -1.0f, 1.0f);

            if (pan > 0.0f)
                gainL[j] *= 1.0f - pan;
            else if (pan < 0.0f)
                gainR[j] *= 1.0f + pan;
        }
    }
};

// Adds one item's share of one segment: the block samples where the item
// and the segment overlap and the audio data has a frame.
void mixItem (const AudioPlaylist::Item& item, const Transport::Segment& segment,
              float* left, float* right, bool startDeclick) noexcept
{
    const AudioData& data = *item.data;
    const int channels = data.numChannels();
    const int64_t frames = data.numFrames();

    if (channels < 1 || frames < 1)
        return;

    const int64_t songPos = segment.startSample;
    const int64_t n = segment.numSamples;
    const int64_t itemEnd = item.start + item.length;

    if (! (item.start < songPos + n && songPos < itemEnd))
        return;

    int64_t k0 = std::max<int64_t> (0, item.start - songPos);
    int64_t kEnd = std::min<int64_t> (n, itemEnd - songPos);

    // Skip the samples before the data's first frame and after its last:
    // they add nothing.
    const int64_t firstIndex = item.offset + songPos + k0 - item.start;

    if (firstIndex < 0)
        k0 -= firstIndex;

    const int64_t index = item.offset + songPos + k0 - item.start;
    kEnd = std::min (kEnd, k0 + (frames - index));

    if (k0 >= kEnd)
        return;

    ItemMixer mixer (item, songPos + k0 - item.start, index, startDeclick);
    const float* sourceL = data.samples.getReadPointer (0);
    const float* sourceR = data.samples.getReadPointer (channels > 1 ? 1 : 0);

    for (int64_t k = k0; k < kEnd; k += chunkSize)
    {
        const int count = static_cast<int> (std::min<int64_t> (chunkSize, kEnd - k));
        mixer.mixChunk (sourceL, sourceR, left + segment.offset + k, right + segment.offset + k, count);
    }
}
} // namespace

void AudioPlaylist::mixInto (const AudioPlaylist* playlist, std::span<const Transport::Segment> segments,
                             float* left, float* right, bool startDeclick, int lane) noexcept
{
    if (playlist == nullptr || left == nullptr || right == nullptr)
        return;

    for (const auto& segment : segments)
    {
        if (segment.numSamples <= 0 || segment.offset < 0)
            continue;

        for (const auto& item : playlist->items)
            if (item.data != nullptr && item.length > 0 && item.slot == lane)
                mixItem (item, segment, left, right, startDeclick);
    }
}

void AudioPlaylist::applyParamCurves (const AudioPlaylist* playlist, std::span<const Transport::Segment> segments,
                                      int lane, Plugin* plugin)
{
    if (playlist == nullptr || segments.empty() || plugin == nullptr)
        return;

    const int64_t songPos = segments.front().startSample;

    for (const auto& item : playlist->items)
    {
        if (item.slot != lane || item.paramCurves == nullptr
            || ! (item.start <= songPos && songPos < item.start + item.length))
            continue;

        auto& automation = *item.paramCurves;
        const size_t count = std::min ({ automation.params.size(), automation.curves.size(),
                                         automation.lastValues.size(), automation.hints.size() });
        const int64_t index = item.offset + songPos - item.start;

        for (size_t i = 0; i < count; ++i)
        {
            const auto& curve = automation.curves[i];
            int cursor = curve.indexAt (index);
            const double value = curve.valueAt (index, cursor);

            // NaN (nothing sent yet) never compares equal, so the first block sends.
            if (value == automation.lastValues[i])
                continue;

            automation.lastValues[i] = value;
            plugin->setParamFromAutomation (automation.params[i], automation.hints[i], value);
        }

        return;
    }
}

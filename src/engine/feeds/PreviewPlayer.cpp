#include "engine/feeds/PreviewPlayer.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace
{
// A position from a caller in the data's samples: rounded, never below 0.
int64_t scaled (int64_t value, double ratio)
{
    const double position = std::round ((double) std::max<int64_t> (value, 0) * ratio);
    return (int64_t) std::min (position, (double) INT64_MAX / 2);
}
} // namespace

void PreviewPlayer::start (const AudioData* toPlay, double dataOverFile) noexcept
{
    data = toPlay;
    playAt = 0;
    loopStart = loopEnd = 0;
    crossfade = 0;
    wrapped = false;
    ratio = dataOverFile > 0.0 && std::isfinite (dataOverFile) ? dataOverFile : 1.0;
}

void PreviewPlayer::stop() noexcept
{
    data = nullptr;
    playAt = 0;
    loopStart = loopEnd = 0;
    crossfade = 0;
}

int PreviewPlayer::setRegion (int64_t start, int64_t end, int64_t fade) noexcept
{
    if (data == nullptr)
        return 0;

    ratio = data->sourceSampleRate > 0.0 && data->sampleRate > 0.0 ? data->sampleRate / data->sourceSampleRate : 1.0;
    loopStart = scaled (start, ratio);
    loopEnd = scaled (end, ratio);
    crossfade = (int) std::min<int64_t> (scaled (fade, ratio), INT_MAX);
    return crossfade;
}

bool PreviewPlayer::loops() const noexcept
{
    return loopStart < loopEnd && loopEnd < (int64_t) data->numFrames();
}

void PreviewPlayer::mix (float* left, float* right, int n) noexcept
{
    if (data == nullptr || left == nullptr || n <= 0)
        return;

    const float* sourceLeft = data->samples.getReadPointer (0);
    const float* sourceRight = data->numChannels() > 1 ? data->samples.getReadPointer (1) : sourceLeft;
    const int64_t frames = data->numFrames();

    if (loops())
    {
        const int64_t length = loopEnd - loopStart;
        const int64_t fade = std::min<int64_t> ({ (int64_t) std::max (crossfade, 0), loopStart, length });
        const int64_t fadeFrom = loopEnd - fade;

        if (playAt < 0 || playAt > loopEnd)
            playAt = std::clamp<int64_t> (playAt, 0, loopEnd);

        for (int i = 0; i < n; ++i)
        {
            if (playAt >= loopEnd)
            {
                playAt = loopStart;
                wrapped = true;
            }

            float l = sourceLeft[playAt];
            float r = sourceRight[playAt];

            // Towards the loop's end the material before its start fades in, so the wrap is seamless.
            if (fade > 0 && playAt >= fadeFrom)
            {
                const double u = (double) (playAt - fadeFrom) / (double) fade;
                const auto into = (float) std::sqrt (u);
                const auto out = (float) std::sqrt (1.0 - u);
                l = into * sourceLeft[playAt - length] + out * l;
                r = into * sourceRight[playAt - length] + out * r;
            }

            left[i] += l;
            if (right != nullptr && right != left)
                right[i] += r;

            ++playAt;
        }
    }
    else
    {
        const int64_t k = std::min<int64_t> (n, frames - playAt);

        if (k > 0)
        {
            juce::FloatVectorOperations::add (left, sourceLeft + playAt, (int) k);
            if (right != nullptr && right != left)
                juce::FloatVectorOperations::add (right, sourceRight + playAt, (int) k);

            playAt += k;
        }

        if (playAt >= frames)
        {
            data = nullptr;
            finished.store (true);
        }
    }

    published.store ((int64_t) ((double) playAt / std::max (ratio, 1e-9)));
}

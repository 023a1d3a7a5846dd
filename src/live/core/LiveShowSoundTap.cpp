#include "live/core/LiveShowSoundTap.h"

#include <algorithm>

namespace LiveShow
{
namespace
{
int capacityFor (double rate) { return std::max (1024, (int) (4.0 * rate)); }
} // namespace

SoundTap::SoundTap (double rate)
    : sampleRate (rate > 0.0 ? rate : 48000.0), fifo (capacityFor (sampleRate)),
      left ((size_t) capacityFor (sampleRate), 0.0f), right ((size_t) capacityFor (sampleRate), 0.0f)
{
}

void SoundTap::write (const float* inLeft, const float* inRight, int numSamples) noexcept
{
    if (numSamples <= 0 || inLeft == nullptr || inRight == nullptr)
        return;

    const auto scope = fifo.write (numSamples);
    const auto copy = [&] (int start, int count, int from) {
        if (count <= 0)
            return;
        std::copy_n (inLeft + from, count, left.data() + start);
        std::copy_n (inRight + from, count, right.data() + start);
    };

    copy (scope.startIndex1, scope.blockSize1, 0);
    copy (scope.startIndex2, scope.blockSize2, scope.blockSize1);

    const int written = scope.blockSize1 + scope.blockSize2;
    if (written < numSamples)
        dropped.fetch_add (numSamples - written);
}

int SoundTap::read (float* outLeft, float* outRight, int numSamples) noexcept
{
    if (numSamples <= 0 || outLeft == nullptr || outRight == nullptr)
        return 0;

    const auto scope = fifo.read (numSamples);
    const auto copy = [&] (int start, int count, int to) {
        if (count <= 0)
            return;
        std::copy_n (left.data() + start, count, outLeft + to);
        std::copy_n (right.data() + start, count, outRight + to);
    };

    copy (scope.startIndex1, scope.blockSize1, 0);
    copy (scope.startIndex2, scope.blockSize2, scope.blockSize1);
    return scope.blockSize1 + scope.blockSize2;
}
} // namespace LiveShow

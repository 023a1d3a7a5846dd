#include "dsp/BoardStrip.h"

#include "dsp/BoardMaster.h"

#include <algorithm>

void BoardStrip::prepare (double, int maxBlock)
{
    left.assign ((size_t) std::max (0, maxBlock), 0.0f);
    right.assign ((size_t) std::max (0, maxBlock), 0.0f);
    length = 0;
}

void BoardStrip::reset() noexcept
{
    std::fill (left.begin(), left.end(), 0.0f);
    std::fill (right.begin(), right.end(), 0.0f);
    length = 0;
    stamp = 0;
}

void BoardStrip::process (const float* inLeft, const float* inRight, int numSamples, uint64_t blockStamp,
                          bool) noexcept
{
    length = std::clamp (numSamples, 0, (int) left.size());
    stamp = blockStamp;
    if (length == 0 || inLeft == nullptr)
        return;

    std::copy (inLeft, inLeft + length, left.begin());
    const float* source = inRight != nullptr ? inRight : inLeft;
    std::copy (source, source + length, right.begin());
}

void BoardStrip::mixInto (BoardMaster& master, const float*, const float*, bool audible, bool) noexcept
{
    float* busL = master.busLeft (0);
    float* busR = master.busRight (0);
    const int count = std::min (length, master.busLength());
    if (! audible || busL == nullptr || count <= 0)
        return;

    for (int i = 0; i < count; ++i)
    {
        busL[i] += left[(size_t) i];
        busR[i] += right[(size_t) i];
    }
}

namespace
{
int stripRow (const char* name) noexcept
{
    return AnalogBoard::rowIndex (AnalogBoard::stripTable(), AnalogBoard::stripRows, name);
}

const int muteRow = stripRow ("mute");
const int soloRow = stripRow ("solo");
const int keyRow = stripRow ("deqKey");
} // namespace

float BoardStrip::mute() const noexcept { return values.get (muteRow); }
float BoardStrip::solo() const noexcept { return values.get (soloRow); }
int BoardStrip::keyTrack() const noexcept { return (int) values.get (keyRow); }

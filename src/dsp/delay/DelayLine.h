#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

// A float delay buffer whose length is a power of two, so wrap-around is a
// mask. The owner writes: store at writeIndex, then step it with write().
// Every kernel reads first and writes afterwards for each sample.
class DelayLine
{
public:
    // The smallest power of two not below the samples needed (1 for 0 or 1).
    static int lengthFor (int samplesNeeded) noexcept
    {
        int n = 1;
        while (n < samplesNeeded)
            n <<= 1;
        return n;
    }

    // Allocates: call from prepare only.
    void prepare (int samplesNeeded)
    {
        buffer.assign ((size_t) lengthFor (samplesNeeded), 0.0f);
        mask = (int) buffer.size() - 1;
        writeIndex = 0;
    }

    void clear() noexcept
    {
        std::fill (buffer.begin(), buffer.end(), 0.0f);
        writeIndex = 0;
    }

    void write (float x) noexcept
    {
        buffer[(size_t) writeIndex] = x;
        writeIndex = (writeIndex + 1) & mask;
    }

    // The sample that far behind writeIndex, Catmull-Rom interpolated; an
    // integer delay d gives exactly the sample written d steps ago.
    float readCubic (float delay) const noexcept
    {
        const float p = (float) writeIndex - delay;
        const float fi = std::floor (p);
        const int i = (int) fi;
        const float t = p - fi;
        const float ym = buffer[(size_t) ((i - 1) & mask)];
        const float y0 = buffer[(size_t) (i & mask)];
        const float y1 = buffer[(size_t) ((i + 1) & mask)];
        const float y2 = buffer[(size_t) ((i + 2) & mask)];
        return y0 + t * (0.5f * (y1 - ym) + t * ((ym - 2.5f * y0 + 2.0f * y1 - 0.5f * y2) + t * (1.5f * (y0 - y1) + 0.5f * (y2 - ym))));
    }

    // The sample written that many steps before writeIndex (1: the newest).
    float at (int delay) const noexcept { return buffer[(size_t) ((writeIndex - delay) & mask)]; }

    int length() const noexcept { return (int) buffer.size(); }
    bool isPrepared() const noexcept { return ! buffer.empty(); }

private:
    std::vector<float> buffer;
    int mask = 0;
    int writeIndex = 0;
};

#pragma once

// Where the show writes one of the night's recordings (the show's output, a
// deck, a live channel) on the audio thread. The engine owns what is behind
// it; a write never waits on the disk.
namespace LiveShow
{
class RecordingSink
{
public:
    virtual ~RecordingSink() = default;
    virtual void write (const float* left, const float* right, int numSamples) noexcept = 0;
};
} // namespace LiveShow

#pragma once

#include "engine/playback/AudioPlaylist.h"

#include <functional>
#include <memory>
#include <vector>

// Small audio data, segments and blocks for the playlist tests.
namespace playlist_fixtures
{
// Audio data of the given shape with each sample from sampleAt (channel, frame).
inline std::shared_ptr<const AudioData> makeData (int frames, int channels,
                                                  const std::function<float (int, int)>& sampleAt)
{
    auto data = std::make_shared<AudioData>();
    data->samples.setSize (channels, frames);
    data->sampleRate = 48000.0;
    data->sourceSampleRate = 48000.0;
    data->lengthSeconds = frames / 48000.0;

    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            data->samples.setSample (c, i, sampleAt (c, i));

    return data;
}

// Stereo data at 1.0 on both channels, so what a sample plays is its gain.
inline std::shared_ptr<const AudioData> unitData (int frames)
{
    return makeData (frames, 2, [] (int, int) { return 1.0f; });
}

// Stereo data whose left frame i is i + 1 and right frame i is -(i + 1), so
// what plays shows which frame was read (exact in float up to 2^24).
inline std::shared_ptr<const AudioData> countingData (int frames)
{
    return makeData (frames, 2, [] (int c, int i) { return c == 0 ? (float) (i + 1) : -(float) (i + 1); });
}

inline Transport::Segment segment (int offset, int numSamples, int64_t startSample)
{
    Transport::Segment s;
    s.offset = offset;
    s.numSamples = numSamples;
    s.startSample = startSample;
    s.startSeconds = (double) startSample / 48000.0;
    return s;
}

inline AudioPlaylist::Item item (std::shared_ptr<const AudioData> data, int64_t start, int64_t length, int64_t offset = 0)
{
    AudioPlaylist::Item i;
    i.data = std::move (data);
    i.start = start;
    i.length = length;
    i.offset = offset;
    return i;
}

inline std::shared_ptr<const AudioPlaylist::Curve> curve (std::vector<int64_t> positions, std::vector<float> values)
{
    auto c = std::make_shared<AudioPlaylist::Curve>();
    c->positions = std::move (positions);
    c->values = std::move (values);
    return c;
}

struct Block
{
    std::vector<float> left, right;
};

// One block of blockSize samples mixed from silence (or from `fill`).
inline Block mix (const AudioPlaylist& playlist, const std::vector<Transport::Segment>& segments, int blockSize,
                  bool startDeclick, int lane = 0, float fill = 0.0f)
{
    Block block { std::vector<float> ((size_t) blockSize, fill), std::vector<float> ((size_t) blockSize, fill) };
    AudioPlaylist::mixInto (&playlist, segments, block.left.data(), block.right.data(), startDeclick, lane);
    return block;
}
} // namespace playlist_fixtures

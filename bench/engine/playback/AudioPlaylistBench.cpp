#include "engine/playback/AudioPlaylist.h"
#include "support/engine/AudioPlaylistFixtures.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

using playlist_fixtures::curve;

std::shared_ptr<const AudioData> noise (int frames)
{
    juce::Random random (7);
    return playlist_fixtures::makeData (frames, 2, [&] (int, int) { return random.nextFloat() * 2.0f - 1.0f; });
}

// 32 stereo items that all overlap the played stretch: each ten seconds of
// one shared file, with fades, gain and pan curves of many points and a
// silent area in the middle.
AudioPlaylist busyPlaylist()
{
    const int frames = (int) (sampleRate * 12);
    const auto data = noise (frames);
    const int64_t length = (int64_t) (sampleRate * 10);

    std::vector<int64_t> positions;
    std::vector<float> gains, pans;
    for (int64_t p = 0; p < frames; p += 4800)
    {
        positions.push_back (p);
        gains.push_back (-12.0f + 12.0f * (float) ((p / 4800) % 3) / 2.0f);
        pans.push_back (std::sin ((float) p * 0.0001f));
    }

    const auto gainCurve = curve (positions, gains);
    const auto panCurve = curve (positions, pans);
    const auto silence = std::make_shared<const AudioPlaylist::SilentAreas> (
        AudioPlaylist::SilentAreas { { 200000, 260000 }, { 300000, 310000 } });

    AudioPlaylist playlist;
    for (int i = 0; i < 32; ++i)
    {
        AudioPlaylist::Item item;
        item.data = data;
        item.start = i * 480;
        item.offset = i * 960;
        item.length = length;
        item.gain = 0.5f;
        item.fadeIn = 24000;
        item.fadeOut = 24000;
        item.silence = silence;
        item.silenceFade = 480;
        item.gainCurve = gainCurve;
        item.panCurve = panCurve;
        playlist.items.push_back (item);
    }

    return playlist;
}

// Plays the playlist through in 512-sample blocks, over fades, silent
// areas and curve points alike; realtime_x is seconds of sound made per
// second of work.
void audioPlaylistMixInto (benchmark::State& state)
{
    const auto playlist = busyPlaylist();
    std::vector<float> left (blockSize), right (blockSize);
    const int64_t loopEnd = (int64_t) (sampleRate * 10);
    int64_t position = 0;

    for (auto _ : state)
    {
        Transport::Segment segment;
        segment.offset = 0;
        segment.numSamples = blockSize;
        segment.startSample = position;

        AudioPlaylist::mixInto (&playlist, { &segment, 1 }, left.data(), right.data(), true, 0);
        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());
        benchmark::ClobberMemory();

        position = (position + blockSize) % loopEnd;
    }

    state.counters["realtime_x"] = benchmark::Counter ((double) state.iterations() * blockSize / sampleRate,
                                                       benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK (audioPlaylistMixInto);

#include "support/engine/TrackFixtures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace track_test;

namespace
{
constexpr int block = 256;
constexpr float unused = -99.0f;  // what inputBuffer holds when nothing mixed into it

// Device channel 0..3 carry 1, 2, 4 and 8, so every sum names its inputs.
int code (int channel, int side) { return (channel + 1) * 4 + side; }

struct Devices
{
    std::vector<float> channels[4] { std::vector<float> (block, 1.0f), std::vector<float> (block, 2.0f),
                                     std::vector<float> (block, 4.0f), std::vector<float> (block, 8.0f) };
    const float* pointers[4] { channels[0].data(), channels[1].data(), channels[2].data(), channels[3].data() };
};

struct Heard
{
    float left, right, peakLeft, peakRight;
    bool usedInputBuffer;
};

// Renders one monitored block of an audio track with the given codes; the
// source sum carries 16 on the left and 32 on the right when ready.
Heard hear (const std::vector<int>& codes, bool mono, bool sourcesReady, int sourceSamples = block,
            const float* const* inputs = nullptr, int numInputs = 4)
{
    Devices devices;
    auto track = makeTrack (Track::audioKind);
    track->monitor = true;
    track->mono = mono;

    for (size_t i = 0; i < codes.size(); ++i)
        track->inputCodes[i] = codes[i];

    fill (track->sourceBuffer, 16.0f, 32.0f);
    track->sourceSamples = sourceSamples;
    track->sourceReady = sourcesReady;
    fill (track->inputBuffer, unused, unused);

    Renderer renderer;
    renderer.render (*track, block, nullptr, inputs != nullptr ? inputs : devices.pointers, numInputs);

    return { track->buffer.getSample (0, block - 1), track->buffer.getSample (1, block - 1),
             track->inputPeakLeft.exchange (0.0f), track->inputPeakRight.exchange (0.0f),
             track->inputBuffer.getSample (0, 0) != unused };
}
} // namespace

TEST (TrackInput, ChoosesAndMixesInputs)
{
    struct Case
    {
        std::string name;
        std::vector<int> codes;
        bool mono;
        bool sources;
        float left, right;
        bool mixed;
    };

    const std::vector<Case> cases {
        { "one input feeds both sides", { code (0, 0) }, false, false, 1, 1, false },
        { "one left-only input feeds both sides", { code (1, 1) }, false, false, 2, 2, false },
        { "one input on a mono track", { code (2, 0) }, true, false, 4, 4, false },
        { "left-only then right-only: used in place", { code (0, 1), code (1, 2) }, false, false, 1, 2, false },
        { "right-only then left-only: mixed", { code (0, 2), code (1, 1) }, false, false, 2, 1, true },
        { "two inputs on both sides: mixed", { code (0, 0), code (1, 3) }, false, false, 3, 3, true },
        { "a left/right pair on a mono track: summed", { code (0, 1), code (1, 2) }, true, false, 3, 3, true },
        { "three inputs", { code (0, 1), code (1, 2), code (2, 3) }, false, false, 5, 6, true },
        { "sources alone", {}, false, true, 16, 32, true },
        { "sources and one input", { code (0, 0) }, false, true, 17, 33, true },
        { "sources on a mono track take half of each side", { code (0, 0) }, true, true, 25, 25, true },
        { "no inputs, no sources", {}, false, false, 0, 0, false },
        { "a channel past the device's is skipped", { code (9, 0), code (3, 0) }, false, false, 8, 8, false },
        { "codes below a channel are skipped", { 1, 2, 3, code (1, 0) }, false, false, 2, 2, false },
        { "the list ends at the first 0", { code (0, 0), 0, code (1, 0) }, false, false, 1, 1, false },
        { "the list ends at a negative code", { code (2, 0), -4, code (1, 0) }, false, false, 4, 4, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto heard = hear (c.codes, c.mono, c.sources);
        EXPECT_EQ (heard.left, c.left);
        EXPECT_EQ (heard.right, c.right);
        EXPECT_EQ (heard.peakLeft, c.left);
        EXPECT_EQ (heard.peakRight, c.right);
        EXPECT_EQ (heard.usedInputBuffer, c.mixed);
    }
}

// The source sum counts only when it covers the whole block.
TEST (TrackInput, ShortSourceSumIsIgnored)
{
    const auto heard = hear ({ code (1, 0) }, false, true, block - 1);
    EXPECT_EQ (heard.left, 2.0f);
    EXPECT_EQ (heard.right, 2.0f);
    EXPECT_FALSE (heard.usedInputBuffer);
}

TEST (TrackInput, MissingInputsAreSkipped)
{
    Devices devices;
    const float* withGap[] = { devices.pointers[0], nullptr, devices.pointers[2] };

    // Channel 1 has no pointer: the one input left is used on both sides.
    auto heard = hear ({ code (1, 1), code (2, 2) }, false, false, block, withGap, 3);
    EXPECT_EQ (heard.left, 4.0f);
    EXPECT_EQ (heard.right, 4.0f);

    // No inputs array at all: only the sources can be heard.
    auto track = makeTrack (Track::audioKind);
    track->monitor = true;
    track->inputCodes[0] = code (0, 0);
    Renderer renderer;
    renderer.render (*track, block, nullptr, nullptr, 4);
    EXPECT_EQ (peak (track->buffer.getReadPointer (0), block), 0.0f);
    EXPECT_EQ (track->inputPeakLeft.load(), 0.0f);
}

// Without room to mix, a block that needs mixing has no input at all.
TEST (TrackInput, TooShortInputBufferMeansNoInput)
{
    Devices devices;
    auto track = makeTrack (Track::audioKind);
    track->monitor = true;
    track->inputCodes[0] = code (0, 0);
    track->inputCodes[1] = code (1, 0);
    track->inputBuffer.setSize (2, block / 2);

    Renderer renderer;
    renderer.render (*track, block, nullptr, devices.pointers, 4);
    EXPECT_EQ (peak (track->buffer.getReadPointer (0), block), 0.0f);
    EXPECT_EQ (track->inputPeakLeft.load(), 0.0f);

    // A single input needs no room and is still heard.
    track->inputCodes[1] = 0;
    renderer.render (*track, block, nullptr, devices.pointers, 4);
    EXPECT_EQ (track->buffer.getSample (1, block - 1), 1.0f);
}

// The input is metered whether or not it is heard; only monitoring or a
// forced live render puts it into the track, where the inserts follow it.
TEST (TrackInput, MonitoringDecidesWhetherTheInputIsHeard)
{
    struct Case
    {
        bool monitor;
        bool forceLive;
        bool heard;
    };

    for (const auto& c : std::vector<Case> { { false, false, false }, { true, false, true }, { false, true, true } })
    {
        SCOPED_TRACE (std::to_string (c.monitor) + " " + std::to_string (c.forceLive));
        Devices devices;
        auto track = makeTrack (Track::audioKind);
        track->monitor = c.monitor;
        track->inputCodes[0] = code (0, 1);
        track->inputCodes[1] = code (3, 2);
        auto* insert = addInsert (*track, std::make_unique<testing_support::GainPlugin> (0.5f));

        Renderer renderer;
        renderer.render (*track, block, nullptr, devices.pointers, 4, false, c.forceLive);

        EXPECT_EQ (track->inputPeakLeft.load(), 1.0f);
        EXPECT_EQ (track->inputPeakRight.load(), 8.0f);
        EXPECT_EQ (track->buffer.getSample (0, 3), c.heard ? 0.5f : 0.0f);
        EXPECT_EQ (track->buffer.getSample (1, 3), c.heard ? 4.0f : 0.0f);
        EXPECT_EQ (insert->calls, 1);
    }
}

// The input meters only ever rise until the message thread takes them.
TEST (TrackInput, InputPeaksOnlyRise)
{
    Devices devices;
    auto track = makeTrack (Track::audioKind);
    track->inputCodes[0] = code (0, 0);
    track->inputPeakLeft = 3.0f;

    Renderer renderer;
    renderer.render (*track, block, nullptr, devices.pointers, 4);
    EXPECT_EQ (track->inputPeakLeft.load(), 3.0f);
    EXPECT_EQ (track->inputPeakRight.load(), 1.0f);
}

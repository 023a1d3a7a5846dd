#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <vector>

class Track;

// One song input: a group of audio-device input channels that an audio track
// records or monitors. A stereo input has a right channel; a mono one has
// right -1 and may sum further channels (also) of a multichannel interface.
// The engine keeps its lists tidy (IoRouting::tidyInputs): a name of at
// most 40 characters, channels 0..255, also only on a mono input, at most 7
// of them, sorted, without the left channel and without repeats.
struct Input
{
    juce::String name { "Input" };
    int left = 0;
    int right = -1;
    std::vector<int> also;

    bool operator== (const Input&) const = default;
};

// One song output: Main (id 0, always first) or a sub output, each a pair of
// device output channels (right -1 for a mono output). A sub output may also
// play Main (mainMix) and has its own volume and mute; Main's own are always
// off, 0 dB and unmuted. An id below 0 marks an output that has no id yet.
struct Output
{
    int id = -1;
    juce::String name;
    int left = 0;
    int right = -1;
    bool mainMix = false;
    float volume = 0.0f;  // dB, -72..10
    bool mute = false;

    bool operator== (const Output&) const = default;
};

// The song's outputs as the audio thread reads them: published whole under
// the engine's spin lock by IoRouting::publishOutputs. A fresh one sends
// Main to device channels 0 and 1 and has no sub output.
struct OutputRouting
{
    static constexpr int maxSubs = 32;

    struct Sub
    {
        int left = -1;
        int right = -1;
        bool mainMix = false;
    };

    int mainLeft = 0;
    int mainRight = 1;
    int subCount = 0;        // at most maxSubs
    int auditionIndex = -1;  // the audition output among the subs; -1 is Main
    int phonesIndex = -1;    // the Live Show's headphones output among the subs; -1 is none
    std::array<Sub, maxSubs> subs {};
};

// The published routing as one block plays it, its device channels turned
// into indices among the callback's output channels (-1: none). Taken by the
// block render under the engine's spin lock; allocates nothing.
struct OutputSnapshot
{
    OutputRouting routing;  // subCount 0 and auditionIndex -1 when the block plays no sub output
    int mainLeft = -1;
    int mainRight = -1;     // -1 for a mono Main
    int auditionLeft = -1;
    int auditionRight = -1; // the left again when the audition output is mono
    std::array<int, OutputRouting::maxSubs> subLeft {};
    std::array<int, OutputRouting::maxSubs> subRight {};  // -1 for a mono sub output

    // live: the device callback renders (otherwise an offline render, which
    // plays Main on channels 0 and 1 and no sub output). subsFit: the sub
    // buffers hold every sub pair for the block. deviceChannelMap turns a
    // device channel number into the callback's output index (-1 inactive);
    // offline a channel is its own index.
    void take (const OutputRouting& published, bool live, bool subsFit, const int* deviceChannelMap, int mapSize,
               int numOutputs) noexcept;

    // Adds a pair into the device's outputs: left into left and right into
    // right when both exist and differ, both into left at half gain when only
    // the left exists, nothing without a left.
    static void addPair (const float* left, const float* right, int channelLeft, int channelRight,
                         float* const* outputs, int numOutputs, int numSamples) noexcept;
};

// Where a track's sound goes in the console mix of one block.
struct TrackDestination
{
    enum class Kind
    {
        main,     // Main's pair
        sub,      // sub output subIndex's pair
        isolated, // an offline render's isolated pair (sub 0's channels), kept out of Main
        bus       // the bus's busInput
    };

    Kind kind = Kind::main;
    int subIndex = -1;
    Track* bus = nullptr;
};

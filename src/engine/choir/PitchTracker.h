#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>
#include <vector>

// Follows the pitch a lead vocal sings, so that a choir can place its voices
// around it. The vocal is low-passed, decimated to about 12 kHz and analysed
// with the YIN method every 64 analysed samples (about 5 ms); the last 128
// results are kept with the stream position they describe (the middle of the
// analysed window, in input samples).
//
// prepare allocates; reset, push and detect never do. One thread at a time:
// the choir prepares it on the message thread while it isn't rendered and
// feeds it on the audio thread.
class PitchTracker
{
public:
    struct Result
    {
        int64_t position = 0;  // input samples from the last reset
        float note = -1.0f;    // MIDI note with fraction; -1 = no pitch
    };

    static constexpr int ringSize = 2048;
    static constexpr int maxResults = 128;
    static constexpr int sumLength = 256;   // samples summed per lag
    static constexpr int hopLength = 64;    // analysed samples between analyses

    PitchTracker();
    ~PitchTracker();

    // Sizes the buffers and sets the filters for the input rate, then resets.
    void prepare (double sampleRate);

    // Forgets everything heard: filter state, samples and results.
    void reset() noexcept;

    // Feeds count input samples whose first lies at the given stream position.
    void push (const float* samples, int count, int64_t position) noexcept;

    // One analysis of the newest window: a MIDI note with fraction, or -1.
    float detect() noexcept;

    int decimation() const noexcept { return decimationFactor; }
    double analysisRate() const noexcept { return rate; }
    int maximumLag() const noexcept { return maxLag; }
    int minimumLag() const noexcept { return minLag; }

    // The results held, oldest first: index 0 .. resultCount() - 1.
    int resultCount() const noexcept { return resultsHeld; }
    const Result& result (int index) const noexcept;

    // The newest result whose position is at or before the given one; null
    // when there is none (no results, or the oldest lies after it).
    const Result* resultAt (int64_t position) const noexcept;

    PitchTracker (const PitchTracker&) = delete;
    PitchTracker& operator= (const PitchTracker&) = delete;

private:
    int windowLength() const noexcept { return maxLag + sumLength; }
    void addResult (int64_t position, float note) noexcept;

    int decimationFactor = 4;
    double rate = 12000.0;
    int maxLag = 180;
    int minLag = 11;

    std::array<juce::IIRFilter, 2> lowPass;
    std::vector<float> ring;        // ringSize analysed samples
    std::vector<float> window;      // maxLag + sumLength: the analysis copy
    std::vector<float> difference;  // maxLag + 1

    int64_t count = 0;   // analysed samples written
    int phase = 0;       // input samples since the last analysed one
    int hop = hopLength;

    std::array<Result, maxResults> results {};
    int resultsHeld = 0;
    int firstResult = 0;
};

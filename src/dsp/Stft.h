#pragma once

#include "dsp/HalfBinFft.h"

#include <complex>
#include <vector>

// The framing half of the stretcher: each channel's recent input in a ring,
// windowed frames cut from it and turned into half-bin spectra, and processed
// spectra turned back into sound by inverse transform, windowing and
// overlap-add into output rings. Read samples are divided by the running sum
// of the window products that weighted them, so frames synthesised unchanged
// every interval give the input back exactly.
//
// configure() allocates; nothing else does. One thread at a time.
class Stft
{
public:
    // Input rings (channel-major, inputLength each) and the next slot to write.
    struct InputState
    {
        std::vector<float> rings;
        int writePosition = 0;
    };

    // Output rings (channel-major, blockSamples each), the product ring and
    // the next slot to read.
    struct OutputState
    {
        std::vector<float> rings;
        std::vector<float> products;
        int readPosition = 0;
    };

    // The transform length for a block: at least the block, a multiple of 4
    // whose half is a power of two times 1, 3 or 5.
    static int fftSizeFor (int blockSamples) noexcept;

    // Applies the size rule, prepares the transform and sizes every buffer.
    // The caller then calls setInterval() and reset().
    void configure (int inChannels, int outChannels, int blockSamples, int extraHistory);

    // Stores the hop, builds both windows and finds their maxima.
    void setInterval (int interval);

    // Clears rings and spectra and pre-fills the product ring with the
    // overlap of earlier frames, scaled by the weight.
    void reset (float productWeight);

    // One channel's samples at the write position (wrapping); after all
    // channels, moveInput() advances the write position.
    void writeInput (int channel, int count, const float* samples) noexcept;
    void moveInput (int count) noexcept;

    // Frames the channel's input ending samplesInPast samples before the
    // newest, windows it and transforms it into the channel's spectrum.
    void analyse (int channel, int samplesInPast) noexcept;

    // Inverse-transforms the channel's spectrum, windows it and adds it into
    // the channel's output ring from the read position. Channel 0 also adds
    // the frame's window products.
    void synthesise (int channel) noexcept;

    // The sample at the read position, divided by its window products.
    float readOutput (int channel) const noexcept;

    // Adds samples from the read position, scaled by the current products so
    // that a later read returns them unchanged on top of what was there.
    void addOutput (int channel, int count, const float* samples) noexcept;

    // Clears count positions from the read position and advances past them.
    void moveOutput (int count) noexcept;

    std::complex<float>* spectrum (int channel) noexcept;
    const std::complex<float>* spectrum (int channel) const noexcept;

    int blockSamples() const noexcept { return block; }
    int interval() const noexcept { return hop; }
    int fftSize() const noexcept { return size; }
    int bands() const noexcept { return size / 2; }
    int inputLength() const noexcept { return historyLength; }
    int analysisOffset() const noexcept { return analysisMax; }
    int synthesisOffset() const noexcept { return synthesisMax; }
    int analysisLatency() const noexcept { return block - analysisMax; }
    int synthesisLatency() const noexcept { return synthesisMax; }

    const std::vector<float>& analysisWindow() const noexcept { return analysisWindowValues; }
    const std::vector<float>& synthesisWindow() const noexcept { return synthesisWindowValues; }

    // The second copies the stretcher keeps: copies go into buffers sized
    // like the stage's own (sized here), exchanges are pointer swaps.
    void sizeLike (InputState& state) const;
    void sizeLike (OutputState& state) const;
    void copyInputTo (InputState& state) const noexcept;
    void copyOutputTo (OutputState& state) const noexcept;
    void exchangeInput (InputState& state) noexcept;
    void exchangeOutput (OutputState& state) noexcept;

private:
    void addFrameProducts (int start) noexcept;

    int analysisChannels = 0, synthesisChannels = 0;
    int block = 0, hop = 0, size = 0, historyLength = 0;
    int analysisMax = 0, synthesisMax = 0;

    InputState input;
    OutputState output;
    std::vector<float> analysisWindowValues, synthesisWindowValues;
    std::vector<std::complex<float>> spectra; // bands per channel
    std::vector<float> timeBuffer;            // max(N, B)
    HalfBinFft transform;
};

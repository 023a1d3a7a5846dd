#pragma once

#include "dsp/Stft.h"

#include <complex>
#include <cstdint>
#include <random>
#include <vector>

// The time-stretch and pitch-shift engine: a phase vocoder. It cuts the input
// into overlapping windowed frames, rebuilds each output frame's phases from
// the previous output frame and from neighbouring bands, maps the spectrum's
// frequencies by the pitch factor through a peak-based map, optionally keeps
// the spectral envelope (formants) in place, and overlap-adds the result.
//
// There is no stretch setting: each process() call consumes inputSamples and
// produces outputSamples, and their ratio is the stretch for that call. Any
// number of channels is processed at once, their phases locked to the
// loudest channel of each band.
//
// configure() allocates; seek() and process() never do. One thread at a time;
// the setters are plain stores made by that thread between calls.
class Stretcher
{
public:
    struct Band
    {
        std::complex<float> input, previousInput, output;
        float inputEnergy = 0.0f;
    };

    struct Prediction
    {
        float energy = 0.0f;
        std::complex<float> input;
    };

    struct MapPoint
    {
        float inputBin = 0.0f, slope = 1.0f;
    };

    struct Peak
    {
        float inputBin = 0.0f, outputBin = 0.0f;
    };

    // The generator is seeded from the system's random device.
    Stretcher();
    explicit Stretcher (int32_t seed);

    // Sizes every buffer for the channel count, a block (window) and an
    // interval (hop) in samples. Must come before any call but the setters.
    void configure (int channels, int blockSamples, int intervalSamples, bool splitComputation);

    // The pitch factor and an optional tonality limit in cycles per sample
    // (0 or less: none). Below the limit frequencies scale by the factor,
    // above it they shift by a constant.
    void setPitch (float factor, float tonalityLimit = 0.0f);

    // The formant factor, and whether formants stay put when the pitch moves.
    void setFormant (float factor, bool compensatePitch = false);

    // The fundamental in cycles per sample that sets the formant smoothing;
    // 0 or less makes the engine estimate it every hop.
    void setFormantFundamental (float frequency);

    // Clears the running state; keeps the settings.
    void reset();

    // Restarts the engine on the given input (one array per channel, at least
    // inputLength samples each), so that the output starts without a fade-in.
    // Callers pass inputLatency() + outputLatency() x rate samples.
    void seek (const float* const* inputs, int inputLength);

    // Reads inputSamples from every input channel (0 allowed) and writes
    // exactly outputSamples to every output channel. Input is taken in as
    // the output advances, so input and output arrays must not overlap.
    void process (const float* const* inputs, int inputSamples, float* const* outputs, int outputSamples);

    int inputLatency() const noexcept;
    int outputLatency() const noexcept;

    int blockSamples() const noexcept { return stage.blockSamples(); }
    int interval() const noexcept { return stage.interval(); }
    int fftSize() const noexcept { return stage.fftSize(); }
    int bands() const noexcept { return bandCount; }

    // One spectral work item of the current hop, step < the hop's spectral
    // step count; the hop schedule calls these in order.
    void spectralStep (uint64_t step) noexcept;

private:
    struct HopState
    {
        uint64_t samplesSinceHop = ~uint64_t (0);
        uint64_t steps = 0, step = 0;
        bool newSpectrum = false;
        bool reanalysePrevious = false;
        bool mappedFrequencies = false;
        bool processFormants = false;
        float timeFactor = 0.0f;
        uint64_t spectralSteps = 0;
    };

    // Hop scheduling (StretcherProcess.cpp).
    void startHop (int outputIndex, int inputSamples, int outputSamples) noexcept;
    void runWorkItem (uint64_t item) noexcept;
    void copyInputUpTo (int index) noexcept;
    void primeInput (const float* const* inputs, int inputLength, float rate) noexcept;
    void zeroBands() noexcept;

    // Spectral steps (StretcherSpectral.cpp, StretcherFormants.cpp).
    float mapFrequency (float frequency) const noexcept;
    void rotateChannel (int channel) noexcept;
    void smoothBandEnergy (int step) noexcept;
    void collectPeaks() noexcept;
    void buildOutputMap() noexcept;
    void predictChannel (int channel) noexcept;
    void assemblePhases (int part) noexcept;
    void formantStep (int step) noexcept;
    float fundamentalBin() noexcept;
    float drawTimeFactor (float factor) noexcept;

    Band* channelBands (int channel) noexcept { return bandData.data() + (size_t) channel * (size_t) bandCount; }
    Prediction* channelPredictions (int channel) noexcept { return predictions.data() + (size_t) channel * (size_t) bandCount; }

    // Settings.
    int channels = 0;
    bool splitComputation = false;
    float pitchFactor = 1.0f;
    float tonalityLimit = 0.5f;
    float formantFactor = 1.0f, inverseFormantFactor = 1.0f;
    bool formantCompensation = false;
    float formantBase = 0.0f;

    // The stage and the stretcher's second copies of its state.
    Stft stage;
    Stft::InputState inputCopy;
    Stft::OutputState outputCopy;
    int bandCount = 0;
    int longStep = 1; // N / interval, rounded

    // Spectral records.
    std::vector<Band> bandData;             // channels x bands
    std::vector<Prediction> predictions;    // channels x bands
    std::vector<float> energy, smoothedEnergy;
    std::vector<MapPoint> outputMap;
    std::vector<Peak> peaks;                // bands / 2 reserved
    std::vector<float> formantMetric;       // bands + 2
    std::vector<float> scratchInput;        // blockSamples + interval
    std::vector<float> preRoll;             // outputLatency x channels
    std::vector<float*> preRollChannels;
    std::vector<const float*> offsetInputs;

    // Running state.
    HopState hop;
    int64_t previousInputOffset = -1;
    bool seekPending = false;
    float seekTimeFactor = 1.0f;
    uint64_t silenceCounter = 0;
    bool firstSilence = true;
    float smoothingCarry = 0.0f;
    float fundamentalWeightedSum = 0.0f, fundamentalWeightSum = 0.0f;
    float formantBaseBin = 0.0f;
    std::mt19937 generator;

    // The process() call in progress.
    const float* const* currentInputs = nullptr;
    int currentInputSamples = 0;
    int copiedInput = 0;
};

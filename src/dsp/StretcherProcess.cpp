#include "dsp/Stretcher.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

void Stretcher::copyInputUpTo (int index) noexcept
{
    index = std::min (std::max (index, copiedInput), currentInputSamples);
    const auto length = std::min (index - copiedInput, stage.blockSamples() + stage.interval());

    if (length > 0)
    {
        for (int c = 0; c < channels; ++c)
            stage.writeInput (c, length, currentInputs[c] + (index - length));
        stage.moveInput (length);
    }

    copiedInput = index;
}

void Stretcher::process (const float* const* inputs, int inputSamples, float* const* outputs, int outputSamples)
{
    if (channels <= 0)
        return;

    inputSamples = std::max (0, inputSamples);
    outputSamples = std::max (0, outputSamples);
    currentInputs = inputs;
    currentInputSamples = inputSamples;
    copiedInput = 0;

    float sum = 0.0f;
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < inputSamples; ++i)
            sum += inputs[c][i] * inputs[c][i];

    if (sum < 1.0e-15f)
    {
        if (silenceCounter >= 2 * (uint64_t) stage.blockSamples())
        {
            // Long silence: pass it straight through at almost no cost.
            if (firstSilence)
            {
                firstSilence = false;
                hop = HopState{};
                zeroBands();
            }

            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < outputSamples; ++i)
                    outputs[c][i] = inputSamples > 0 ? inputs[c][i % inputSamples] : 0.0f;

            copyInputUpTo (inputSamples);
            return;
        }

        silenceCounter += (uint64_t) inputSamples;
    }
    else
    {
        silenceCounter = 0;
        firstSilence = true;
    }

    const auto hopLength = (uint64_t) stage.interval();

    for (int i = 0; i < outputSamples; ++i)
    {
        if (hop.samplesSinceHop >= hopLength)
            startHop (i, inputSamples, outputSamples);

        // How much of the hop's work this sample has to have done.
        uint64_t due = hop.step;
        if (! splitComputation)
        {
            if (hop.samplesSinceHop == 0)
                due = hop.steps;
        }
        else
        {
            const auto share = (float) (hop.samplesSinceHop + 1) / (float) hopLength * ((float) hop.steps + 0.999f);
            due = std::min (hop.steps, (uint64_t) share);
        }

        while (hop.step < due)
            runWorkItem (hop.step++);

        ++hop.samplesSinceHop;

        if (splitComputation)
            stage.exchangeOutput (outputCopy);

        for (int c = 0; c < channels; ++c)
            outputs[c][i] = stage.readOutput (c);
        stage.moveOutput (1);

        if (splitComputation)
            stage.exchangeOutput (outputCopy);
    }

    copyInputUpTo (inputSamples);
    previousInputOffset -= inputSamples;
}

void Stretcher::startHop (int outputIndex, int inputSamples, int outputSamples) noexcept
{
    hop.samplesSinceHop = 0;
    hop.step = 0;
    hop.steps = 0;

    const auto position = (float) outputIndex * (float) inputSamples / (float) outputSamples;
    const auto inputOffset = (int64_t) std::round (position);
    const auto inputInterval = inputOffset - previousInputOffset;
    previousInputOffset = inputOffset;

    copyInputUpTo ((int) inputOffset);
    stage.copyInputTo (inputCopy);

    // With split computation the hop's synthesis lands one interval ahead of
    // what is read meanwhile from the copy.
    if (splitComputation)
    {
        stage.copyOutputTo (outputCopy);
        stage.moveOutput (stage.interval());
    }

    const auto ch = (uint64_t) channels;
    hop.newSpectrum = seekPending || inputInterval > 0;
    hop.mappedFrequencies = pitchFactor != 1.0f;
    hop.reanalysePrevious = false;

    if (hop.newSpectrum)
    {
        // The phase advance is measured between frames exactly one interval
        // apart, so a different input step needs the earlier frame again.
        hop.reanalysePrevious = seekPending || std::llabs ((long long) (inputInterval - stage.interval())) > 1;
        if (hop.reanalysePrevious)
            hop.steps += ch + 1;
        hop.steps += ch + 1;
    }

    hop.processFormants = formantFactor != 1.0f || (formantCompensation && hop.mappedFrequencies);
    hop.timeFactor = seekPending ? seekTimeFactor
                                 : (float) stage.interval() / (float) std::max<int64_t> (1, inputInterval);
    seekPending = false;

    hop.spectralSteps = 9 + ch + (hop.newSpectrum ? ch + 1 : 0) + (hop.mappedFrequencies ? 4 : 0)
                        + (hop.processFormants ? 3 : 0);
    hop.steps += hop.spectralSteps + 1 + ch;
}

void Stretcher::runWorkItem (uint64_t item) noexcept
{
    const auto ch = (uint64_t) channels;
    const auto bandsCount = (size_t) bandCount;

    if (hop.newSpectrum)
    {
        // Analysing a frame takes one work item per channel, then one that
        // copies the channels' spectra into the bands (into `field`). The
        // frame one interval back comes first when it must be analysed again.
        auto analyseFrame = [&] (int lookBack, std::complex<float> Band::*field) -> bool
        {
            if (item < ch)
            {
                stage.exchangeInput (inputCopy);
                stage.analyse ((int) item, lookBack);
                stage.exchangeInput (inputCopy);
                return true;
            }
            item -= ch;

            if (item == 0)
            {
                for (int c = 0; c < channels; ++c)
                {
                    const auto* spectrum = stage.spectrum (c);
                    auto* bandsOfChannel = channelBands (c);
                    for (size_t b = 0; b < bandsCount; ++b)
                        bandsOfChannel[b].*field = spectrum[b];
                }
                return true;
            }
            item -= 1;
            return false;
        };

        if (hop.reanalysePrevious && analyseFrame (stage.interval(), &Band::previousInput))
            return;

        if (analyseFrame (0, &Band::input))
            return;
    }

    if (item < hop.spectralSteps)
    {
        spectralStep (item);
        return;
    }
    item -= hop.spectralSteps;

    if (item == 0)
    {
        for (int c = 0; c < channels; ++c)
        {
            auto* spectrum = stage.spectrum (c);
            const auto* bandsOfChannel = channelBands (c);
            for (size_t b = 0; b < bandsCount; ++b)
                spectrum[b] = bandsOfChannel[b].output;
        }
        return;
    }
    item -= 1;

    if (item < ch)
        stage.synthesise ((int) item);
}

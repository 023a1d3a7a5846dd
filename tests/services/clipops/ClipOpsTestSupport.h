#pragma once

// Fixtures of the clip-operation tests: files made by sox, the frequency of
// a tone measured by a fine scan of its spectrum, and click onsets.

#include "support/Oracles.h"
#include "support/TempFolder.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <complex>
#include <vector>

namespace clipops_test
{
using testing_support::readAudio;
using testing_support::runTool;
using testing_support::TempFolder;

// sox -n with the arguments after the output: 32-bit float at 48 kHz, the
// same noise every time (-R).
inline bool sox (const juce::File& file, int channels, const juce::StringArray& effects, double rate = 48000.0)
{
    juce::StringArray arguments { "sox", "-R", "-n", "-r", juce::String ((int) rate), "-c", juce::String (channels), "-b",
                                  "32", "-e", "floating-point", file.getFullPathName() };
    arguments.addArray (effects);
    const auto run = runTool (arguments);
    return run.started && run.exitCode == 0 && file.existsAsFile();
}

// The files one after another, joined by sox.
inline bool soxJoinFiles (const std::vector<juce::File>& parts, const juce::File& output)
{
    juce::StringArray arguments { "sox" };
    for (const auto& part : parts)
        arguments.add (part.getFullPathName());
    arguments.add (output.getFullPathName());
    const auto run = runTool (arguments);
    return run.started && run.exitCode == 0 && output.existsAsFile();
}

// A click track: a 2 ms burst every `every` seconds, `count` of them, the first at 0.
inline bool soxClicks (const juce::File& file, double every, int count)
{
    return sox (file, 1, { "synth", "0.002", "square", "1000", "pad", "0", juce::String (every - 0.002, 6), "repeat",
                           juce::String (count - 1) });
}

// The tone's frequency: the peak of the Hann-windowed spectrum of the middle
// of the channel, scanned in 0.01 Hz steps around a guess.
inline double toneFrequency (const juce::AudioBuffer<float>& audio, double rate, double guess)
{
    const int n = audio.getNumSamples();
    const int from = n / 4, count = n / 2;
    const float* x = audio.getReadPointer (0);
    std::vector<double> windowed ((size_t) count);
    for (int i = 0; i < count; ++i)
        windowed[(size_t) i] = x[from + i] * (0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / (count - 1)));
    const auto power = [&] (double f)
    {
        // The DFT at f, by a rotating phasor.
        const double w = 2.0 * juce::MathConstants<double>::pi * f / rate;
        const std::complex<double> step (std::cos (w), -std::sin (w));
        std::complex<double> phasor (1.0, 0.0), sum (0.0, 0.0);
        for (int i = 0; i < count; ++i)
        {
            sum += windowed[(size_t) i] * phasor;
            phasor *= step;
        }
        return std::norm (sum);
    };
    const auto scan = [&] (double low, double high, double step)
    {
        double best = low, bestPower = -1.0;
        for (double f = low; f <= high; f += step)
            if (const double p = power (f); p > bestPower)
            {
                bestPower = p;
                best = f;
            }
        return best;
    };
    const double coarse = scan (guess * 0.97, guess * 1.03, 0.5);
    return scan (coarse - 0.6, coarse + 0.6, 0.01);
}

// The last line of what soxi answers for the option (warnings come before it).
inline juce::String soxi (const juce::File& file, const char* option)
{
    const auto lines = juce::StringArray::fromLines (runTool ({ "soxi", option, file.getFullPathName() }).output.trim());
    return lines.isEmpty() ? juce::String() : lines[lines.size() - 1].trim();
}

inline double cents (double frequency, double reference) { return 1200.0 * std::log2 (frequency / reference); }

// The starts (seconds) of the bursts: the first sample above the threshold
// after at least `quiet` seconds below it.
inline std::vector<double> clickTimes (const juce::AudioBuffer<float>& audio, double rate, float threshold = 0.2f,
                                       double quiet = 0.1)
{
    std::vector<double> times;
    const float* x = audio.getReadPointer (0);
    int64_t lastLoud = -(int64_t) (quiet * rate) - 1;
    for (int i = 0; i < audio.getNumSamples(); ++i)
    {
        if (std::abs (x[i]) > threshold)
        {
            if (i - lastLoud > (int64_t) (quiet * rate))
                times.push_back (i / rate);
            lastLoud = i;
        }
    }
    return times;
}
} // namespace clipops_test

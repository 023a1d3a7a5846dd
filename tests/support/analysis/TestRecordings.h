#pragma once

// Recordings for the analysis tests: click tracks made by sox, and tones,
// chords, drum loops and small band recordings made by numpy (Debian's
// python3-numpy, run by /usr/bin/python3), written as WAV files into a test's
// temporary folder and read back through the toolkit.

#include "support/Oracles.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace analysis_test
{
using testing_support::runTool;
using testing_support::TempFolder;

constexpr int rate = 22050;

// Mono samples of a file (the first channel), empty when unreadable.
inline std::vector<float> monoSamples (const juce::File& file)
{
    const auto audio = testing_support::readAudio (file);
    if (audio.buffer.getNumChannels() < 1)
        return {};
    const auto* data = audio.buffer.getReadPointer (0);
    return { data, data + audio.buffer.getNumSamples() };
}

// A click track by sox: `beats` short 1500 Hz clicks, one every round(rate ×
// 60 / bpm) samples, after `leadSamples` of silence. Answers the exact tempo
// the whole-sample beat gives.
inline double soxClickTrack (const juce::File& file, double bpm, int beats, int leadSamples = 0,
                             int sampleRate = rate)
{
    const int beat = (int) std::lround (sampleRate * 60.0 / bpm);
    const int click = 400;
    juce::StringArray arguments { "sox", "-r", juce::String (sampleRate), "-n", "-r", juce::String (sampleRate), "-c", "1", "-b", "16",
                                  file.getFullPathName(), "synth", juce::String (click) + "s", "sine", "1500",
                                  "fade", "0", juce::String (click) + "s", juce::String (click - 20) + "s",
                                  "pad", "0", juce::String (beat - click) + "s", "repeat", juce::String (beats - 1) };
    if (leadSamples > 0)
        arguments.addArray ({ "pad", juce::String (leadSamples) + "s", "0" });
    const auto run = runTool (arguments);
    EXPECT_TRUE (run.started && run.exitCode == 0) << run.output;
    return sampleRate * 60.0 / beat;
}

// Runs numpy code that sets `x` (mono samples at `sr`, or a frames × channels
// array) and writes it as a 16-bit WAV, clipped to ±1 and scaled to a peak of
// `peak` unless `peak` is 0.
inline bool numpyAudio (const juce::File& file, const juce::String& code, int sampleRate = rate, double peak = 0.9)
{
    const juce::String script =
        "import sys, wave\n"
        "import numpy as np\n"
        "sr = int(sys.argv[2])\n"
        "rng = np.random.default_rng(7)\n"
        + code + "\n"
        "x = np.asarray(x, dtype=np.float64)\n"
        "if x.ndim == 1: x = x[:, None]\n"
        "peak = float(sys.argv[3])\n"
        "if peak > 0: x = x / max(1e-12, np.abs(x).max()) * peak\n"
        "pcm = np.clip(np.round(x * 32767), -32768, 32767).astype('<i2')\n"
        "w = wave.open(sys.argv[1], 'wb'); w.setnchannels(x.shape[1]); w.setsampwidth(2); w.setframerate(sr)\n"
        "w.writeframes(pcm.tobytes()); w.close()\n";
    const auto run = runTool ({ "/usr/bin/python3", "-c", script, file.getFullPathName(), juce::String (sampleRate),
                                juce::String (peak) });
    EXPECT_TRUE (run.started && run.exitCode == 0) << run.output;
    return run.exitCode == 0 && file.existsAsFile();
}

// Numpy helpers the snippets below use: a decaying harmonic tone of a MIDI
// note, a kick, a snare and a hat; `place(x, t, s)` adds s at t seconds.
inline juce::String instruments()
{
    return "def hz(m, a4=440.0): return a4 * 2 ** ((m - 69) / 12)\n"
           "def note(m, dur, harmonics=6, decay=1.5, a4=440.0):\n"
           "    t = np.arange(int(dur * sr)) / sr\n"
           "    s = sum(np.sin(2 * np.pi * hz(m, a4) * h * t) / h for h in range(1, harmonics + 1) if hz(m, a4) * h < sr / 2)\n"
           "    env = np.minimum(1, t / 0.01) * np.exp(-decay * t)\n"
           "    return s * env\n"
           "def kick():\n"
           "    t = np.arange(int(0.18 * sr)) / sr\n"
           "    return np.sin(2 * np.pi * (50 * t + 70 * (1 - np.exp(-t * 30)) / 30)) * np.exp(-t * 18)\n"
           "def snare():\n"
           "    t = np.arange(int(0.12 * sr)) / sr\n"
           "    return (rng.standard_normal(len(t)) * 0.6 + np.sin(2 * np.pi * 190 * t)) * np.exp(-t * 30)\n"
           "def hat():\n"
           "    t = np.arange(int(0.04 * sr)) / sr\n"
           "    return np.diff(rng.standard_normal(len(t) + 1)) * 0.25 * np.exp(-t * 90)\n"
           "def place(x, at, s):\n"
           "    i = int(round(at * sr))\n"
           "    if i >= len(x): return\n"
           "    n = min(len(s), len(x) - i); x[i:i + n] += s[:n]\n";
}

// A drum loop (kick on 1 and 3, snare on 2 and 4, hats on eighths) at a
// tempo for `seconds`, starting at `lead` seconds.
inline bool numpyDrumLoop (const juce::File& file, double bpm, double seconds, double lead = 0.0)
{
    return numpyAudio (file, instruments()
        + "bpm = " + juce::String (bpm, 6) + "; lead = " + juce::String (lead, 6) + "\n"
          "x = np.zeros(int((" + juce::String (seconds, 6) + ") * sr))\n"
          "b = 60 / bpm; k = 0\n"
          "while lead + k * b < len(x) / sr:\n"
          "    place(x, lead + k * b, kick() if k % 2 == 0 else snare())\n"
          "    place(x, lead + k * b, hat()); place(x, lead + (k + 0.5) * b, hat()); k += 1\n");
}

// A band: drums as above, a bass note on every beat and a held chord per
// bar (or per half bar where a bar lists two), in `beatsPerBar` beats.
// Each bar is a list of chords, each chord a list of MIDI notes whose first
// is the bass. Answers false when numpy failed.
inline bool numpyBand (const juce::File& file, double bpm, const juce::String& barsPython, int beatsPerBar = 4,
                       double lead = 0.0, double tail = 1.0)
{
    return numpyAudio (file, instruments()
        + "bpm = " + juce::String (bpm, 6) + "; lead = " + juce::String (lead, 6) + "; h = " + juce::String (beatsPerBar) + "\n"
          "bars = " + barsPython + "\n"
          "b = 60 / bpm\n"
          "x = np.zeros(int((lead + len(bars) * h * b + " + juce::String (tail, 6) + ") * sr))\n"
          "for i, bar in enumerate(bars):\n"
          "    at = lead + i * h * b\n"
          "    part = h * b / len(bar)\n"
          "    for j, chord in enumerate(bar):\n"
          "        start = at + j * part\n"
          "        for m in chord[1:]: place(x, start, 0.22 * note(m, part, decay=0.6))\n"
          "        for k in range(int(round(part / b))): place(x, start + k * b, 0.35 * note(chord[0], b * 0.9, harmonics=4, decay=2.5))\n"
          "    for k in range(h):\n"
          "        t = at + k * b\n"
          "        place(x, t, 0.5 * (kick() if k % 2 == 0 else snare())); place(x, t, hat()); place(x, t + b / 2, hat())\n");
}
} // namespace analysis_test

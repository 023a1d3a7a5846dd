#pragma once

#include "engine/mixdown/MixdownFiles.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// One output of an offline render.
struct MixdownTarget
{
    // Which signal it takes.
    static constexpr int main = -1;        // Main's mix
    static constexpr int track = -2;       // the one track
    static constexpr int unmastered = -3;  // Main's mix before mastering
    // 0 and up: the stem of that number.

    juce::File file;         // the final file
    juce::File writeFile;    // where the render writes
    juce::File pendingFile;  // the finished file before it is put in place
    int index = main;
    std::unique_ptr<juce::AudioFormatWriter> writer;  // open while the render writes
    int64_t written = 0;     // samples written through the writer
    bool converted = false;  // pendingFile holds the whole final file
};

// The outputs of one render, in the render's order. Direct mode (WAV at the
// device's rate) writes each into its pending file as it renders; otherwise
// each renders into a float WAV beside it (".rendering.wav") that is
// converted into the pending file at the end. Only commit puts the pending
// files in place of the finals; discard leaves the finals as they were.
class MixdownOutputs
{
public:
    explicit MixdownOutputs (bool directMode) : direct (directMode) {}
    ~MixdownOutputs() { discard(); }

    bool isDirect() const noexcept { return direct; }

    void add (const juce::File& file, int index);
    int size() const noexcept { return (int) targets.size(); }
    MixdownTarget& operator[] (int i) { return targets[(size_t) i]; }
    const MixdownTarget& operator[] (int i) const { return targets[(size_t) i]; }

    // Opens every writer at the device's rate (bits in direct mode, else 32-bit
    // float). Empty, or "Couldn't write " + the final file of the first that failed.
    juce::String open (double rate, int bits);
    // n samples of two channels into the target's writer; false when the write failed.
    bool write (int i, const float* left, const float* right, int n);
    // Closes every writer and checks each file holds what was written; empty
    // or "Couldn't write " + the final file of the first that doesn't.
    juce::String close();
    // Converts each render into its pending file (MixdownFiles::convert),
    // deleting the render after; empty or the first failure's sentence.
    // progress gets the target's number and its fraction.
    juce::String convertAll (const MixdownSettings& settings, int blockSize, const std::function<bool()>& shouldExit,
                             const std::function<void (int, double)>& progress);
    // Puts every pending file in place of its final file, in order; empty or
    // "Couldn't write " + the final file that couldn't be replaced.
    juce::String commit();
    // Every writer closed and every file of the render deleted, finished or
    // not; final files already there stay as they were.
    void discard();

private:
    bool direct;
    std::vector<MixdownTarget> targets;
};

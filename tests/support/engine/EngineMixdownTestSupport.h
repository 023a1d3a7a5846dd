#pragma once

// An engine on the fake device with a small song, rendered offline through
// startMixdown and finishMixdown into a temporary folder, and the outside
// tools that check what it wrote.

#include "support/engine/EngineRenderTestSupport.h"
#include "support/Oracles.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

namespace mixdown_test
{
using namespace engine_render_test;
using testing_support::runTool;
using testing_support::TempFolder;

constexpr double level = 0.5;  // the instrument's constant output

struct MixdownRig : RenderRig
{
    // A render of the range start..end (quarter notes, 120 bpm: two a second) with a tail.
    static AudioEngine::MixdownSettings settings (double start, double end, double tail)
    {
        AudioEngine::MixdownSettings s;
        s.start = start;
        s.end = end;
        s.tail = tail;
        return s;
    }

    // Starts the render and waits for it: its result, or "refused: " + the refusal.
    juce::String run (AudioEngine::MixdownSettings s, juce::String* outFile = nullptr)
    {
        const auto refusal = engine.startMixdown (std::move (s));
        if (refusal.isNotEmpty())
            return "refused: " + refusal;
        return waitForFinish (outFile);
    }

    juce::String waitForFinish (juce::String* outFile = nullptr)
    {
        juce::String status, file;
        for (int i = 0; i < 300000 && ! engine.finishMixdown (status, file); ++i)
            juce::Thread::sleep (1);
        if (outFile != nullptr)
            *outFile = file;
        return status;
    }

    // The names in the folder, sorted.
    juce::StringArray files() const
    {
        juce::StringArray names;
        for (const auto& entry : folder.folder.findChildFiles (juce::File::findFilesAndDirectories, true))
            names.add (entry.getRelativePathFrom (folder.folder));
        names.sort (false);
        return names;
    }

    TempFolder folder { "velmor-mixdown" };
};

// One field of the first audio stream as ffprobe tells it.
inline juce::String probe (const juce::File& file, const char* field)
{
    const auto run = runTool ({ "ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                                juce::String ("stream=") + field, "-of", "default=noprint_wrappers=1:nokey=1",
                                file.getFullPathName() });
    return run.exitCode == 0 ? run.output.trim() : "ffprobe failed: " + run.output;
}

// soxi's answer for one option ("-r", "-b", "-s", "-e").
inline juce::String soxi (const juce::File& file, const char* option)
{
    // Its answer is the last line (warnings may come before it).
    const auto run = runTool ({ "soxi", option, file.getFullPathName() });
    auto lines = juce::StringArray::fromLines (run.output.trim());
    return run.exitCode == 0 && ! lines.isEmpty() ? lines[lines.size() - 1].trim() : "soxi failed: " + run.output;
}

// The number of sample frames a decoder gives (ffmpeg, which reads MP3's LAME tag).
inline int decodedLength (const juce::File& file, const juce::File& scratch)
{
    const auto run = runTool ({ "ffmpeg", "-v", "error", "-y", "-i", file.getFullPathName(), "-c:a", "pcm_f32le",
                                scratch.getFullPathName() });
    if (run.exitCode != 0)
        return -1;
    const int length = testing_support::readAudio (scratch).buffer.getNumSamples();
    scratch.deleteFile();
    return length;
}
} // namespace mixdown_test

#pragma once

// The outside tools the audio tests check against (sox, soxi, flac, mpg123,
// ffprobe), run as child processes from an argument array (no shell), and a
// whole audio file read back through the toolkit's formats.

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_core/juce_core.h>

#include <memory>

namespace testing_support
{
struct ToolRun
{
    bool started = false;
    int exitCode = -1;
    juce::String output;  // standard output and error together
};

// Runs the tool and waits (at most two minutes) for it to end.
inline ToolRun runTool (const juce::StringArray& arguments)
{
    ToolRun run;
    juce::ChildProcess process;
    if (! process.start (arguments, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return run;

    run.started = true;
    run.output = process.readAllProcessOutput();
    process.waitForProcessToFinish (120000);
    run.exitCode = (int) process.getExitCode();
    return run;
}

// A 1000 Hz sine (or another) of seconds at a peak level in dBFS, stereo
// 32-bit float at the rate, made by sox into the file.
inline bool soxSine (const juce::File& file, double seconds, double levelDb, double rate = 48000.0,
                     double frequency = 1000.0)
{
    const auto run = runTool ({ "sox", "-n", "-r", juce::String ((int) rate), "-c", "2", "-b", "32", "-e",
                                "floating-point", file.getFullPathName(), "synth", juce::String (seconds, 3), "sine",
                                juce::String (frequency, 3), "gain", juce::String (levelDb, 3) });
    return run.started && run.exitCode == 0 && file.existsAsFile();
}

// Joins files one after another into the output with sox.
inline bool soxJoin (const juce::StringArray& parts, const juce::File& output)
{
    juce::StringArray arguments { "sox" };
    arguments.addArray (parts);
    arguments.add (output.getFullPathName());
    const auto run = runTool (arguments);
    return run.started && run.exitCode == 0 && output.existsAsFile();
}

struct ReadAudio
{
    juce::AudioBuffer<float> buffer;
    double rate = 0.0;
    int bits = 0;
    bool floating = false;
    juce::String format;  // the format's name, empty when unreadable
};

// The whole file through the toolkit's basic formats (WAV, AIFF, FLAC, Ogg).
inline ReadAudio readAudio (const juce::File& file)
{
    ReadAudio result;
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return result;

    result.rate = reader->sampleRate;
    result.bits = (int) reader->bitsPerSample;
    result.floating = reader->usesFloatingPointData;
    result.format = reader->getFormatName();
    result.buffer.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&result.buffer, 0, (int) reader->lengthInSamples, 0, true, true);
    return result;
}
} // namespace testing_support

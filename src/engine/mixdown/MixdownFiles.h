#pragma once

#include "engine/mixdown/MixdownSettings.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <functional>
#include <memory>

// The file ends of an offline render: the writers it writes through, the
// conversion of a finished float render into the chosen format and rate, and
// the names the render works under.
//
// No output is written under its own name: a render writes beside each
// target under a temporary name, and only a render that succeeded whole puts
// its files in place (MixdownOutputs), so a failed or cancelled one leaves a
// file already there as it was.
namespace MixdownFiles
{
// ".wav", ".flac", ".ogg", ".mp3" for the formats 0..3; any other: ".wav".
juce::String extensionFor (int format);

// The float render of a converted target, beside it: its name without the
// extension (what follows the last dot, when that dot isn't the first
// character) followed by ".rendering.wav".
juce::File renderingFileFor (const juce::File& file);
// The finished target before it is put in place, beside it: its name
// followed by ".partial".
juce::File pendingFileFor (const juce::File& file);

// The index of the Ogg Vorbis quality option (64, 80, ... 500 kbps) nearest
// to kbps; the earlier on a tie.
int oggQualityFor (const juce::StringArray& options, int kbps);

// A stereo WAV writer on the file (an existing file replaced) at the rate:
// 32 bits writes float, anything else integers of that width. None when the
// file can't be opened.
std::unique_ptr<juce::AudioFormatWriter> writeWav (const juce::File& file, double rate, int bits);
// A stereo writer of the settings' format (0 WAV, 1 FLAC at 16 or 24 bits
// and compression 5, otherwise Ogg Vorbis at the quality nearest kbps); MP3
// is the MP3 writer's. None when the file can't be opened.
std::unique_ptr<juce::AudioFormatWriter> makeWriter (const juce::File& file, double rate, const MixdownSettings& settings);

// Closes the writer (finishing its file) and reads the file back: true when
// it holds the samples written.
bool closeWriter (std::unique_ptr<juce::AudioFormatWriter>& writer, const juce::File& file, int64_t samples);

// Converts a float render into `writeTo` in the settings' format and rate
// (the render's rate when it is 0), resampling when they differ; blocks of
// blockSize, each preceded by a look at shouldExit. Empty on success, else
// the sentence (naming the final file `target`), with writeTo deleted.
juce::String convert (const juce::File& render, const juce::File& target, const juce::File& writeTo,
                      const MixdownSettings& settings, int blockSize, const std::function<bool()>& shouldExit,
                      const std::function<void (double)>& progress);

// A file named from outside text (a song's or a track's name) in the chosen
// folder, with the format's extension: the name made legal first, and none
// (a default juce::File) when the result wouldn't lie inside the folder.
juce::File fileInFolder (const juce::File& folder, const juce::String& name, int format);
// Whether a file the caller chose lies inside the folder it names: an
// absolute path with no "." or ".." part.
bool staysInItsFolder (const juce::String& path);
} // namespace MixdownFiles

#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// The stem models' files: where they live, whether one is present, and their
// download. Kind 1 is the six-stem model ("htdemucs_6s.onnx", fetched as one
// file); any other kind the four-stem model ("htdemucs.onnx", fetched as a
// gzip-compressed tar package). Each kind's address, size and SHA-256 digest
// are settings without built-in values. Only a complete file whose size and
// digest were checked ever takes the model file's name.
namespace StemModels
{
struct Source
{
    juce::String address;   // https, or http to loopback only
    juce::int64 size = 0;   // of the model file (not of a package)
    juce::String sha256;    // of the model file, 64 lower-case hex digits
};

// The settings of a kind, set by the program's settings (any thread).
void setSource (int kind, Source source);
Source source (int kind);

// "htdemucs_6s.onnx" for kind 1, "htdemucs.onnx" otherwise.
juce::String fileName (int kind);

// The kind's file in "Models" beside the program when that file exists,
// else in "Models" of the settings folder.
juce::File modelFile (int kind);

// True when the kind's model file exists with the expected size (the digest
// isn't computed here).
bool hasModel (int kind);

// For a model that hasModel accepted but that didn't open: checks its digest
// and deletes a file that isn't the expected one, so that the next split
// offers the download again. True when the file was deleted.
bool discardIfWrong (int kind);

// Takes the fraction done (0..1); answers false when the work is to stop.
using Progress = std::function<bool (double)>;

// Fetches, checks and installs the kind's model; empty or the sentence.
juce::String downloadModel (int kind, const Progress& progress);

// Takes "htdemucs.onnx" out of a gzip-compressed tar package, checks it
// against the four-stem model's size and digest and installs it as `model`.
juce::String unpackModel (const juce::File& package, const juce::File& model);

// The SHA-256 digest of a whole file as 64 lower-case hex digits; empty when
// it can't be read.
juce::String sha256Of (const juce::File& file);
} // namespace StemModels

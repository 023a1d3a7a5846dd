#pragma once

#include "services/mp3/LameLibrary.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

// One MP3 file written from stereo float blocks through LAME (constant bit
// rate, joint stereo, with the LAME tag frame written over the file's start
// at the end). Owned by its user and used by one thread at a time; several
// writers may run on different threads at once.
class Mp3Writer
{
public:
    Mp3Writer() = default;
    // Closes the encoder; a file never finished is closed and deleted.
    ~Mp3Writer();

    // Empty when the file is open and the encoder ready, else the sentence.
    // The bit rate is the nearest allowed one; the rate is rounded to whole Hz.
    juce::String start (const juce::File& file, double sampleRate, int kbps);
    // False once anything failed (true before a start).
    bool write (const float* left, const float* right, int count);
    // Empty when the whole file is written, else the sentence (the file is
    // then deleted). The encoder and the stream are closed in every case.
    juce::String finish();

    // The allowed bit rate nearest to the one asked (the lower of two equally
    // near, except that 320 keeps a tie with 256).
    static int nearestBitRate (int kbps);

    Mp3Writer (const Mp3Writer&) = delete;
    Mp3Writer& operator= (const Mp3Writer&) = delete;

private:
    void grow (size_t bytes);
    void closeEncoder();

    LameLibrary::Handle encoder = nullptr;
    std::unique_ptr<juce::FileOutputStream> stream;
    std::vector<unsigned char> buffer;
    juce::File file;
    bool failed = false;
};

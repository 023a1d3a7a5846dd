#include "services/mp3/Mp3Writer.h"

#include <array>
#include <cmath>
#include <cstdlib>

namespace
{
constexpr std::array<int, 14> bitRates { 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 };
constexpr size_t tagFrameMax = 2880;
} // namespace

Mp3Writer::~Mp3Writer()
{
    closeEncoder();

    if (stream != nullptr)
    {
        stream.reset();
        file.deleteFile();
    }
}

void Mp3Writer::closeEncoder()
{
    if (encoder != nullptr)
    {
        LameLibrary::get().lame_close (encoder);
        encoder = nullptr;
    }
}

int Mp3Writer::nearestBitRate (int kbps)
{
    int chosen = 320;
    for (const int rate : bitRates)
        if (std::abs ((long) rate - kbps) < std::abs ((long) chosen - kbps))
            chosen = rate;
    return chosen;
}

void Mp3Writer::grow (size_t bytes)
{
    if (buffer.size() < bytes)
        buffer.resize (bytes);
}

juce::String Mp3Writer::start (const juce::File& target, double sampleRate, int kbps)
{
    const auto& lame = LameLibrary::get();
    if (lame.error().isNotEmpty())
        return lame.error();

    if (encoder != nullptr || stream != nullptr)
        return "This MP3 has already started.";

    encoder = lame.lame_init();
    if (encoder == nullptr)
        return "LAME couldn't start.";

    const int bitRate = nearestBitRate (kbps);
    // Halves to even; a rate beyond int's range is LAME's to refuse.
    const double rounded = std::isfinite (sampleRate) ? std::nearbyint (sampleRate) : 0.0;
    const int rate = rounded > 0.0 && rounded < 2.0e9 ? (int) rounded : 0;

    lame.lame_set_in_samplerate (encoder, rate);
    lame.lame_set_num_channels (encoder, 2);
    lame.lame_set_brate (encoder, bitRate);
    lame.lame_set_mode (encoder, 1);
    lame.lame_set_quality (encoder, 2);
    lame.lame_set_VBR (encoder, 0);
    lame.lame_set_bWriteVbrTag (encoder, 1);

    if (rate <= 0 || lame.lame_init_params (encoder) < 0)
        return "LAME can't write " + juce::String (rate) + " Hz at " + juce::String (bitRate) + " kbps.";

    // Only now, with LAME's consent, is the file touched (a folder in its
    // place is never removed: the stream then fails to open).
    if (target.existsAsFile())
        target.deleteFile();
    auto opened = std::make_unique<juce::FileOutputStream> (target, 16384);
    if (opened->failedToOpen())
        return "Couldn't write " + target.getFullPathName();

    stream = std::move (opened);
    file = target;
    failed = false;
    return {};
}

bool Mp3Writer::write (const float* left, const float* right, int count)
{
    if (encoder == nullptr || stream == nullptr || failed)
        return ! failed;

    if (count <= 0)
        return true;

    grow ((size_t) count / 4 + (size_t) count + 7200);
    const int bytes = LameLibrary::get().lame_encode_buffer_ieee_float (encoder, left, right, count, buffer.data(),
                                                                        (int) buffer.size());
    if (bytes < 0)
        failed = true;
    else if (bytes > 0 && ! stream->write (buffer.data(), (size_t) bytes))
        failed = true;

    return ! failed;
}

juce::String Mp3Writer::finish()
{
    if (encoder == nullptr || stream == nullptr)
        return "This MP3 never started.";

    const auto& lame = LameLibrary::get();
    grow (7200);
    const int bytes = lame.lame_encode_flush (encoder, buffer.data(), (int) buffer.size());
    if (bytes < 0)
        failed = true;
    else if (bytes > 0 && ! stream->write (buffer.data(), (size_t) bytes))
        failed = true;

    if (! failed)
    {
        std::array<unsigned char, tagFrameMax> tag {};
        const size_t tagBytes = lame.lame_get_lametag_frame (encoder, tag.data(), tag.size());
        if (tagBytes >= 1 && tagBytes <= tagFrameMax)
        {
            stream->flush();
            // Over the frame the encoder reserved at the file's start.
            if (! stream->setPosition (0) || ! stream->write (tag.data(), tagBytes))
                failed = true;
        }
    }

    stream->flush();
    if (stream->getStatus().failed())
        failed = true;

    closeEncoder();
    stream.reset();

    if (failed)
    {
        file.deleteFile();
        return "Couldn't write " + file.getFullPathName();
    }
    return {};
}

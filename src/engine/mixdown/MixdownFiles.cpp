#include "engine/mixdown/MixdownFiles.h"

#include "platform/FileNames.h"

#include "services/mp3/Mp3Writer.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr int streamBuffer = 32768;

// A fresh output stream on the file: a file already there goes first; a
// folder in its place is never removed (the stream then fails to open).
std::unique_ptr<juce::FileOutputStream> openFresh (const juce::File& file)
{
    if (file.existsAsFile())
        file.deleteFile();

    auto stream = std::make_unique<juce::FileOutputStream> (file, streamBuffer);
    if (stream->failedToOpen())
        return nullptr;
    return stream;
}

std::unique_ptr<juce::AudioFormatWriter> writerOn (juce::AudioFormat& format, const juce::File& file, double rate,
                                                   int bits, int quality)
{
    auto stream = openFresh (file);
    if (stream == nullptr)
        return nullptr;

    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (stream.get(), rate, 2, bits, {}, quality));
    if (writer != nullptr)
        stream.release();  // the writer owns it
    return writer;
}

} // namespace

namespace MixdownFiles
{
juce::String extensionFor (int format)
{
    switch (format)
    {
        case 1: return ".flac";
        case 2: return ".ogg";
        case 3: return ".mp3";
        default: return ".wav";
    }
}

juce::File renderingFileFor (const juce::File& file)
{
    const auto name = file.getFileName();
    const int dot = name.lastIndexOfChar ('.');
    const auto stem = dot > 0 ? name.substring (0, dot) : name;
    return file.getSiblingFile (stem + ".rendering.wav");
}

juce::File pendingFileFor (const juce::File& file)
{
    return file.getSiblingFile (file.getFileName() + ".partial");
}

int oggQualityFor (const juce::StringArray& options, int kbps)
{
    int best = 0;
    long bestDistance = std::numeric_limits<long>::max();
    for (int i = 0; i < options.size(); ++i)
    {
        const long distance = std::abs ((long) options[i].getIntValue() - kbps);
        if (distance < bestDistance)
        {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

std::unique_ptr<juce::AudioFormatWriter> writeWav (const juce::File& file, double rate, int bits)
{
    juce::WavAudioFormat wav;
    return writerOn (wav, file, rate, bits == 32 ? 32 : bits, 0);
}

std::unique_ptr<juce::AudioFormatWriter> makeWriter (const juce::File& file, double rate, const MixdownSettings& settings)
{
    switch (settings.format)
    {
        case 0:
            return writeWav (file, rate, settings.bits);
        case 1:
        {
            juce::FlacAudioFormat flac;
            return writerOn (flac, file, rate, settings.bits == 16 ? 16 : 24, 5);
        }
        default:
        {
            juce::OggVorbisAudioFormat ogg;
            return writerOn (ogg, file, rate, 32, oggQualityFor (ogg.getQualityOptions(), settings.kbps));
        }
    }
}

bool closeWriter (std::unique_ptr<juce::AudioFormatWriter>& writer, const juce::File& file, int64_t samples)
{
    if (writer == nullptr)
        return false;

    writer.reset();  // finishes the file

    // Read by its content: a file on its way has a name no format claims.
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file.createInputStream()));
    return reader != nullptr && reader->numChannels == 2 && reader->lengthInSamples == samples;
}

juce::String convert (const juce::File& render, const juce::File& target, const juce::File& writeTo,
                      const MixdownSettings& settings, int blockSize, const std::function<bool()>& shouldExit,
                      const std::function<void (double)>& progress)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (render));
    if (reader == nullptr || reader->sampleRate <= 0.0)
        return "Couldn't read the render of " + target.getFileName();

    const juce::String cantWrite = "Couldn't write " + target.getFullPathName();
    const double renderRate = reader->sampleRate;
    const double outputRate = settings.sampleRate > 0.0 ? settings.sampleRate : renderRate;
    const bool resample = std::abs (outputRate - renderRate)
                          > std::numeric_limits<double>::epsilon() * std::max (outputRate, renderRate);
    const int block = std::max (1, blockSize);

    Mp3Writer mp3;
    std::unique_ptr<juce::AudioFormatWriter> writer;

    if (settings.format == 3)
    {
        if (auto problem = mp3.start (writeTo, outputRate, settings.kbps); problem.isNotEmpty())
            return problem;
    }
    else
    {
        writer = makeWriter (writeTo, outputRate, settings);
        if (writer == nullptr)
        {
            writeTo.deleteFile();
            return cantWrite;
        }
    }

    const int64_t renderLength = reader->lengthInSamples;
    const int64_t total = resample ? (int64_t) std::llround ((double) renderLength * outputRate / renderRate)
                                   : renderLength;

    juce::AudioFormatReaderSource source (reader.get(), false);
    juce::ResamplingAudioSource resampler (&source, false, 2);
    if (resample)
    {
        resampler.setResamplingRatio (renderRate / outputRate);
        resampler.prepareToPlay (block, outputRate);
    }

    juce::AudioBuffer<float> buffer (2, block);
    const auto fail = [&] (const juce::String& text)
    {
        writer.reset();
        if (resample)
            resampler.releaseResources();
        writeTo.deleteFile();  // the MP3 writer deletes its own unfinished file as it goes
        return text;
    };

    for (int64_t p = 0; p < total; p += block)
    {
        if (shouldExit != nullptr && shouldExit())
            return fail ("Cancelled");

        const int n = (int) std::min<int64_t> (block, total - p);

        if (resample)
        {
            juce::AudioSourceChannelInfo info (&buffer, 0, n);
            resampler.getNextAudioBlock (info);
        }
        else if (! reader->read (&buffer, 0, n, p, true, true))
        {
            return fail (cantWrite);
        }

        const bool written = settings.format == 3
                                 ? mp3.write (buffer.getReadPointer (0), buffer.getReadPointer (1), n)
                                 : writer->writeFromFloatArrays (buffer.getArrayOfReadPointers(), 2, n);
        if (! written)
            return fail (cantWrite);

        if (progress != nullptr)
            progress ((double) (p + n) / (double) (total < 2 ? 1 : total));
    }

    if (resample)
        resampler.releaseResources();

    if (settings.format == 3)
    {
        // The MP3 writer deletes its file when it fails, and names it: the
        // sentence names the file the user chose.
        return mp3.finish().isEmpty() ? juce::String() : cantWrite;
    }

    if (! closeWriter (writer, writeTo, total))
    {
        writeTo.deleteFile();
        return cantWrite;
    }
    return {};
}

juce::File fileInFolder (const juce::File& folder, const juce::String& name, int format)
{
    const auto file = folder.getChildFile (Platform::legalFileName (name, "Untitled") + extensionFor (format));
    return Platform::staysInside (file, folder) ? file : juce::File();
}

bool staysInItsFolder (const juce::String& path)
{
    if (! juce::File::isAbsolutePath (path))
        return false;

    for (const auto& part : juce::StringArray::fromTokens (path, "/", ""))
        if (part == "." || part == "..")
            return false;
    return true;
}
} // namespace MixdownFiles

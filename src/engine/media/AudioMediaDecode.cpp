#include "engine/media/AudioMedia.h"
#include "engine/media/AudioMediaPaths.h"

#include <cmath>
#include <limits>
#include <new>

namespace
{
// Frames read, or resampled, between two looks at the stop flag: a few
// milliseconds of work.
constexpr int chunkFrames = 65536;

// File rates outside this range come from damaged headers; resampling from
// them would turn a small file into gigabytes.
constexpr double lowestFileRate = 1000.0;
constexpr double highestFileRate = 1536000.0;

// No codec the program reads packs more frames than this into one byte (even
// digital silence in FLAC or Ogg Vorbis stays far below it); a compressed
// file whose header claims more is damaged.
constexpr juce::int64 mostFramesPerCompressedByte = 1024;

bool isUncompressed (const juce::AudioFormatReader& reader)
{
    const auto& name = reader.getFormatName();
    return name == "WAV file" || name == "AIFF file";
}

bool isUsableRate (double rate) noexcept
{
    return std::isfinite (rate) && rate > 0.0;
}

struct DecodeFailure
{
    juce::String text;
};

// The frames to read: the header's count, cut at maxFrames and at what the
// file can really hold. Fails for a compressed file that claims far more.
int64_t plausibleFrames (const juce::AudioFormatReader& reader, const juce::File& file,
                         const juce::String& name, DecodeFailure& failure)
{
    const juce::int64 fileBytes = juce::jmax ((juce::int64) 0, file.getSize());
    const juce::int64 claimed = juce::jlimit ((juce::int64) 0, (juce::int64) AudioMedia::maxFrames, reader.lengthInSamples);

    if (isUncompressed (reader))
    {
        // A header may claim more than the file holds (a take cut short by a
        // crash, a damaged size field): read what is there.
        const juce::int64 bytesPerSample = juce::jmax (1, ((int) reader.bitsPerSample + 7) / 8);
        const juce::int64 bytesPerFrame = bytesPerSample * (juce::int64) reader.numChannels;
        return juce::jmin (claimed, fileBytes / bytesPerFrame);
    }

    if (claimed / mostFramesPerCompressedByte > fileBytes)
    {
        failure.text = "Can't read " + name + ": its header claims more audio than the file holds.";
        return -1;
    }

    return claimed;
}

// Steps each channel of `source` through a five-point Lagrange interpolator
// at `ratio` source frames per output frame, feeding zeros past the end.
bool resample (const juce::AudioBuffer<float>& source, double ratio, juce::AudioBuffer<float>& out,
               const std::function<bool()>& stopRequested)
{
    static const float zero[1] = { 0.0f };
    const int sourceFrames = source.getNumSamples();
    const int outFrames = out.getNumSamples();

    for (int ch = 0; ch < out.getNumChannels(); ++ch)
    {
        juce::LagrangeInterpolator interpolator;
        const float* in = source.getReadPointer (ch);
        float* dest = out.getWritePointer (ch);
        int consumed = 0;

        for (int produced = 0; produced < outFrames;)
        {
            if (stopRequested())
                return false;

            const int n = juce::jmin (chunkFrames, outFrames - produced);
            const int available = sourceFrames - consumed;

            if (available > 0)
                consumed += interpolator.process (ratio, in + consumed, dest + produced, n, available, 0);
            else
                interpolator.process (ratio, zero, dest + produced, n, 1, 0);

            produced += n;
        }
    }

    return true;
}
} // namespace

bool sampleRatesMatch (double a, double b) noexcept
{
    if (! std::isfinite (a) || ! std::isfinite (b))
        return a == b;

    return std::abs (a - b) <= std::numeric_limits<double>::epsilon() * juce::jmax (std::abs (a), std::abs (b));
}

std::shared_ptr<const AudioData> decodeAudioFile (juce::AudioFormatManager& formats,
                                                  const juce::String& path,
                                                  double sampleRate,
                                                  juce::String& error,
                                                  const std::function<bool()>& shouldStop)
{
    error.clear();

    const auto stopRequested = [&shouldStop] { return shouldStop && shouldStop(); };
    const juce::File file = AudioMediaPaths::fileAt (path);
    const juce::String name = AudioMediaPaths::fileNameOf (path);

    std::unique_ptr<juce::AudioFormatReader> reader;
    if (file.existsAsFile())
        reader.reset (formats.createReaderFor (file));

    if (reader == nullptr || ! (reader->sampleRate > 0.0))
    {
        error = file.existsAsFile() ? "Can't read " + name : path + " is missing";
        return nullptr;
    }

    const double fileRate = reader->sampleRate;
    if (! std::isfinite (fileRate) || fileRate < lowestFileRate || fileRate > highestFileRate)
    {
        error = "Can't read " + name + ": its sample rate (" + juce::String (fileRate, 0) + " Hz) is out of range.";
        return nullptr;
    }

    if (reader->numChannels < 1)
    {
        error = "Can't read " + name;
        return nullptr;
    }

    DecodeFailure failure;
    const int64_t frames64 = plausibleFrames (*reader, file, name, failure);
    if (frames64 < 0)
    {
        error = failure.text;
        return nullptr;
    }

    const int frames = (int) frames64;
    const int channels = juce::jlimit (1, 2, (int) reader->numChannels);
    const double targetRate = isUsableRate (sampleRate) ? sampleRate : fileRate;

    try
    {
        auto data = std::make_shared<AudioData>();
        data->samples.setSize (channels, juce::jmax (1, frames));
        data->samples.clear();

        for (int pos = 0; pos < frames; pos += chunkFrames)
        {
            if (stopRequested())
            {
                error = "Reading " + name + " was stopped.";
                return nullptr;
            }

            const int n = juce::jmin (chunkFrames, frames - pos);
            float* dest[2] = { data->samples.getWritePointer (0, pos),
                               channels > 1 ? data->samples.getWritePointer (1, pos) : nullptr };

            // A reader that fails part way leaves integer samples unconverted
            // in the chunk: silence it. Readers that fail at the end of their
            // data pad with zeros themselves.
            if (! reader->read (dest, channels, pos, n) && ! reader->usesFloatingPointData)
                for (int ch = 0; ch < channels; ++ch)
                    juce::FloatVectorOperations::clear (dest[ch], n);
        }

        data->sourceSampleRate = fileRate;
        data->sampleRate = targetRate;
        data->lengthSeconds = (double) frames / fileRate;

        data->overview.reserve ((size_t) ((frames64 + AudioData::overviewFrames - 1) / AudioData::overviewFrames) * 2);
        appendPeakPairs (data->samples, 0, frames, AudioData::overviewFrames, data->overview);

        if (! sampleRatesMatch (fileRate, targetRate))
        {
            const double ratio = fileRate / targetRate;
            const double wanted = std::ceil ((double) frames / ratio);
            const int outFrames = (int) juce::jlimit (1.0, (double) AudioMedia::maxFrames, wanted);

            juce::AudioBuffer<float> resampled (channels, outFrames);
            if (! resample (data->samples, ratio, resampled, stopRequested))
            {
                error = "Reading " + name + " was stopped.";
                return nullptr;
            }

            data->samples = std::move (resampled);
        }

        return data;
    }
    catch (const std::bad_alloc&)
    {
        error = "Not enough memory to read " + name;
        return nullptr;
    }
}

#include "services/clipops/AudioRender.h"

#include "dsp/Stretcher.h"
#include "platform/FileNames.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstdio>
#include <new>

namespace
{
constexpr double longestWindow = 1800.0;
constexpr double longestRender = 7200.0;
constexpr int writeChunk = 65536;

AudioRender::Result failed (const juce::String& sentence)
{
    AudioRender::Result result;
    result.error = sentence;
    return result;
}

// The part of a stored path after its last separator (either kind).
juce::String fileNameOf (const juce::String& path)
{
    return path.fromLastOccurrenceOf ("/", false, false).fromLastOccurrenceOf ("\\", false, false);
}

juce::String fixed (double value, int digits)
{
    char text[512];
    std::snprintf (text, sizeof (text), "%.*f", digits, value);
    return text;
}

// Linear along the segment of the points (by key) that holds the position.
template <typename Key, typename Value>
double mapThrough (const std::vector<WarpPoint>& points, double at, Key key, Value value) noexcept
{
    const auto n = points.size();
    if (n < 2)
        return at;
    size_t i = 0;
    while (i < n && key (points[i]) <= at)
        ++i;
    i = juce::jlimit ((size_t) 1, n - 1, i);
    const auto& a = points[i - 1];
    const auto& b = points[i];
    const double span = key (b) - key (a);
    if (span > 1e-12)
        return value (a) + (at - key (a)) / span * (value (b) - value (a));
    return value (b);
}

juce::String pitchLabel (double semitones)
{
    juce::String number;
    if (std::abs (semitones - std::round (semitones)) <= 1e-6)
    {
        char text[64];
        std::snprintf (text, sizeof (text), "%.6g", semitones);
        number = text;
    }
    else
    {
        number = fixed (semitones, 2);
    }
    return (semitones > 0.0 ? "+" : "") + number + " st";
}

bool writeWav (const juce::File& part, const std::vector<std::vector<float>>& channels, int64_t samples,
               double rate)
{
    auto stream = std::make_unique<juce::FileOutputStream> (part, 32768);
    if (! stream->openedOk())
        return false;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), rate, (unsigned) channels.size(), 32, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release();  // the writer owns it now

    std::vector<const float*> pointers (channels.size());
    for (int64_t at = 0; at < samples; at += writeChunk)
    {
        const int count = (int) std::min<int64_t> (writeChunk, samples - at);
        for (size_t c = 0; c < channels.size(); ++c)
            pointers[c] = channels[c].data() + at;
        if (! writer->writeFromFloatArrays (pointers.data(), (int) pointers.size(), count))
            return false;
    }
    writer.reset();  // finishes the header
    return part.getSize() > 44;
}
} // namespace

double AudioRender::Job::sourceTimeAt (double x) const noexcept
{
    return mapThrough (warp, x, [] (const WarpPoint& p) { return p.x; }, [] (const WarpPoint& p) { return p.y; });
}

double AudioRender::Job::outputTimeAt (double y) const noexcept
{
    return mapThrough (warp, y, [] (const WarpPoint& p) { return p.y; }, [] (const WarpPoint& p) { return p.x; });
}

AudioRender::AudioRender (Job job)
    : juce::Thread ("Velmor audio render"), request (std::move (job))
{
}

AudioRender::~AudioRender()
{
    // Asked to exit, the render ends at its next progress report; it is
    // joined, never killed (the toolkit's stopThread would kill it after
    // its time-out, leaving its files and memory half done).
    signalThreadShouldExit();
    waitForThreadToExit (-1);
}

void AudioRender::run()
{
    const Progress report = [this] (double p)
    {
        fraction.store (p);
        return ! threadShouldExit();
    };
    try
    {
        outcome = render (request, report);
    }
    catch (const std::bad_alloc&)
    {
        outcome = failed ("There isn't enough memory for this render.");
    }
    done.store (true);
}

juce::File AudioRender::outputFile (const Job& job)
{
    juce::String key = job.source.getFullPathName() + "|" + fixed (job.start, 6) + "|" + fixed (job.length, 6)
                       + "|" + (job.reverse ? "1" : "0") + "|" + fixed (job.semitones, 3) + "|"
                       + fixed (job.outputLength, 6);
    for (const auto& point : job.warp)
        key << ";" << fixed (point.x, 5) << "," << fixed (point.y, 5);

    uint64_t hash = 0;
    for (auto p = key.getCharPointer(); ! p.isEmpty();)
        hash = hash * 101u + (uint64_t) p.getAndAdvance();
    const auto hashText = juce::String::toHexString ((juce::int64) hash).paddedLeft ('0', 16).substring (0, 10);

    juce::StringArray labels;
    if (! job.warp.empty())
        labels.add ("stretched");
    if (std::abs (job.semitones) > 1e-6)
        labels.add (pitchLabel (job.semitones));
    if (job.reverse)
        labels.add ("reversed");

    auto base = job.name;
    if (base.isEmpty())
    {
        base = fileNameOf (job.source.getFullPathName());
        if (base.containsChar ('.'))
            base = base.upToLastOccurrenceOf (".", false, false);
    }
    auto stem = base;
    if (! labels.isEmpty())
        stem << " (" << labels.joinIntoString (", ") << ")";
    stem = Platform::legalFileName (stem, "Render");
    return job.folder.getChildFile (stem + " " + hashText + ".wav");
}

AudioRender::Result AudioRender::render (const Job& job, const Progress& progress)
{
    const bool stretching = ! job.warp.empty() || std::abs (job.semitones) > 1e-6;
    if (! (job.length > 0.0))
        return failed ("There's no audio to render.");
    if (job.length > longestWindow || job.outputLength > longestRender)
        return failed ("The clip is too long to render: 30 minutes at most.");

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    const auto output = outputFile (job);
    if (output.existsAsFile() && output.getSize() > 44)
    {
        if (std::unique_ptr<juce::AudioFormatReader> existing { formats.createReaderFor (output) };
            existing != nullptr && existing->sampleRate > 0.0)
        {
            Result result;
            result.ok = true;
            result.file = output;
            result.seconds = (double) existing->lengthInSamples / existing->sampleRate;
            result.reused = true;
            return result;
        }
    }

    std::unique_ptr<juce::AudioFormatReader> reader { formats.createReaderFor (job.source) };
    if (reader == nullptr || ! (reader->sampleRate > 0.0))
        return failed ("The clip's original can't be read: " + fileNameOf (job.source.getFullPathName()));

    const double rate = reader->sampleRate;
    const int channelCount = juce::jlimit (1, 2, (int) reader->numChannels);
    const int64_t total = reader->lengthInSamples;
    const double start = std::isfinite (job.start) ? job.start : 0.0;  // a start from a damaged song file
    const int64_t first = juce::jlimit ((int64_t) 0, total, (int64_t) std::llround (rate * juce::jlimit (-1.0e7, 1.0e7, start)));
    const int64_t count = juce::jlimit ((int64_t) 0, total - first, (int64_t) std::llround (rate * job.length));
    if (count <= 0)
        return failed ("There's no audio in the clip's window.");

    std::vector<std::vector<float>> channels ((size_t) channelCount, std::vector<float> ((size_t) count));
    {
        std::vector<float*> pointers;
        for (auto& channel : channels)
            pointers.push_back (channel.data());
        reader->read (pointers.data(), channelCount, first, (int) count);
        reader.reset();
    }

    if (job.reverse)
        for (auto& channel : channels)
            std::reverse (channel.begin(), channel.end());

    if (progress != nullptr && ! progress (0.05))
        return failed ("Cancelled");

    const double seconds = job.outputLength > 0.0 ? job.outputLength : job.length;
    const int64_t outputSamples = std::llround (rate * seconds);

    if (stretching)
    {
        bool stopped = false;
        const Progress inner = [&] (double p)
        {
            if (progress != nullptr && ! progress (0.05 + 0.85 * p))
                stopped = true;
            return ! stopped;
        };
        channels = stretchChannels (std::move (channels), outputSamples, rate, job.semitones, job, inner);
        if (stopped)
            return failed ("Cancelled");
    }
    else
    {
        for (auto& channel : channels)
            channel.resize ((size_t) std::max<int64_t> (0, outputSamples), 0.0f);
    }

    if (! job.folder.isDirectory() && ! job.folder.createDirectory())
        return failed ("The song's Media folder can't be written: " + job.folder.getFullPathName());

    const auto part = output.getSiblingFile (output.getFileName() + ".part");
    part.deleteFile();
    const auto cantWrite = "The render can't be written: " + part.getFullPathName();
    if (! writeWav (part, channels, outputSamples, rate))
    {
        part.deleteFile();
        return failed (cantWrite);
    }

    if (progress != nullptr && ! progress (0.98))
    {
        part.deleteFile();
        return failed ("Cancelled");
    }

    output.deleteFile();
    if (! part.moveFileTo (output))
    {
        part.deleteFile();
        return failed ("The render can't be written: " + output.getFullPathName());
    }

    Result result;
    result.ok = true;
    result.file = output;
    result.seconds = (double) outputSamples / rate;
    return result;
}

std::vector<std::vector<float>> AudioRender::stretchChannels (std::vector<std::vector<float>> channels,
                                                              int64_t outputSamples, double sampleRate,
                                                              double semitones, const Job& timeMap,
                                                              const Progress& progress)
{
    const auto channelCount = channels.size();
    std::vector<std::vector<float>> outputs (channelCount,
                                             std::vector<float> ((size_t) std::max<int64_t> (0, outputSamples)));
    if (channelCount == 0 || outputSamples <= 0)
        return outputs;

    const float r = (float) sampleRate;
    Stretcher stretcher (12345);
    stretcher.configure ((int) channelCount, (int) (r * 0.12f), (int) (r * 0.03f), false);
    const float factor = std::pow (2.0f, (float) semitones / 12.0f);
    stretcher.setPitch (factor, 0.0f);

    const int inLatency = stretcher.inputLatency();
    const int outLatency = stretcher.outputLatency();
    const size_t padding = (size_t) (8 * outLatency + 16384 + inLatency);
    for (auto& channel : channels)
        channel.resize (channel.size() + padding, 0.0f);
    const int64_t padded = (int64_t) channels.front().size();

    const auto mapped = [&] (double n) { return sampleRate * timeMap.sourceTimeAt (n / sampleRate); };
    const auto ratioAt = [&] (double n) { return juce::jlimit (0.05, 16.0, (mapped (n + 64.0) - mapped (n)) / 64.0); };

    int64_t k = (int64_t) ((float) outLatency * (float) ratioAt (0.0) + (float) inLatency);
    k = juce::jlimit ((int64_t) 0, padded, k);

    std::vector<const float*> in (channelCount);
    std::vector<float*> out (channelCount);
    for (size_t c = 0; c < channelCount; ++c)
        in[c] = channels[c].data();
    stretcher.seek (in.data(), (int) k);

    int64_t j = 0;
    while (j < outputSamples)
    {
        const int n = (int) std::min<int64_t> (256, outputSamples - j);
        const int64_t end = std::llround (mapped ((double) (j + n)) + inLatency + outLatency * ratioAt ((double) j));
        const int64_t feed = juce::jlimit ((int64_t) 0, std::max<int64_t> (0, padded - k), end - k);
        for (size_t c = 0; c < channelCount; ++c)
        {
            in[c] = channels[c].data() + k;
            out[c] = outputs[c].data() + j;
        }
        stretcher.process (in.data(), (int) feed, out.data(), n);
        j += n;
        if (progress != nullptr && (j / 256) % 64 == 0 && ! progress ((double) j / (double) outputSamples))
            break;
        k += feed;
    }
    return outputs;
}

#include "services/podcast/PodcastExport.h"

#include "dsp/dynamics/TruePeakLimiter.h"
#include "dsp/loudness/LoudnessMeter.h"
#include "services/mp3/LameLibrary.h"
#include "services/mp3/Mp3Writer.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int blockFrames = 32768;
const char* const cancelled = "Cancelled";

juce::String couldNotFinish (const juce::File& file, const juce::String& why)
{
    return "Velmor couldn't finish " + file.getFileName() + ": " + why;
}
} // namespace

int PodcastExport::BlockReader::read()
{
    const auto count = (int) std::min ((juce::int64) blockFrames, length() - next);
    if (count <= 0)
        return 0;
    buffer.clear();
    reader->read (&buffer, 0, count, next, true, true);
    if (reader->numChannels < 2)
        buffer.copyFrom (1, 0, buffer, 0, 0, count);
    next += count;
    return count;
}

PodcastExport::PodcastExport (Settings s)
    : juce::Thread ("Velmor podcast export"), settings (std::move (s))
{
}

PodcastExport::~PodcastExport()
{
    // The export looks at its exit flag every block: waited for, never killed.
    stopThread (-1);
    cancelPendingUpdate();
}

void PodcastExport::run()
{
    outcome = make (settings, [this] (double p)
                    {
                        share.store (p, std::memory_order_relaxed);
                        return ! threadShouldExit();
                    });
    share.store (1.0);
    finished.store (true);
    triggerAsyncUpdate();
}

void PodcastExport::handleAsyncUpdate()
{
    if (onDone)
        onDone();
}

bool PodcastExport::limitedPass (BlockReader& reader, double rate, double gainDb, float ceiling,
                                 const BlockFunction& block, const Progress& progress, double progressStart,
                                 double progressSpan)
{
    TruePeakLimiter limiter;
    limiter.prepare (rate);
    limiter.setParameters (ceiling, 80.0f);
    int toDrop = limiter.latency();

    const float g = gainDb > -100.0 ? (float) std::pow (10.0, gainDb * 0.05) : 0.0f;
    reader.rewind();

    auto handOn = [&] (float* left, float* right, int n)
    {
        limiter.process (left, right, n);
        const int dropped = std::min (toDrop, n);
        toDrop -= dropped;
        return dropped == n || block (left + dropped, right + dropped, n - dropped);
    };

    const auto total = std::max ((juce::int64) 1, reader.length());
    for (;;)
    {
        const int n = reader.read();
        if (n <= 0)
            break;
        reader.buffer.applyGain (0, n, g);
        if (! handOn (reader.buffer.getWritePointer (0), reader.buffer.getWritePointer (1), n))
            return false;
        if (progress && ! progress (progressStart + progressSpan * (double) reader.next / (double) total))
            return false;
    }

    const int tail = limiter.latency();
    juce::AudioBuffer<float> silence (2, std::max (1, tail));
    silence.clear();
    return tail <= 0 || handOn (silence.getWritePointer (0), silence.getWritePointer (1), tail);
}

PodcastExport::Result PodcastExport::make (const Settings& settings, const Progress& progress,
                                           const StreamOpener& openWavStream)
{
    Result result;
    auto fail = [&result] (const juce::String& sentence)
    {
        result.ok = false;
        result.error = sentence;
        return result;
    };

    // 1: the recording.
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    BlockReader reader;
    if (settings.source.existsAsFile())
        reader.reader.reset (formats.createReaderFor (settings.source));
    const double rate = reader.reader != nullptr ? reader.reader->sampleRate : 0.0;
    if (reader.reader == nullptr || ! (rate > 0.0) || reader.length() <= 0)
    {
        if (settings.source.getFullPathName().isEmpty() || ! settings.source.existsAsFile())
            return fail (settings.source.getFullPathName() + " isn't there.");
        return fail ("Velmor can't read " + settings.source.getFileName() + ".");
    }

    const auto length = reader.length();

    // 2, 3: its loudness.
    LoudnessMeter before;
    before.prepare (rate);
    for (;;)
    {
        const int n = reader.read();
        if (n <= 0)
            break;
        before.process (reader.buffer.getReadPointer (0), reader.buffer.getReadPointer (1), n);
        if (progress && ! progress ((double) reader.next * 0.3 / (double) length))
            return fail (cancelled);
    }
    result.loudnessBefore = before.integratedLoudness();
    if (result.loudnessBefore < -70.0)
        return fail (settings.source.getFileName() + " is silent: there's nothing to make loud.");

    // 4, 5: the gain, raised once if the limiter leaves it short.
    double gain = std::clamp (settings.target - result.loudnessBefore, -40.0, 40.0);
    {
        LoudnessMeter trial;
        trial.prepare (rate);
        const bool whole = limitedPass (reader, rate, gain, settings.ceiling,
                                        [&trial] (const float* l, const float* r, int n)
                                        {
                                            trial.process (l, r, n);
                                            return true;
                                        },
                                        progress, 0.3, 0.3);
        if (! whole)
            return fail (cancelled);
        const double shortfall = settings.target - trial.integratedLoudness();
        if (shortfall > 0.1)
            gain = std::clamp (gain + shortfall, -40.0, 40.0);
    }
    result.gain = gain;

    // 6, 7: the format, the final file and the work file.
    const bool askedWav = settings.output.getFileExtension().equalsIgnoreCase (".wav");
    const bool wav = askedWav || LameLibrary::get().error().isNotEmpty();
    auto finalFile = settings.output.withFileExtension (wav ? "wav" : "mp3");
    if (finalFile != settings.output && finalFile.exists())
        finalFile = finalFile.getNonexistentSibling (false);

    const auto folder = finalFile.getParentDirectory();
    folder.createDirectory();
    const auto work = folder.getChildFile (finalFile.getFileNameWithoutExtension() + ".part"
                                           + finalFile.getFileExtension());
    work.deleteFile();

    // 8: the writer.
    Mp3Writer mp3;
    std::unique_ptr<juce::AudioFormatWriter> wavWriter;
    if (wav)
    {
        auto stream = openWavStream ? openWavStream (work) : nullptr;
        if (! openWavStream)
        {
            auto file = std::make_unique<juce::FileOutputStream> (work, blockFrames);
            if (file->openedOk())
                stream = std::move (file);
        }
        if (stream != nullptr)
        {
            juce::WavAudioFormat format;
            wavWriter.reset (format.createWriterFor (stream.get(), rate, 2, 24, {}, 0));
            if (wavWriter != nullptr)
                stream.release();
        }
        if (wavWriter == nullptr)
        {
            stream.reset();
            work.deleteFile();
            return fail ("Velmor can't write " + finalFile.getFullPathName() + ".");
        }
    }
    else if (const auto problem = mp3.start (work, rate, settings.kbps); problem.isNotEmpty())
    {
        work.deleteFile();
        return fail (problem);
    }

    // 9: the last pass, measured and written.
    LoudnessMeter after;
    after.prepare (rate);
    TruePeakMeter peaks;
    peaks.reset();
    bool writeRefused = false;
    const bool whole = limitedPass (reader, rate, gain, settings.ceiling,
                                    [&] (const float* l, const float* r, int n)
                                    {
                                        after.process (l, r, n);
                                        peaks.process (l, r, n);
                                        const float* channels[] = { l, r };
                                        const bool written = wav ? wavWriter->writeFromFloatArrays (channels, 2, n)
                                                                 : mp3.write (l, r, n);
                                        writeRefused = ! written;
                                        return written;
                                    },
                                    progress, 0.6, 0.4);

    // 10: closing the writer.
    juce::String closing;
    if (wav)
        wavWriter.reset();
    else
        closing = mp3.finish();

    // 11: the outcome.
    if (! whole || closing.isNotEmpty())
    {
        work.deleteFile();
        if (closing.isNotEmpty())
            return fail (couldNotFinish (finalFile, closing));
        if (writeRefused)
            return fail (couldNotFinish (finalFile, "the disk refused to take more of it (is it full?)."));
        return fail (cancelled);
    }

    finalFile.deleteFile();
    if (! work.moveFileTo (finalFile))
    {
        work.deleteFile();
        return fail ("Velmor couldn't put " + finalFile.getFileName() + " in place (is it open somewhere?).");
    }

    result.ok = true;
    result.error = {};
    result.file = finalFile;
    result.wav = wav;
    result.loudnessAfter = after.integratedLoudness();
    const double peak = peaks.peak();
    result.peakAfter = peak > 1e-12 ? 20.0 * std::log10 (peak) : -240.0;
    if (progress)
        progress (1.0);
    return result;
}

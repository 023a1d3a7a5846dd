#include "services/notes/AudioToMidi.h"

#include "services/notes/NoteModel.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <cmath>
#include <new>

namespace
{
constexpr double pi = 3.14159265358979323846;

juce::String fileNamePart (const juce::String& path)
{
    const int slash = juce::jmax (path.lastIndexOfChar ('/'), path.lastIndexOfChar ('\\'));
    return path.substring (slash + 1);
}

// A second-order Butterworth section (bilinear transform, Q = 1/sqrt 2).
class Biquad
{
public:
    Biquad (bool highPass, double cutoff, double rate)
    {
        cutoff = std::min (cutoff, 0.45 * rate);
        const double w0 = 2.0 * pi * cutoff / rate;
        const double alpha = std::sin (w0) / (2.0 * (1.0 / std::sqrt (2.0)));
        const double c = std::cos (w0);
        const double a0 = 1.0 + alpha;
        if (highPass)
        {
            b0 = (1.0 + c) / 2.0 / a0;
            b1 = -(1.0 + c) / a0;
        }
        else
        {
            b0 = (1.0 - c) / 2.0 / a0;
            b1 = (1.0 - c) / a0;
        }
        b2 = b0;
        a1 = -2.0 * c / a0;
        a2 = (1.0 - alpha) / a0;
    }

    double process (double x)
    {
        double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        if (std::abs (y) <= 1e-8)
            y = 0.0;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

private:
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
};
} // namespace

AudioToMidi::AudioToMidi (Job j)
    : juce::Thread ("Velmor audio to MIDI"), job (std::move (j))
{
}

AudioToMidi::~AudioToMidi()
{
    signalThreadShouldExit();
    // The run looks at its exit flag between chunks: waited for, never killed.
    stopThread (-1);
}

void AudioToMidi::start()
{
    startThread();
}

void AudioToMidi::run()
{
    const Progress report = [this] (double value)
    {
        fraction.store (value);
        return ! threadShouldExit();
    };

    Result result;
    try
    {
        result = convert (job, report);
    }
    catch (const std::bad_alloc&)
    {
        result = {};
        result.error = "There isn't enough memory to hear the clip.";
    }
    outcome = std::move (result);
    if (threadShouldExit() && ! outcome.ok)
        outcome.error = "Cancelled";
    done.store (true);
}

const OnnxRuntime& AudioToMidi::onnxRuntime()
{
    static const OnnxRuntime runtime;
    return runtime;
}

juce::String AudioToMidi::runtimeProblem()
{
    return onnxRuntime().problem();
}

AudioToMidi::Result AudioToMidi::convert (const Job& job, const Progress& progress)
{
    Result result;
    if (job.mode == 0)
        if (auto problem = runtimeProblem(); problem.isNotEmpty())
        {
            result.error = problem;
            return result;
        }

    auto audio = readClipAudio (job);
    if (audio.samples.empty())
    {
        result.error = audio.error;
        return result;
    }
    if (! progress (0.05))
    {
        result.error = "Cancelled";
        return result;
    }
    if (job.mode == 1)
    {
        result.ok = true;
        result.notes = drumHits (audio.samples, audio.rate);
        return result;
    }

    auto resampled = resample (audio.samples, audio.rate, noteRate, progress);
    audio.samples = {};
    if (resampled.empty())
    {
        result.error = "Cancelled";
        return result;
    }
    return transcribe (resampled, progress);
}

AudioToMidi::ClipAudio AudioToMidi::readClipAudio (const Job& job)
{
    ClipAudio audio;
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader;
    if (juce::File::isAbsolutePath (job.file))
        reader.reset (formats.createReaderFor (juce::File (job.file)));
    if (reader == nullptr || ! (reader->sampleRate > 0.0))
    {
        audio.error = "The clip's audio can't be read: " + fileNamePart (job.file);
        return audio;
    }

    const double rate = reader->sampleRate;
    const auto total = (long long) reader->lengthInSamples;
    auto first = std::isfinite (job.start) ? std::llround (std::clamp (job.start * rate, -1.0e15, 1.0e15)) : 0LL;
    first = std::clamp (first, 0LL, total);
    const double seconds = std::isfinite (job.length) ? std::min (job.length, maxSeconds) : 0.0;
    auto count = std::llround (std::clamp (seconds * rate, -1.0e15, 1.0e15));
    count = std::clamp (count, 0LL, total - first);
    if (count == 0)
    {
        audio.error = "There's no audio in the clip.";
        return audio;
    }

    const int channels = juce::jlimit (1, 2, (int) reader->numChannels);
    juce::AudioBuffer<float> buffer (channels, (int) count);
    reader->read (&buffer, 0, (int) count, first, true, channels > 1);
    audio.samples.assign (size_t (count), 0.0f);
    for (int c = 0; c < channels; ++c)
    {
        const float* data = buffer.getReadPointer (c);
        for (size_t i = 0; i < audio.samples.size(); ++i)
            audio.samples[i] += data[i];
    }
    if (channels > 1)
        for (auto& sample : audio.samples)
            sample *= 0.5f;
    audio.rate = rate;
    return audio;
}

std::vector<float> AudioToMidi::resample (const std::vector<float>& samples, double fromRate, double toRate,
                                          const Progress& progress)
{
    if (std::abs (fromRate - toRate) < 1e-9)
        return samples;
    const double ratio = fromRate / toRate;
    const auto outCount = (size_t) std::max (0.0, std::floor (double (samples.size()) / ratio));
    const double cutoff = 0.95 * std::min (1.0 / ratio, 1.0);
    const double halfWidth = 12.0 / cutoff;
    const size_t tableSize = size_t (std::ceil (halfWidth * 512.0)) + 2;
    std::vector<double> table (tableSize, 0.0);
    for (size_t i = 0; i < tableSize; ++i)
    {
        const double x = double (i) / 512.0;
        if (x >= halfWidth)
            continue;
        const double t = cutoff * x;
        const double sinc = x < 1e-9 ? 1.0 : std::sin (pi * t) / (pi * t);
        const double window = 0.42 + 0.5 * std::cos (pi * x / halfWidth) + 0.08 * std::cos (2.0 * pi * x / halfWidth);
        table[i] = cutoff * sinc * window;
    }

    std::vector<float> out (outCount);
    const auto last = (long long) samples.size() - 1;
    for (size_t j = 0; j < outCount; ++j)
    {
        if (j % 16384 == 0 && ! progress (0.05 + 0.05 * double (j) / double (outCount)))
            return {};
        const double centre = double (j) * ratio;
        const auto from = std::max (0LL, (long long) std::ceil (centre - halfWidth));
        const auto to = std::min ((long long) std::floor (centre + halfWidth), last);
        double sum = 0.0;
        for (long long k = from; k <= to; ++k)
        {
            const double p = std::abs (centre - double (k)) * 512.0;
            const auto i = size_t (p);
            if (i + 1 < tableSize)
                sum += (table[i] + (p - double (i)) * (table[i + 1] - table[i])) * samples[size_t (k)];
        }
        out[j] = float (sum);
    }
    return out;
}

std::vector<AudioToMidi::Note> AudioToMidi::drumHits (const std::vector<float>& samples, double rate)
{
    std::vector<Note> notes;
    if (samples.empty() || ! (rate > 0.0))
        return notes;

    Biquad low (false, 150.0, rate), midHigh (true, 180.0, rate), midLow (false, 2500.0, rate),
        high (true, 6000.0, rate);
    const size_t hop = std::max<size_t> (1, size_t (rate * 0.005));
    const size_t frames = samples.size() / hop;
    std::vector<double> full (frames, 0.0), lows (frames, 0.0), mids (frames, 0.0), highs (frames, 0.0);
    for (size_t f = 0; f < frames; ++f)
        for (size_t i = f * hop; i < (f + 1) * hop; ++i)
        {
            const double x = samples[i];
            const double l = low.process (x);
            const double m = midLow.process (midHigh.process (x));
            const double h = high.process (x);
            full[f] += x * x;
            lows[f] += l * l;
            mids[f] += m * m;
            highs[f] += h * h;
        }

    std::vector<double> level (frames), rise (frames);
    double top = -120.0;
    for (size_t f = 0; f < frames; ++f)
    {
        level[f] = 10.0 * std::log10 (full[f] / double (hop) + 1e-12);
        top = std::max (top, level[f]);
    }
    for (size_t f = 0; f < frames; ++f)
    {
        double lowest = std::numeric_limits<double>::max();
        for (int back = 1; back <= 4; ++back)
            lowest = std::min (lowest, (long long) f - back < 0 ? -120.0 : level[f - size_t (back)]);
        rise[f] = level[f] - lowest;
    }

    long long lastHit = -1000;
    for (size_t f = 0; f < frames; ++f)
    {
        if (rise[f] < 9.0 || level[f] < top - 45.0 || (long long) f - lastHit <= 15)
            continue;
        if (f > 0 && rise[f] < rise[f - 1])
            continue;
        if (f + 1 < frames && ! (rise[f] > rise[f + 1]))
            continue;
        lastHit = (long long) f;

        const size_t from = f > 0 ? (f - 1) * hop : 0;
        const size_t to = std::min ((f + 4) * hop, samples.size());
        float peak = 0.0f;
        for (size_t i = from; i < to; ++i)
            peak = std::max (peak, std::abs (samples[i]));
        size_t onset = from;
        for (size_t i = from; i < to; ++i)
            if (std::abs (samples[i]) >= 0.1f * peak)
            {
                onset = i;
                break;
            }

        double sumFull = 0, sumLow = 0, sumMid = 0, sumHigh = 0;
        for (size_t k = f; k < std::min (f + 8, frames); ++k)
        {
            sumFull += full[k];
            sumLow += lows[k];
            sumMid += mids[k];
            sumHigh += highs[k];
        }
        const double total = sumLow + sumMid + sumHigh + 1e-12;
        int pitch = 38;
        if (sumLow / total > 0.5)
            pitch = 36;
        else if (sumMid < 0.12 * sumHigh && sumLow < 0.05 * total)
            pitch = 42;
        const double loudness = 10.0 * std::log10 (sumFull / (double (hop) * 8.0) + 1e-12);
        const int velocity = juce::jlimit (1, 127, (int) std::lround (2.0 * (loudness - top) + 120.0));
        notes.push_back ({ double (onset) / rate, 0.1, pitch, velocity });
    }
    return notes;
}

double AudioToMidi::frameTime (int frame)
{
    return double (frame) * 256.0 / 22050.0 - std::floor (double (frame) / 172.0) * 0.010326077097505668;
}

AudioToMidi::Result AudioToMidi::transcribe (const std::vector<float>& samples, const Progress& progress)
{
    constexpr size_t padding = 3840, hop = 36164;
    constexpr int firstKept = 15, keptFrames = 142;
    Result result;
    const size_t length = samples.size();
    std::vector<float> padded (padding + length, 0.0f);
    std::copy (samples.begin(), samples.end(), padded.begin() + padding);

    if (! progress (0.1))
    {
        result.error = "Cancelled";
        return result;
    }
    const auto* api = onnxRuntime().api();
    if (api == nullptr)
    {
        result.error = runtimeProblem();
        return result;
    }

    NoteModel model (*api);
    if (auto text = model.open(); text.isNotEmpty())
    {
        result.error = text;
        return result;
    }

    const size_t windows = (padded.size() + hop - 1) / hop;
    // One window buffer, 32-byte aligned, refilled for every window.
    constexpr size_t windowBytes = (size_t (NoteModel::windowSamples) * sizeof (float) + 31) / 32 * 32;
    const std::unique_ptr<float, decltype (&std::free)> window (static_cast<float*> (std::aligned_alloc (32, windowBytes)),
                                                                &std::free);
    if (window == nullptr)
        throw std::bad_alloc();
    std::vector<float> noteOut (NoteModel::outputValues), onsetOut (NoteModel::outputValues);
    std::vector<float> notes, onsets;
    notes.reserve (windows * keptFrames * NoteModel::pitches);
    onsets.reserve (windows * keptFrames * NoteModel::pitches);
    for (size_t w = 0; w < windows; ++w)
    {
        std::fill (window.get(), window.get() + NoteModel::windowSamples, 0.0f);
        const size_t from = w * hop;
        const size_t count = std::min<size_t> (NoteModel::windowSamples, padded.size() - from);
        std::copy (padded.begin() + (long) from, padded.begin() + (long) (from + count), window.get());
        if (auto text = model.run (window.get(), noteOut.data(), onsetOut.data()); text.isNotEmpty())
        {
            result.error = text;
            return result;
        }
        const size_t at = size_t (firstKept) * NoteModel::pitches;
        const size_t span = size_t (keptFrames) * NoteModel::pitches;
        notes.insert (notes.end(), noteOut.begin() + (long) at, noteOut.begin() + (long) (at + span));
        onsets.insert (onsets.end(), onsetOut.begin() + (long) at, onsetOut.begin() + (long) (at + span));
        if (! progress (0.1 + 0.8 * double (w + 1) / double (windows)))
        {
            result.error = "Cancelled";
            return result;
        }
    }
    model.close();

    const int collected = int (notes.size() / NoteModel::pitches);
    const int frames = std::min ((int) (double (length) / double (hop) * keptFrames), collected);
    notes.resize (size_t (frames) * NoteModel::pitches);
    onsets.resize (size_t (frames) * NoteModel::pitches);

    for (const auto& event : notesFromActivations (notes, onsets, frames, 0.5f, 0.3f, 11))
    {
        const double t0 = frameTime (event.startFrame), t1 = frameTime (event.endFrame);
        if (! (t0 < t1))
            continue;
        const int velocity = juce::jlimit (1, 127, (int) std::lround (event.amplitude * 127.0));
        result.notes.push_back ({ std::max (0.0, t0), t1 - t0, event.pitch + 21, velocity });
    }
    std::stable_sort (result.notes.begin(), result.notes.end(), [] (const Note& a, const Note& b)
    {
        return a.start != b.start ? a.start < b.start : a.pitch < b.pitch;
    });
    result.ok = true;
    return result;
}

std::vector<AudioToMidi::NoteEvent> AudioToMidi::notesFromActivations (const std::vector<float>& noteIn,
                                                                       const std::vector<float>& onsetIn,
                                                                       int frames, float onsetThreshold,
                                                                       float frameThreshold, int shortestNote)
{
    constexpr int P = NoteModel::pitches;
    std::vector<NoteEvent> events;
    if (frames <= 0 || noteIn.size() < size_t (frames) * P || onsetIn.size() < size_t (frames) * P)
        return events;
    const int T = frames;
    auto at = [] (int t, int p) { return size_t (t) * P + size_t (p); };
    const auto& N = noteIn;
    std::vector<float> O (onsetIn.begin(), onsetIn.begin() + (long) (size_t (T) * P));

    // Onsets inferred from rises of the note activations.
    std::vector<float> D (size_t (T) * P, 0.0f);
    float maxD = 0.0f, maxO = 0.0f;
    for (int t = 0; t < T; ++t)
        for (int p = 0; p < P; ++p)
        {
            if (t >= 2)
                D[at (t, p)] = std::max (0.0f, std::min (N[at (t, p)] - N[at (t - 1, p)], N[at (t, p)] - N[at (t - 2, p)]));
            maxD = std::max (maxD, D[at (t, p)]);
            maxO = std::max (maxO, O[at (t, p)]);
        }
    if (maxD > 0.0f)
        for (size_t i = 0; i < O.size(); ++i)
            O[i] = std::max (O[i], maxO * D[i] / maxD);

    std::vector<std::pair<int, int>> peaks;
    for (int t = 1; t <= T - 2; ++t)
        for (int p = 0; p < P; ++p)
        {
            const float o = O[at (t, p)];
            if (o >= onsetThreshold && o > O[at (t - 1, p)] && o > O[at (t + 1, p)])
                peaks.emplace_back (t, p);
        }
    std::sort (peaks.begin(), peaks.end(), [] (auto a, auto b)
    {
        return a.first != b.first ? a.first > b.first : a.second > b.second;
    });

    std::vector<float> E (N.begin(), N.begin() + (long) (size_t (T) * P));
    auto meanOf = [&] (int from, int to, int p)
    {
        double sum = 0.0;
        for (int t = from; t < to; ++t)
            sum += N[at (t, p)];
        return float (sum / double (std::max (1, to - from)));
    };
    auto clearAround = [&] (int t, int p)
    {
        for (int q = std::max (0, p - 1); q <= std::min (P - 1, p + 1); ++q)
            E[at (t, q)] = 0.0f;
    };

    for (const auto& [t0, p] : peaks)
    {
        if (t0 >= T - 1)
            continue;
        int i = t0 + 1, k = 0;
        while (i < T - 1 && k < shortestNote)
        {
            k = E[at (i, p)] < frameThreshold ? k + 1 : 0;
            ++i;
        }
        const int end = i - k;
        if (end - t0 <= shortestNote)
            continue;
        for (int t = t0; t < end; ++t)
            clearAround (t, p);
        events.push_back ({ t0, end, p, meanOf (t0, end, p) });
    }

    std::vector<std::pair<float, size_t>> cells;
    for (size_t i = 0; i < E.size(); ++i)
        if (E[i] > frameThreshold)
            cells.emplace_back (E[i], i);
    std::sort (cells.begin(), cells.end(), [] (auto a, auto b) { return a.first > b.first; });
    for (const auto& cell : cells)
    {
        const int m = int (cell.second / P), p = int (cell.second % P);
        if (! (E[cell.second] > frameThreshold))
            continue;
        E[cell.second] = 0.0f;

        int i = m + 1, k = 0;
        while (i < T - 1 && k < shortestNote)
        {
            const float v = E[at (i, p)];
            clearAround (i, p);
            k = v < frameThreshold ? k + 1 : 0;
            ++i;
        }
        const int iEnd = i - 1 - k;

        i = m - 1;
        k = 0;
        while (i > 0 && k < shortestNote)
        {
            const float v = E[at (i, p)];
            clearAround (i, p);
            k = v < frameThreshold ? k + 1 : 0;
            --i;
        }
        const int iStart = i + 1 + k;
        if (iEnd - iStart > shortestNote)
            events.push_back ({ iStart, iEnd, p, meanOf (iStart, iEnd, p) });
    }
    return events;
}

#include "services/stems/StemSplitter.h"

#include "services/stemmodel/StemModel.h"
#include "services/stemmodel/StemModels.h"
#include "services/stemmodel/StemTransforms.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstring>

namespace
{
constexpr int splitStopMs = 15000;
constexpr int downloadStopMs = 30000;
} // namespace

StemSplitter::StemSplitter (Request request, Work splitWork)
    : ServiceThread ("Velmor stem splitting", splitStopMs), job (std::move (request)), work (std::move (splitWork))
{
    ServiceLife::record ("made StemSplitter");
}

StemSplitter::~StemSplitter()
{
    stop();
    ServiceLife::record ("stopped StemSplitter");
}

void StemSplitter::cancel()
{
    signalThreadShouldExit();
    notify();
    unblock();
}

void StemSplitter::unblock()
{
    // A model run in progress ends with an error once its options are told to terminate.
    const std::lock_guard<std::mutex> guard (runLock);
    if (runOptions != nullptr)
        if (const auto* api = onnxRuntime().api())
            OnnxRuntime::statusText (*api, api->RunOptionsSetTerminate (runOptions));
}

void StemSplitter::releaseRunOptions()
{
    const std::lock_guard<std::mutex> guard (runLock);
    if (runOptions != nullptr)
        if (const auto* api = onnxRuntime().api())
            api->ReleaseRunOptions (std::exchange (runOptions, nullptr));
}

void StemSplitter::run()
{
    const Progress progress = [this] (double done) {
        if (std::isfinite (done))
            fraction = juce::jlimit (0.0, 1.0, done);
        return ! threadShouldExit();
    };
    auto text = work != nullptr ? work (job, stemFiles, splitSeconds, progress) : split();
    if (text.isNotEmpty())
    {
        for (const auto& [id, file] : stemFiles)
            file.deleteFile();
        stemFiles.clear();
        succeeded = false;
        failure = threadShouldExit() ? juce::String ("Cancelled") : text;
    }
    else
    {
        succeeded = true;
    }
    fraction = 1.0;
    finished = true;
}

juce::String StemSplitter::stemName (int id)
{
    switch (id)
    {
        case 0: return "Drums";
        case 1: return "Bass";
        case 2: return "Other";
        case 4: return "Guitar";
        case 5: return "Piano";
        default: return "Vocals";
    }
}

bool StemSplitter::stemFromName (const juce::String& name, int& id)
{
    static const std::pair<const char*, int> names[] = { { "drums", 0 }, { "bass", 1 }, { "other", 2 }, { "rest", 2 },
                                                         { "vocals", 3 }, { "voice", 3 }, { "guitar", 4 }, { "guitars", 4 },
                                                         { "piano", 5 }, { "keys", 5 } };
    const auto wanted = name.trim().toLowerCase();
    for (const auto& [text, value] : names)
        if (wanted == text)
        {
            id = value;
            return true;
        }
    return false;
}

bool StemSplitter::needsSixStems (const std::vector<int>& stems)
{
    return std::find (stems.begin(), stems.end(), 4) != stems.end() || std::find (stems.begin(), stems.end(), 5) != stems.end();
}

const OnnxRuntime& StemSplitter::onnxRuntime()
{
    static const OnnxRuntime runtime;
    return runtime;
}

juce::String StemSplitter::runtimeProblem()
{
    return onnxRuntime().problem();
}

juce::File StemSplitter::modelFile (int kind)
{
    return StemModels::modelFile (kind);
}

bool StemSplitter::hasModel (int kind)
{
    return StemModels::hasModel (kind);
}

juce::String StemSplitter::unpackModel (const juce::File& package, const juce::File& model)
{
    return StemModels::unpackModel (package, model);
}

juce::String StemSplitter::downloadModel (int kind, const Progress& progress)
{
    return StemModels::downloadModel (kind, progress);
}

juce::String StemSplitter::split()
{
    using namespace stems;
    constexpr int L = segmentSamples;
    constexpr int hop = 257985;
    constexpr int halfSegment = 171990;

    if (auto problem = runtimeProblem(); problem.isNotEmpty())
        return problem;
    const auto& api = *onnxRuntime().api();
    const int kind = job.sixStems ? 1 : 0;
    const int sourceCount = kind == 1 ? 6 : 4;
    if (! hasModel (kind))
        return "Stem splitting's model isn't here yet.";
    if (job.stems.empty())
        return "Choose at least one stem.";
    for (int id : job.stems)
        if (id < 0 || id >= sourceCount)
            return "Guitar and piano need the six-stem model.";

    std::vector<int> extras;
    if (kind == 1 && std::find (job.stems.begin(), job.stems.end(), 2) != job.stems.end())
        for (int extra : { 4, 5 })
            if (std::find (job.stems.begin(), job.stems.end(), extra) == job.stems.end())
                extras.push_back (extra);

    // The recording, read and brought to 44100 Hz.
    const auto recordingName = job.inputFile.substring (juce::jmax (job.inputFile.lastIndexOfChar ('/'),
                                                                    job.inputFile.lastIndexOfChar ('\\')) + 1);
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader;
    if (juce::File::isAbsolutePath (job.inputFile))
        reader.reset (formats.createReaderFor (juce::File (job.inputFile)));
    if (reader == nullptr || ! (reader->sampleRate > 0.0))
        return "The recording (" + recordingName + ") couldn't be read.";

    const double rate = reader->sampleRate;
    const auto total = (long long) reader->lengthInSamples;
    auto rounded = [] (double value) { return std::isfinite (value) ? std::llround (std::clamp (value, -1.0e15, 1.0e15)) : 0LL; };
    const auto first = std::clamp (rounded (rate * job.offset), 0LL, total);
    const auto count = std::clamp (rounded (rate * job.length), 0LL, total - first);
    if (count < (long long) (rate * 0.5))
        return "The recording is too short to split.";
    if (count > (long long) (rate * 1200.0))
        return "Recordings up to 20 minutes long are split: shorten this one first.";

    std::vector<float> channels[2];
    {
        juce::AudioBuffer<float> buffer (2, (int) count);
        buffer.clear();
        reader->read (&buffer, 0, (int) count, first, true, true);
        if (reader->numChannels < 2)
            buffer.copyFrom (1, 0, buffer, 0, 0, (int) count);
        reader.reset();
        for (int c = 0; c < 2; ++c)
        {
            channels[c] = resampleTo44100 (buffer.getReadPointer (c), size_t (count), rate);
            if (threadShouldExit())
                return "Cancelled";
        }
    }
    const size_t N = std::min (channels[0].size(), channels[1].size());
    splitSeconds = double (N) / modelRate;

    // Normalised by the mean and deviation of the mid signal.
    double mean = 0.0, deviation = 0.0;
    for (size_t i = 0; i < N; ++i)
        mean += (double (channels[0][i]) + channels[1][i]) * 0.5;
    mean /= N < 2 ? 1.0 : double (N);
    if (N >= 2)
    {
        for (size_t i = 0; i < N; ++i)
        {
            const double d = (double (channels[0][i]) + channels[1][i]) * 0.5 - mean;
            deviation += d * d;
        }
        deviation = std::sqrt (deviation / double (N - 1));
    }
    const double scale = deviation + 0.00001;
    for (auto& channel : channels)
        for (auto& x : channel)
            x = float ((x - mean) / scale);
    fraction = 0.03;

    // The model and its run options.
    int threads = juce::jmax (1, juce::SystemStats::getNumPhysicalCpus());
    if (threads >= 4)
        --threads;
    StemModel model (api);
    if (auto text = model.open (modelFile (kind), threads, sourceCount); text.isNotEmpty())
    {
        // A file of the right size that isn't the model: away with it, so the
        // next split offers the download again.
        StemModels::discardIfWrong (kind);
        return text;
    }
    {
        OrtRunOptions* options = nullptr;
        if (auto text = OnnxRuntime::statusText (api, api.CreateRunOptions (&options)); text.isNotEmpty())
            return text;
        const std::lock_guard<std::mutex> guard (runLock);
        runOptions = options;
    }
    struct ReleaseOnExit
    {
        StemSplitter& owner;
        ~ReleaseOnExit() { owner.releaseRunOptions(); }
    } releaseOnExit { *this };

    // One WAV file per chosen stem.
    job.outputFolder.createDirectory();
    struct Output
    {
        int id = 0;
        std::unique_ptr<juce::AudioFormatWriter> writer;
        std::vector<float> left, right;
    };
    std::vector<Output> outputs;
    juce::WavAudioFormat wav;
    for (int id : job.stems)
    {
        const auto name = juce::File::createLegalFileName (job.name + " " + stemName (id));
        const auto file = job.outputFolder.getNonexistentChildFile (name, ".wav", false);
        auto stream = std::make_unique<juce::FileOutputStream> (file, 32768);
        if (! stream->openedOk())
            return "Couldn't write " + file.getFullPathName();
        stemFiles[id] = file;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), modelRate, 2, 32, {}, 0));
        if (writer == nullptr)
            return "Couldn't write " + file.getFullPathName();
        stream.release();
        outputs.push_back ({ id, std::move (writer), std::vector<float> (size_t (L), 0.0f), std::vector<float> (size_t (L), 0.0f) });
    }

    std::vector<float> weight (static_cast<size_t> (L)), weightSum (static_cast<size_t> (L), 0.0f);
    for (int i = 0; i < L; ++i)
        weight[size_t (i)] = float (i < halfSegment ? double (i + 1) / halfSegment : double (L - i) / halfSegment);

    const StemFft fft;
    std::vector<float> input (waveformSize), segment (waveformSize), spectrumOut, waveformOut, written (size_t (hop) * 2);
    const size_t segments = (N + size_t (hop) - 1) / size_t (hop);
    size_t done = 0;
    for (size_t c = 0; c < segments; ++c)
    {
        if (threadShouldExit())
            return "Cancelled";
        const size_t offset = c * size_t (hop);
        const size_t len = std::min (N - offset, size_t (L));
        const size_t pad = (size_t (L) - len) / 2;
        for (int ch = 0; ch < 2; ++ch)
            for (size_t k = 0; k < size_t (L); ++k)
            {
                const auto index = (long long) offset - (long long) pad + (long long) k;
                input[size_t (ch) * size_t (L) + k] = index >= 0 && index < (long long) N ? channels[ch][size_t (index)] : 0.0f;
            }
        const auto spectrum = stemSpectrogram (fft, input.data(), input.data() + L);
        OrtRunOptions* options = nullptr;
        {
            const std::lock_guard<std::mutex> guard (runLock);
            options = runOptions;
        }
        if (auto text = model.run (input.data(), spectrum.data(), spectrumOut, waveformOut, options); text.isNotEmpty())
            return threadShouldExit() ? juce::String ("Cancelled") : "The separation failed: " + text;

        for (auto& output : outputs)
        {
            std::fill (segment.begin(), segment.end(), 0.0f);
            std::vector<int> sourcesOfStem { output.id };
            if (output.id == 2)
                sourcesOfStem.insert (sourcesOfStem.end(), extras.begin(), extras.end());
            for (int source : sourcesOfStem)
            {
                const float* wave = waveformOut.data() + size_t (source) * waveformSize;
                for (size_t i = 0; i < waveformSize; ++i)
                    segment[i] += wave[i];
                addInverseSpectrogram (fft, spectrumOut.data() + size_t (source) * spectrumSize, segment.data(),
                                       segment.data() + L);
            }
            for (size_t i = 0; i < len; ++i)
            {
                output.left[offset - done + i] += weight[i] * segment[pad + i];
                output.right[offset - done + i] += weight[i] * segment[size_t (L) + pad + i];
            }
        }
        for (size_t i = 0; i < len; ++i)
            weightSum[offset - done + i] += weight[i];

        const size_t end = c + 1 < segments ? std::min (offset + size_t (hop), N) : N;
        const size_t n = end - done;
        for (auto& output : outputs)
        {
            float* left = written.data();
            float* right = written.data() + hop;
            for (size_t i = 0; i < n; ++i)
            {
                const bool weighed = weightSum[i] > 0.0f;
                left[i] = weighed ? float (output.left[i] / weightSum[i] * scale) : 0.0f;
                right[i] = weighed ? float (output.right[i] / weightSum[i] * scale) : 0.0f;
            }
            const float* both[] = { left, right };
            if (! output.writer->writeFromFloatArrays (both, 2, (int) n))
                return "Couldn't write " + stemFiles[output.id].getFullPathName();
            for (auto* accumulator : { &output.left, &output.right })
            {
                std::memmove (accumulator->data(), accumulator->data() + n, (size_t (L) - n) * sizeof (float));
                std::fill (accumulator->end() - (long) n, accumulator->end(), 0.0f);
            }
        }
        std::memmove (weightSum.data(), weightSum.data() + n, (size_t (L) - n) * sizeof (float));
        std::fill (weightSum.end() - (long) n, weightSum.end(), 0.0f);
        done = end;
        fraction = 0.03 + 0.97 * double (c + 1) / double (segments);
    }
    return {};
}

//==============================================================================
StemSplitter::Download::Download (int modelKind, Fetch fetchToUse)
    : juce::Thread ("Velmor model download"), kind (modelKind),
      fetch (fetchToUse ? std::move (fetchToUse) : Fetch (&StemSplitter::downloadModel))
{
    ServiceLife::record ("made StemSplitter::Download");
}

StemSplitter::Download::~Download()
{
    if (isThreadRunning())
    {
        signalThreadShouldExit();
        if (! waitForThreadToExit (downloadStopMs))
        {
            ServiceLife::reportLate (getThreadName(), downloadStopMs);
            waitForThreadToExit (-1);
        }
    }
    ServiceLife::record ("stopped StemSplitter::Download");
}

void StemSplitter::Download::run()
{
    auto answer = fetch (kind, [this] (double fraction) {
        progress.store (fraction);
        return ! threadShouldExit();
    });
    error = std::move (answer);
    done.exchange (true);
}

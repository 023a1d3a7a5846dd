#include "services/mastering/MasteringAssistant.h"

#include "dsp/filters/BiquadCoefficients.h"
#include "dsp/loudness/LoudnessMeter.h"
#include "dsp/mastering/MasteringChain.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>

namespace
{
const char* const cannotRead = "Velmor couldn't read the song back to listen to it.";
const char* const tooShort = "The song is too short to master: it needs at least a second.";
const char* const silent = "Main is silent: there's nothing to master. Is everything muted?";
const char* const cancelled = "Cancelled";

constexpr int readBlock = 4096;
constexpr int mostPasses = 4;
constexpr double mostDrive = 24.0;

// What each loudness choice asks of the glue and the limiter.
struct Target
{
    double lufs, mostGlueDb, ratio, attackMs, releaseMs, limiterReleaseMs;
};

const Target& targetOf (int loudness)
{
    static const Target dynamic { -16.0, 1.5, 1.5, 30.0, 250.0, 150.0 };
    static const Target streaming { -14.0, 2.0, 2.0, 25.0, 200.0, 100.0 };
    static const Target loud { -10.0, 3.0, 2.5, 15.0, 150.0, 60.0 };
    return loudness == 0 ? dynamic : (loudness == 2 ? loud : streaming);
}

MasteringAssistant::Result failed (const char* sentence)
{
    MasteringAssistant::Result result;
    result.error = sentence;
    return result;
}

double decibels (double magnitude) { return magnitude > 1.0e-12 ? 20.0 * std::log10 (magnitude) : -240.0; }

// Ten band-pass bands, each two identical stages in series, summing their
// squared output of the mono mix into one row per loudness block.
class BandMeter
{
public:
    BandMeter (double rate, int blockLength) : blockSize (std::max (1, blockLength))
    {
        const auto& centres = MasteringAssistant::bandCentres();
        for (int b = 0; b < MasteringAssistant::bands; ++b)
        {
            const double centre = std::clamp (std::min (centres[(size_t) b], 0.45 * rate), 1.0, 0.49 * rate);
            const double w = 2.0 * juce::MathConstants<double>::pi * centre / rate;
            const double alpha = std::sin (w) / 2.828;
            auto& c = filters[(size_t) b];
            c.b0 = alpha / (1.0 + alpha);
            c.b1 = 0.0;
            c.b2 = -alpha / (1.0 + alpha);
            c.a1 = -2.0 * std::cos (w) / (1.0 + alpha);
            c.a2 = (1.0 - alpha) / (1.0 + alpha);
        }
    }

    void process (const float* left, const float* right, int n)
    {
        for (int i = 0; i < n; ++i)
        {
            const double x = 0.5 * ((double) left[i] + (double) right[i]);
            for (size_t b = 0; b < filters.size(); ++b)
            {
                const double y = second[b].process (filters[b], first[b].process (filters[b], x));
                sums[b] += y * y;
            }
            if (++fill == blockSize)
            {
                rows.push_back (sums);
                sums = {};
                fill = 0;
            }
        }
    }

    std::vector<MasteringAssistant::BandLevels> rows;

private:
    const int blockSize;
    std::array<BiquadCoefficients, MasteringAssistant::bands> filters {};
    std::array<BiquadState, MasteringAssistant::bands> first {}, second {};
    MasteringAssistant::BandLevels sums {};
    int fill = 0;
};

// One pass over the file in blocks of 4096 stereo frames (a mono file fills
// both), scaled by the gain; false when the work is to stop.
template <typename Block>
bool readPass (juce::AudioFormatReader& reader, double gain, const MasteringAssistant::Progress& progress,
               double from, double to, Block&& block)
{
    const auto length = reader.lengthInSamples;
    juce::AudioBuffer<float> buffer (2, readBlock);
    for (juce::int64 offset = 0; offset < length; offset += readBlock)
    {
        if (progress != nullptr && ! progress (from + (to - from) * (double) offset / (double) length))
            return false;
        const int count = (int) std::min<juce::int64> (readBlock, length - offset);
        buffer.clear();
        if (! reader.read (&buffer, 0, count, offset, true, true))
            buffer.clear();
        if (std::abs (gain - 1.0) > 1.0e-7)
            buffer.applyGain (0, count, (float) gain);
        block (buffer.getWritePointer (0), buffer.getWritePointer (1), count);
    }
    return progress == nullptr || progress (to);
}
} // namespace

MasteringAssistant::MasteringAssistant (juce::File renderedFile, Choice choice, Analyse analyseWith)
    : ServiceThread ("Velmor mastering", 10000), rendered (std::move (renderedFile)), chosen (choice),
      analyse (analyseWith != nullptr ? std::move (analyseWith) : Analyse (&MasteringAssistant::listen))
{
    ServiceLife::record ("made MasteringAssistant");
}

MasteringAssistant::~MasteringAssistant()
{
    stop();
    ServiceLife::record ("stopped MasteringAssistant");
}

double MasteringAssistant::targetFor (int loudness)
{
    return targetOf (loudness).lufs;
}

const MasteringAssistant::BandLevels& MasteringAssistant::bandCentres()
{
    static const BandLevels centres { 31.5, 63.0, 125.0, 250.0, 500.0, 1000.0, 2000.0, 4000.0, 8000.0, 16000.0 };
    return centres;
}

const MasteringAssistant::BandLevels& MasteringAssistant::reference (int character)
{
    static const BandLevels clean { 0.0, 4.0, 4.0, 2.0, 1.0, 0.0, -1.5, -3.0, -5.0, -9.0 };
    static const BandLevels warm { 0.0, 5.5, 5.5, 2.5, 1.0, 0.0, -1.5, -4.0, -6.5, -11.0 };
    static const BandLevels bright { 0.0, 3.5, 3.5, 2.0, 1.0, 0.0, -1.5, -2.0, -3.5, -7.0 };
    return character == 1 ? warm : (character == 2 ? bright : clean);
}

std::array<double, 5> MasteringAssistant::chooseEq (const BandLevels& levels, int character)
{
    const auto& t = reference (character);
    const auto meanOfMiddle = [] (const BandLevels& x) {
        double sum = 0.0;
        for (int i = 1; i <= 8; ++i)
            sum += x[(size_t) i];
        return sum / 8.0;
    };

    // Bands far under the rest count as 40 dB under, so an empty band does
    // not pull the fit.
    const double floor = meanOfMiddle (levels) - 40.0;
    BandLevels raised {};
    for (int i = 0; i < bands; ++i)
        raised[(size_t) i] = std::max (levels[(size_t) i], floor);
    const double f = meanOfMiddle (raised), h = meanOfMiddle (t);

    BandLevels d {};
    for (int i = 0; i < bands; ++i)
        d[(size_t) i] = (raised[(size_t) i] - f) - (t[(size_t) i] - h);

    const auto correction = [] (double x, double limit) {
        if (std::abs (x) <= 1.0)
            return 0.0;
        const double c = x > 1.0 ? -0.6 * (x - 1.0) : -0.6 * (x + 1.0);
        return std::clamp (c, -limit, limit);
    };
    return { correction (0.5 * d[1] + 0.5 * d[2], 3.0), correction (0.7 * d[3] + 0.3 * d[4], 2.5),
             correction (d[5], 2.5), correction (0.5 * d[6] + 0.5 * d[7], 2.5),
             correction (0.6 * d[8] + 0.4 * d[9], 3.0) };
}

double MasteringAssistant::glueReduction (const std::vector<float>& envelope, const std::vector<bool>& mask,
                                          const CompressorSettings& glue)
{
    const double k = glue.ratio > 1.0f ? 1.0 - 1.0 / glue.ratio : 0.0;
    const double knee = std::max (0.0, (double) glue.kneeDb);
    const double m = std::exp (-1.0 / std::max ((double) glue.releaseMs, 0.01));
    const double a = std::exp (-1.0 / std::max ((double) glue.attackMs, 0.01));

    double held = 0.0, smoothed = 0.0, sum = 0.0;
    size_t counted = 0;
    for (size_t i = 0; i < envelope.size(); ++i)
    {
        const double over = (double) envelope[i] - glue.thresholdDb;
        double r = 0.0;
        if (2.0 * over <= -knee)
            r = 0.0;
        else if (knee > 0.0 && 2.0 * std::abs (over) <= knee)
            r = (over + knee / 2.0) * (over + knee / 2.0) * k / (2.0 * knee);
        else
            r = over * k;
        held = std::max (r, (1.0 - m) * r + m * held);
        smoothed = (1.0 - a) * held + a * smoothed;
        if (i < mask.size() && mask[i])
        {
            sum += smoothed;
            ++counted;
        }
    }
    return counted > 0 ? sum / (double) counted : 0.0;
}

void MasteringAssistant::run()
{
    const Progress progress = [this] (double done) {
        if (std::isfinite (done))
            fraction = juce::jlimit (0.0, 1.0, done);
        return ! threadShouldExit();
    };
    auto answer = analyse (rendered, chosen, progress);
    if (threadShouldExit() && ! answer.ok)
        answer = failed (cancelled);
    else if (! answer.ok && answer.error.isEmpty())
        answer.error = cannotRead;
    outcome = std::move (answer);
    fraction = 1.0;
    finished = true;
}

MasteringAssistant::Result MasteringAssistant::listen (const juce::File& file, const Choice& choice,
                                                       const Progress& progress)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return failed (cannotRead);
    const double rate = reader->sampleRate;
    if (! (rate > 0.0) || (double) reader->lengthInSamples < rate)
        return failed (tooShort);
    const double gain = std::isfinite (choice.gainCompensation) ? choice.gainCompensation : 1.0;
    const auto& target = targetOf (choice.loudness);

    Result result;
    result.target = target.lufs;

    // Pass 1: loudness, true peak and the spectrum of the mix as it is.
    LoudnessMeter meter;
    meter.prepare (rate);
    TruePeakMeter peaks;
    peaks.reset();
    BandMeter spectrum (rate, meter.samplesPerBlock());
    if (! readPass (*reader, gain, progress, 0.0, 0.3, [&] (float* left, float* right, int n) {
            meter.process (left, right, n);
            peaks.process (left, right, n);
            spectrum.process (left, right, n);
        }))
        return failed (cancelled);

    const auto momentary = meter.momentaryBlocks();
    const double gate = LoudnessMeter::relativeGate (momentary);
    result.beforeLufs = LoudnessMeter::integrated (momentary);
    result.beforePeak = decibels (peaks.peak());
    if (result.beforeLufs < -60.0)
        return failed (silent);

    // The loud 100 ms blocks: those that end a 400 ms block above the gate.
    const auto& blocks = meter.blockEnergies();
    std::vector<size_t> loud;
    for (size_t i = 3; i < blocks.size(); ++i)
        if (momentary[i - 3] > gate)
            loud.push_back (i);

    // The EQ toward the character's reference spectrum.
    BandLevels levels {};
    for (int b = 0; b < bands; ++b)
    {
        double sum = 0.0;
        for (size_t i : loud)
            if (i < spectrum.rows.size())
                sum += spectrum.rows[i][(size_t) b];
        levels[(size_t) b] = 10.0 * std::log10 (sum + 1.0e-20);
    }
    result.eq = chooseEq (levels, choice.character);
    auto& settings = result.settings;
    settings.lowDb = (float) result.eq[0];
    settings.lowMidDb = (float) result.eq[1];
    settings.midDb = (float) result.eq[2];
    settings.presenceDb = (float) result.eq[3];
    settings.airDb = (float) result.eq[4];
    settings.lowCutHz = 20.0f;
    settings.ceilingDb = -1.0f;

    // The glue takes off what the crest has beyond the headroom the target leaves.
    const double excess = (result.beforePeak - result.beforeLufs) - (-1.0 - target.lufs);
    double glue = std::min (target.mostGlueDb, 0.35 * std::max (0.0, excess));
    if (glue < 0.5)
        glue = 0.0;
    settings.glue = { 0.0f, glue > 0.0 ? (float) target.ratio : 1.0f, (float) target.attackMs, (float) target.releaseMs,
                      6.0f, 0.0f, 1.0f, true };
    settings.limiterReleaseMs = (float) target.limiterReleaseMs;

    if (glue > 0.0)
    {
        // Pass 2: the level envelope after the EQ, one value a millisecond.
        auto chain = std::make_unique<MasteringChain>();
        chain->prepare (rate);
        chain->setSettings (settings);
        chain->reset();
        const double c = std::exp (-1.0 / (rate * 0.01));
        const int step = std::max (1, (int) std::lround (rate / 1000.0));
        std::vector<float> envelope;
        envelope.reserve ((size_t) (reader->lengthInSamples / step + 1));
        double p = 0.0;
        int counter = 0;
        if (! readPass (*reader, gain, progress, 0.3, 0.45, [&] (float* left, float* right, int n) {
                chain->processEq (left, right, n);
                for (int i = 0; i < n; ++i)
                {
                    const double power = 0.5 * ((double) left[i] * left[i] + (double) right[i] * right[i]);
                    p = (1.0 - c) * power + c * p;
                    if (++counter == step)
                    {
                        counter = 0;
                        envelope.push_back (p > 1.0e-14 ? (float) (10.0 * std::log10 (p) + 3.0103) : -140.0f);
                    }
                }
            }))
            return failed (cancelled);

        // The loudest quarter of the loud blocks is where the glue is to work.
        std::vector<double> values;
        for (size_t i : loud)
            values.push_back (blocks[i]);
        std::sort (values.begin(), values.end());
        const double percentile = values.empty() ? 0.0 : values[values.size() * 3 / 4];
        std::vector<bool> mask (envelope.size(), false);
        const double perBlock = (double) meter.samplesPerBlock() / step;
        for (size_t i : loud)
        {
            if (blocks[i] < percentile)
                continue;
            const auto from = (size_t) std::floor ((double) i * perBlock);
            const auto to = std::min (envelope.size(), (size_t) std::floor ((double) (i + 1) * perBlock));
            for (size_t e = from; e < to; ++e)
                mask[e] = true;
        }

        double low = -60.0, high = 0.0;
        for (int i = 0; i < 24; ++i)
        {
            settings.glue.thresholdDb = (float) ((low + high) / 2.0);
            if (glueReduction (envelope, mask, settings.glue) > glue)
                low = (low + high) / 2.0;
            else
                high = (low + high) / 2.0;
        }
        settings.glue.thresholdDb = (float) ((low + high) / 2.0);
        result.compression = glueReduction (envelope, mask, settings.glue);
    }

    // Pass 3: the whole chain, with the drive tuned until the loudness is on target.
    double drive = std::clamp (target.lufs - result.beforeLufs + 0.7 * glue + 0.3, -mostDrive, mostDrive);
    double driveBefore = 0.0, loudnessBefore = 0.0;
    for (int j = 0; j < mostPasses; ++j)
    {
        settings.driveDb = (float) drive;
        auto chain = std::make_unique<MasteringChain>();
        chain->prepare (rate);
        chain->setSettings (settings);
        chain->reset();
        LoudnessMeter after;
        after.prepare (rate);
        TruePeakMeter afterPeaks;
        afterPeaks.reset();
        const auto measure = [&] (float* left, float* right, int n) {
            chain->process (left, right, n);
            after.process (left, right, n);
            afterPeaks.process (left, right, n);
        };
        if (! readPass (*reader, gain, progress, 0.45 + 0.1375 * j, 0.45 + 0.1375 * (j + 1), measure))
            return failed (cancelled);
        // The limiter's look-ahead still holds the song's last moments.
        std::vector<float> tail ((size_t) (2 * std::max (1, chain->latency())), 0.0f);
        measure (tail.data(), tail.data() + tail.size() / 2, (int) tail.size() / 2);

        const double loudness = after.integratedLoudness();
        result.afterLufs = loudness;
        result.afterPeak = decibels (afterPeaks.peak());
        result.limiting = chain->limiter.maxReductionDb;
        result.passes = j + 1;
        if (std::abs (target.lufs - loudness) < 0.1 || j == mostPasses - 1)
            break;

        double slope = 1.0;
        if (j > 0 && std::abs (drive - driveBefore) > 0.001)
        {
            const double measured = (loudness - loudnessBefore) / (drive - driveBefore);
            slope = std::isfinite (measured) ? std::clamp (measured, 0.2, 1.2) : 1.0;
        }
        driveBefore = drive;
        loudnessBefore = loudness;
        drive = std::clamp (drive + (target.lufs - loudness) / slope, -mostDrive, mostDrive);
    }

    result.ok = true;
    return result;
}

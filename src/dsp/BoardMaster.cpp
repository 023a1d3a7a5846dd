#include "dsp/BoardMaster.h"

#include "dsp/levels/FaderLaw.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace
{
int masterRow (const char* name) noexcept
{
    return AnalogBoard::rowIndex (AnalogBoard::masterTable(), AnalogBoard::masterRows, name);
}

const int plateDecayRow = masterRow ("plateDecay");
const int plateToneRow = masterRow ("plateTone");
const int platePredelayRow = masterRow ("platePredelay");
const int plateReturnRow = masterRow ("plateReturn");
const int echoSyncRow = masterRow ("echoSync");
const int echoNoteRow = masterRow ("echoNote");
const int echoTimeRow = masterRow ("echoTime");
const int echoFeedbackRow = masterRow ("echoFeedback");
const int echoToneRow = masterRow ("echoTone");
const int echoWowRow = masterRow ("echoWow");
const int echoReturnRow = masterRow ("echoReturn");
const int busOnRow = masterRow ("busOn");
const int busThresholdRow = masterRow ("busThreshold");
const int busRatioRow = masterRow ("busRatio");
const int busAttackRow = masterRow ("busAttack");
const int busReleaseRow = masterRow ("busRelease");
const int busMakeupRow = masterRow ("busMakeup");
const int busMixRow = masterRow ("busMix");
const int tapeOnRow = masterRow ("tapeOn");
const int tapeDriveRow = masterRow ("tapeDrive");
const int tapeSpeedRow = masterRow ("tapeSpeed");
const int tapeWowRow = masterRow ("tapeWow");
const int tapeHissRow = masterRow ("tapeHiss");
const int masterVolumeRow = masterRow ("masterVolume");

// The echo notes' lengths in quarter notes, in choice order:
// 1/32, 1/16T, 1/16, 1/16., 1/8T, 1/8, 1/8., 1/4T, 1/4, 1/4., 1/2.
constexpr double noteQuarters[] = { 0.125, 0.25 * 2.0 / 3.0, 0.25, 0.375, 0.5 * 2.0 / 3.0, 0.5,
                                    0.75, 2.0 / 3.0, 1.0, 1.5, 2.0 };

constexpr int clearBudget = 65536;

int choice (float value, int last) noexcept { return std::clamp ((int) value, 0, last); }

// Adds source x a gain moving linearly from `from` to `to` across n samples.
void addRamped (float* target, const float* source, int n, float from, float to) noexcept
{
    const float step = (to - from) / (float) n;
    float g = from;
    for (int i = 0; i < n; ++i)
    {
        g += step;
        target[i] += source[i] * g;
    }
}
} // namespace

BoardMaster::BoardMaster()
    : plate (std::make_unique<PlateReverb>()),
      echo (std::make_unique<TapeEcho>()),
      tape (std::make_unique<TapeMachine>())
{
    CompressorSettings neutral;
    neutral.thresholdDb = 0.0f;
    neutral.ratio = 1.0f;
    neutral.attackMs = 10.0f;
    neutral.releaseMs = 120.0f;
    neutral.kneeDb = 6.0f;
    neutral.makeupDb = 0.0f;
    neutral.mix = 1.0f;
    neutral.rms = true;
    busComp.sampleRate = 48000.0;
    busComp.setup (neutral);
    prepare (48000.0, 0);
}

void BoardMaster::prepare (double rate, int maxBlock)
{
    sampleRate = rate > 0.0 ? rate : 48000.0;
    size = std::max (4096, 2 * std::max (0, maxBlock));
    for (auto& bus : buses)
        bus.assign ((size_t) size, 0.0f);
    busClear.fill (true);
    for (auto& channel : scratch)
        channel.assign ((size_t) size, 0.0f);

    plate->prepare (sampleRate);
    echo->prepare (sampleRate);
    tape->prepare (sampleRate);
    busComp.sampleRate = sampleRate;
    update();
    seenChangeCount = settings.changeCount.load (std::memory_order_acquire) - 1;
    clear();
}

void BoardMaster::clear() noexcept
{
    plate->clear();
    echo->reset();
    tape->reset();
    busComp.reset();
    clearingTails = false;
    busCompWasOn = value (busOnRow) >= 0.5f;
    tapeWasOn = value (tapeOnRow) >= 0.5f;
    gainsFresh = true;
    meter.reset();
}

void BoardMaster::reset() noexcept
{
    plate->startClearing();
    echo->startClearing();
    tape->reset();
    busComp.reset();
    clearingTails = true;
    busCompWasOn = value (busOnRow) >= 0.5f;
    tapeWasOn = value (tapeOnRow) >= 0.5f;
    gainsFresh = true;
    meter.reset();
}

void BoardMaster::clearBuses (int numSamples) noexcept
{
    const int count = std::clamp (numSamples, 0, size);
    for (int b = 0; b < busCount; ++b)
    {
        if (busClear[(size_t) b])
            continue;
        std::fill_n (buses[(size_t) (2 * b)].begin(), count, 0.0f);
        std::fill_n (buses[(size_t) (2 * b + 1)].begin(), count, 0.0f);
        busClear[(size_t) b] = count == size;
    }
}

float* BoardMaster::busLeft (int bus) noexcept
{
    if (bus < 0 || bus >= busCount)
        return nullptr;
    busClear[(size_t) bus] = false;
    return buses[(size_t) (2 * bus)].data();
}

float* BoardMaster::busRight (int bus) noexcept
{
    if (bus < 0 || bus >= busCount)
        return nullptr;
    busClear[(size_t) bus] = false;
    return buses[(size_t) (2 * bus + 1)].data();
}

void BoardMaster::update() noexcept
{
    seenChangeCount = settings.changeCount.load (std::memory_order_acquire);

    const float decay = 0.2f + 0.75f * std::clamp (value (plateDecayRow) / 100.0f, 0.0f, 1.0f);
    const float t = std::clamp (value (plateToneRow) / 100.0f, 0.0f, 1.0f);
    const float damping = 0.0005f + 0.7f * std::pow (1.0f - t, 1.5f);
    const float bandwidth = 0.55f + 0.4495f * t;
    const int predelay = std::clamp ((int) (value (platePredelayRow) * 0.001 * sampleRate), 0,
                                     plate->predelayCapacity() - 8);
    plate->setParameters (decay, damping, bandwidth, predelay);

    constexpr float ratios[] = { 2.0f, 4.0f, 10.0f };
    constexpr float attacks[] = { 0.1f, 0.3f, 1.0f, 3.0f, 10.0f, 30.0f };
    constexpr float releases[] = { 100.0f, 300.0f, 600.0f, 1200.0f };
    CompressorSettings bus;
    bus.thresholdDb = value (busThresholdRow);
    bus.ratio = ratios[choice (value (busRatioRow), 2)];
    bus.attackMs = attacks[choice (value (busAttackRow), 5)];
    const int release = choice (value (busReleaseRow), 4);
    bus.releaseMs = release == 4 ? 400.0f : releases[release];
    bus.rms = release == 4;  // "Auto"
    bus.kneeDb = 3.0f;
    bus.makeupDb = value (busMakeupRow);
    bus.mix = value (busMixRow) / 100.0f;
    busComp.setup (bus);

    tape->setup (value (tapeDriveRow), (int) value (tapeSpeedRow), value (tapeWowRow), value (tapeHissRow) >= 0.5f);
}

void BoardMaster::setEchoTiming (double tempo) noexcept
{
    double seconds;
    if (value (echoSyncRow) >= 0.5f)
    {
        const double bpm = tempo > 0.0 ? std::clamp (tempo, 20.0, 999.0) : 120.0;
        seconds = noteQuarters[choice (value (echoNoteRow), 10)] * 60.0 / bpm;
    }
    else
    {
        seconds = value (echoTimeRow) / 1000.0;
    }
    seconds = std::clamp (seconds, 0.005, 3.0);
    echo->setTargetDelay ((float) (seconds * sampleRate));
    echo->setFeedback (std::clamp (value (echoFeedbackRow) / 100.0f, 0.0f, 0.95f));

    const double tone = std::clamp (value (echoToneRow) / 100.0, 0.0, 1.0);
    echo->setToneCoefficient ((float) std::exp (-2.0 * std::numbers::pi * 1500.0 * std::pow (8.0, tone) / sampleRate));
    const double w = std::clamp (value (echoWowRow) / 100.0, 0.0, 1.0);
    echo->setModulation ((float) (sampleRate * 0.003 * w), (float) (sampleRate * 0.0003 * w));
}

void BoardMaster::process (float* mainLeft, float* mainRight, int numSamples, double tempo, bool restart) noexcept
{
    const int n = std::min (numSamples, size);
    if (n <= 0 || mainLeft == nullptr || mainRight == nullptr)
        return;

    if (settings.changeCount.load (std::memory_order_acquire) != seenChangeCount)
        update();

    setEchoTiming (tempo);

    float* mixL = busLeft (mixBus);
    float* mixR = busRight (mixBus);
    float* wetL = scratch[0].data();
    float* wetR = scratch[1].data();
    const bool jump = restart || gainsFresh;
    gainsFresh = false;

    // Returns.
    const float plateTarget = AnalogBoard::dbToGain (value (plateReturnRow), -60.0f);
    const float echoTarget = AnalogBoard::dbToGain (value (echoReturnRow), -60.0f);
    if (jump)
    {
        plateReturnGain = plateTarget;
        echoReturnGain = echoTarget;
    }

    if (clearingTails)
    {
        int budget = clearBudget;
        if (plate->clearSome (budget) && echo->clearSome (budget))
            clearingTails = false;
    }
    else
    {
        plate->process (buses[2 * plateBus].data(), buses[2 * plateBus + 1].data(), wetL, wetR, n);
        addRamped (mixL, wetL, n, plateReturnGain, plateTarget);
        addRamped (mixR, wetR, n, plateReturnGain, plateTarget);

        echo->process (buses[2 * echoBus].data(), buses[2 * echoBus + 1].data(), wetL, wetR, n);
        addRamped (mixL, wetL, n, echoReturnGain, echoTarget);
        addRamped (mixR, wetR, n, echoReturnGain, echoTarget);
    }
    plateReturnGain = plateTarget;
    echoReturnGain = echoTarget;

    // Bus compressor, then tape: in place while on and on before; otherwise
    // run on a copy (so they keep running while off) and crossfaded over the
    // block when the switch moved.
    const auto switched = [&] (bool on, bool& wasOn, auto&& run)
    {
        if (on && wasOn)
        {
            run (mixL, mixR);
            return;
        }

        std::copy_n (mixL, n, wetL);
        std::copy_n (mixR, n, wetR);
        run (wetL, wetR);

        if (on != wasOn)
        {
            for (int i = 0; i < n; ++i)
            {
                const float ramp = (float) (i + 1) / (float) n;
                const float w = on ? ramp : 1.0f - ramp;
                mixL[i] += (wetL[i] - mixL[i]) * w;
                mixR[i] += (wetR[i] - mixR[i]) * w;
            }
        }
        wasOn = on;
    };

    const bool busOn = value (busOnRow) >= 0.5f;
    switched (busOn, busCompWasOn, [&] (float* l, float* r) { busComp.process (l, r, n); });
    switched (value (tapeOnRow) >= 0.5f, tapeWasOn, [&] (float* l, float* r) { tape->process (l, r, n); });

    // Master fader.
    const float target = Levels::faderGain (value (masterVolumeRow));
    const float from = jump ? target : masterGain;
    const float step = (target - from) / (float) n;
    float g = from;
    for (int i = 0; i < n; ++i)
    {
        g += step;
        mixL[i] *= g;
        mixR[i] *= g;
        mainLeft[i] += mixL[i];
        mainRight[i] += mixR[i];
    }
    masterGain = target;

    meter.process (mixL, mixR, n, sampleRate, busOn ? (float) busComp.gainReductionDb : 0.0f, 0.0f);
}

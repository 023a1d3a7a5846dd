#pragma once

#include "dsp/AnalogBoardParams.h"
#include "dsp/BoardMasteringCore.h"
#include "dsp/dynamics/TruePeakDetector.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

// The analog board's mastering section on Main, one per song: runs its chain
// (BoardMasteringCore) over Main's final pair while it is in, fades it in
// and out over 10 ms when it switches, and measures what leaves it:
// momentary, short-term and integrated loudness (the K-weighting and gates
// of ITU-R BS.1770), true peak, the limiter's and each band's gain
// reduction. Audio thread only, except the readouts, which the message
// thread reads, and the meter reset, which any thread may request.
class BoardMastering
{
public:
    BoardMastering();
    BoardMastering (const BoardMastering&) = delete;
    BoardMastering& operator= (const BoardMastering&) = delete;

    // Message thread, no block running: the chain for the rate (48000 when
    // not positive) and blocks of up to max (maxBlock, 16); the meters start
    // over; the section is out until the next block decides.
    void prepare (double sampleRate, int maxBlock);

    // Audio thread: Main's pair in place. bypass keeps the chain out (it
    // fades out as for `on`); integrate while the transport plays, so the
    // integrated loudness moves; restart sets the section as it should be
    // at once, without a fade.
    void process (float* left, float* right, int numSamples, bool bypass, bool integrate, bool restart) noexcept;

    // The core takes the values (process does it when their count moved).
    void update() noexcept;

    // The limiter's delay of the signal, in samples.
    int latency() const noexcept { return core->latency(); }

    // With the mode row: "Master only" always, "Mix + Master" never, "Auto"
    // when exactly one track holds clips and it is an audio track.
    bool isMasterOnly (int tracksWithClips, bool lastIsAudio) const noexcept;

    // Any thread: the integrated loudness and true peak start over.
    void requestMeterReset() noexcept { meterResetRequest.store (true, std::memory_order_release); }
    // Audio thread: playback started in this block, which restarts the same meters.
    void markPlaybackStarted() noexcept { requestMeterReset(); }

    // Readouts for the message thread (LUFS, dBTP, dB of reduction); -100 when nothing measured.
    float momentary() const noexcept { return readMomentary.load (std::memory_order_relaxed); }
    float shortTerm() const noexcept { return readShortTerm.load (std::memory_order_relaxed); }
    float integrated() const noexcept { return readIntegrated.load (std::memory_order_relaxed); }
    float truePeak() const noexcept { return readTruePeak.load (std::memory_order_relaxed); }
    float limiterReduction() const noexcept { return readLimiter.load (std::memory_order_relaxed); }
    float bandReduction (int band) const noexcept
    {
        return band >= 0 && band < BoardMasteringCore::bands ? readBands[(size_t) band].load (std::memory_order_relaxed) : 0.0f;
    }
    // The chain is in (processing Main).
    bool isActive() const noexcept { return readActive.load (std::memory_order_relaxed); }

    const BoardMasteringCore& chain() const noexcept { return *core; }

    AnalogBoard::Settings<AnalogBoard::masteringRows> settings { AnalogBoard::masteringTable() };

private:
    void applyFades (float* left, float* right, int from, int to) noexcept;
    void measure (const float* left, const float* right, int n, bool integrate) noexcept;
    void finishMeterBlock (bool integrate) noexcept;

    std::atomic<float> readMomentary { -100.0f }, readShortTerm { -100.0f }, readIntegrated { -100.0f },
        readTruePeak { -100.0f }, readLimiter { 0.0f };
    std::array<std::atomic<float>, BoardMasteringCore::bands> readBands {};
    std::atomic<bool> readActive { false };
    std::atomic<bool> meterResetRequest { true };

    double sampleRate = 48000.0;
    int maxBlock = 512;
    int seenChangeCount = -1;

    bool active = false, fadingOut = false, fadingIn = false;
    int fadeCount = 0;
    int fadeLength = 480;

    std::unique_ptr<BoardMasteringCore> core;

    // K-weighting: b0, b1, b2, a1, a2 of the shelf and the high-pass; per
    // channel s1, s2 of each.
    std::array<double, 5> shelf {}, highPass {};
    std::array<double, 8> kState {};

    double blockSum = 0.0;
    int blockLength = 4800;
    int blockFill = 0;

    static constexpr int ringSize = 30;
    std::array<double, ringSize> ring {};
    int ringFilled = 0, ringIndex = 0;

    static constexpr int bins = 1000;
    std::array<double, bins> histogramEnergy {};
    std::array<int64_t, bins> histogramCount {};

    std::array<TruePeakDetector, 2> peakDetectors;
    float maxTruePeak = 0.0f;
};

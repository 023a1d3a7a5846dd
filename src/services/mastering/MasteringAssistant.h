#pragma once

#include "dsp/mastering/MasteringSettings.h"
#include "services/lifetime/ServiceLife.h"

#include <array>
#include <atomic>
#include <functional>
#include <vector>

// The mastering assistant: listens to the rendered song and chooses the
// mastering plugin's settings for a loudness and a character, on its thread
// "Velmor mastering". The owner polls progress() and isFinished() on the
// message thread and reads result() once it is finished; deleting it stops
// the thread and waits for it.
class MasteringAssistant : public ServiceThread
{
public:
    // One analysis's answer: whether it worked, the chosen settings, and the
    // loudness (LUFS) and true peak (dBTP) before and after them.
    struct Result
    {
        bool ok = false;            // the analysis finished; the fields below are valid
        juce::String error;         // why not ("Cancelled" when the user stopped it)
        MasteringSettings settings; // the chosen chain settings
        double target = -14.0;      // integrated loudness aimed at, LUFS
        double beforeLufs = 0.0;
        double beforePeak = 0.0;
        double afterLufs = 0.0;
        double afterPeak = 0.0;
        double compression = 0.0;   // dB of glue
        double limiting = 0.0;      // dB of limiter gain reduction
        std::array<double, 5> eq {};  // one per band: low, low mid, mid, presence, air
        int passes = 0;             // runs of the whole chain over the song to reach the target
    };

    // What the assistant is asked: loudness 0 "dynamic", 1 "streaming",
    // 2 "loud"; character 0 "clean", 1 "warm", 2 "bright"; the gain that
    // undoes Main's fader.
    struct Choice
    {
        int loudness = 1;
        int character = 0;
        double gainCompensation = 1.0;
    };

    // Takes the fraction done; answers false when the work is to stop.
    using Progress = std::function<bool (double)>;
    // The listening itself, run on the assistant's thread.
    using Analyse = std::function<Result (const juce::File& rendered, const Choice& choice, const Progress& progress)>;

    // analyse is the built-in listening unless given.
    MasteringAssistant (juce::File rendered, Choice choice, Analyse analyse = {});
    ~MasteringAssistant() override;

    const juce::File& file() const noexcept { return rendered; }
    const Choice& choice() const noexcept { return chosen; }
    double progress() const noexcept { return fraction.load(); }
    bool isFinished() const noexcept { return finished.load(); }
    // Valid once isFinished() answered true.
    const Result& result() const noexcept { return outcome; }

    // The loudness aimed at for a loudness choice, LUFS: -16 "dynamic",
    // -10 "loud", -14 for anything else ("streaming").
    static double targetFor (int loudness);
    // The built-in listening: measures the render's loudness, true peak and
    // spectrum, fits the EQ toward the character's reference, sets the glue
    // for the crest the target leaves, and tunes the drive over at most four
    // passes through the mastering chain until the loudness is on target.
    static Result listen (const juce::File& rendered, const Choice& choice, const Progress& progress);

    // The ten analysis bands' centres (Hz) and each character's reference
    // spectrum over them (dB).
    static constexpr int bands = 10;
    using BandLevels = std::array<double, bands>;
    static const BandLevels& bandCentres();
    static const BandLevels& reference (int character);
    // The five EQ gains (low, low mid, mid, presence, air; dB) that move band
    // levels toward the character's reference: deviations within 1 dB stay
    // flat, larger ones are corrected by 60 % of their excess, each band
    // within its limit.
    static std::array<double, 5> chooseEq (const BandLevels& levels, int character);
    // The glue compressor's mean gain reduction (dB) over the masked values
    // of a level envelope (dB, one value a millisecond).
    static double glueReduction (const std::vector<float>& envelope, const std::vector<bool>& mask,
                                 const CompressorSettings& glue);

private:
    void run() override;

    const juce::File rendered;
    const Choice chosen;
    const Analyse analyse;
    Result outcome;
    std::atomic<double> fraction { 0.0 };
    std::atomic<bool> finished { false };
};

#pragma once

#include "dsp/mastering/MasteringSettings.h"
#include "services/lifetime/ServiceLife.h"

#include <array>
#include <atomic>
#include <functional>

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

    // The loudness aimed at for a loudness choice, LUFS.
    static double targetFor (int loudness);
    // The built-in listening: reads the render back and checks that there is
    // a song to master.
    static Result listen (const juce::File& rendered, const Choice& choice, const Progress& progress);

private:
    void run() override;

    const juce::File rendered;
    const Choice chosen;
    const Analyse analyse;
    Result outcome;
    std::atomic<double> fraction { 0.0 };
    std::atomic<bool> finished { false };
};

#pragma once

#include "dsp/mastering/MasteringSettings.h"

#include <array>
#include <juce_core/juce_core.h>

// The mastering assistant: chooses mastering settings for a song from a
// render of it. Its answer record lives here, beside the settings it carries.
class MasteringAssistant
{
public:
    // One analysis's answer: whether it worked, the chosen settings, and the
    // loudness (LUFS, from LoudnessMeter) and true peak (TruePeakMeter)
    // before and after them.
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
        double compression = 0.0;   // how much the glue compressor works
        double limiting = 0.0;      // how much the limiter works
        std::array<double, 5> eq {};  // one per band, low to air
    };
};

#include "dsp/AnalogBoardParams.h"

#include "dsp/levels/FaderLaw.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string_view>

float BoardParam::constrain (float value) const noexcept
{
    if (! std::isfinite (value))
        value = defaultValue;

    value = juce::jlimit (min, max, value);

    if (kind == toggle || kind == choice || kind == track)
        value = std::round (value);

    return value;
}

float BoardParam::fromPosition (float position) const noexcept
{
    const float p = position;
    const float lo = min;
    const float hi = max;
    const auto named = [this] (const char* other) { return std::strcmp (name, other) == 0; };
    const auto unitIs = [this] (const char* other) { return unit != nullptr && std::strcmp (unit, other) == 0; };

    if (kind == fader)
        return std::max (faderPositionToDb (p), lo);

    if (unitIs ("Hz") || named ("release") || named ("echoTime") || named ("deqRelease") || named ("mbRelease")
        || named ("mbAttack") || named ("limitRelease"))
        return lo * std::pow (hi / lo, p);

    if (unitIs ("dB"))
    {
        const std::string_view n (name);
        if (n.starts_with ("send") || n.ends_with ("Return"))
            return hi - (hi - lo) * (1.0f - p) * (1.0f - p);
    }

    if (named ("pan"))
    {
        const float pan = 2.0f * p - 1.0f;
        return std::abs (pan) < 0.01f ? 0.0f : pan;
    }

    return lo + (hi - lo) * p;
}

juce::StringArray BoardParam::choiceList() const
{
    if (choices == nullptr || *choices == 0)
        return {};

    return juce::StringArray::fromTokens (juce::String::fromUTF8 (choices), "|", {});
}

namespace AnalogBoard
{
namespace
{
using K = BoardParam::Kind;

// The strip of every instrument and audio track.
const BoardParam stripRowsTable[] = {
    { "trim", "Trim", "Preamp", K::knob, -20.0f, 20.0f, 0.0f, "dB", "" },
    { "drive", "Drive", "Preamp", K::knob, 0.0f, 100.0f, 0.0f, "%", "" },
    { "phase", "Phase", "Preamp", K::toggle, 0.0f, 1.0f, 0.0f, "", "" },
    { "hpf", "High Pass", "Filter", K::knob, 20.0f, 400.0f, 20.0f, "Hz", "" },
    { "lf", "LF", "EQ", K::knob, -15.0f, 15.0f, 0.0f, "dB", "" },
    { "lfFreq", "LF Freq", "EQ", K::knob, 30.0f, 450.0f, 100.0f, "Hz", "" },
    { "lmf", "LMF", "EQ", K::knob, -15.0f, 15.0f, 0.0f, "dB", "" },
    { "lmfFreq", "LMF Freq", "EQ", K::knob, 200.0f, 2500.0f, 600.0f, "Hz", "" },
    { "hmf", "HMF", "EQ", K::knob, -15.0f, 15.0f, 0.0f, "dB", "" },
    { "hmfFreq", "HMF Freq", "EQ", K::knob, 600.0f, 7000.0f, 3000.0f, "Hz", "" },
    { "hf", "HF", "EQ", K::knob, -15.0f, 15.0f, 0.0f, "dB", "" },
    { "hfFreq", "HF Freq", "EQ", K::knob, 1500.0f, 16000.0f, 8000.0f, "Hz", "" },
    { "eqOn", "EQ In", "EQ", K::toggle, 0.0f, 1.0f, 1.0f, "", "" },
    { "compOn", "Comp In", "Dynamics", K::toggle, 0.0f, 1.0f, 0.0f, "", "" },
    { "threshold", "Threshold", "Dynamics", K::knob, -40.0f, 0.0f, -12.0f, "dB", "" },
    { "ratio", "Ratio", "Dynamics", K::knob, 1.0f, 20.0f, 3.0f, ":1", "" },
    { "release", "Release", "Dynamics", K::knob, 50.0f, 1500.0f, 200.0f, "ms", "" },
    { "fastAttack", "Fast", "Dynamics", K::toggle, 0.0f, 1.0f, 0.0f, "", "" },
    { "makeup", "Make-up", "Dynamics", K::knob, 0.0f, 20.0f, 0.0f, "dB", "" },
    { "deqOn", "Bell 1 In", "Dynamic EQ", K::toggle, 0.0f, 1.0f, 0.0f, "", "" },
    { "deqFreq", "Bell 1 Freq", "Dynamic EQ", K::knob, 40.0f, 16000.0f, 2500.0f, "Hz", "" },
    { "deqQ", "Bell 1 Q", "Dynamic EQ", K::knob, 0.5f, 6.0f, 1.4f, "", "" },
    { "deqThreshold", "Bell 1 Threshold", "Dynamic EQ", K::knob, -60.0f, 0.0f, -30.0f, "dB", "" },
    { "deqRange", "Bell 1 Range", "Dynamic EQ", K::knob, 0.0f, 24.0f, 6.0f, "dB", "" },
    { "deq2On", "Bell 2 In", "Dynamic EQ", K::toggle, 0.0f, 1.0f, 0.0f, "", "" },
    { "deq2Freq", "Bell 2 Freq", "Dynamic EQ", K::knob, 40.0f, 16000.0f, 250.0f, "Hz", "" },
    { "deq2Q", "Bell 2 Q", "Dynamic EQ", K::knob, 0.5f, 6.0f, 1.4f, "", "" },
    { "deq2Threshold", "Bell 2 Threshold", "Dynamic EQ", K::knob, -60.0f, 0.0f, -30.0f, "dB", "" },
    { "deq2Range", "Bell 2 Range", "Dynamic EQ", K::knob, 0.0f, 24.0f, 6.0f, "dB", "" },
    { "deqRelease", "Release", "Dynamic EQ", K::knob, 20.0f, 1000.0f, 150.0f, "ms", "" },
    // A track id; 16777215 is the largest integer a float holds exactly.
    { "deqKey", "Key", "Dynamic EQ", K::track, 0.0f, 16777215.0f, 0.0f, "", "" },
    { "sendPlate", "Plate", "Sends", K::knob, -60.0f, 6.0f, -60.0f, "dB", "" },
    { "sendEcho", "Echo", "Sends", K::knob, -60.0f, 6.0f, -60.0f, "dB", "" },
    { "pan", "Pan", "Fader", K::knob, -1.0f, 1.0f, 0.0f, "", "" },
    { "volume", "Fader", "Fader", K::fader, -72.0f, 10.0f, 0.0f, "dB", "" },
    { "mute", "Mute", "Fader", K::toggle, 0.0f, 1.0f, 0.0f, "", "" },
    { "solo", "Solo", "Fader", K::toggle, 0.0f, 1.0f, 0.0f, "", "" },
};

// The master section on the summed strips, one per song.
const BoardParam masterRowsTable[] = {
    { "plateDecay", "Decay", "Plate", K::knob, 0.0f, 100.0f, 55.0f, "%", "" },
    { "plateTone", "Tone", "Plate", K::knob, 0.0f, 100.0f, 50.0f, "%", "" },
    { "platePredelay", "Pre-delay", "Plate", K::knob, 0.0f, 100.0f, 20.0f, "ms", "" },
    { "plateReturn", "Return", "Plate", K::knob, -60.0f, 6.0f, 0.0f, "dB", "" },
    { "echoSync", "Sync", "Tape Echo", K::toggle, 0.0f, 1.0f, 1.0f, "", "" },
    { "echoNote", "Time", "Tape Echo", K::choice, 0.0f, 10.0f, 6.0f, "",
      "1/32|1/16T|1/16|1/16.|1/8T|1/8|1/8.|1/4T|1/4|1/4.|1/2" },
    { "echoTime", "Time (ms)", "Tape Echo", K::knob, 20.0f, 1500.0f, 350.0f, "ms", "" },
    { "echoFeedback", "Feedback", "Tape Echo", K::knob, 0.0f, 95.0f, 35.0f, "%", "" },
    { "echoTone", "Tone", "Tape Echo", K::knob, 0.0f, 100.0f, 50.0f, "%", "" },
    { "echoWow", "Wow", "Tape Echo", K::knob, 0.0f, 100.0f, 20.0f, "%", "" },
    { "echoReturn", "Return", "Tape Echo", K::knob, -60.0f, 6.0f, 0.0f, "dB", "" },
    { "busOn", "Bus Comp", "Bus Compressor", K::toggle, 0.0f, 1.0f, 0.0f, "", "" },
    { "busThreshold", "Threshold", "Bus Compressor", K::knob, -30.0f, 0.0f, -10.0f, "dB", "" },
    { "busRatio", "Ratio", "Bus Compressor", K::choice, 0.0f, 2.0f, 0.0f, "", "2:1|4:1|10:1" },
    { "busAttack", "Attack", "Bus Compressor", K::choice, 0.0f, 5.0f, 4.0f, "",
      "0.1 ms|0.3 ms|1 ms|3 ms|10 ms|30 ms" },
    { "busRelease", "Release", "Bus Compressor", K::choice, 0.0f, 4.0f, 4.0f, "",
      "0.1 s|0.3 s|0.6 s|1.2 s|Auto" },
    { "busMakeup", "Make-up", "Bus Compressor", K::knob, 0.0f, 15.0f, 0.0f, "dB", "" },
    { "busMix", "Mix", "Bus Compressor", K::knob, 0.0f, 100.0f, 100.0f, "%", "" },
    { "tapeOn", "Tape", "Tape Machine", K::toggle, 0.0f, 1.0f, 0.0f, "", "" },
    { "tapeDrive", "Drive", "Tape Machine", K::knob, 0.0f, 100.0f, 30.0f, "%", "" },
    { "tapeSpeed", "Speed", "Tape Machine", K::choice, 0.0f, 1.0f, 0.0f, "", "15 ips|30 ips" },
    { "tapeWow", "Wow & Flutter", "Tape Machine", K::knob, 0.0f, 100.0f, 15.0f, "%", "" },
    { "tapeHiss", "Hiss", "Tape Machine", K::toggle, 0.0f, 1.0f, 0.0f, "", "" },
    { "masterVolume", "Master", "Master", K::fader, -72.0f, 10.0f, 0.0f, "dB", "" },
};

// The mastering section on Main, one per song.
const BoardParam masteringRowsTable[] = {
    { "on", "Mastering", "Mastering", K::toggle, 0.0f, 1.0f, 0.0f, "", "" },
    { "mode", "Mode", "Mastering", K::choice, 0.0f, 2.0f, 0.0f, "", "Auto|Mix + Master|Master only" },
    { "lowCut", "Low Cut", "EQ", K::knob, 10.0f, 200.0f, 10.0f, "Hz", "" },
    { "eqLow", "Low", "EQ", K::knob, -12.0f, 12.0f, 0.0f, "dB", "" },
    { "eqLowFreq", "Low Freq", "EQ", K::knob, 30.0f, 300.0f, 90.0f, "Hz", "" },
    { "eqMid", "Mid", "EQ", K::knob, -12.0f, 12.0f, 0.0f, "dB", "" },
    { "eqMidFreq", "Mid Freq", "EQ", K::knob, 200.0f, 6000.0f, 1000.0f, "Hz", "" },
    { "eqHigh", "High", "EQ", K::knob, -12.0f, 12.0f, 0.0f, "dB", "" },
    { "eqHighFreq", "High Freq", "EQ", K::knob, 2000.0f, 16000.0f, 10000.0f, "Hz", "" },
    { "xoverLow", "Low / Mid", "Multiband", K::knob, 60.0f, 600.0f, 200.0f, "Hz", "" },
    { "xoverHigh", "Mid / High", "Multiband", K::knob, 1000.0f, 10000.0f, 3000.0f, "Hz", "" },
    { "mbOn", "Comp In", "Multiband", K::toggle, 0.0f, 1.0f, 0.0f, "", "" },
    { "mbAttack", "Attack", "Multiband", K::knob, 1.0f, 100.0f, 20.0f, "ms", "" },
    { "mbRelease", "Release", "Multiband", K::knob, 20.0f, 1000.0f, 200.0f, "ms", "" },
    { "lowThreshold", "Low Threshold", "Low Band", K::knob, -40.0f, 0.0f, -18.0f, "dB", "" },
    { "lowRatio", "Low Ratio", "Low Band", K::knob, 1.0f, 10.0f, 2.0f, ":1", "" },
    { "lowGain", "Low Gain", "Low Band", K::knob, -12.0f, 12.0f, 0.0f, "dB", "" },
    { "lowWidth", "Low Width", "Low Band", K::knob, 0.0f, 200.0f, 100.0f, "%", "" },
    { "midThreshold", "Mid Threshold", "Mid Band", K::knob, -40.0f, 0.0f, -18.0f, "dB", "" },
    { "midRatio", "Mid Ratio", "Mid Band", K::knob, 1.0f, 10.0f, 2.0f, ":1", "" },
    { "midGain", "Mid Gain", "Mid Band", K::knob, -12.0f, 12.0f, 0.0f, "dB", "" },
    { "midWidth", "Mid Width", "Mid Band", K::knob, 0.0f, 200.0f, 100.0f, "%", "" },
    { "highThreshold", "High Threshold", "High Band", K::knob, -40.0f, 0.0f, -18.0f, "dB", "" },
    { "highRatio", "High Ratio", "High Band", K::knob, 1.0f, 10.0f, 2.0f, ":1", "" },
    { "highGain", "High Gain", "High Band", K::knob, -12.0f, 12.0f, 0.0f, "dB", "" },
    { "highWidth", "High Width", "High Band", K::knob, 0.0f, 200.0f, 100.0f, "%", "" },
    { "tapeOn", "Tape In", "Tape", K::toggle, 0.0f, 1.0f, 0.0f, "", "" },
    { "tapeDrive", "Drive", "Tape", K::knob, 0.0f, 100.0f, 30.0f, "%", "" },
    { "limitGain", "Gain", "Limiter", K::knob, 0.0f, 24.0f, 0.0f, "dB", "" },
    { "ceiling", "Ceiling", "Limiter", K::knob, -6.0f, 0.0f, -1.0f, "dB", "" },
    { "limitRelease", "Release", "Limiter", K::knob, 10.0f, 500.0f, 80.0f, "ms", "" },
};

static_assert (std::size (stripRowsTable) == stripRows);
static_assert (std::size (masterRowsTable) == masterRows);
static_assert (std::size (masteringRowsTable) == masteringRows);
} // namespace

const BoardParam* stripTable() noexcept { return stripRowsTable; }
const BoardParam* masterTable() noexcept { return masterRowsTable; }
const BoardParam* masteringTable() noexcept { return masteringRowsTable; }

int rowIndex (const BoardParam* table, int rows, const char* name) noexcept
{
    if (table == nullptr || name == nullptr)
        return -1;

    for (int i = 0; i < rows; ++i)
        if (std::strcmp (table[i].name, name) == 0)
            return i;

    return -1;
}

int stripIndex (const juce::String& name) noexcept
{
    return rowIndex (stripRowsTable, stripRows, name.toRawUTF8());
}

int masterIndex (const juce::String& name) noexcept
{
    return rowIndex (masterRowsTable, masterRows, name.toRawUTF8());
}

int masteringIndex (const juce::String& name) noexcept
{
    return rowIndex (masteringRowsTable, masteringRows, name.toRawUTF8());
}
} // namespace AnalogBoard

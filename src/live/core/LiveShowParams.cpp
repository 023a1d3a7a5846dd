#include "live/core/LiveShowParams.h"

#include <iterator>

namespace LiveShow
{
namespace
{
using K = BoardParam::Kind;

// "vol" marks a 0..1 level knob read through the show's knob law, on which
// 0.5 is unity. The Duck defaults are the knob positions of -3 dB (0.4207)
// and -5 dB (0.3749).
const BoardParam mixerRowsTable[] = {
    { "crossfader", "Crossfader", "Mixer", K::knob, -1.0f, 1.0f, 0.0f, "", "" },
    { "curve", "Crossfader Curve", "Mixer", K::choice, 0.0f, 2.0f, 1.0f, "", "Smooth|Full|Cut" },
    { "decks", "Decks", "Mixer", K::choice, 0.0f, 1.0f, 0.0f, "", "2|4" },
    { "volume", "Master", "Master", K::fader, -72.0f, 6.0f, 0.0f, "dB", "" },
    { "pads", "Pads", "Pads", K::fader, -72.0f, 6.0f, 0.0f, "dB", "" },
    { "phonesMix", "Headphones Mix", "Headphones", K::knob, 0.0f, 1.0f, 0.0f, "", "" },
    { "phonesLevel", "Headphones Level", "Headphones", K::fader, -72.0f, 6.0f, 0.0f, "dB", "" },
    { "phonesSplit", "Split Cue", "Headphones", K::toggle, 0.0f, 1.0f, 0.0f, "", "" },
    { "duck", "Dynamic EQ", "Dynamic EQ", K::toggle, 0.0f, 1.0f, 1.0f, "", "" },
    { "b1On", "Point 1 On", "Dynamic EQ", K::toggle, 0.0f, 1.0f, 1.0f, "", "" },
    { "b1Freq", "Point 1 Freq", "Dynamic EQ", K::knob, 60.0f, 12000.0f, 450.0f, "Hz", "" },
    { "b1Q", "Point 1 Q", "Dynamic EQ", K::knob, 0.3f, 6.0f, 1.2f, "", "" },
    { "b1Gain", "Point 1 Gain", "Dynamic EQ", K::knob, 0.0f, 1.0f, 0.5f, "vol", "" },
    { "b1Duck", "Point 1 Duck", "Dynamic EQ", K::knob, 0.0f, 1.0f, 0.4207f, "vol", "" },
    { "b1Thresh", "Point 1 Threshold", "Dynamic EQ", K::knob, -70.0f, 0.0f, -40.0f, "dB", "" },
    { "b1Ratio", "Point 1 Ratio", "Dynamic EQ", K::knob, 1.0f, 10.0f, 2.5f, ":1", "" },
    { "b1Attack", "Point 1 Attack", "Dynamic EQ", K::knob, 1.0f, 200.0f, 15.0f, "ms", "" },
    { "b1Release", "Point 1 Release", "Dynamic EQ", K::knob, 20.0f, 2000.0f, 300.0f, "ms", "" },
    { "b2On", "Point 2 On", "Dynamic EQ", K::toggle, 0.0f, 1.0f, 1.0f, "", "" },
    { "b2Freq", "Point 2 Freq", "Dynamic EQ", K::knob, 60.0f, 12000.0f, 2600.0f, "Hz", "" },
    { "b2Q", "Point 2 Q", "Dynamic EQ", K::knob, 0.3f, 6.0f, 1.4f, "", "" },
    { "b2Gain", "Point 2 Gain", "Dynamic EQ", K::knob, 0.0f, 1.0f, 0.5f, "vol", "" },
    { "b2Duck", "Point 2 Duck", "Dynamic EQ", K::knob, 0.0f, 1.0f, 0.3749f, "vol", "" },
    { "b2Thresh", "Point 2 Threshold", "Dynamic EQ", K::knob, -70.0f, 0.0f, -42.0f, "dB", "" },
    { "b2Ratio", "Point 2 Ratio", "Dynamic EQ", K::knob, 1.0f, 10.0f, 2.5f, ":1", "" },
    { "b2Attack", "Point 2 Attack", "Dynamic EQ", K::knob, 1.0f, 200.0f, 10.0f, "ms", "" },
    { "b2Release", "Point 2 Release", "Dynamic EQ", K::knob, 20.0f, 2000.0f, 250.0f, "ms", "" },
    { "b3On", "Point 3 On", "Dynamic EQ", K::toggle, 0.0f, 1.0f, 1.0f, "", "" },
    { "b3Freq", "Point 3 Freq", "Dynamic EQ", K::knob, 60.0f, 12000.0f, 1100.0f, "Hz", "" },
    { "b3Q", "Point 3 Q", "Dynamic EQ", K::knob, 0.3f, 6.0f, 1.2f, "", "" },
    { "b3Gain", "Point 3 Gain", "Dynamic EQ", K::knob, 0.0f, 1.0f, 0.5f, "vol", "" },
    { "b3Duck", "Point 3 Duck", "Dynamic EQ", K::knob, 0.0f, 1.0f, 0.5f, "vol", "" },
    { "b3Thresh", "Point 3 Threshold", "Dynamic EQ", K::knob, -70.0f, 0.0f, -40.0f, "dB", "" },
    { "b3Ratio", "Point 3 Ratio", "Dynamic EQ", K::knob, 1.0f, 10.0f, 2.5f, ":1", "" },
    { "b3Attack", "Point 3 Attack", "Dynamic EQ", K::knob, 1.0f, 200.0f, 12.0f, "ms", "" },
    { "b3Release", "Point 3 Release", "Dynamic EQ", K::knob, 20.0f, 2000.0f, 280.0f, "ms", "" },
    { "b4On", "Point 4 On", "Dynamic EQ", K::toggle, 0.0f, 1.0f, 1.0f, "", "" },
    { "b4Freq", "Point 4 Freq", "Dynamic EQ", K::knob, 60.0f, 12000.0f, 6000.0f, "Hz", "" },
    { "b4Q", "Point 4 Q", "Dynamic EQ", K::knob, 0.3f, 6.0f, 1.4f, "", "" },
    { "b4Gain", "Point 4 Gain", "Dynamic EQ", K::knob, 0.0f, 1.0f, 0.5f, "vol", "" },
    { "b4Duck", "Point 4 Duck", "Dynamic EQ", K::knob, 0.0f, 1.0f, 0.5f, "vol", "" },
    { "b4Thresh", "Point 4 Threshold", "Dynamic EQ", K::knob, -70.0f, 0.0f, -44.0f, "dB", "" },
    { "b4Ratio", "Point 4 Ratio", "Dynamic EQ", K::knob, 1.0f, 10.0f, 2.5f, ":1", "" },
    { "b4Attack", "Point 4 Attack", "Dynamic EQ", K::knob, 1.0f, 200.0f, 8.0f, "ms", "" },
    { "b4Release", "Point 4 Release", "Dynamic EQ", K::knob, 20.0f, 2000.0f, 220.0f, "ms", "" },
    { "lvOn", "Level On", "Dynamic EQ", K::toggle, 0.0f, 1.0f, 1.0f, "", "" },
    { "lvDepth", "Level Depth", "Dynamic EQ", K::knob, 0.0f, 30.0f, 0.0f, "dB", "" },
    { "lvThresh", "Level Threshold", "Dynamic EQ", K::knob, -70.0f, 0.0f, -40.0f, "dB", "" },
    { "lvRatio", "Level Ratio", "Dynamic EQ", K::knob, 1.0f, 10.0f, 2.0f, ":1", "" },
    { "lvAttack", "Level Attack", "Dynamic EQ", K::knob, 1.0f, 200.0f, 20.0f, "ms", "" },
    { "lvRelease", "Level Release", "Dynamic EQ", K::knob, 20.0f, 3000.0f, 600.0f, "ms", "" },
    { "compOn", "Compressor", "Compressor", K::toggle, 0.0f, 1.0f, 0.0f, "", "" },
    { "compThresh", "Comp Threshold", "Compressor", K::knob, -40.0f, 0.0f, -12.0f, "dB", "" },
    { "compRatio", "Comp Ratio", "Compressor", K::knob, 1.0f, 20.0f, 3.0f, ":1", "" },
    { "compAttack", "Comp Attack", "Compressor", K::knob, 0.1f, 100.0f, 10.0f, "ms", "" },
    { "compRelease", "Comp Release", "Compressor", K::knob, 10.0f, 2000.0f, 150.0f, "ms", "" },
    { "compKnee", "Comp Knee", "Compressor", K::knob, 0.0f, 18.0f, 6.0f, "dB", "" },
    { "compMakeup", "Comp Makeup", "Compressor", K::knob, 0.0f, 24.0f, 0.0f, "dB", "" },
    { "driveOn", "Drive", "Drive", K::toggle, 0.0f, 1.0f, 0.0f, "", "" },
    { "drive", "Drive Amount", "Drive", K::knob, 0.0f, 24.0f, 6.0f, "dB", "" },
    { "driveTone", "Drive Tone", "Drive", K::knob, -100.0f, 100.0f, 0.0f, "%", "" },
    { "driveMix", "Drive Mix", "Drive", K::knob, 0.0f, 100.0f, 100.0f, "%", "" },
    { "driveOut", "Drive Output", "Drive", K::knob, -12.0f, 12.0f, 0.0f, "dB", "" },
    { "widthOn", "Stereo Width", "Width", K::toggle, 0.0f, 1.0f, 0.0f, "", "" },
    { "width", "Width", "Width", K::knob, 0.0f, 200.0f, 130.0f, "%", "" },
    { "widthBass", "Width Bass Mono", "Width", K::knob, 20.0f, 500.0f, 120.0f, "Hz", "" },
    { "widthOut", "Width Output", "Width", K::knob, -12.0f, 12.0f, 0.0f, "dB", "" },
    { "limOn", "Limiter", "Limiter", K::toggle, 0.0f, 1.0f, 1.0f, "", "" },
    { "limGain", "Limiter Gain", "Limiter", K::knob, -24.0f, 24.0f, 0.0f, "dB", "" },
    { "limCeiling", "Limiter Ceiling", "Limiter", K::knob, -12.0f, 0.0f, -1.0f, "dB", "" },
    { "limRelease", "Limiter Release", "Limiter", K::knob, 10.0f, 1000.0f, 200.0f, "ms", "" },
};

// One set per song track that has a channel on the show mixer.
const BoardParam channelRowsTable[] = {
    { "volume", "Fader", "Channel", K::fader, -72.0f, 6.0f, 0.0f, "dB", "" },
    { "pan", "Pan", "Channel", K::knob, -1.0f, 1.0f, 0.0f, "", "" },
    { "mute", "Mute", "Channel", K::toggle, 0.0f, 1.0f, 0.0f, "", "" },
    { "duck", "Duck", "Channel", K::toggle, 0.0f, 1.0f, 1.0f, "", "" },
    { "phones", "Headphones", "Channel", K::toggle, 0.0f, 1.0f, 0.0f, "", "" },
};

// One set per deck. "key" is not rounded here; the deck player rounds it.
const BoardParam deckRowsTable[] = {
    { "gain", "Gain", "Channel", K::knob, -20.0f, 12.0f, 0.0f, "dB", "" },
    { "volume", "Fader", "Channel", K::fader, -72.0f, 0.0f, 0.0f, "dB", "" },
    { "assign", "Crossfader", "Channel", K::choice, 0.0f, 2.0f, 1.0f, "", "A|Thru|B" },
    { "pitch", "Speed", "Deck", K::knob, -1.0f, 1.0f, 0.0f, "", "" },
    { "range", "Tempo Range", "Deck", K::choice, 0.0f, 3.0f, 1.0f, "", "6%|8%|16%|50%" },
    { "key", "Key", "Deck", K::knob, -12.0f, 12.0f, 0.0f, "st", "" },
    { "phones", "Headphones", "Channel", K::toggle, 0.0f, 1.0f, 0.0f, "", "" },
    { "sync", "Sync", "Deck", K::toggle, 0.0f, 1.0f, 0.0f, "", "" },
    { "trackVolume", "Track Volume", "Deck", K::knob, 0.0f, 1.0f, 0.5f, "", "" },
    { "bpm", "Tempo", "Deck", K::knob, 60.0f, 200.0f, 120.0f, "BPM", "" },
    { "trackSync", "Track Sync", "Deck", K::toggle, 0.0f, 1.0f, 0.0f, "", "" },
};

static_assert (std::size (mixerRowsTable) == mixerRows);
static_assert (std::size (channelRowsTable) == channelRows);
static_assert (std::size (deckRowsTable) == deckRows);
} // namespace

const BoardParam* mixerParams() noexcept { return mixerRowsTable; }
const BoardParam* channelParams() noexcept { return channelRowsTable; }
const BoardParam* deckParams() noexcept { return deckRowsTable; }

int findMixerParam (const juce::String& id) noexcept
{
    return AnalogBoard::rowIndex (mixerRowsTable, mixerRows, id.toRawUTF8());
}

int findChannelParam (const juce::String& id) noexcept
{
    return AnalogBoard::rowIndex (channelRowsTable, channelRows, id.toRawUTF8());
}

int findDeckParam (const juce::String& id) noexcept
{
    return AnalogBoard::rowIndex (deckRowsTable, deckRows, id.toRawUTF8());
}
} // namespace LiveShow

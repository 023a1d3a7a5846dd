#pragma once

// Debian's fst headers, as JUCE's VST2 host expects them. fst declares two
// records shorter than the VST 2.4 binary interface that JUCE and every
// plugin build on: a speaker arrangement with no room for its eight inline
// speakers (JUCE sizes its copies from the record) and pin properties
// without their 48 trailing bytes (plugins write all 128). Left as they are,
// the first plugin asked for its layout writes past the host's memory. Here
// fst's two records are set aside and the full-size ones stand in their
// place; the size checks hold them to the binary interface.

#define FST2VST 1
#define VstSpeakerArrangement VstSpeakerArrangementOfFst
#define VstPinProperties VstPinPropertiesOfFst
#include <pluginterfaces/fst/fst.h>
#undef VstSpeakerArrangement
#undef VstPinProperties

struct VstSpeakerArrangement
{
    int type;
    int numChannels;
    VstSpeakerProperties speakers[8];
};

struct VstPinProperties
{
    char label[64];
    int flags;
    int arrangementType;
    char shortLabel[8];
    char future[48];
};

static_assert (sizeof (VstSpeakerProperties) == 112, "VST 2.4 speaker properties");
static_assert (sizeof (VstSpeakerArrangement) == 8 + 8 * 112, "VST 2.4 speaker arrangement");
static_assert (sizeof (VstPinProperties) == 128, "VST 2.4 pin properties");
static_assert (sizeof (VstTimeInfo) >= 88, "VST 2.4 time info");

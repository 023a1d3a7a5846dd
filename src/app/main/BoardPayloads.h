#pragma once

#include "dsp/AnalogBoardParams.h"

#include <juce_core/juce_core.h>

class AudioEngine;
class BoardMastering;

// The board's JSON for the page: the rows' specifications, the meters the
// status carries while the board page is shown, and the mastering meters
// while the mastering page is shown. Message thread.
namespace velmor
{
// One object per row, keys in order: "id", "name", "section", "kind"
// ("knob", "toggle", "choice", "fader", "track"), "min", "max", "default",
// "unit" and, for choice rows only, "choices" (the captions).
juce::var boardSpecsToVar (const BoardParam* table, int rows);

// "strips": each instrument and audio track's strip meter by track id (as
// text); "master": the master section's meter. Takes the meters' peaks.
juce::var boardStateToVar (AudioEngine& engine);

// "momentary", "shortTerm", "integrated", "truePeak", "limiter" (each to
// 0.1), "bands" (three reductions, to 0.1) and "active".
juce::var masteringMetersToVar (const BoardMastering& mastering);
} // namespace velmor

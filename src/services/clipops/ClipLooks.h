#pragma once

#include "engine/core/AudioData.h"
#include "song/MidiClip.h"

#include <juce_core/juce_core.h>

#include <vector>

class AudioEngine;

// Two quick looks at one audio clip's sound, on the message thread: where
// its hits and note starts are, and the clip cut into the stretches of it
// that sound.
namespace ClipLooks
{
// The onsets in the window of decoded audio (seconds of the file, ascending,
// rounded to 4 decimals) at a sensitivity 0..1.
std::vector<double> transientTimes (const AudioData& audio, double audioOffset, double audioLength,
                                    double sensitivity);

// The page event "transients": the reply's payload (trackId, clipId, key,
// times), or void when the clip is not there.
juce::var findTransients (AudioEngine& engine, const juce::var& payload);

// Replaces the clip by one clip for each stretch that sounds. True when it
// did; false with `error` set when nothing was done for a reason the user
// can change; false with `error` untouched when the clip or track is gone.
bool stripSilence (AudioEngine& engine, int trackId, int clipId, SilenceSettings settings, juce::String& error);
} // namespace ClipLooks

#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// The session players' styles; any other number plays as pop.
enum class SessionStyle : int
{
    pop = 0,
    rock = 1,
    ballad = 2,
    funk = 3,
    house = 4,
    hiphop = 5
};

// The pattern sets the session players play from: one text per drum lane,
// one for the bass and one for the keys, one letter per sixteenth-note step.
// The letter for step i is the one at i modulo the text's length; an empty
// text reads "." everywhere. The tables are the players' vocabulary.
namespace SessionPatterns
{
struct DrumLane
{
    int note = 36;  // General MIDI drum map
    juce::String pattern;
};

struct PatternSet
{
    std::vector<DrumLane> drumLanes;  // in the order the drummer draws its numbers
    juce::String bass;
    juce::String keys;
};

// The level of an intensity (clamped to 0..1): 0 low below 0.34, 1 medium
// below 0.67, else 2 high.
int levelOf (double intensity);

// The text for the level: low, medium or high.
juce::String byLevel (int level, const juce::String& low, const juce::String& medium, const juce::String& high);

// 4/4 per style (16 steps); 3/4 and 6/8 the same for every style (12 steps).
PatternSet fourFour (SessionStyle style, int level);
PatternSet threeFour (int level);
PatternSet sixEight (int level);

// The set built for any other time signature: beats of 4 steps below a
// denominator of 8, else of 2.
PatternSet anyMetre (int steps, int denominator, int level);
} // namespace SessionPatterns

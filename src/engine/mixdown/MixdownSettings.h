#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// One channel written to its own file beside a mixdown: a track, bus or FX
// channel by its id (0 is Main).
struct MixdownStem
{
    int channelId = 0;
    juce::String file;
};

// What an offline render writes: the mixdown export, stems, the freeze or
// bounce of one track, clip renders and the renders other jobs ask for. The
// callers fill it; AudioEngine::startMixdown checks and normalises it and the
// render's thread takes it.
struct MixdownSettings
{
    juce::String mainFile;     // Main's mix; empty for none
    int format = 0;            // 0 WAV, 1 FLAC, 2 Ogg Vorbis, 3 MP3
    int bits = 24;             // WAV and FLAC: 16, 24 or 32 (32 is float)
    int kbps = 320;            // MP3 and Ogg Vorbis
    double sampleRate = 0.0;   // of the files; 0 is the device's
    double start = 0.0;        // the range, quarter notes from the song's start
    double end = 0.0;
    double tail = 2.0;         // seconds rendered after the range (0..30 used)
    std::vector<MixdownStem> stems;
    int trackId = 0;           // the one track of a freeze, bounce or clip render; 0 none
    juce::String trackFile;    // where that track's render goes
    std::vector<int> withTracks;  // tracks that play into that track and render with it
    std::vector<int> clipIds;  // a clip render's clips (for the engine, not the thread)
    bool trackDry = false;     // that track renders without its inserts (a clip merge: the clips alone)
    bool mastering = true;     // Main's mix goes through the mastering section
    juce::String unmasteredFile;  // Main's mix before mastering as well; empty for none
};

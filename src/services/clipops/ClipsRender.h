#pragma once

#include "services/clipops/AudioJobs.h"

#include <vector>

// Merge and bounce: chosen clips of one track rendered through the engine's
// offline render into a new WAV, then put back into the song as one undo
// step. A merge puts one clip in place of the clips on the same track
// (each clip with its own effect, gain and fades, not the track's inserts);
// a bounce puts the clips as the track plays them onto a new audio track
// right after it and mutes them. The song is silent while the engine renders.
class ClipsRender
{
public:
    explicit ClipsRender (AudioJobHost host);
    ~ClipsRender();

    // The page events "mergeClips" and "bounceClips" (trackId, clipIds).
    void mergeClips (const juce::var& payload);
    void bounceClips (const juce::var& payload);
    // Refuses or starts; every outcome goes to the page with the track list.
    void startClipsRender (bool bounce, int trackId, const std::vector<int>& clipIds);
    // The window's timer while a render is pending: nothing until the
    // engine's render has ended, then the result goes into the song.
    void mergeOrBounce();

    bool isPending() const noexcept { return pending.trackId != 0; }
    juce::File pendingFile() const { return pending.file; }

    static constexpr double longestSeconds = 1800.0;

private:
    struct Pending
    {
        bool bounce = false;
        int trackId = 0;
        std::vector<int> clipIds;
        double start = 0.0, end = 0.0;
        juce::File file;
        int serial = 0;
        std::vector<MidiClip> clipsBefore;  // the rendered clips as they were when the render started
    };

    void fail (const juce::File& file, const juce::String& sentence);
    void tellTracks (const juce::String& notice);
    void tellStatus();
    int serialNow() const;

    AudioJobHost host;
    AudioEngine& engine;
    Pending pending;
};

// A new audio track with the name right after the track (after the last
// track with that id; at the end when none), recorded as an added track
// under the undo name; answers its id.
int addAudioTrackAfter (AudioEngine& engine, const AudioJobHost& host, int trackId, const juce::String& name,
                        const juce::String& undoName, bool join);

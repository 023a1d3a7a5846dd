#pragma once

#include "engine/media/AudioMedia.h"
#include "engine/playback/AudioPlaylist.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <set>
#include <vector>

// The files frozen tracks play and the notices of tracks unfrozen by a
// change. A frozen render is read from its file into a one-item playlist; each
// playlist made counts one use of its file until the track lets it go (is
// unfrozen, deleted or reads the file again), tracks kept by undo steps
// included. Files a freeze job wrote in this run are remembered, so that the
// clean-up deletes those no track uses any more and never a file a song named.
//
// Message thread only.
class FreezeFiles
{
public:
    // The file as a one-item playlist at the rate: the whole file from the
    // song's start at unity gain. The file then counts as in use. Null for an
    // empty or relative name, a folder, a missing file or one that can't be
    // read (or holds no sample).
    std::unique_ptr<AudioPlaylist> readRender (const juce::String& file, AudioMedia& media, double rate);

    // One use of the file ends; nothing when none was counted.
    void dropUse (const juce::String& file);
    int usesOf (const juce::String& file) const;

    // A freeze job has just written the file.
    void madeNow (const juce::String& file);
    bool madeThisRun (const juce::String& file) const;

    // Deletes the files written in this run that nothing uses; the media
    // cache forgets each first.
    void deleteUnused (AudioMedia& media);

    // A track was unfrozen with notice.
    void noteUnfrozen (int trackId);
    // The tracks unfrozen with notice since the last take, in order.
    const std::vector<int>& unfrozenTracks() const noexcept { return unfrozen; }
    // Hands the notices over (the window reports them) and starts a new list.
    std::vector<int> takeUnfrozenTracks();

private:
    std::set<juce::String> made;
    std::multiset<juce::String> inUse;
    std::vector<int> unfrozen;
};

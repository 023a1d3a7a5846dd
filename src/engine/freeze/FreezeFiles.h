#pragma once

#include "engine/media/AudioMedia.h"
#include "engine/playback/AudioPlaylist.h"
#include "engine/tracks/SidechainSnapshot.h"
#include "song/time/TempoMap.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

// The files frozen tracks play, the freeze under way and the notices of
// tracks unfrozen by a change. A frozen render is read from its file into a
// one-item playlist; each playlist made counts one use of its file until the
// track lets it go (is unfrozen, deleted or reads the file again), tracks kept
// by undo steps included. Files a freeze job wrote in this run are
// remembered, so that the clean-up deletes those no track uses any more and
// never a file a song named that this run didn't write.
//
// Message thread only.
class FreezeFiles
{
public:
    // The freeze under way: what its render was made from, to tell at its
    // end whether anything the render holds changed meanwhile.
    struct Pending
    {
        int trackId = 0;
        juce::String file;
        TempoMap tempo;                            // the song channel when it started
        bool onBoard = false;                      // the board mixing when it started
        std::vector<std::pair<int, int>> sources;  // (track id, change count) of the track and what it hears
        std::vector<SidechainSnapshot> snapshot;   // the sidechain feeders when it started
    };

    void setPending (Pending freeze) { pending = std::move (freeze); }
    // Hands the freeze under way over (none when there is none) and forgets it.
    std::optional<Pending> takePending() { return std::exchange (pending, std::nullopt); }
    const std::optional<Pending>& pendingFreeze() const noexcept { return pending; }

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
    // A frozen track's file that the next clean-up leaves alone (a saved song names it).
    void keep (const juce::String& file);
    // A track let go of its file for good (unfrozen or deleted): when this
    // run wrote it, it goes at a clean-up once nothing uses it.
    void noteDropped (const juce::String& file);

    // The files made since the last clean-up, those kept from it, and the dropped ones.
    const std::set<juce::String>& madeFiles() const noexcept { return made; }
    const std::set<juce::String>& keptFiles() const noexcept { return kept; }
    const std::set<juce::String>& droppedFiles() const noexcept { return dropped; }

    // Deletes the files made since the last clean-up that aren't kept, and
    // the dropped ones, each when nothing uses it, or with all set (the
    // program closes) regardless; the media cache forgets each first. The
    // made and kept sets start again empty; a dropped file still in use
    // stays dropped.
    void deleteUnused (AudioMedia& media, bool all);

    // A track was unfrozen with notice.
    void noteUnfrozen (int trackId);
    // The tracks unfrozen with notice since the last take, in order.
    const std::vector<int>& unfrozenTracks() const noexcept { return unfrozen; }
    // Hands the notices over (the window reports them) and starts a new list.
    std::vector<int> takeUnfrozenTracks();

private:
    static void deleteFile (const juce::String& file, AudioMedia& media);

    std::optional<Pending> pending;
    std::set<juce::String> written;  // every file a freeze wrote in this run
    std::set<juce::String> made;
    std::set<juce::String> kept;
    std::set<juce::String> dropped;
    std::multiset<juce::String> inUse;
    std::vector<int> unfrozen;
};

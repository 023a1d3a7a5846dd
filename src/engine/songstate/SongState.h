#pragma once

#include "engine/songstate/LiveShowFiles.h"
#include "song/SongBlocks.h"

#include <juce_core/juce_core.h>

#include <utility>

// What the song keeps beside its tracks for the page: the Song Builder's
// blocks, the song's video, the Live Show's description, view and files,
// and the assistant's memory. The versions go up with every change, so the
// page knows when to read again.
//
// Message thread; the Live Show's files are also read from other threads
// through their own atomic paths.
class SongState
{
public:
    SongState() = default;

    // The block list is taken over (the argument is left empty) and the
    // blocks version goes up, also for the same content.
    void setBlocks (SongBlocks&& blocks);
    const SongBlocks& blocks() const noexcept { return songBlocks; }
    int blocksVersion() const noexcept { return songBlocksVersion; }

    // The video file (taken over) and its start in quarter notes (not below
    // 0; 0 when not finite); the video version goes up.
    void setVideo (juce::String file, double start);
    const juce::String& videoFile() const noexcept { return video; }
    double videoStart() const noexcept { return videoStartPpq; }
    int videoVersion() const noexcept { return videoChanges; }

    // Keeps a copy of the Live Show's description and flags it changed.
    void setLiveShow (const juce::var& show);
    const juce::var& liveShow() const noexcept { return liveShowState; }
    bool liveShowChanged() const noexcept { return liveShowFlag; }
    // Whether the description changed since the last call; lowers the flag.
    bool takeLiveShowChanged() noexcept { return std::exchange (liveShowFlag, false); }

    // How the page last showed the Live Show.
    void setLiveShowView (const juce::var& view) { showView = view; }
    const juce::var& liveShowView() const noexcept { return showView; }

    // Main's kept placeholders: plugin devices an imported project held but
    // that couldn't be loaded, carried unchanged (an array, or void).
    void setMainKept (const juce::var& list) { mainKeptList = list; }
    const juce::var& mainKept() const noexcept { return mainKeptList; }

    // Keeps the first 8000 characters (not bytes) of the text.
    void setAiMemory (const juce::String& text) { memory = text.substring (0, 8000); }
    const juce::String& aiMemory() const noexcept { return memory; }

    // The Live Show's four decks' and eight pads' files.
    LiveDeckFiles& liveDeckFiles() noexcept { return decks; }
    const LiveDeckFiles& liveDeckFiles() const noexcept { return decks; }
    LivePadFiles& livePadFiles() noexcept { return pads; }
    const LivePadFiles& livePadFiles() const noexcept { return pads; }

private:
    SongBlocks songBlocks;
    int songBlocksVersion = 1;
    juce::String video;
    double videoStartPpq = 0.0;
    int videoChanges = 0;
    juce::var liveShowState, showView;
    bool liveShowFlag = false;
    juce::String memory;
    juce::var mainKeptList;
    LiveDeckFiles decks;
    LivePadFiles pads;

    JUCE_DECLARE_NON_COPYABLE (SongState)
};

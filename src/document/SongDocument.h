#pragma once

#include "engine/routing/Routing.h"
#include "song/SongFile.h"

#include <juce_core/juce_core.h>

#include <map>
#include <optional>
#include <vector>

class AudioEngine;
class InsertChain;
class Plugin;
class Track;

// The song as a document: the .tksong object written from the engine and
// read back into it, its plugin, track and link objects, track snapshots.
// Everything here runs on the message thread. Problems met while reading are
// appended to the caller's list as whole sentences and reading goes on.
namespace SongFile
{
// The song file's format name and version.
inline constexpr const char* formatName = "Torka Web Hub Song";
inline constexpr int formatVersion = 1;

// Insert ids per channel (0 Main, else a track id), one per element of the
// channel's "inserts" (0 for an element that loaded nothing).
using InsertIds = std::map<int, std::vector<int>>;

//==============================================================================
// Plugin objects.
juce::var writePlugin (Plugin& plugin);
juce::var writeInserts (const InsertChain& chain, bool withIds);
// The insert id the plugin became, 0 for the track's instrument, -1 when
// nothing was loaded. Plugins are made only through the plugin factory.
int readPlugin (AudioEngine& engine, int channel, const juce::var& object, juce::StringArray& problems,
                int requestedInsertId);
std::vector<int> readInserts (AudioEngine& engine, int channel, const juce::var& list, juce::StringArray& problems,
                              bool withIds);

// Kept placeholders. Reading drops entries without a non-empty "xml" and
// answers void when nothing is left. A "stateFile" is kept only when it
// resolves (after ".." and links) inside the song file's folder or the
// user's data folder; otherwise it is cleared and a sentence added.
juce::var readKept (const juce::var& list, const juce::String& songFile, juce::StringArray* problems = nullptr);
juce::var writeKept (const juce::var& list, const juce::String& songFile);

// The folder a kept entry's side file may also lie in (the user's data
// folder, ~/Documents/Velmor by default); tests point it elsewhere.
void setUserDataFolder (const juce::File& folder);
juce::File userDataFolder();

//==============================================================================
// Track objects and their links.
juce::var writeTrack (const AudioEngine& engine, Track& track, const juce::String& songFile, bool withIds);
int readTrack (AudioEngine& engine, const juce::var& object, juce::StringArray& problems, const juce::String& songFile,
               bool& monitor, bool withIds, std::vector<int>* insertIds = nullptr);
void readTrackLinks (AudioEngine& engine, int trackId, const juce::var& object, const std::vector<int>& idsByPosition,
                     const InsertIds* insertIds, bool withIds);

//==============================================================================
// Track snapshots (the track clipboard and duplicates).
juce::var trackSnapshot (const AudioEngine& engine, int trackId);
int addTrackFromSnapshot (AudioEngine& engine, const juce::var& snapshot, juce::StringArray& problems);
int duplicateTrack (AudioEngine& engine, int trackId, juce::StringArray& problems, bool keepContent,
                    bool keepInstrument);

//==============================================================================
// The whole song. write hands plugins' current states over first; read
// answers an empty sentence, or the reason it refused (the song untouched).
juce::var write (AudioEngine& engine, const juce::String& name, const juce::var& view, const juce::String& songFile,
                 bool keepIds);
juce::String read (AudioEngine& engine, const juce::var& root, juce::StringArray& problems,
                   const juce::String& songFile);
} // namespace SongFile

// Inputs and outputs in their JSON forms.
juce::var inputsToVar (const std::vector<Input>& inputs);
std::vector<Input> inputsFromVar (const juce::var& value);
juce::var outputsToVar (const std::vector<Output>& outputs);
std::vector<Output> outputsFromVar (const juce::var& value);

// A point list [[a, b], ...] (Main's volume automation, a clip's warp markers).
juce::var pointsToVar (const std::vector<std::pair<double, double>>& points);

#pragma once

#include "plugins/library/BrowserLibrary.h"
#include "services/session/ChordSymbols.h"
#include "services/session/SessionPlayer.h"

#include <map>
#include <optional>
#include <utility>
#include <vector>

class AudioEngine;

// The session players: from a typed progression, a style and an intensity,
// one new instrument track per player (drums, bass, keys), each with one
// MIDI clip of notes and, where one is installed, a fitting instrument from
// the Browser's library. Message thread; the caller records the undo step
// and tells the page.
namespace SessionPlayers
{
struct Request
{
    SessionStyle style = SessionStyle::pop;
    double intensity = 0.5;
    std::vector<PlayerRole> players { PlayerRole::drums, PlayerRole::bass, PlayerRole::keys };
    // The chosen plugin's file and id per role; a missing role gets the
    // automatic choice, the file "none" the built-in Marnox synth.
    std::map<PlayerRole, std::pair<juce::String, juce::String>> instruments;
    juce::String chords;
    int startBar = 1;  // 1 is the song's first bar
    int times = 1;
    juce::uint32 seed = 0;  // 0: a new random seed on every call
};

// Adds the players' tracks. Empty on success (newTrackIds holds every track
// made, in order; notes the sentences about instruments that weren't usable);
// otherwise a sentence for the user and nothing is added.
juce::String add (AudioEngine& engine, BrowserLibrary& library, const Request& request, std::vector<int>& newTrackIds,
                  juce::StringArray& notes);

// "drums", "drum", "drummer"; "bass", "bassist"; "keys", "piano", "keyboard"
// (any case, trimmed). False, the role untouched, for any other text.
bool roleFromName (const juce::String& text, PlayerRole& role);

// "rock", "ballad", "funk", "house" or "edm", "hiphop" or "rap" (any case,
// blanks and "-" ignored); anything else is pop.
SessionStyle styleFromName (const juce::String& text);

juce::String styleName (SessionStyle style);
juce::String roleName (PlayerRole role);
juce::String trackName (PlayerRole role);
} // namespace SessionPlayers

// The best installed, trusted instrument for a role by the words in its name
// (and, for drums, its category and features); none when nothing fits.
std::optional<BrowserLibrary::Entry> findInstrumentFor (const BrowserLibrary& library, PlayerRole role);

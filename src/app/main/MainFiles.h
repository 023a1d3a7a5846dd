#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace velmor
{
// The main window's settings files, each in the settings folder; a file of
// the legacy name beside the program is moved there first.
juce::File tabsFile();        // "tabs.json", legacy "TorkaWebHub-tabs.json"
juce::File voiceFile();       // "voice.json", legacy "TorkaWebHub-voice.json"
juce::File aiSettingsFile();  // "torka-ai.json", none
juce::File networkFile();     // "network.json", legacy "TorkaWebHub-network.json"

// The account server's status as the page names it: "checking", "online",
// "notSetUp", "noInternet", "serverDown", "blocked"; "checking" otherwise.
juce::String accountStatusName (int status);

// { "action": text }: how one handler calls another as the page would.
juce::var actionObject (const juce::String& action);

// The numbers 0..127 set in a 128-bit set (low word bits 0..63), ascending.
juce::var bitsToArray (std::uint64_t low, std::uint64_t high);

// The main window's small JSON files: the toolkit's multi-line layout with
// CR LF line ends, written to a hidden file beside the target and moved over
// it; false (the old file whole) when that failed.
bool writeCrLfJson (const juce::File& target, const juce::var& value);

// One of the hub's embedded files by its exact file name, as a copy; empty
// when there is none. Safe on any thread.
juce::MemoryBlock phoneRemoteFile (const juce::String& fileName);
} // namespace velmor

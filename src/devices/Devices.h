#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace MidiFx
{
class Device;
}

// The WebAssembly devices' song copies: a song carries a copy of every device
// its MIDI FX use ({"deviceId", "hash", "name", "wasm", ...}), so it plays on
// a computer that never built them. The process keeps the copies it met,
// each under deviceId + "/" + hash.
namespace Devices
{
// The device made from a song's copy, or null with the reason in `error`.
std::shared_ptr<MidiFx::Device> fromSongCopy (const juce::var& copy, juce::String& error);

// Keeps the copy when its "hash" is not empty, its "wasm" is standard Base64
// and the SHA-256 of the decoded module equals the hash (either case), so a
// copy can never stand under another module's key. Answers whether it was kept.
bool keepSongCopy (const juce::var& copy);

// The kept copy of (hash, deviceId), or a void value.
juce::var songCopyFor (const juce::String& hash, const juce::String& deviceId);

// Forgets every kept copy.
void forgetSongCopies();
} // namespace Devices

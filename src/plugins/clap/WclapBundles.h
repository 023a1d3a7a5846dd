#pragma once

#include <juce_core/juce_core.h>

// Turning a WebAssembly CLAP plugin's path into something the WCLAP bridge
// can open: .tar.gz/.tgz archives are unpacked, and paths outside 7-bit
// ASCII copied, into "WCLAP Bundles" in the settings folder. Also the
// engine's on-disk cache of compiled code ("Wasmtime Cache", wasmtime.toml).
//
// Every folder made from a file name is checked to be a strict child of
// "WCLAP Bundles" (after ".." and links) before anything is written, unpacked
// or deleted there. Unpacking goes into a unique folder beside the target,
// renamed into place, so two resolutions of one archive at once (a scanning
// child and the studio) never break each other.

// The folder or file for the bridge, or empty with a sentence in `error`.
juce::String resolveWclapPath (const juce::String& path, juce::String& error);

// The path unchanged when it is all ASCII; else the path of a copy in
// "WCLAP Bundles" (empty with `error` set when the copy fails).
juce::String asciiWclapPath (const juce::String& path, juce::String& error);

// Unpacks a gzip-compressed tar archive into `targetFolder`, replacing what
// was there (an identical bundle already there is kept). Only files and
// folders are made: absolute names, "..", backslashes, ':' and links are
// refused, and the bytes per entry and in total are capped.
bool unpackWclapBundle (const juce::File& archive, const juce::File& targetFolder, juce::String& error);

// "WCLAP Bundles" in the settings folder (not created here).
juce::File wclapBundlesFolder();

// The name of a bundle's folder made from a file name: ASCII letters, digits,
// '-', '.' and '_' stay, every other byte becomes '_'; then the program's
// legal-file-name rules, falling back to "plugin".
juce::String bundleFolderName (const juce::String& fileName);

// Writes wasmtime.toml naming the "Wasmtime Cache" folder and remembers its
// path; wasmtimeCacheConfig is that path, empty when the last write failed or
// none ran. Used under the WebAssembly engine's start mutex.
void configureWasmtimeCache();
juce::String wasmtimeCacheConfig();

namespace WclapBundleLimits
{
// The most a single entry and the whole archive may declare.
inline constexpr juce::int64 maxEntryBytes = 256ll * 1024 * 1024;
inline constexpr juce::int64 maxTotalBytes = 512ll * 1024 * 1024;
} // namespace WclapBundleLimits

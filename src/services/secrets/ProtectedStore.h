#pragma once

#include <juce_core/juce_core.h>

// Secrets kept for the current user: a JSON object of named values in a file
// that only its owner may read (mode 0600, in a 0700 folder), written through
// a temporary file that replaces the old one. Values are never logged.
class ProtectedStore
{
public:
    // The store file "secrets.json" in the program's settings folder.
    ProtectedStore();
    explicit ProtectedStore (juce::File file);

    // The value kept under `name`, or "" when there is none or the file
    // can't be read.
    juce::String load (const juce::String& name) const;

    // Keeps `value` under `name`. False when the file couldn't be written;
    // the old file is then left as it was.
    bool store (const juce::String& name, const juce::String& value);

    const juce::File& file() const { return storeFile; }

private:
    juce::File storeFile;
    mutable juce::CriticalSection lock;
};

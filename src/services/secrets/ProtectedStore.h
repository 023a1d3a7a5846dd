#pragma once

#include <juce_core/juce_core.h>

class SecretServiceClient;

// Secrets kept for the current user. When the desktop's Secret Service
// answers on the session bus, each value is an item there; otherwise the
// values are a JSON object in a file that only its owner may read (mode
// 0600, in a 0700 folder), written through a temporary file that replaces
// the old one. A value still found in the file while the service answers is
// moved into the service and then leaves the file. Values are never logged.
class ProtectedStore
{
public:
    // The store file "secrets.json" in the program's settings folder.
    ProtectedStore();
    explicit ProtectedStore (juce::File file);

    // The value kept under `name`, or "" when there is none or it can't be
    // read.
    juce::String load (const juce::String& name);

    // Keeps `value` under `name`; an empty value removes the entry. False
    // when it couldn't be kept; what was kept before then stays as it was.
    bool store (const juce::String& name, const juce::String& value);

    // Whether the values go to the desktop's Secret Service.
    bool usesSecretService() const { return service != nullptr; }

    const juce::File& file() const { return storeFile; }

private:
    juce::String loadFromFile (const juce::String& name) const;
    bool writeToFile (const juce::String& name, const juce::String& value) const;
    bool removeFromFile (const juce::String& name) const;

    juce::File storeFile;
    SecretServiceClient* service = nullptr;
    juce::CriticalSection lock;
};

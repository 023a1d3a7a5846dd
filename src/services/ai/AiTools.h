#pragma once

#include <juce_core/juce_core.h>

// The AI assistant's tools. Declared here with what the page bridge needs:
// which page events are the user's alone.
class AiTools
{
public:
    // The page events the AI may never send, letter case counting.
    static bool isUserOnlyEvent (const juce::String& eventId);
};

#pragma once

#include <juce_core/juce_core.h>

namespace velmor
{
// The whole-song windows still open: an AI turn (its before-text is the main
// component's) and an outside app's tool call. A window that another step
// interrupts is closed as its own step and opened again after that step.
struct SnapshotWindows
{
    juce::String aiRequest;     // the running AI turn's request
    juce::String mcpBefore;     // the song before the running outside tool call
    juce::String mcpStep;       // its step's name
    bool reopenAi = false, reopenMcp = false;
};

// The AI settings that live beside the agent and the back end.
struct AiSwitches
{
    bool mcpOn = false;
    juce::String mcpToken;
    juce::String mcpProblem;
    bool tokenToPage = false;  // the next "aiState" answers the page's "mcp" request
    bool tutorOn = false;
    // What the page last told the AI tools: its command names and the request's context.
    juce::StringArray pageCommands;
    juce::var requestContext;
};

// The page's sign-in: the account client has the request, the browser is
// open and the link pending, and which sign-in a time limit belongs to.
struct SignInWait
{
    bool signingIn = false;
    bool waitingForBrowser = false;
    int count = 0;
    int limitMs = 600000;
};

// What the voice commands keep between takes.
struct VoiceTakes
{
    double takeStart = -1.0;  // quarter notes; -1 none
    bool takeWasRecording = false;
    bool startLocked = false;
    bool turnPending = false;
    juce::var settings;       // voice.json
    juce::String inputsText;  // what "voiceState" last carried about the inputs
    int input = -1;           // the song input the engine was given for voice control
};
} // namespace velmor

#include "app/main/MainEdits.h"

#include "engine/AudioEngine.h"

namespace velmor
{
MainFaderChanged::MainFaderChanged (AudioEngine& e, float beforeDb, float afterDb)
    : engine (e), before (beforeDb), after (afterDb)
{
}

void MainFaderChanged::redoChange() { engine.setMainVolume (juce::jlimit (-72.0f, 10.0f, after)); }

void MainFaderChanged::undoChange() { engine.setMainVolume (juce::jlimit (-72.0f, 10.0f, before)); }
} // namespace velmor

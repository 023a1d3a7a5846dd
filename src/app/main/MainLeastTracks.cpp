#include "app/main/MainComponent.h"

#include "engine/AudioEngine.h"

// The least forms of handlers other parts of the program build; the track
// handlers call them. Each owner's own body takes the place of its line here.
namespace velmor
{
// Inputs that follow the selection: the options are off until the track
// options arrive, so selecting a track changes no monitoring.
bool MainComponent::followSelectionInputs (int) { return false; }

// Arming; monitoring follows record only once the track options arrive.
void MainComponent::setTrackRecordArm (int trackId, bool armed) { engine.setRecordArm (trackId, armed); }

// Automation recording comes with its own handlers.
void MainComponent::touchAutomation (int, AutomationTarget) {}
void MainComponent::touchInsertParameter (int, int, int) {}
} // namespace velmor

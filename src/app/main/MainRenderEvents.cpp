#include "app/main/MainComponent.h"

#include "app/main/PageEvents.h"

namespace velmor
{
// The page events of mastering assistant, clip export and freeze, stems, session players.
PageBridge::Options MainComponent::withRenderEvents (PageBridge::Options options) { return options; }
} // namespace velmor

#include "app/main/MainComponent.h"

#include "app/main/PageEvents.h"

namespace velmor
{
// The page events of the plugin library's choosers and scans, store content, mixdown.
PageBridge::Options MainComponent::withLibraryEvents (PageBridge::Options options) { return options; }
} // namespace velmor

#include "app/main/MainComponent.h"

#include "engine/AudioEngine.h"
#include "plugins/header/PluginHeader.h"

namespace velmor
{
void MainComponent::registerPluginBypass()
{
    bypassHandlerId = registerBypassHandler ([this] (Plugin& plugin) { return engine.isPluginLive (&plugin); },
                                             [this] (Plugin& plugin, bool on) { setPluginOn (plugin, on); });
}

void MainComponent::unregisterPluginBypass()
{
    if (bypassHandlerId != 0)
        unregisterBypassHandler (std::exchange (bypassHandlerId, 0u));
}

void MainComponent::setPluginOn (Plugin& plugin, bool on)
{
    const auto live = engine.isPluginLive (&plugin);
    if (live < 0 || (live > 0) == on)
        return;

    markChanged();
    engine.setPluginOn (&plugin, on);
    sendTracks ({});
}
} // namespace velmor

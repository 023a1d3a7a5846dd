#include "engine/inserts/PluginLookup.h"

#include "plugins/host/ContainerPlugin.h"

void findPluginInContainer (Plugin* plugin, int wantedId, Plugin*& found)
{
    // Node racks are the only plugins that hold others.
    if (found != nullptr)
        return;

    if (auto* rack = dynamic_cast<ContainerPlugin*> (plugin))
        found = rack->findPlugin (wantedId);
}

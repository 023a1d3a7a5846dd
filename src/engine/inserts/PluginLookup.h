#pragma once

class Plugin;

// When nothing has been found yet (found is null) and the plugin is a node
// rack, looks through its plugin nodes, nested racks where they stand, for
// the first node whose id is wantedId and sets found to that node's plugin.
// Called on a channel's instrument and then on each insert in chain order,
// so the first match in that order wins.
void findPluginInContainer (Plugin* plugin, int wantedId, Plugin*& found);

#pragma once

#include "plugins/builtin/SilentInstrument.h"

// The built-in playlist player ("velmor.builtin.playlist"). For now it is
// the instrument's shell: it loads, keeps its state and plays silence.
class PlaylistPlayer : public SilentInstrument
{
public:
    PlaylistPlayer();
    ~PlaylistPlayer() override;

    static PluginInfo describe();
};

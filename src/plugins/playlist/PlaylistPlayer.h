#pragma once

#include "plugins/builtin/SilentInstrument.h"

#include <functional>

// The built-in playlist player ("velmor.builtin.playlist"). For now it is
// the instrument's shell: it loads, keeps its state and plays silence.
class PlaylistPlayer : public SilentInstrument
{
public:
    PlaylistPlayer();
    ~PlaylistPlayer() override;

    static PluginInfo describe();
};

namespace Playlists
{
// The folder below which the Playlist Player keeps its files: a process-wide
// slot the main window fills at start-up (empty until then). Message thread.
inline std::function<juce::File()> folderHook;
} // namespace Playlists

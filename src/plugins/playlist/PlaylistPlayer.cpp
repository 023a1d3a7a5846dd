#include "plugins/playlist/PlaylistPlayer.h"

#include "plugins/builtin/BuiltinCatalogue.h"

PluginInfo PlaylistPlayer::describe()
{
    return describeBuiltin ("velmor.builtin.playlist", "Playlist Player", { "instrument", "player", "stereo" });
}

PlaylistPlayer::PlaylistPlayer() : SilentInstrument (describe()) {}

PlaylistPlayer::~PlaylistPlayer() = default;

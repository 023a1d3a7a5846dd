#include "plugins/playlist/PlaylistPlayer.h"

#include "plugins/builtin/BuiltinCatalogue.h"

PluginInfo PlaylistPlayer::describe()
{
    return describeBuiltin ("velmor.builtin.playlist", "Playlist Player", { "instrument", "player", "stereo" });
}

PlaylistPlayer::PlaylistPlayer() : BuiltinPlugin (describe(), {}) {}

PlaylistPlayer::~PlaylistPlayer() = default;

void PlaylistPlayer::processStereo (float* left, float* right, int numSamples)
{
    juce::FloatVectorOperations::clear (left, numSamples);
    juce::FloatVectorOperations::clear (right, numSamples);
}

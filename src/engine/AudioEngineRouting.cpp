#include "engine/AudioEngine.h"

//==============================================================================
void AudioEngine::updateInputRouting (Track& track)
{
    // The song's inputs and the track's choice of them come with the routing;
    // until then no device channel feeds a track.
    for (auto& code : track.inputCodes)
        code.store (0);

    track.firstInputChannel.store (-1);
}

#pragma once

#include "app/main/PluginDescriptions.h"
#include "song/ClipLanes.h"

#include <vector>

class Track;

namespace velmor
{
// What the main window remembers of the state events it sent: the song
// channel last sent, the pictures of made plugins still to draw and the
// pending, throttled "tracks" refresh.
struct StateEventsMemory
{
    // "songChannel" is sent again only when something in it changed.
    bool songChannelSent = false;
    int songChannelGeneration = 0;
    std::vector<LanePoint> mainAutomationSent;

    PluginDescriptions::Pictures pictures;

    // A refresh asked for by work that changes the tracks often: the main
    // timer sends "tracks" for it no sooner than 250 ms after the last one.
    static constexpr double tracksRefreshGapMs = 250.0;
    bool tracksRefreshPending = false;
    double lastTracksSentMs = -1.0e12;
};
} // namespace velmor

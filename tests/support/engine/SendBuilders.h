#pragma once

#include "engine/tracks/Send.h"

#include <cstdint>

// Sends for tests, as a track's send list holds them. An id of 0 leaves the
// choice to the engine when the send is added.
namespace engine_testing
{
// A send into an FX channel at `level` dB.
inline Send plainSend (int target, float level = 0.0f, int id = 0)
{
    Send send;
    send.id = id;
    send.target = target;
    send.level = level;
    return send;
}

// A sidechain send into the plugin in `slot` (0 its instrument, else an
// insert id) of a channel (0 = Main).
inline Send keySend (int channel, int slot = 0, float level = 0.0f, bool on = true, int id = 0)
{
    Send send;
    send.id = id;
    send.sidechain = true;
    send.target = channel;
    send.slot = (uint32_t) slot;
    send.level = level;
    send.on = on;
    return send;
}
} // namespace engine_testing

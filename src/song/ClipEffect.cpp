#include "song/ClipEffect.h"

#include <atomic>

int ClipEffect::nextSerial() noexcept
{
    // One counter for the whole program: records made anywhere (songs,
    // presets, the engine) never share a serial by accident.
    static std::atomic<int> lastSerial { 0 };
    return lastSerial.fetch_add (1, std::memory_order_relaxed) + 1;
}

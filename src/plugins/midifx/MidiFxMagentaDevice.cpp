#include "plugins/midifx/MidiFxMagentaDevice.h"

namespace MidiFx
{
bool PhraseRing::push (const MagentaPhrase& phrase) noexcept
{
    const int write = writeAt.load (std::memory_order_relaxed);
    const int next = (write + 1) % slots;

    if (next == readAt.load (std::memory_order_acquire))
        return false;

    ring[(size_t) write] = phrase;
    writeAt.store (next, std::memory_order_release);
    return true;
}

bool PhraseRing::pop (MagentaPhrase& phrase) noexcept
{
    const int read = readAt.load (std::memory_order_relaxed);

    if (read == writeAt.load (std::memory_order_acquire))
        return false;

    phrase = ring[(size_t) read];
    readAt.store ((read + 1) % slots, std::memory_order_release);
    return true;
}

bool PhraseRing::empty() const noexcept
{
    return readAt.load (std::memory_order_acquire) == writeAt.load (std::memory_order_acquire);
}
} // namespace MidiFx

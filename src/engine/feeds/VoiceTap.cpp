#include "engine/feeds/VoiceTap.h"

#include <algorithm>

VoiceTap::VoiceTap (int capacity) : ring ((size_t) std::max (2, capacity), 0.0f) {}

void VoiceTap::setChannels (int left, int right) noexcept
{
    tapLeft.store (left);
    tapRight.store (right);
}

void VoiceTap::write (const float* const* inputs, int numInputs, int n) noexcept
{
    const int left = tapLeft.load();

    if (! tapOn.load() || inputs == nullptr || n <= 0 || left < 0 || left >= numInputs || inputs[left] == nullptr)
        return;

    const int right = tapRight.load();
    const float* leftIn = inputs[left];
    const float* rightIn = right >= 0 && right < numInputs ? inputs[right] : nullptr;

    const int size = capacity();
    const int read = readAt.load (std::memory_order_acquire);
    int write = writeAt.load (std::memory_order_relaxed);
    const int used = (write - read + size) % size;
    const int frames = std::min (n, size - used - 1);

    for (int i = 0; i < frames; ++i)
    {
        ring[(size_t) write] = rightIn != nullptr ? (leftIn[i] + rightIn[i]) * 0.5f : leftIn[i];
        write = write + 1 == size ? 0 : write + 1;
    }

    writeAt.store (write, std::memory_order_release);
}

int VoiceTap::read (float* destination, int n) noexcept
{
    if (destination == nullptr || n <= 0)
        return 0;

    const int size = capacity();
    int read = readAt.load (std::memory_order_relaxed);
    const int write = writeAt.load (std::memory_order_acquire);
    const int count = std::min (n, (write - read + size) % size);

    for (int i = 0; i < count; ++i)
    {
        destination[i] = ring[(size_t) read];
        read = read + 1 == size ? 0 : read + 1;
    }

    readAt.store (read, std::memory_order_release);
    return count;
}

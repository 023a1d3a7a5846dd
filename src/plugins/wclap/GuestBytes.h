#pragma once

#include <cstdint>
#include <cstring>

// Values written into and read from a copy of plugin memory at a byte offset,
// whatever their alignment. P is the plugin's pointer type (uint32_t for a
// 32-bit module, uint64_t for a 64-bit one).
namespace wclap::bytes
{
template <typename T>
inline void put (uint8_t* buffer, uint64_t offset, T value)
{
    std::memcpy (buffer + offset, &value, sizeof (T));
}

template <typename T>
inline T get (const uint8_t* buffer, uint64_t offset)
{
    T value;
    std::memcpy (&value, buffer + offset, sizeof (T));
    return value;
}

template <typename P>
inline void putPointer (uint8_t* buffer, uint64_t offset, uint64_t value)
{
    put<P> (buffer, offset, (P) value);
}

template <typename P>
inline uint64_t getPointer (const uint8_t* buffer, uint64_t offset)
{
    return (uint64_t) get<P> (buffer, offset);
}
} // namespace wclap::bytes

#include "plugins/wclap/HostArena.h"

#include <cstdio>
#include <cstring>

namespace wclap
{
HostArena::HostArena (HostArenaPool* owner, Instance& inst) : pool (owner), instance (&inst)
{
    base = position = inst.malloc (initialSize);
    end = base != 0 ? base + initialSize : 0;
}

std::unique_ptr<HostArena> HostArenaPool::acquire()
{
    {
        std::shared_lock<std::shared_mutex> shared (lock);
        if (idle.empty())
        {
            shared.unlock();
            return std::make_unique<HostArena> (this, instance);
        }
    }
    std::unique_lock<std::shared_mutex> exclusive (lock);
    if (idle.empty())
    {
        exclusive.unlock();
        return std::make_unique<HostArena> (this, instance);
    }
    auto arena = std::move (idle.back());
    idle.pop_back();
    return arena;
}

void HostArenaPool::giveBack (std::unique_ptr<HostArena> arena)
{
    if (arena == nullptr)
        return;
    arena->position = arena->base;
    std::unique_lock<std::shared_mutex> exclusive (lock);
    idle.push_back (std::move (arena));
}

size_t HostArenaPool::idleCount()
{
    std::shared_lock<std::shared_mutex> shared (lock);
    return idle.size();
}

void HostArenaPool::clear()
{
    std::unique_lock<std::shared_mutex> exclusive (lock);
    idle.clear();
}

HostArenaScope::HostArenaScope (HostArena& borrowed)
    : instance (*borrowed.instance), arena (borrowed), savedPosition (borrowed.position)
{
    arena.lock.lock();
    savedPosition = arena.position;
}

HostArenaScope::HostArenaScope (std::unique_ptr<HostArena> owned)
    : instance (*owned->instance), arena (*owned), savedPosition (owned->position), ownedArena (std::move (owned))
{
    arena.lock.lock();
    savedPosition = arena.position;
}

HostArenaScope::~HostArenaScope()
{
    if (! kept)
    {
        if (savedPosition >= arena.base && savedPosition < arena.end)
            arena.position = savedPosition;
        if (ownedArena != nullptr)
        {
            auto* pool = ownedArena->pool;
            arena.lock.unlock();
            pool->giveBack (std::move (ownedArena));
            return;
        }
    }
    arena.lock.unlock();
}

uint64_t HostArenaScope::allocate (uint64_t length, uint64_t alignment)
{
    const uint64_t addressLimit = instance.is64() ? ~0ull : 0xffffffffull;
    if (alignment == 0)
        alignment = 1;
    for (;;)
    {
        if (arena.base == 0)
            return 0;
        uint64_t aligned = 0, next = 0;
        if (! __builtin_add_overflow (arena.position, alignment - 1, &aligned))
        {
            aligned &= ~(alignment - 1);
            if (! __builtin_add_overflow (aligned, length, &next) && next <= arena.end && next <= addressLimit)
            {
                arena.position = next;
                return aligned;
            }
        }
        // Grow: four times the current block, again and again until it fits.
        const uint64_t newSize = 4 * (arena.end - arena.base);
        if (newSize > HostArena::maximumSize || length > HostArena::maximumSize)
            return 0;
        std::fprintf (stderr, "WCLAP: growing host arena (malloc) mid-call to %llu\n", (unsigned long long) newSize);
        std::fflush (stderr);
        const uint64_t block = instance.malloc (newSize);
        if (block == 0)
            return 0;
        arena.base = arena.position = block;
        arena.end = block + newSize;
        savedPosition = arena.base;
    }
}

uint64_t HostArenaScope::copyIn (const void* data, uint64_t length, uint64_t alignment)
{
    const uint64_t address = allocate (length, alignment);
    if (address == 0)
        return 0;
    if (length > 0 && data != nullptr)
        instance.write (address, data, length);
    return address;
}

uint64_t HostArenaScope::copyString (const char* text)
{
    if (text == nullptr)
        return 0;
    return copyIn (text, std::strlen (text) + 1, 1);
}

std::unique_ptr<HostArena> HostArenaScope::keep()
{
    kept = true;
    return std::move (ownedArena);
}
} // namespace wclap

#pragma once

// Blocks of the plugin's memory that the host fills with temporary data for
// its calls into the plugin: bump-allocated, released wholesale when the
// operation's scope ends, and grown fourfold (never given back) when full.

#include "plugins/wclap/Instance.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

namespace wclap
{
class HostArenaPool;

struct HostArena
{
    static constexpr uint64_t initialSize = 16384;
    // No single block grows past this.
    static constexpr uint64_t maximumSize = 1ull << 30;

    HostArena (HostArenaPool* pool, Instance& instance);

    HostArenaPool* pool;
    std::recursive_mutex lock;
    uint64_t position = 0, end = 0, base = 0;
    Instance* instance;
};

class HostArenaPool
{
public:
    explicit HostArenaPool (Instance& mainInstance) : instance (mainInstance) {}

    // An idle arena, or a new one.
    std::unique_ptr<HostArena> acquire();
    void giveBack (std::unique_ptr<HostArena> arena);
    size_t idleCount();
    void clear();

    Instance& instance;

private:
    std::shared_mutex lock;
    std::vector<std::unique_ptr<HostArena>> idle;
};

// Borrows an arena for one operation; everything allocated in it is released
// when the scope ends. A scope made from a pool's arena gives it back.
class HostArenaScope
{
public:
    explicit HostArenaScope (HostArena& borrowed);
    explicit HostArenaScope (std::unique_ptr<HostArena> owned);
    ~HostArenaScope();

    HostArenaScope (const HostArenaScope&) = delete;
    HostArenaScope& operator= (const HostArenaScope&) = delete;

    // Fresh bytes aligned to alignment (a power of two), or 0 when the plugin
    // has no memory to give.
    uint64_t allocate (uint64_t length, uint64_t alignment);
    // Allocates and copies; 0 on failure.
    uint64_t copyIn (const void* data, uint64_t length, uint64_t alignment);
    // A host string with its terminating zero; a null string gives address 0.
    uint64_t copyString (const char* text);

    // Keeps everything allocated so far and hands over the arena.
    std::unique_ptr<HostArena> keep();

    Instance& instance;
    HostArena& arena;

private:
    uint64_t savedPosition;
    std::unique_ptr<HostArena> ownedArena;
    bool kept = false;
};
} // namespace wclap

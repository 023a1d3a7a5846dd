#pragma once

#include "engine/playback/InsertChain.h"

#include <memory>
#include <utility>

// Insert slots for tests, the way the engine fills one before inserting it.
namespace testing_support
{
// A slot with that id holding the plugin (none: an empty slot).
inline std::unique_ptr<InsertChain::Slot> makeSlot (int id, std::unique_ptr<Plugin> plugin = nullptr)
{
    auto slot = std::make_unique<InsertChain::Slot>();
    slot->id = id;
    slot->plugin = std::move (plugin);
    return slot;
}
} // namespace testing_support

#pragma once

#include "app/main/MainComponent.h"
#include "engine/AudioEngine.h"

#include <memory>

namespace velmor
{
// What placing a plugin took out of its slot, handed to the placement's undo
// step: the instrument that was there, or the insert it replaced with the
// position that insert stood at.
struct MainComponent::TakenPlugins
{
    std::unique_ptr<Plugin> instrument;
    std::unique_ptr<InsertChain::Slot> insert;
    int position = -1;
};
} // namespace velmor

#include "plugins/midifx/MidiFxChain.h"

#include <algorithm>

namespace MidiFx
{
namespace
{
// Takes the slot with the id out of a list, leaving a null in its place. A
// slot without a device never goes into a chain: it stays for the caller to free.
std::unique_ptr<Slot> takeFrom (Chain::SlotList& list, int id)
{
    for (auto& slot : list)
        if (slot != nullptr && slot->id == id && slot->device != nullptr)
            return std::move (slot);

    return nullptr;
}
} // namespace

Chain::Chain()
{
    slots.reserve (maxSlots);
}

void Chain::process (juce::MidiBuffer&, const Transport&, int)
{
    // With no devices there are no held notes of the chain's own to flush:
    // the reset is taken and the block passes unchanged.
    changed.exchange (false);
}

//==============================================================================
bool Chain::insert (std::unique_ptr<Slot> slot, int index)
{
    if (slot == nullptr || slot->device == nullptr || (int) slots.size() >= maxSlots)
        return false;

    const int count = (int) slots.size();
    const int at = index < 0 || index > count ? count : index;

    slots.insert (slots.begin() + at, std::move (slot));  // room for eight was reserved
    changed.store (true);
    return true;
}

std::unique_ptr<Slot> Chain::remove (int id)
{
    const int index = indexOf (id);

    if (index < 0)
        return nullptr;

    auto taken = std::move (slots[(size_t) index]);
    slots.erase (slots.begin() + index);
    changed.store (true);
    return taken;
}

bool Chain::move (int id, int index)
{
    const int from = indexOf (id);

    if (from < 0)
        return false;

    const int to = std::clamp (index, 0, (int) slots.size() - 1);

    if (to == from)
        return true;

    if (to < from)
        std::rotate (slots.begin() + to, slots.begin() + from, slots.begin() + from + 1);
    else
        std::rotate (slots.begin() + from, slots.begin() + from + 1, slots.begin() + to + 1);

    changed.store (true);
    return true;
}

std::unique_ptr<Device> Chain::replaceDevice (int id, std::unique_ptr<Device> device)
{
    auto* slot = find (id);

    if (slot == nullptr || device == nullptr)
        return nullptr;

    std::swap (slot->device, device);
    changed.store (true);
    return device;
}

void Chain::setOrder (const std::vector<int>& ids, SlotList& spare, SlotList& holding)
{
    for (auto& slot : slots)
        holding.push_back (std::move (slot));

    slots.clear();

    for (const int id : ids)
    {
        if ((int) slots.size() >= maxSlots)
            break;

        auto slot = takeFrom (holding, id);

        if (slot == nullptr)
            slot = takeFrom (spare, id);

        if (slot != nullptr)
            slots.push_back (std::move (slot));  // within the room reserved for eight
    }

    changed.store (true);
}

//==============================================================================
Slot* Chain::find (int id) const
{
    const int index = indexOf (id);
    return index >= 0 ? slots[(size_t) index].get() : nullptr;
}

Slot* Chain::at (int index) const
{
    return index >= 0 && index < (int) slots.size() ? slots[(size_t) index].get() : nullptr;
}

int Chain::indexOf (int id) const
{
    for (int i = 0; i < (int) slots.size(); ++i)
        if (slots[(size_t) i] != nullptr && slots[(size_t) i]->id == id)
            return i;

    return -1;
}

bool Chain::followsAnyTrack() const
{
    for (const auto& slot : slots)
        if (slot != nullptr && slot->device != nullptr && slot->on.load() && slot->device->followedTrack() > 0)
            return true;

    return false;
}

bool Chain::follows (int trackId) const
{
    if (trackId <= 0)
        return false;

    for (const auto& slot : slots)
        if (slot != nullptr && slot->device != nullptr && slot->on.load() && slot->device->followedTrack() == trackId)
            return true;

    return false;
}
} // namespace MidiFx

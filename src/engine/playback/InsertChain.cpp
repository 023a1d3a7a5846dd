#include "engine/playback/InsertChain.h"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace
{
// out = dry + (out - dry) x g, g moving by step per sample from start so the
// last sample is exactly at target. Only the one block after a switch fades,
// so a plain loop is enough.
void fadeChannel (float* out, const float* dry, int numSamples,
                  float start, float step, float target)
{
    const int last = numSamples - 1;

    for (int n = 0; n < last; ++n)
    {
        const float g = start + step * (float) (n + 1);
        out[n] = dry[n] + (out[n] - dry[n]) * g;
    }

    out[last] = dry[last] + (out[last] - dry[last]) * target;
}
} // namespace

InsertChain::InsertChain()
{
    slots.reserve ((size_t) maxSlots);
}

InsertChain::~InsertChain()
{
    clear();
}

void InsertChain::process (float* left, float* right, int numSamples, juce::MidiBuffer& midi,
                           const clap_event_transport* transport)
{
    if (left == nullptr || right == nullptr || numSamples <= 0)
        return;

    for (auto& entry : slots)
    {
        if (entry == nullptr)
            continue;

        auto& slot = *entry;
        const bool active = ! slot.bypassed.load (std::memory_order_acquire);
        const float target = active ? 1.0f : 0.0f;
        auto* plugin = slot.plugin.get();

        // A missing or unprepared plugin is passed over; its fade state follows the switch.
        if (plugin == nullptr || ! plugin->isPrepared())
        {
            slot.wet = target;
            continue;
        }

        if (active && slot.wet >= 1.0f)
        {
            slot.wet = 1.0f;
            plugin->process (left, right, left, right, numSamples, midi, transport);
            continue;
        }

        if (! active && slot.wet <= 0.0f)
        {
            slot.wet = 0.0f;
            continue;
        }

        if (dry.getNumChannels() >= 2 && dry.getNumSamples() >= numSamples)
        {
            crossfade (slot, left, right, numSamples, midi, transport, target);
        }
        else
        {
            // Too long a block for the fade buffer: switch at once.
            slot.wet = target;

            if (active)
                plugin->process (left, right, left, right, numSamples, midi, transport);
        }
    }
}

void InsertChain::crossfade (Slot& slot, float* left, float* right, int numSamples,
                             juce::MidiBuffer& midi, const clap_event_transport* transport, float target)
{
    auto* dryLeft = dry.getWritePointer (0);
    auto* dryRight = dry.getWritePointer (1);

    juce::FloatVectorOperations::copy (dryLeft, left, numSamples);
    juce::FloatVectorOperations::copy (dryRight, right, numSamples);

    // The plugin runs during a fade-out too, so its tail is heard fading.
    slot.plugin->process (left, right, left, right, numSamples, midi, transport);

    // A NaN fade state (never expected) starts from silence of the plugin.
    const float start = slot.wet >= 0.0f ? std::min (slot.wet, 1.0f) : 0.0f;
    const float step = (target - start) / (float) numSamples;
    fadeChannel (left, dryLeft, numSamples, start, step, target);
    fadeChannel (right, dryRight, numSamples, start, step, target);

    slot.wet = target;
}

int InsertChain::latency() const
{
    int64_t total = 0;

    for (auto& slot : slots)
    {
        if (slot == nullptr || slot->plugin == nullptr || slot->bypassed.load (std::memory_order_acquire))
            continue;

        if (! slot->plugin->isPrepared())
            continue;

        if (const auto samples = slot->plugin->latencySamples(); samples >= 1)
            total += samples;
    }

    return (int) std::min<int64_t> (total, INT_MAX);
}

void InsertChain::prepare (int blockSize)
{
    // A block size beyond any device's keeps the doubling from overflowing.
    const auto block = juce::jlimit (0, 1 << 24, blockSize);
    const auto size = std::max (4096, 2 * block);

    if (dry.getNumChannels() == 2 && dry.getNumSamples() == size)
        return;

    dry.setSize (2, size);
    dry.clear();
}

std::unique_ptr<InsertChain::Slot> InsertChain::take (int id)
{
    const auto index = trackIndexById (slots, id);

    if (index < 0)
        return nullptr;

    auto slot = std::move (slots[(size_t) index]);
    slots.erase (slots.begin() + index);
    return slot;
}

bool InsertChain::insert (std::unique_ptr<Slot> slot, int position)
{
    if (slot == nullptr)
        return false;

    if ((int) slots.size() >= maxSlots)
        return false;  // the refused slot goes with its plugin as it leaves scope

    const auto count = (int) slots.size();

    if (position < 0 || position > count)
        position = count;

    slots.insert (slots.begin() + position, std::move (slot));
    return true;
}

bool InsertChain::move (int id, int position)
{
    const auto from = trackIndexById (slots, id);

    if (from < 0)
        return false;

    const auto to = juce::jlimit (0, (int) slots.size() - 1, position);
    auto first = slots.begin();

    if (to < from)
        std::rotate (first + to, first + from, first + from + 1);
    else if (to > from)
        std::rotate (first + from, first + from + 1, first + to + 1);

    return true;
}

std::unique_ptr<InsertChain::Slot> InsertChain::replace (int id, std::unique_ptr<Slot> slot)
{
    const auto index = trackIndexById (slots, id);

    // No place to take (or nothing to put there): the new slot, if any, goes.
    if (index < 0 || slot == nullptr)
        return nullptr;

    std::swap (slots[(size_t) index], slot);
    return slot;
}

InsertChain::Slot* InsertChain::at (int index) const
{
    if (index < 0 || index >= (int) slots.size())
        return nullptr;

    return slots[(size_t) index].get();
}

void InsertChain::clear()
{
    while (! slots.empty())
    {
        slots.back().reset();
        slots.pop_back();
    }
}

#include "plugins/midifx/MidiFxChain.h"

#include <algorithm>
#include <cstring>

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

    if (passthrough.data.size() < 4096)
        passthrough.ensureSize ((size_t) passthroughBytes);
}

void Chain::send (juce::MidiBuffer& midi, const Event& event, int sample) noexcept
{
    const uint8_t bytes[3] { event.status, event.data1, event.data2 };
    const int size = std::clamp ((int) event.size, 1, 3);
    const int itemSize = (int) (sizeof (int32_t) + sizeof (uint16_t)) + size;

    if (midi.data.size() + itemSize > outputBytes)
        return;

    // The chain sends in time order, so its events go at the end of the
    // buffer, in JUCE's layout (time, size, bytes); MidiBuffer::addEvent
    // would search the whole buffer for each one. Anything earlier than the
    // last event takes the ordinary way.
    if (sample < lastSample || juce::MidiMessage::getMessageLengthFromFirstByte (event.status) != size)
    {
        midi.addEvent (bytes, size, sample);
        return;
    }

    const int at = midi.data.size();
    midi.data.insertMultiple (at, 0, itemSize);
    auto* d = midi.data.begin() + at;
    juce::writeUnaligned<int32_t> (d, sample);
    juce::writeUnaligned<uint16_t> (d + sizeof (int32_t), (uint16_t) size);
    std::memcpy (d + sizeof (int32_t) + sizeof (uint16_t), bytes, (size_t) size);
    lastSample = sample;
}

void Chain::process (juce::MidiBuffer& midi, const Transport& transport, int numSamples)
{
    const bool reset = changed.exchange (false);

    // Nothing to run and nothing to end: the block passes as it is, and only
    // the keys that are down are followed.
    if (slots.empty() && outHeld.total() == 0)
    {
        for (const auto message : midi)
        {
            if (message.numBytes != 3)
                continue;

            const auto status = message.data[0] & 0xf0;
            const auto channel = message.data[0] & 15;
            const auto note = message.data[1] & 127;

            if (status == 0x90 && message.data[2] > 0)
                inputDown[channel][note] = true;
            else if (status == 0x80 || status == 0x90)
                inputDown[channel][note] = false;
        }

        wasPlaying = ! transport.getSegments().empty();
        return;
    }

    context.prepareLive (transport, lastEnd, numSamples);
    const bool playing = context.isPlaying();
    const bool stopped = wasPlaying && ! playing;
    wasPlaying = playing;

    // The block's messages as events; longer ones go around the devices.
    listA.clear();
    passthrough.clear();

    for (const auto message : midi)
    {
        if (message.numBytes < 1 || message.numBytes > 3)
        {
            if (passthrough.data.size() + (int) (sizeof (int32_t) + sizeof (uint16_t)) + message.numBytes
                <= passthroughBytes)
                passthrough.addEvent (message.data, message.numBytes, message.samplePosition);

            continue;
        }

        Event event;
        event.time = context.timeAtSample (message.samplePosition);
        event.status = message.data[0];
        event.data1 = message.numBytes > 1 ? message.data[1] : 0;
        event.data2 = message.numBytes > 2 ? message.data[2] : 0;
        event.size = (uint8_t) message.numBytes;

        if (event.isNoteOn())
        {
            // A key struck again before it was let go ends its first note first.
            if (inputDown[event.channel()][event.note()])
                listA.append (makeNoteOff (event.time, event.channel(), event.note()));

            inputDown[event.channel()][event.note()] = true;
        }
        else if (event.isNoteOff())
        {
            inputDown[event.channel()][event.note()] = false;
        }

        listA.append (event);
    }

    midi.clear();
    listB.clear();
    lastSample = 0;

    // A list change, a reset request or a stop: every device starts over and
    // every note the instrument holds ends at the block's start.
    if (reset || stopped)
    {
        for (auto& slot : slots)
        {
            listC.clear();
            slot->device->flush (listC, context.start);
            slot->wasOn = slot->on.load();
        }

        listC.clear();

        if (outHeld.total() > 0)
        {
            for (int channel = 0; channel < 16; ++channel)
                for (int note = 0; note < 128; ++note)
                    if (outHeld.count (channel, note) > 0)
                        send (midi, makeNoteOff (context.start, channel, note), 0);

            outHeld.clear();
        }
    }

    EventList* cur = &listA;
    EventList* other = &listB;

    for (auto& slot : slots)
    {
        const bool on = slot->on.load();

        if (slot->wasOn && ! on)
        {
            // Switched off: its notes end at the block's start, and the
            // devices after it see those ends.
            listC.clear();
            slot->device->flush (listC, context.start);

            for (const auto& event : listC)
                cur->append (event);

            cur->sortByTime();
            listC.clear();
            slot->wasOn = false;
            continue;
        }

        slot->wasOn = on;

        if (! on)
            continue;

        other->clear();
        slot->device->process (*cur, *other, context);
        other->sortByTime();
        std::swap (cur, other);
    }

    for (const auto& event : *cur)
    {
        const int sample = context.sampleAt (event.time);

        if (event.isNoteOn())
        {
            if (outHeld.count (event.channel(), event.note()) > 0)
                send (midi, makeNoteOff (event.time, event.channel(), event.note()), sample);

            outHeld.hold (event.channel(), event.note());
            send (midi, event, sample);
        }
        else if (event.isNoteOff())
        {
            // Another instance of the note still plays: this end is swallowed.
            if (outHeld.release (event.channel(), event.note()))
                send (midi, event, sample);
        }
        else
        {
            send (midi, event, sample);
        }
    }

    for (const auto message : passthrough)
        if (midi.data.size() + (int) (sizeof (int32_t) + sizeof (uint16_t)) + message.numBytes <= outputBytes)
            midi.addEvent (message.data, message.numBytes, message.samplePosition);

    lastEnd = context.end;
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

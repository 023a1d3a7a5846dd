#include "engine/tracks/Track.h"

#include <algorithm>
#include <array>
#include <span>

juce::String Track::ClipEffectSlot::message() const
{
    const auto text = messageText.load();
    return text != nullptr ? *text : juce::String();
}

void Track::ClipEffectSlot::setMessage (const juce::String& text)
{
    messageText.store (text.isEmpty() ? nullptr : std::make_shared<const juce::String> (text));
}

int Track::clipEffectSlotId (const ClipEffectSlots& slots, int clipId)
{
    for (const auto& slot : slots)
        if (slot != nullptr && slot->clipId == clipId)
            return slot->id;

    return 0;
}

void Track::renderClipEffects (const Transport& transport, const clap_event_transport* transportEvent)
{
    SegmentRoom within;
    const auto segments = segmentsWithin (transport, numSamples, within);
    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getWritePointer (1);
    const auto* clipPlaylist = playlist.get();

    // Slots are walked by reference: the audio thread never holds a share of
    // one, so the last owner is always the message thread.
    for (const auto& shared : clipEffects.live())
    {
        if (shared == nullptr)
            continue;

        auto& slot = *shared;

        // A slot not yet sized for this block size can't take the clip: it
        // plays dry rather than not at all.
        if (slot.buffer.getNumChannels() < 2 || slot.buffer.getNumSamples() < numSamples)
        {
            AudioPlaylist::mixInto (clipPlaylist, segments, left, right, true, slot.id);
            continue;
        }

        auto* slotLeft = slot.buffer.getWritePointer (0);
        auto* slotRight = slot.buffer.getWritePointer (1);
        juce::FloatVectorOperations::clear (slotLeft, numSamples);
        juce::FloatVectorOperations::clear (slotRight, numSamples);
        AudioPlaylist::mixInto (clipPlaylist, segments, slotLeft, slotRight, true, slot.id);

        auto* plugin = slot.plugin.get();

        if (plugin != nullptr && plugin->isPrepared() && ! slot.busy.load (std::memory_order_acquire))
        {
            AudioPlaylist::applyParamCurves (clipPlaylist, segments, slot.id, plugin);

            // An effect may write MIDI into what it is given; each starts empty.
            noMidi.clear();
            plugin->process (slotLeft, slotRight, slotLeft, slotRight, numSamples, noMidi, transportEvent);

            // The slot arrives as late as its own plugin makes it; the rest of
            // the track's clip latency is made up here.
            if (slot.delay != nullptr)
                slot.delay->process (slotLeft, slotRight, numSamples,
                                     std::max (0, clipLatency - plugin->latencySamples()), (int64_t) blockCount);
        }
        else if (slot.delay != nullptr)
        {
            slot.delay->process (slotLeft, slotRight, numSamples, clipLatency, (int64_t) blockCount);
        }

        juce::FloatVectorOperations::add (left, slotLeft, numSamples);
        juce::FloatVectorOperations::add (right, slotRight, numSamples);
    }
}

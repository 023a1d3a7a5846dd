#include "engine/tracks/Track.h"

#include "plugins/midifx/MidiFxTrackNotes.h"
#include "engine/playback/WaveformBuffer.h"
#include "engine/recording/RecordingWriter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>

namespace
{
// Roles other than effect and note effect count as instruments.
bool playsAsInstrument (const Plugin& plugin)
{
    const auto role = plugin.role();
    return role != PluginRole::effect && role != PluginRole::noteEffect;
}

// Adds one event to a track's MIDI buffer only while it fits the room the
// track reserved, so a flood of MIDI drops events instead of allocating on
// the audio thread. (An event takes its time, its size and its bytes.)
void addWithinReserve (juce::MidiBuffer& destination, const juce::MidiMessageMetadata& event)
{
    const auto bytes = (int) (sizeof (juce::int32) + sizeof (juce::uint16)) + event.numBytes;

    if (destination.data.size() + bytes <= Track::midiBufferBytes)
        destination.addEvent (event.data, event.numBytes, event.samplePosition);
}

// One device input that feeds the track this block.
struct InputFeed
{
    const float* samples = nullptr;
    int side = 0;  // 1 left only, 2 right only, 0 or 3 both
};

} // namespace

std::span<const Transport::Segment> Track::segmentsWithin (const Transport& transport, int numSamples,
                                                          SegmentRoom& room)
{
    size_t count = 0;

    for (const auto& segment : transport.getSegments())
    {
        if (count == room.size() || segment.offset >= numSamples)
            break;

        auto& kept = room[count++];
        kept = segment;
        kept.numSamples = std::min (kept.numSamples, numSamples - kept.offset);
    }

    return { room.data(), count };
}

void Track::render (const juce::MidiBuffer& live, const float* const* inputs, int numInputs, bool recording,
                    const Transport& transport, const clap_event_transport* transportEvent, int requestedSamples,
                    bool stopBeforeInserts, bool forceLive)
{
    // A block longer than the buffer is cut to it; the mixing operations read
    // no further than what was rendered.
    numSamples = juce::jlimit (0, buffer.getNumChannels() >= 2 ? buffer.getNumSamples() : 0, requestedSamples);

    // The source sum belongs to this block alone, whether or not it is used.
    const auto sourcesReady = sourceReady;
    sourceReady = false;

    if (numSamples < 1)
        return;

    // Cleared through the write pointers: the buffer's own clear flag can't
    // see writes that others made through raw pointers.
    juce::FloatVectorOperations::clear (buffer.getWritePointer (0), numSamples);
    juce::FloatVectorOperations::clear (buffer.getWritePointer (1), numSamples);

    if (isFxOrBus())
    {
        const auto fromBus = busInput.getNumChannels() >= 2 ? std::min (numSamples, busInput.getNumSamples()) : 0;

        for (int channel = 0; channel < 2 && fromBus > 0; ++channel)
            juce::FloatVectorOperations::copy (buffer.getWritePointer (channel), busInput.getReadPointer (channel),
                                               fromBus);

        // A bus or FX channel has no strip to stop before: its inserts are its sound.
        trackMidi.clear();
        inserts.process (buffer.getWritePointer (0), buffer.getWritePointer (1), numSamples, trackMidi,
                         transportEvent);
        return;
    }

    // A frozen track's clips, instrument, input and inserts are all in its
    // frozen render, so none of them runs: the render plays instead, from its
    // first sample (it starts where the song starts, so it needs no de-click).
    // Without the render's playback the block stays silent.
    if (frozenPlaylist.live() != nullptr && ! forceLive)
    {
        SegmentRoom within;
        AudioPlaylist::mixInto (frozenPlaylist.live().get(), segmentsWithin (transport, numSamples, within),
                                buffer.getWritePointer (0), buffer.getWritePointer (1), false, 0);
        return;
    }

    if (isFrozen() && ! forceLive)
        return;

    if (isAudioTrack())
        renderAudioTrack (inputs, numInputs, recording, transport, transportEvent, stopBeforeInserts, forceLive,
                          sourcesReady);
    else
        renderInstrumentTrack (live, transport, transportEvent, stopBeforeInserts, forceLive);
}

void Track::renderAudioTrack (const float* const* inputs, int numInputs, bool recording, const Transport& transport,
                              const clap_event_transport* transportEvent, bool stopBeforeInserts, bool forceLive,
                              bool sourcesReady)
{
    trackMidi.clear();

    // The clips without an effect of their own play straight into the track.
    SegmentRoom within;
    AudioPlaylist::mixInto (playlist.get(), segmentsWithin (transport, numSamples, within),
                            buffer.getWritePointer (0), buffer.getWritePointer (1), true, 0);

    // They wait for the clips that play through effects with latency.
    ++blockCount;

    if (clipDelay != nullptr)
        clipDelay->process (buffer.getWritePointer (0), buffer.getWritePointer (1), numSamples, clipLatency,
                            (int64_t) blockCount);

    renderClipEffects (transport, transportEvent);

    // The choir sings from the clips as they now sound; the live input isn't part of it.
    if (choir != nullptr)
        choir->process (playlist.get(), transport, buffer.getWritePointer (0), buffer.getWritePointer (1), numSamples);

    renderInput (inputs, numInputs, recording, forceLive, sourcesReady);

    if (stopBeforeInserts)
        return;

    inserts.process (buffer.getWritePointer (0), buffer.getWritePointer (1), numSamples, trackMidi, transportEvent);
}

void Track::renderInstrumentTrack (const juce::MidiBuffer& live, const Transport& transport,
                                   const clap_event_transport* transportEvent, bool stopBeforeInserts, bool forceLive)
{
    trackMidi.clear();
    midiPlayer.render (midiSequence.get(), transport.getSegments(), trackMidi);

    for (const auto event : live)
        if (event.samplePosition >= 0)
            addWithinReserve (trackMidi, event);

    const auto reset = midiResetPending.exchange (false);

    if (reset)
        midiFx.changed.store (true);

    midiFx.process (trackMidi, transport, numSamples);

    // A forced live render is not the song's own pass, so other tracks'
    // devices don't follow its notes.
    if (! forceLive)
        MidiFx::trackNotes().record (id, trackMidi);

    auto* midi = &trackMidi;

    if (reset)
    {
        defaultSynth.allNotesOff (0, false);
        instrumentMidi.clear();

        for (const auto event : resetMessages)
            addWithinReserve (instrumentMidi, event);

        for (const auto event : trackMidi)
            addWithinReserve (instrumentMidi, event);

        midi = &instrumentMidi;
    }

    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getWritePointer (1);
    auto* plugin = instrument.get();

    if (plugin != nullptr && plugin->isPrepared() && playsAsInstrument (*plugin))
    {
        plugin->process (nullptr, nullptr, left, right, numSamples, *midi, transportEvent);
    }
    else
    {
        // While the instrument is away being restarted the track stays silent
        // rather than sounding its stand-in for a block or two.
        if (! instrumentAway)
            defaultSynth.renderNextBlock (buffer, *midi, 0, numSamples);

        // An effect in the instrument's slot hears the block; what it gives
        // back is not the track's sound.
        if (plugin != nullptr && plugin->isPrepared())
            plugin->process (left, right, nullptr, nullptr, numSamples, *midi, transportEvent);
    }

    applyInstrumentRamp();

    if (stopBeforeInserts)
        return;

    inserts.process (left, right, numSamples, *midi, transportEvent);
}

void Track::applyInstrumentRamp()
{
    const auto off = instrumentOff.load();

    if (! off && instrumentGain >= 1.0f)
        return;

    const auto target = off ? 0.0f : 1.0f;
    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getWritePointer (1);

    for (int n = 0; n < numSamples; ++n)
    {
        instrumentGain = target < instrumentGain ? std::max (target, instrumentGain - instrumentGainStep)
                                                 : std::min (target, instrumentGain + instrumentGainStep);
        left[n] *= instrumentGain;
        right[n] *= instrumentGain;
    }
}

void Track::renderInput (const float* const* inputs, int numInputs, bool recording, bool forceLive,
                         bool sourcesReady)
{
    std::array<InputFeed, maxInputs> feeds;
    int count = 0;

    for (auto& entry : inputCodes)
    {
        const auto code = entry.load (std::memory_order_relaxed);

        if (code <= 0)
            break;

        const auto channel = code / 4 - 1;

        if (inputs != nullptr && channel >= 0 && channel < numInputs && inputs[channel] != nullptr)
            feeds[(size_t) count++] = { inputs[channel], code % 4 };
    }

    const auto sourcesCount = sourcesReady && sourceSamples >= numSamples && sourceBuffer.getNumChannels() >= 2
                              && sourceBuffer.getNumSamples() >= numSamples;
    const auto isMono = mono.load (std::memory_order_relaxed);

    const float* left = nullptr;
    const float* right = nullptr;
    bool mix = false;

    if (sourcesCount)
        mix = true;
    else if (count == 1)
        left = right = feeds[0].samples;
    else if (count == 2 && ! isMono && feeds[0].side == 1 && feeds[1].side == 2)
        left = feeds[0].samples, right = feeds[1].samples;
    else
        mix = count > 0;

    if (mix && inputBuffer.getNumChannels() >= 2 && inputBuffer.getNumSamples() >= numSamples)
    {
        auto* mixLeft = inputBuffer.getWritePointer (0);
        juce::FloatVectorOperations::clear (mixLeft, numSamples);

        if (isMono)
        {
            for (int i = 0; i < count; ++i)
                juce::FloatVectorOperations::add (mixLeft, feeds[(size_t) i].samples, numSamples);

            if (sourcesCount)
            {
                juce::FloatVectorOperations::addWithMultiply (mixLeft, sourceBuffer.getReadPointer (0), 0.5f,
                                                              numSamples);
                juce::FloatVectorOperations::addWithMultiply (mixLeft, sourceBuffer.getReadPointer (1), 0.5f,
                                                              numSamples);
            }

            left = right = mixLeft;
        }
        else
        {
            auto* mixRight = inputBuffer.getWritePointer (1);
            juce::FloatVectorOperations::clear (mixRight, numSamples);

            for (int i = 0; i < count; ++i)
            {
                const auto& feed = feeds[(size_t) i];

                if (feed.side != 2)
                    juce::FloatVectorOperations::add (mixLeft, feed.samples, numSamples);

                if (feed.side != 1)
                    juce::FloatVectorOperations::add (mixRight, feed.samples, numSamples);
            }

            if (sourcesCount)
            {
                juce::FloatVectorOperations::add (mixLeft, sourceBuffer.getReadPointer (0), numSamples);
                juce::FloatVectorOperations::add (mixRight, sourceBuffer.getReadPointer (1), numSamples);
            }

            left = mixLeft;
            right = mixRight;
        }
    }

    if (left == nullptr || right == nullptr)
        return;

    const auto leftPeak = blockPeak (left, numSamples);
    raiseAtomicMax (inputPeakLeft, leftPeak);
    raiseAtomicMax (inputPeakRight, right == left ? leftPeak : blockPeak (right, numSamples));

    if (forceLive || monitor.load (std::memory_order_relaxed))
    {
        buffer.addFrom (0, 0, left, numSamples);
        buffer.addFrom (1, 0, right, numSamples);
    }

    // The take records the input as it comes in, before the track's sound.
    if (recording && recorder != nullptr)
    {
        recorder->write (left, right, numSamples);

        if (recordingPeaks != nullptr)
            recordingPeaks->add (left, right == left ? nullptr : right, numSamples);
    }
}

#include "engine/midi/MidiInputs.h"

#include <algorithm>
#include <bit>

// The audio thread's side of MIDI input: one block from each collector, the
// keys sounding, the studio routes' blocks and a track's live MIDI. No string
// is touched and nothing is allocated: names became indices and masks on the
// message thread, and every buffer here had its room reserved beforehand.

namespace
{
constexpr uint16_t allChannels = 0xffff;

// An event only goes in while it fits the room the buffer reserved (room,
// in bytes), so a flood of MIDI drops events instead of allocating on the
// audio thread. (An event takes its time, its size and its bytes.)
void addWithinRoom (juce::MidiBuffer& destination, int room, const juce::uint8* data, int size, int sample) noexcept
{
    const auto bytes = (int) (sizeof (juce::int32) + sizeof (juce::uint16)) + size;
    if (destination.data.size() + bytes <= room)
        destination.addEvent (data, size, sample);
}

void addBlock (juce::MidiBuffer& destination, int room, const juce::MidiBuffer& source, int numSamples) noexcept
{
    for (const auto event : source)
    {
        if (event.samplePosition >= numSamples)
            break;
        if (event.samplePosition >= 0)
            addWithinRoom (destination, room, event.data, event.numBytes, event.samplePosition);
    }
}

// Whether a channel message passes a route's channel mask and filters.
bool passesRoute (const juce::uint8* data, int size, const Track::MidiRoute& route) noexcept
{
    const int status = data[0];
    if (status >= 0xf0)
        return true;  // system messages belong to no channel
    if (status < 0x80)
        return false;

    if ((route.channels & (1u << (status & 0x0f))) == 0)
        return false;

    switch (status & 0xf0)
    {
        case 0xa0:
        case 0xd0:
            return (route.filters & MidiInputs::filterAftertouch) == 0;
        case 0xc0:
            return (route.filters & MidiInputs::filterProgramChange) == 0;
        case 0xe0:
            return (route.filters & MidiInputs::filterPitchBend) == 0;
        case 0xb0:
            // The channel-mode controllers (120 on) always pass: they end sound.
            return (route.filters & MidiInputs::filterControllers) == 0 || (size >= 2 && data[1] >= 120);
        default:
            return true;
    }
}

void addFilteredMidi (juce::MidiBuffer& destination, int room, const juce::MidiBuffer& source,
                      const Track::MidiRoute& route, int numSamples) noexcept
{
    const bool everything = route.channels == allChannels && route.filters == 0;
    for (const auto event : source)
    {
        if (event.samplePosition >= numSamples)
            break;
        if (event.samplePosition >= 0 && event.numBytes > 0
            && (everything || passesRoute (event.data, event.numBytes, route)))
            addWithinRoom (destination, room, event.data, event.numBytes, event.samplePosition);
    }
}

void takeCollected (MidiCollector& collector, juce::MidiBuffer& block, int numSamples)
{
    block.clear();
    collector.removeNextBlockOfMessages (block, numSamples);
}

// Follows the notes and sustain pedals a studio route has let through.
void followRoute (MidiInputs::StudioRoute& route, const juce::MidiBuffer& buffer) noexcept
{
    for (const auto event : buffer)
    {
        if (event.numBytes < 3)
            continue;

        const auto* d = event.data;
        const int type = d[0] & 0xf0;
        const int channel = d[0] & 0x0f;
        const int number = d[1] & 0x7f;
        auto& held = route.notesHeld[(size_t) channel];
        const uint64_t bit = uint64_t { 1 } << (number & 63);

        if (type == 0x90 && d[2] > 0)
            held[(size_t) (number >> 6)] |= bit;
        else if (type == 0x90 || type == 0x80)
            held[(size_t) (number >> 6)] &= ~bit;
        else if (type == 0xb0 && number == 64)
            route.sustainDown = d[2] >= 64 ? (uint16_t) (route.sustainDown | (1u << channel))
                                           : (uint16_t) (route.sustainDown & ~(1u << channel));
        else if (type == 0xb0 && (number == 120 || number == 123))
            held = {};
    }

    bool sounding = route.sustainDown != 0;
    for (const auto& held : route.notesHeld)
        sounding = sounding || held[0] != 0 || held[1] != 0;
    route.notesSounding = sounding;
}

// Ends every note the route holds, at the start of the block.
void releaseRoute (MidiInputs::StudioRoute& route, juce::MidiBuffer& out, int room) noexcept
{
    for (int channel = 0; channel < 16; ++channel)
    {
        auto& held = route.notesHeld[(size_t) channel];
        for (int word = 0; word < 2; ++word)
        {
            for (auto bits = held[(size_t) word]; bits != 0; bits &= bits - 1)
            {
                const juce::uint8 noteOff[3] = { (juce::uint8) (0x80 | channel),
                                                 (juce::uint8) (word * 64 + std::countr_zero (bits)), 0 };
                addWithinRoom (out, room, noteOff, 3, 0);
            }
        }
        held = {};

        if ((route.sustainDown & (1u << channel)) != 0)
        {
            const juce::uint8 pedalUp[3] = { (juce::uint8) (0xb0 | channel), 64, 0 };
            addWithinRoom (out, room, pedalUp, 3, 0);
        }
    }

    route.sustainDown = 0;
    route.notesSounding = false;
}
} // namespace

//==============================================================================
void MidiInputs::collectBlock (int numSamples) noexcept
{
    if (numSamples <= 0)
        return;

    takeCollected (unlistedCollector, unlisted, numSamples);
    trackSoundingKeys (unlisted);
    takeCollected (pageKeyboardCollector, pageKeyboard, numSamples);
    trackSoundingKeys (pageKeyboard);
    takeCollected (samplingPageCollector, samplingPage, numSamples);

    // The count, not the name list: the list grows under the MIDI-route lock,
    // which this thread never takes, while the count is stored whole.
    blockInputs = std::clamp (midiInputCount.load(), 0, maxInputs);
    for (int i = 0; i < blockInputs; ++i)
    {
        takeCollected (inputCollectors[(size_t) i], inputMidiBuffers[(size_t) i], numSamples);
        trackSoundingKeys (inputMidiBuffers[(size_t) i]);
    }
}

void MidiInputs::takeBlock (int numSamples, bool live, juce::MidiBuffer& scratch) noexcept
{
    collectBlock (numSamples);

    const auto focus = midiFocus.load();
    const bool creatorHears = live && focus == Focus::creatorStudio && creatorOutputOn.load();
    const bool samplingHears = live && focus == Focus::samplingStudio && samplingRouteOn.load()
                               && ! samplingSessionAttached.load();
    const bool songHears = ! live || focus == Focus::studio || (focus == Focus::creatorStudio && ! creatorHears);

    if (live)
    {
        const auto& sampling = studioRoutes[(size_t) samplingRoute];
        savedSamplingNotes = { sampling.notesSounding, sampling.notesHeld, sampling.sustainDown };

        collectStudioRoute (creatorRoute, creatorHears, numSamples);
        collectStudioRoute (samplingRoute, samplingHears, numSamples);
    }
    else
    {
        for (auto& block : studioRouteBlocks)
            block.clear();
    }

    // The song's tracks don't hear this block, but notes they hold still end.
    if (! songHears)
    {
        keepReleasesOnly (unlisted, scratch);
        keepReleasesOnly (pageKeyboard, scratch);

        for (int i = 0; i < blockInputs; ++i)
            keepReleasesOnly (inputMidiBuffers[(size_t) i], scratch);
    }
}

void MidiInputs::restoreSamplingRoute() noexcept
{
    auto& sampling = studioRoutes[(size_t) samplingRoute];
    sampling.notesSounding = savedSamplingNotes.notesSounding;
    sampling.notesHeld = savedSamplingNotes.notesHeld;
    sampling.sustainDown = savedSamplingNotes.sustainDown;
}

void MidiInputs::clearSoundingKeys() noexcept
{
    keysSounding[0].store (0);
    keysSounding[1].store (0);
}

void MidiInputs::trackSoundingKeys (const juce::MidiBuffer& buffer) noexcept
{
    for (const auto event : buffer)
    {
        if (event.numBytes < 3)
            continue;

        const auto* d = event.data;
        const int type = d[0] & 0xf0;
        const int key = d[1];
        if (key > 127)
            continue;

        auto& word = keysSounding[(size_t) (key >> 6)];
        const uint64_t bit = uint64_t { 1 } << (key & 63);

        if (type == 0x90 && d[2] > 0)
        {
            word.fetch_or (bit);
        }
        else if (type == 0x90 || type == 0x80)
        {
            word.fetch_and (~bit);
        }
        else if (type == 0xb0 && (key == 120 || key == 123))
        {
            clearSoundingKeys();
        }
    }
}

void MidiInputs::collectStudioMidi (StudioRoute& route, juce::MidiBuffer& out, bool active, int inputCount,
                                     int numSamples) noexcept
{
    const auto inputs = route.inputs.load();
    const bool all = route.allInputs.load();

    // A reset with nothing sounding has nothing to end, so it is taken either way.
    const bool reset = route.resetRequested.exchange (false);

    if (route.notesSounding
        && (! active || reset || (route.previousInputs & ~inputs) != 0 || (route.previousAllInputs && ! all)))
        releaseRoute (route, out, studioRouteBytes);

    route.previousInputs = inputs;
    route.previousAllInputs = all;

    if (! active || numSamples <= 0)
        return;

    bool added = false;
    const auto add = [&] (const juce::MidiBuffer& block)
    {
        if (block.isEmpty())
            return;
        addBlock (out, studioRouteBytes, block, numSamples);
        added = true;
    };

    add (pageKeyboard);
    if (all)
        add (unlisted);

    const int count = std::clamp (inputCount, 0, maxInputs);
    for (int i = 0; i < count; ++i)
        if ((inputs & (uint32_t { 1 } << i)) != 0)
            add (inputMidiBuffers[(size_t) i]);

    if (added)
    {
        followRoute (route, out);
        route.blockCount.fetch_add (1);
    }
}

void MidiInputs::collectStudioRoute (int route, bool active, int numSamples) noexcept
{
    auto& out = studioRouteBlocks[(size_t) route];
    out.clear();
    collectStudioMidi (studioRoutes[(size_t) route], out, active, blockInputs, numSamples);
}

void MidiInputs::gatherTrackMidi (Track& track, bool live, bool selected,
                                  const std::vector<std::unique_ptr<Track>>& tracks, int numSamples) const noexcept
{
    auto& out = track.liveMidi;
    constexpr int room = Track::liveMidiBytes;

    if (live)
    {
        // The page's keyboard plays the selected track.
        if (selected)
            addBlock (out, room, pageKeyboard, numSamples);

        // Hardware plays a track that monitors or is armed.
        if (track.monitor.load() || track.recordArm.load())
            addInputs (track, out, room, numSamples);
    }

    // Another track's instrument that puts out MIDI plays this one, live or not.
    for (const int id : track.midiSourceTracks)
    {
        const auto source = std::find_if (tracks.begin(), tracks.end(),
                                          [id] (const std::unique_ptr<Track>& t) { return t != nullptr && t->id == id; });
        if (source == tracks.end() || source->get() == &track)
            continue;

        const auto* instrument = (*source)->instrument.get();
        if (instrument != nullptr && instrument->producesMidi())
            addBlock (out, room, instrument->midiOut, numSamples);
    }

    if (live && samplingPageTarget.load() == track.id)
        addBlock (out, room, samplingPage, numSamples);
}

void MidiInputs::gatherShowMidi (Track& track, bool selected, int numSamples) const noexcept
{
    if (track.isInstrumentTrack())
        gatherRecordingMidi (track, selected, track.liveMidi, Track::liveMidiBytes, numSamples);
}

void MidiInputs::gatherRecordingMidi (const Track& track, bool selected, juce::MidiBuffer& out, int room,
                                      int numSamples) const noexcept
{
    if (selected)
        addBlock (out, room, pageKeyboard, numSamples);

    addInputs (track, out, room, numSamples);
}

void MidiInputs::addInputs (const Track& track, juce::MidiBuffer& out, int room, int numSamples) const noexcept
{
    addBlock (out, room, unlisted, numSamples);
    for (const auto& route : track.midiRoutes.live())
        if (route.input >= 0 && route.input < blockInputs)
            addFilteredMidi (out, room, inputMidiBuffers[(size_t) route.input], route, numSamples);
}

bool MidiInputs::isReleaseMessage (const juce::uint8* d, int size) noexcept
{
    if (d == nullptr || size < 3)
        return false;

    const int type = d[0] & 0xf0;
    const int number = d[1];

    if (type == 0x80 || (type == 0x90 && d[2] == 0))
        return true;

    if (type != 0xb0)
        return false;

    // Pedals let go, and the channel-mode messages that silence.
    return ((number == 64 || number == 66 || number == 69) && d[2] < 64) || number == 120 || number == 123;
}

void MidiInputs::keepReleasesOnly (juce::MidiBuffer& buffer, juce::MidiBuffer& scratch) noexcept
{
    // What is kept is never more than what was there, so neither buffer grows.
    scratch.clear();
    for (const auto event : buffer)
        if (event.samplePosition >= 0 && isReleaseMessage (event.data, event.numBytes))
            scratch.addEvent (event.data, event.numBytes, event.samplePosition);

    buffer.clear();
    for (const auto event : scratch)
        buffer.addEvent (event.data, event.numBytes, event.samplePosition);
}

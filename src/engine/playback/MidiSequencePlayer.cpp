#include "engine/playback/MidiSequencePlayer.h"

#include "song/SongFile.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace
{
using Event = MidiSequence::Event;

constexpr double jumpTolerance = 1.0e-6;

void send (juce::MidiBuffer& midi, int sample, uint8_t status, uint8_t data1, uint8_t data2)
{
    const uint8_t bytes[] { status, data1, data2 };
    midi.addEvent (bytes, 3, sample);
}

void send (juce::MidiBuffer& midi, int sample, uint8_t status, uint8_t data1)
{
    const uint8_t bytes[] { status, data1 };
    midi.addEvent (bytes, 2, sample);
}

// The first event at or after a song position.
std::vector<Event>::const_iterator firstAtOrAfter (const std::vector<Event>& events, double position)
{
    return std::lower_bound (events.begin(), events.end(), position,
                             [] (const Event& e, double time) { return e.time < time; });
}

int bendValue (const Event& e)
{
    return (e.data2 * 128 + e.data1) - 8192;
}

bool occurrenceAllows (MidiNote::Occurrence occurrence, int pass, const MidiSequence::ChainState& chain, int key)
{
    switch (occurrence)
    {
        case MidiNote::Occurrence::always:    return true;
        case MidiNote::Occurrence::first:     return pass == 0;
        case MidiNote::Occurrence::notFirst:  return pass > 0;
        case MidiNote::Occurrence::prev:      return chain.previousPlayed;
        case MidiNote::Occurrence::noPrev:    return ! chain.previousPlayed;
        case MidiNote::Occurrence::prevKey:   return ! chain.keysNotPlayed[(size_t) key];
        case MidiNote::Occurrence::noPrevKey: return chain.keysNotPlayed[(size_t) key];
    }

    return true;
}
} // namespace

//==============================================================================
void MidiSequencePlayer::render (MidiSequence* sequence, std::span<const Transport::Segment> segments,
                                 juce::MidiBuffer& midi)
{
    bool chaseDue = relocateRequest.exchange (0) != 0;

    if (releaseRequest.exchange (0) != 0)
    {
        releaseAll (midi, 0);
        chaseDue = true;
    }

    if (segments.empty())
    {
        if (playing != 0)
            releaseAll (midi, 0);

        playing = 0;
        return;
    }

    for (const auto& segment : segments)
    {
        if (playing != 0 && std::abs (segment.startPpq - lastEnd) > jumpTolerance)
        {
            // A seek or a loop's wrap: what sounded belongs to the old place,
            // and every chain begins a new pass at its next note.
            releaseAll (midi, segment.offset);
            chaseDue = true;

            if (sequence != nullptr)
                for (auto& chain : sequence->chainStates)
                    chain.clip = -1;
        }

        if (playing == 0)
        {
            chaseDue = true;

            if (sequence != nullptr)
            {
                std::fill (sequence->chainStates.begin(), sequence->chainStates.end(), MidiSequence::ChainState {});
                std::fill (sequence->noteStates.begin(), sequence->noteStates.end(), MidiSequence::NoteState {});
            }
        }

        playing = 1;
        lastEnd = segment.endPpq;

        // A segment in which the song doesn't move plays nothing and leaves a
        // due chase to the first segment that does.
        if (sequence == nullptr || ! (segment.ppqPerSample > 0.0))
            continue;

        if (chaseDue)
        {
            chase (*sequence, segment.startPpq, midi, segment.offset);
            chaseDue = false;
        }

        playSegment (*sequence, segment, midi);
    }
}

void MidiSequencePlayer::playSegment (MidiSequence& sequence, const Transport::Segment& segment,
                                      juce::MidiBuffer& midi)
{
    const auto& events = sequence.events;
    const double lastSample = std::max (0, segment.numSamples - 1);

    for (auto it = firstAtOrAfter (events, segment.startPpq); it != events.end() && it->time < segment.endPpq; ++it)
    {
        const auto& event = *it;
        const double samples = std::trunc ((event.time - segment.startPpq) / segment.ppqPerSample);
        const int sample = segment.offset + static_cast<int> (std::clamp (samples, 0.0, lastSample));

        switch (event.status)
        {
            case 0xE0:
                sendPitchBend (bendValue (event), midi, sample);
                break;

            case 0xD0:
                sendPressure (event.data1 & 0x7F, midi, sample);
                break;

            case 0xB0:
                send (midi, sample, 0xB0, event.data1 & 0x7F, event.data2 & 0x7F);
                if (event.data1 == 64)
                    sustain = event.data2 > 63;
                break;

            case 0x90:
            case 0x80:
            {
                int velocity = event.data2;
                if (event.note >= 0 && ! evaluateNote (sequence, event, velocity))
                    break;

                const auto key = static_cast<uint8_t> (event.data1 & 0x7F);

                if (event.status == 0x80)
                {
                    // Only what this player started is stopped: a jump may have
                    // released the key already.
                    if (held[key])
                    {
                        held[key] = false;
                        send (midi, sample, 0x80, key, 0);
                    }
                }
                else
                {
                    held[key] = true;
                    send (midi, sample, 0x90, key, static_cast<uint8_t> (std::clamp (velocity, 1, 127)));
                }
                break;
            }

            default:
                break;
        }
    }
}

//==============================================================================
void MidiSequencePlayer::releaseAll (juce::MidiBuffer& midi, int sample)
{
    if (held.any())
    {
        for (int key = 0; key < 128; ++key)
            if (held[(size_t) key])
                send (midi, sample, 0x80, static_cast<uint8_t> (key), 0);

        held.reset();
    }

    if (pitchBend != 0)
        sendPitchBend (0, midi, sample);

    if (pressure != 0)
        sendPressure (0, midi, sample);

    if (sustain)
    {
        send (midi, sample, 0xB0, 64, 0);
        sustain = false;
    }
}

void MidiSequencePlayer::chase (const MidiSequence& sequence, double position, juce::MidiBuffer& midi, int sample)
{
    const auto bendAt = firstAtOrAfter (sequence.pitchBends, position);
    const int bend = bendAt == sequence.pitchBends.begin() ? 0 : bendValue (*(bendAt - 1));
    if (bend != pitchBend)
        sendPitchBend (bend, midi, sample);

    const auto pressureAt = firstAtOrAfter (sequence.pressures, position);
    const int pressed = pressureAt == sequence.pressures.begin() ? 0 : (pressureAt - 1)->data1 & 0x7F;
    if (pressed != pressure)
        sendPressure (pressed, midi, sample);

    if (sequence.controllerSet.none())
        return;

    // One walk back from the position finds each controller's value in force;
    // it stops as soon as every controller of the sequence has one.
    MidiSequence::KeySet found;
    std::array<uint8_t, 128> values {};
    auto remaining = sequence.controllerSet.count();

    for (auto it = firstAtOrAfter (sequence.controllers, position);
         it != sequence.controllers.begin() && remaining > 0;)
    {
        --it;
        const auto n = static_cast<size_t> (it->data1 & 0x7F);

        if (sequence.controllerSet[n] && ! found[n])
        {
            found[n] = true;
            values[n] = it->data2 & 0x7F;
            --remaining;
        }
    }

    for (size_t n = 0; n < 128; ++n)
    {
        if (! found[n])
            continue;

        send (midi, sample, 0xB0, static_cast<uint8_t> (n), values[n]);
        if (n == 64)
            sustain = values[n] >= 64;
    }
}

void MidiSequencePlayer::sendPitchBend (int value, juce::MidiBuffer& midi, int sample)
{
    const int bend = std::clamp (value + 8192, 0, 16383);
    send (midi, sample, 0xE0, static_cast<uint8_t> (bend & 0x7F), static_cast<uint8_t> ((bend >> 7) & 0x7F));
    pitchBend = value;
}

void MidiSequencePlayer::sendPressure (int value, juce::MidiBuffer& midi, int sample)
{
    send (midi, sample, 0xD0, static_cast<uint8_t> (std::clamp (value, 0, 127)));
    pressure = value;
}

//==============================================================================
bool MidiSequencePlayer::evaluateNote (MidiSequence& sequence, const MidiSequence::Event& event, int& velocity)
{
    const int index = event.note;
    if (index < 0 || (size_t) index >= sequence.notes.size() || (size_t) index >= sequence.noteStates.size())
        return true;

    auto& state = sequence.noteStates[(size_t) index];

    if (event.status == 0x90)
    {
        const auto& entry = sequence.notes[(size_t) index];
        if (entry.chain < 0 || (size_t) entry.chain >= sequence.chainStates.size())
            return true;

        auto& chain = sequence.chainStates[(size_t) entry.chain];

        // The chain enters another copy, or plays its first note after a
        // start or a jump: a new pass, never one given before.
        if (entry.clip != chain.clip)
        {
            const int pass = std::max (entry.chainPosition, chain.lastPass + 1);
            chain.pass = pass;
            chain.lastPass = pass;
            chain.clip = entry.clip;
        }

        // Later repeats follow their first repeat's decision within a pass.
        if (event.first || state.pass != chain.pass)
        {
            const int pass = chain.pass;
            const auto& operators = entry.operators;
            const int key = event.data1 & 0x7F;

            bool plays = occurrenceAllows (operators.occurrence, pass, chain, key);

            if (operators.recurrenceLength > 1)
            {
                const int bit = pass % operators.recurrenceLength;
                plays = plays && bit < 31 && ((operators.recurrenceMask >> bit) & 1) != 0;
            }

            if (operators.chance < 100 && plays)
                plays = operators.chance > random (entry.seed, pass, 1) * 100.0;

            int offset = 0;
            if (operators.velocitySpread >= 1)
                offset = static_cast<int> (SongFile::roundHalfEven (
                    (2.0 * random (entry.seed, pass, 2) - 1.0) * operators.velocitySpread * 1.27));

            state.velocityOffset = offset;
            state.plays = plays;
            state.pass = pass;
            chain.previousPlayed = plays;
            chain.keysNotPlayed[(size_t) key] = ! plays;
        }

        velocity = std::clamp (velocity + state.velocityOffset, 1, 127);
    }

    return state.plays;
}

double MidiSequencePlayer::random (uint64_t seed, int pass, uint64_t salt) noexcept
{
    const auto passBits = static_cast<uint64_t> (static_cast<uint32_t> (pass));
    const uint64_t r = MidiSequence::splitmix64 (MidiSequence::splitmix64 (salt + passBits * 0x100000001B3ull) ^ seed);
    return static_cast<double> (r >> 11) * 0x1.0p-53;
}

#include "plugins/midifx/MidiFxBlocks.h"
#include "plugins/midifx/MidiFxChain.h"
#include "plugins/midifx/MidiFxTrackNotes.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <vector>

// Real songs (Debian's planetblupi-music-midi) through chains of catalogue
// devices made at random from a seed: whatever the chain and the transport do,
// the instrument never gets a note it already holds, and after the final
// reset nothing sounds.
namespace
{
const juce::File musicFolder ("/usr/share/planetblupi/music");

struct TimedMessage
{
    double ppq;
    juce::MidiMessage message;
};

// Every channel message of every track, in quarter notes.
std::vector<TimedMessage> readSong (const juce::File& file, int& noteOns)
{
    juce::FileInputStream stream (file);
    juce::MidiFile midi;
    std::vector<TimedMessage> messages;
    noteOns = 0;

    if (! stream.openedOk() || ! midi.readFrom (stream))
        return messages;

    const double ticks = midi.getTimeFormat() > 0 ? (double) midi.getTimeFormat() : 96.0;

    for (int t = 0; t < midi.getNumTracks(); ++t)
    {
        for (const auto* holder : *midi.getTrack (t))
        {
            const auto& message = holder->message;

            if (message.isMetaEvent() || message.isSysEx() || message.getRawDataSize() > 3)
                continue;

            noteOns += message.isNoteOn() ? 1 : 0;
            messages.push_back ({ message.getTimeStamp() / ticks, message });
        }
    }

    std::stable_sort (messages.begin(), messages.end(),
                      [] (const TimedMessage& a, const TimedMessage& b) { return a.ppq < b.ppq; });
    return messages;
}

// midicsv's count of note-ons with a velocity, or -1 when it can't run.
int noteOnsByMidicsv (const juce::File& file)
{
    juce::ChildProcess process;

    if (! process.start (juce::StringArray { "midicsv", file.getFullPathName() }, juce::ChildProcess::wantStdOut))
        return -1;

    const auto csv = process.readAllProcessOutput();
    int count = 0;

    for (const auto& line : juce::StringArray::fromLines (csv))
    {
        const auto fields = juce::StringArray::fromTokens (line, ",", "\"");

        if (fields.size() >= 6 && fields[2].trim() == "Note_on_c" && fields[5].trim().getIntValue() > 0)
            ++count;
    }

    return count;
}

std::unique_ptr<MidiFx::Slot> slotOf (const MidiFx::Kind& kind, juce::Random& random, int id)
{
    auto slot = std::make_unique<MidiFx::Slot>();
    slot->id = id;
    slot->device = MidiFx::restoreDevice (kind.id, {});
    slot->device->seedRandom (random.nextInt64());

    for (int p = 0; p < (int) kind.params.size(); ++p)
        slot->device->setParam (p, kind.params[(size_t) p].min
                                       + random.nextFloat() * (kind.params[(size_t) p].max - kind.params[(size_t) p].min));

    return slot;
}

std::unique_ptr<MidiFx::Slot> randomSlot (juce::Random& random, int id)
{
    const auto& kinds = MidiFx::catalogue();
    return slotOf (kinds[(size_t) random.nextInt ((int) kinds.size())], random, id);
}

// What the instrument hears: every note-on is of a note not sounding, all in range.
struct Instrument
{
    void hear (const juce::MidiBuffer& midi)
    {
        for (const auto message : midi)
        {
            if (message.numBytes != 3)
                continue;

            const int status = message.data[0] & 0xf0, channel = message.data[0] & 15;
            const int note = message.data[1], velocity = message.data[2];

            if (note > 127)
                ++faults;

            if (status == 0x90 && velocity > 0)
            {
                if (velocity > 127 || sounding[channel][note & 127])
                {
                    ++faults;
                    ADD_FAILURE() << "note-on " << channel << "/" << note << " at " << message.samplePosition;
                }

                sounding[channel][note & 127] = true;
                ++started;
            }
            else if (status == 0x80 || status == 0x90)
            {
                // An end of a note that no longer sounds (the chain ended it
                // at a reset) is harmless and passes.
                sounding[channel][note & 127] = false;
            }
        }
    }

    int stillSounding() const
    {
        int count = 0;
        for (const auto& channel : sounding)
            count += (int) std::count (std::begin (channel), std::end (channel), true);
        return count;
    }

    bool sounding[16][128] {};
    int faults = 0;
    int started = 0;
};
} // namespace

TEST (MidiFxRealFiles, SongsThroughRandomChainsLeaveNoNoteOn)
{
    const auto files = musicFolder.findChildFiles (juce::File::findFiles, false, "*.mid");
    ASSERT_FALSE (files.isEmpty()) << "Debian's planetblupi-music-midi is installed by scripts/setup";

    juce::Random seeds (20261217);
    const double perSample = 120.0 / 60.0 / 48000.0;
    constexpr int blockSize = 512;

    for (int f = 0; f < files.size(); ++f)
    {
        const auto& file = files.getReference (f);
        SCOPED_TRACE (file.getFileName());
        int noteOns = 0;
        const auto song = readSong (file, noteOns);
        ASSERT_FALSE (song.empty());

        const int csvNoteOns = noteOnsByMidicsv (file);
        if (csvNoteOns >= 0)
        {
            EXPECT_EQ (noteOns, csvNoteOns) << "midicsv reads the same notes";
        }

        // Two random chains a song; for the first two songs also each kind alone.
        const int runs = 2 + (f < 2 ? (int) MidiFx::catalogue().size() : 0);

        for (int run = 0; run < runs; ++run)
        {
            juce::Random random (seeds.nextInt64());
            TempoMap map;
            Transport transport;
            MidiFx::Chain chain;
            Instrument instrument;
            juce::MidiBuffer midi;
            midi.ensureSize (MidiFx::Chain::outputBytes);

            if (run < 2)
            {
                const int count = 1 + random.nextInt (MidiFx::Chain::maxSlots);
                for (int i = 0; i < count; ++i)
                    chain.insert (randomSlot (random, i + 1), -1);
            }
            else
            {
                chain.insert (slotOf (MidiFx::catalogue()[(size_t) run - 2], random, 1), -1);
            }

            // Changes the "message thread" makes between blocks, decided before the run.
            std::vector<midifx_test::Span> spans { { 0.0, 0, blockSize, perSample } };
            std::vector<midifx_test::Span> wrap { { 0.0, 0, blockSize / 2, perSample },
                                                  { 0.0, blockSize / 2, blockSize / 2, perSample } };
            const double songEnd = song.back().ppq + 1.0;
            const int blocks = (int) (songEnd / (blockSize * perSample)) + 2;
            std::vector<int> events ((size_t) blocks);
            for (auto& e : events)
                e = random.nextInt (200);

            size_t next = 0;
            double position = 0.0;
            MidiFx::trackNotes();  // made before the audio thread runs, as the engine does

            testing_support::AllocationCounter counter;

            for (int b = 0; b < blocks; ++b)
            {
                const int change = events[(size_t) b];
                const double blockEnd = position + blockSize * perSample;

                for (; next < song.size() && song[next].ppq < blockEnd; ++next)
                {
                    const auto& message = song[next].message;
                    const int sample = std::clamp ((int) ((song[next].ppq - position) / perSample), 0, blockSize - 1);

                    if (midi.data.size() + 16 < MidiFx::Chain::outputBytes)
                        midi.addEvent (message.getRawData(), message.getRawDataSize(), sample);
                }

                if (change == 0 && chain.at (0) != nullptr)
                    chain.at (0)->on = ! chain.at (0)->on.load();  // a device switched
                else if (change == 1)
                    chain.changed = true;                         // a reset request
                else if (change == 2 && chain.slots.size() > 1)
                    chain.move (chain.at (0)->id, 99);            // the list reordered

                if (change == 3)
                {
                    midifx_test::stopBlock (transport, map, position);  // stopped for a block
                }
                else if (change == 4)
                {
                    // A loop back to the song's start in the middle of the block.
                    wrap[0].song = position;
                    midifx_test::playBlock (transport, map, wrap);
                }
                else
                {
                    spans[0].song = position;
                    midifx_test::playBlock (transport, map, spans);
                }

                chain.process (midi, transport, blockSize);
                instrument.hear (midi);
                midi.clear();
                position = blockEnd;
            }

            // The final flush.
            chain.changed = true;
            spans[0].song = position;
            midifx_test::playBlock (transport, map, spans);
            chain.process (midi, transport, blockSize);
            instrument.hear (midi);

            EXPECT_EQ (counter.count(), 0) << "run " << run;
            EXPECT_EQ (instrument.faults, 0) << "run " << run;
            EXPECT_EQ (instrument.stillSounding(), 0) << "run " << run;
            EXPECT_EQ (chain.heldNotes().total(), 0) << "run " << run;
            EXPECT_GT (instrument.started, 0) << "run " << run;
        }
    }
}

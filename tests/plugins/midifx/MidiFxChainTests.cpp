#include "plugins/midifx/MidiFxBlocks.h"
#include "plugins/midifx/MidiFxChain.h"
#include "plugins/midifx/MidiFxTestDevices.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <vector>

using namespace midifx_test;

namespace
{
std::vector<int> idsOf (const MidiFx::Chain& chain)
{
    std::vector<int> ids;
    for (const auto& slot : chain.slots)
        ids.push_back (slot->id);
    return ids;
}

// A chain holding slots with the ids, its changed flag taken.
void fill (MidiFx::Chain& chain, const std::vector<int>& ids)
{
    for (const int id : ids)
        ASSERT_TRUE (chain.insert (makeSlot (id), -1));

    chain.changed = false;
}
} // namespace

TEST (MidiFxChain, InsertPlacesSlotsAndRefusesWhatCantGoIn)
{
    struct Case
    {
        const char* what;
        int index;
        std::vector<int> order;
    };

    const std::vector<Case> cases {
        { "a negative index appends", -1, { 1, 2, 3, 9 } },
        { "an index past the end appends", 7, { 1, 2, 3, 9 } },
        { "the count itself appends", 3, { 1, 2, 3, 9 } },
        { "the front", 0, { 9, 1, 2, 3 } },
        { "inside", 2, { 1, 2, 9, 3 } },
    };

    for (const auto& c : cases)
    {
        MidiFx::Chain chain;
        fill (chain, { 1, 2, 3 });
        EXPECT_TRUE (chain.insert (makeSlot (9), c.index)) << c.what;
        EXPECT_EQ (idsOf (chain), c.order) << c.what;
        EXPECT_TRUE (chain.changed.load()) << c.what;
    }

    MidiFx::Chain chain;
    EXPECT_FALSE (chain.insert (nullptr, 0));

    auto empty = std::make_unique<MidiFx::Slot>();
    empty->id = 4;
    EXPECT_FALSE (chain.insert (std::move (empty), 0));
    EXPECT_FALSE (chain.changed.load());

    fill (chain, { 1, 2, 3, 4, 5, 6, 7, 8 });
    EXPECT_FALSE (chain.insert (makeSlot (9), -1));  // a ninth
    EXPECT_EQ (chain.slots.size(), 8u);
    EXPECT_FALSE (chain.changed.load());
}

TEST (MidiFxChain, RemoveMoveAndReplaceChangeOnlyWhatTheyFind)
{
    MidiFx::Chain chain;
    fill (chain, { 1, 2, 3 });

    EXPECT_EQ (chain.remove (7), nullptr);
    EXPECT_FALSE (chain.changed.load());

    auto removed = chain.remove (2);
    ASSERT_NE (removed, nullptr);
    EXPECT_EQ (removed->id, 2);
    EXPECT_EQ (idsOf (chain), (std::vector<int> { 1, 3 }));
    EXPECT_TRUE (chain.changed.exchange (false));

    struct MoveCase
    {
        const char* what;
        int id, index;
        bool found;
        std::vector<int> order;
        bool changed;
    };

    const std::vector<MoveCase> moves {
        { "to 99: the end", 1, 99, true, { 2, 3, 4, 1 }, true },
        { "to -5: the front", 4, -5, true, { 4, 1, 2, 3 }, true },
        { "forwards inside", 1, 2, true, { 2, 3, 1, 4 }, true },
        { "backwards inside", 3, 1, true, { 1, 3, 2, 4 }, true },
        { "where it is: no change", 2, 1, true, { 1, 2, 3, 4 }, false },
        { "an id no slot has", 8, 0, false, { 1, 2, 3, 4 }, false },
    };

    for (const auto& c : moves)
    {
        MidiFx::Chain moving;
        fill (moving, { 1, 2, 3, 4 });
        EXPECT_EQ (moving.move (c.id, c.index), c.found) << c.what;
        EXPECT_EQ (idsOf (moving), c.order) << c.what;
        EXPECT_EQ (moving.changed.load(), c.changed) << c.what;
    }

    // Replacing hands back the old device; a missing slot or no device hands back nothing.
    auto* before = chain.find (3)->device.get();
    auto old = chain.replaceDevice (3, std::make_unique<FollowingDevice> (5));
    EXPECT_EQ (old.get(), before);
    EXPECT_EQ (chain.find (3)->device->followedTrack(), 5);
    EXPECT_TRUE (chain.changed.exchange (false));

    EXPECT_EQ (chain.replaceDevice (8, std::make_unique<FollowingDevice>()), nullptr);
    EXPECT_EQ (chain.replaceDevice (3, nullptr), nullptr);
    EXPECT_NE (chain.find (3)->device, nullptr);
    EXPECT_FALSE (chain.changed.load());
}

TEST (MidiFxChain, SetOrderTakesKeptSlotsFirstThenSpareOnes)
{
    struct Case
    {
        const char* what;
        int spareId;  // the first spare slot's id (the second is 11)
        std::vector<int> ids;
        std::vector<int> order;
        std::vector<int> leftOver;  // ids left in holding and spare, for the caller to free
    };

    const std::vector<Case> cases {
        { "a new order of the same slots", 10, { 3, 1, 2 }, { 3, 1, 2 }, { 10, 11 } },
        { "a spare slot joins, an unlisted one leaves", 10, { 1, 10, 3 }, { 1, 10, 3 }, { 2, 11 } },
        { "ids found nowhere are passed over", 10, { 42, 2, 43 }, { 2 }, { 1, 3, 10, 11 } },
        { "a kept slot wins over a spare one of the same id", 1, { 1 }, { 1 }, { 2, 3, 1, 11 } },
        { "nothing listed: an empty chain", 10, {}, {}, { 1, 2, 3, 10, 11 } },
    };

    for (const auto& c : cases)
    {
        MidiFx::Chain chain;
        fill (chain, { 1, 2, 3 });
        auto* keptSlot = chain.find (1);

        MidiFx::Chain::SlotList spare;
        spare.push_back (makeSlot (c.spareId));
        spare.push_back (makeSlot (11));
        MidiFx::Chain::SlotList holding;
        holding.reserve (MidiFx::Chain::maxSlots);

        chain.setOrder (c.ids, spare, holding);

        EXPECT_EQ (idsOf (chain), c.order) << c.what;
        EXPECT_TRUE (chain.changed.load()) << c.what;

        if (! c.order.empty() && c.order.front() == 1)
        {
            EXPECT_EQ (chain.slots.front().get(), keptSlot) << c.what;
        }

        std::vector<int> left;
        for (auto* list : { &holding, &spare })
            for (const auto& slot : *list)
                if (slot != nullptr)
                    left.push_back (slot->id);

        EXPECT_EQ (left, c.leftOver) << c.what;
    }

    // At most eight, in the order given.
    MidiFx::Chain chain;
    MidiFx::Chain::SlotList spare, holding;
    for (int id = 1; id <= 10; ++id)
        spare.push_back (makeSlot (id));

    chain.setOrder ({ 10, 9, 8, 7, 6, 5, 4, 3, 2, 1 }, spare, holding);
    EXPECT_EQ (idsOf (chain), (std::vector<int> { 10, 9, 8, 7, 6, 5, 4, 3 }));
}

TEST (MidiFxChain, ListChangesUnderTheLockAllocateNothing)
{
    MidiFx::Chain chain;
    fill (chain, { 1, 2, 3 });
    auto extra = makeSlot (4);
    MidiFx::Chain::SlotList spare, holding;
    spare.push_back (makeSlot (5));
    holding.reserve (MidiFx::Chain::maxSlots);
    std::vector<int> order { 5, 3, 2, 1 };
    std::unique_ptr<MidiFx::Slot> removed;

    {
        testing_support::AllocationCounter counter;
        chain.insert (std::move (extra), 1);
        chain.move (4, 0);
        removed = chain.remove (4);
        chain.setOrder (order, spare, holding);
        EXPECT_EQ (counter.count(), 0);
    }

    EXPECT_EQ (idsOf (chain), order);
}

TEST (MidiFxChain, LookupsAndFollowedTracks)
{
    MidiFx::Chain chain;
    ASSERT_TRUE (chain.insert (makeSlot (1), -1));
    ASSERT_TRUE (chain.insert (makeSlot (2, 7, false), -1));  // follows 7, but off
    ASSERT_TRUE (chain.insert (makeSlot (3, 9), -1));

    EXPECT_EQ (chain.indexOf (3), 2);
    EXPECT_EQ (chain.indexOf (4), -1);
    EXPECT_EQ (chain.find (2), chain.slots[1].get());
    EXPECT_EQ (chain.find (4), nullptr);
    EXPECT_EQ (chain.at (0), chain.slots[0].get());
    EXPECT_EQ (chain.at (3), nullptr);
    EXPECT_EQ (chain.at (-1), nullptr);

    EXPECT_TRUE (chain.followsAnyTrack());
    EXPECT_TRUE (chain.follows (9));
    EXPECT_FALSE (chain.follows (7));  // its device is off
    EXPECT_FALSE (chain.follows (0));

    chain.find (3)->on = false;
    EXPECT_FALSE (chain.followsAnyTrack());

    chain.find (2)->on = true;
    EXPECT_TRUE (chain.follows (7));
}

namespace
{
using midifx_test::Span;

struct Out
{
    int sample;
    int status;
    int data1;
    int data2;

    bool operator== (const Out&) const = default;
};

std::ostream& operator<< (std::ostream& stream, const Out& out)
{
    return stream << "{" << out.sample << ", " << std::hex << out.status << std::dec << ", " << out.data1 << ", "
                  << out.data2 << "}";
}

std::vector<Out> outOf (const juce::MidiBuffer& midi)
{
    std::vector<Out> list;
    for (const auto message : midi)
        list.push_back ({ message.samplePosition, message.data[0], message.numBytes > 1 ? message.data[1] : -1,
                          message.numBytes > 2 ? message.data[2] : -1 });
    return list;
}

void add (juce::MidiBuffer& midi, int sample, int status, int data1, int data2)
{
    const uint8_t bytes[3] { (uint8_t) status, (uint8_t) data1, (uint8_t) data2 };
    midi.addEvent (bytes, 3, sample);
}

// Sends every note-on and note-off it gets twice.
class Doubler : public PassDevice
{
public:
    void process (const MidiFx::EventList& in, MidiFx::EventList& out, const MidiFx::Context&) override
    {
        for (const auto& event : in)
        {
            emit (out, event);
            if (event.isNoteOn() || event.isNoteOff())
                emit (out, event);
        }
    }
};

std::unique_ptr<MidiFx::Slot> slotWith (int id, std::unique_ptr<MidiFx::Device> device)
{
    auto slot = std::make_unique<MidiFx::Slot>();
    slot->id = id;
    slot->device = std::move (device);
    return slot;
}

// A chain with a song channel and a transport to describe its blocks.
struct ChainRig
{
    ChainRig() { midi.ensureSize (MidiFx::Chain::outputBytes); }

    RecordingDevice& addRecorder (int id)
    {
        auto device = std::make_unique<RecordingDevice>();
        auto& kept = *device;
        chain.insert (slotWith (id, std::move (device)), -1);
        return kept;
    }

    std::vector<Out> play (double song, int n = 512)
    {
        midifx_test::playBlock (transport, map, { { song, 0, n } });
        chain.process (midi, transport, n);
        auto out = outOf (midi);
        midi.clear();
        return out;
    }

    std::vector<Out> stop (int n = 512)
    {
        midifx_test::stopBlock (transport, map, 0.0);
        chain.process (midi, transport, n);
        auto out = outOf (midi);
        midi.clear();
        return out;
    }

    TempoMap map;
    Transport transport;
    MidiFx::Chain chain;
    juce::MidiBuffer midi;
};
} // namespace

TEST (MidiFxChainProcess, AnEmptyChainLeavesTheBlockAsItIs)
{
    ChainRig rig;
    add (rig.midi, 5, 0x90, 60, 100);
    const uint8_t sysex[] { 0xf0, 1, 2, 3, 4, 0xf7 };
    rig.midi.addEvent (sysex, 6, 3);
    add (rig.midi, 3, 0xe0, 0, 64);
    add (rig.midi, 7, 0x90, 60, 100);
    const auto before = outOf (rig.midi);

    rig.chain.process (rig.midi, rig.transport, 512);
    EXPECT_EQ (outOf (rig.midi), before);
    EXPECT_EQ (rig.chain.lastContext().end, 0.0) << "device time stands still while the chain is empty";
}

TEST (MidiFxChainProcess, EventsKeepTheirSamplesThroughTheDevices)
{
    for (const bool playing : { true, false })
    {
        ChainRig rig;
        rig.addRecorder (1);
        rig.addRecorder (2);

        for (int block = 0; block < 3; ++block)
        {
            std::vector<Out> expected;
            for (const int sample : { 0, 1, 17, 255, 256, 300, 511 })
            {
                add (rig.midi, sample, 0xb0, 1, sample & 127);
                expected.push_back ({ sample, 0xb0, 1, sample & 127 });
            }

            const auto out = playing ? rig.play (block == 1 ? 0.0 : 3.0 + block) : rig.stop();
            EXPECT_EQ (out, expected) << (playing ? "playing" : "stopped") << ", block " << block;
        }
    }

    // Across a loop wrap inside the block too.
    ChainRig rig;
    rig.addRecorder (1);
    midifx_test::playBlock (rig.transport, rig.map, { { 7.75, 0, 128 }, { 0.0, 128, 384 } });
    for (const int sample : { 0, 127, 128, 129, 511 })
        add (rig.midi, sample, 0xb0, 2, sample & 127);
    const auto before = outOf (rig.midi);
    rig.chain.process (rig.midi, rig.transport, 512);
    EXPECT_EQ (outOf (rig.midi), before);
}

TEST (MidiFxChainProcess, DeviceTimeRunsOnAcrossLoopsStopsAndSeeks)
{
    ChainRig rig;
    rig.addRecorder (1);
    double end = 0.0;

    auto check = [&] (const char* what)
    {
        EXPECT_DOUBLE_EQ (rig.chain.lastContext().start, end) << what;
        EXPECT_GT (rig.chain.lastContext().end, end) << what;
        end = rig.chain.lastContext().end;
    };

    rig.play (4.0);
    check ("playing");
    rig.play (100.0);
    check ("a seek");
    midifx_test::playBlock (rig.transport, rig.map, { { 7.5, 0, 256 }, { 0.0, 256, 256 } });
    rig.chain.process (rig.midi, rig.transport, 512);
    check ("a loop");
    rig.stop();
    check ("stopped");
    rig.stop();
    check ("still stopped");
    EXPECT_DOUBLE_EQ (end, 5.0);
}

TEST (MidiFxChainProcess, ARepeatedKeyEndsItsFirstNoteFirst)
{
    ChainRig rig;
    auto& recorder = rig.addRecorder (1);
    add (rig.midi, 10, 0x90, 60, 100);
    add (rig.midi, 20, 0x90, 60, 90);
    add (rig.midi, 30, 0x80, 60, 0);

    const std::vector<Out> expected { { 10, 0x90, 60, 100 }, { 20, 0x80, 60, 0 }, { 20, 0x90, 60, 90 }, { 30, 0x80, 60, 0 } };
    EXPECT_EQ (rig.play (0.0), expected);
    ASSERT_EQ (recorder.seen.size(), 4u) << "the devices see the inserted end";
    EXPECT_TRUE (recorder.seen[1].isNoteOff());
}

TEST (MidiFxChainProcess, OverlappingNotesFromDevicesSoundOnceAndEndWithTheLastEnd)
{
    ChainRig rig;
    rig.chain.insert (slotWith (1, std::make_unique<Doubler>()), -1);
    add (rig.midi, 10, 0x90, 60, 100);
    add (rig.midi, 40, 0x80, 60, 0);

    const std::vector<Out> expected { { 10, 0x90, 60, 100 }, { 10, 0x80, 60, 0 }, { 10, 0x90, 60, 100 }, { 40, 0x80, 60, 0 } };
    EXPECT_EQ (rig.play (0.0), expected);
    EXPECT_EQ (rig.chain.heldNotes().total(), 0);
}

TEST (MidiFxChainProcess, HeldNotesEndWhenADeviceGoesOffTheListChangesOrTheSongStops)
{
    struct Case
    {
        const char* what;
        std::function<void (ChainRig&)> change;
        bool playNext;
        bool devicesReset;
    };

    const std::vector<Case> cases {
        { "the first device switched off", [] (ChainRig& rig) { rig.chain.at (0)->on = false; }, true, false },
        { "a device removed", [] (ChainRig& rig) { rig.chain.remove (1); }, true, true },
        { "a reset requested", [] (ChainRig& rig) { rig.chain.changed = true; }, true, true },
        { "the song stopped", [] (ChainRig&) {}, false, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ChainRig rig;
        rig.addRecorder (1);
        auto& after = rig.addRecorder (2);
        rig.chain.changed = false;
        add (rig.midi, 100, 0x90, 60, 100);
        add (rig.midi, 200, 0x91, 64, 100);
        rig.play (0.0);
        ASSERT_EQ (rig.chain.heldNotes().total(), 2);
        after.seen.clear();

        c.change (rig);
        const auto out = c.playNext ? rig.play (1.0) : rig.stop();

        std::vector<Out> expected { { 0, 0x80, 60, 0 }, { 0, 0x81, 64, 0 } };
        EXPECT_EQ (out, expected);
        EXPECT_EQ (rig.chain.heldNotes().total(), 0);

        if (c.devicesReset)
            EXPECT_GE (after.resets, 1);
        else
            EXPECT_EQ (after.seen.size(), 2u) << "the devices after it see the ends";
    }

    // A loop wrap ends nothing.
    ChainRig rig;
    rig.addRecorder (1);
    add (rig.midi, 100, 0x90, 60, 100);
    rig.play (7.0);
    midifx_test::playBlock (rig.transport, rig.map, { { 7.5, 0, 256 }, { 0.0, 256, 256 } });
    rig.chain.process (rig.midi, rig.transport, 512);
    EXPECT_TRUE (outOf (rig.midi).empty());
    EXPECT_EQ (rig.chain.heldNotes().total(), 1);
}

TEST (MidiFxChainProcess, LongMessagesGoAroundTheDevicesAndTheRestThroughThem)
{
    ChainRig rig;
    auto& recorder = rig.addRecorder (1);
    const uint8_t sysex[] { 0xf0, 1, 2, 3, 0xf7 };
    add (rig.midi, 5, 0xe0, 0, 64);
    rig.midi.addEvent (sysex, 5, 5);
    add (rig.midi, 5, 0x90, 60, 100);

    const auto out = rig.play (0.0);
    ASSERT_EQ (out.size(), 3u);
    EXPECT_EQ (out[0].status, 0xe0);
    EXPECT_EQ (out[1].status, 0x90);
    EXPECT_EQ (out[2].status, 0xf0) << "after the events at its sample";
    EXPECT_EQ (recorder.seen.size(), 2u);
}

TEST (MidiFxChainProcess, BlocksAllocateNothing)
{
    ChainRig rig;
    rig.addRecorder (1);
    rig.chain.insert (slotWith (2, std::make_unique<Doubler>()), -1);
    rig.addRecorder (3);
    rig.play (0.0);

    std::vector<Span> spans { { 0.0, 0, 512 } };
    testing_support::AllocationCounter counter;
    for (int block = 0; block < 64; ++block)
    {
        for (int i = 0; i < 32; ++i)
            add (rig.midi, i * 16, (i & 1) != 0 ? 0x80 : 0x90, 60 + (i % 5), 100);

        if (block % 8 == 7)
            rig.chain.changed = true;

        spans[0].song = block;
        midifx_test::playBlock (rig.transport, rig.map, spans);
        rig.chain.process (rig.midi, rig.transport, 512);
        rig.midi.clear();
    }

    EXPECT_EQ (counter.count(), 0);
}

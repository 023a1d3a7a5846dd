#include "plugins/midifx/MidiFxChain.h"
#include "plugins/midifx/MidiFxTestDevices.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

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

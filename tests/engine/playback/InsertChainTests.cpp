#include "engine/playback/InsertChain.h"
#include "support/AllocationCounter.h"
#include "support/TestPlugins.h"
#include "support/engine/InsertSlots.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using testing_support::GainPlugin;

namespace
{
// A chain with helpers to fill it and to run stereo blocks through it.
class InsertChainTest : public ::testing::Test
{
protected:
    void SetUp() override { chain.prepare (512); }

    GainPlugin& add (int id, float gain = 1.0f, float offset = 0.0f)
    {
        auto slot = std::make_unique<InsertChain::Slot>();
        slot->id = id;
        auto plugin = std::make_unique<GainPlugin> (gain, offset);
        plugin->name = std::to_string (id);
        plugin->onDestroyed = [this] (const std::string& name) { destroyed.push_back (name); };
        auto& ref = *plugin;
        slot->plugin = std::move (plugin);
        EXPECT_TRUE (chain.insert (std::move (slot), -1));
        return ref;
    }

    static std::unique_ptr<InsertChain::Slot> emptySlot (int id) { return testing_support::makeSlot (id); }

    std::vector<int> ids() const
    {
        std::vector<int> result;
        for (auto& slot : chain.slots)
            result.push_back (slot->id);
        return result;
    }

    // Runs one block whose input is a ramp (left) and its negative (right).
    void run (int numSamples)
    {
        left.resize ((size_t) numSamples);
        right.resize ((size_t) numSamples);

        for (int n = 0; n < numSamples; ++n)
        {
            left[(size_t) n] = input (n);
            right[(size_t) n] = -input (n);
        }

        chain.process (left.data(), right.data(), numSamples, midi, &transport);
    }

    static float input (int n) { return 0.25f + 0.001f * (float) n; }

    std::vector<std::string> destroyed;  // before the chain: its plugins report here as it goes
    InsertChain chain;
    juce::MidiBuffer midi;
    clap_event_transport transport {};
    std::vector<float> left, right;
};
} // namespace

TEST_F (InsertChainTest, RunsInsertsInOrderInPlace)
{
    std::vector<std::string> order;
    auto& first = add (1, 1.0f, 1.0f);   // x + 1
    auto& second = add (2, 2.0f, 0.0f);  // then x 2
    first.onProcess = [&order] (const std::string& name) { order.push_back (name); };
    second.onProcess = first.onProcess;

    run (64);

    EXPECT_EQ (order, (std::vector<std::string> { "1", "2" }));
    EXPECT_EQ (second.lastTransport, &transport);

    for (int n = 0; n < 64; ++n)
    {
        ASSERT_FLOAT_EQ (left[(size_t) n], (input (n) + 1.0f) * 2.0f);
        ASSERT_FLOAT_EQ (right[(size_t) n], (-input (n) + 1.0f) * 2.0f);
    }
}

TEST_F (InsertChainTest, BypassFadesFromProcessedToDryOverOneBlock)
{
    auto& plugin = add (5, 3.0f);
    constexpr int n = 64;

    run (n);
    EXPECT_EQ (chain.at (0)->wet, 1.0f);

    chain.at (0)->bypassed = true;
    run (n);

    // g steps from 1 down to 0, one step per sample; the last sample is dry.
    for (int k = 0; k < n; ++k)
    {
        const float g = 1.0f - (float) (k + 1) / (float) n;
        ASSERT_NEAR (left[(size_t) k], input (k) * (1.0f + 2.0f * g), 1e-5f) << k;
        ASSERT_NEAR (right[(size_t) k], -input (k) * (1.0f + 2.0f * g), 1e-5f) << k;
    }
    EXPECT_EQ (left[n - 1], input (n - 1));
    EXPECT_EQ (chain.at (0)->wet, 0.0f);
    EXPECT_EQ (plugin.calls, 2);  // it runs during the fade-out

    run (n);
    EXPECT_EQ (plugin.calls, 2);  // then no more
    EXPECT_EQ (left[10], input (10));

    chain.at (0)->bypassed = false;
    run (n);

    for (int k = 0; k < n; ++k)
    {
        const float g = (float) (k + 1) / (float) n;
        ASSERT_NEAR (left[(size_t) k], input (k) * (1.0f + 2.0f * g), 1e-5f) << k;
    }
    EXPECT_EQ (left[n - 1], input (n - 1) * 3.0f);
    EXPECT_EQ (chain.at (0)->wet, 1.0f);

    run (n);
    EXPECT_EQ (left[0], input (0) * 3.0f);
    EXPECT_EQ (plugin.calls, 4);
}

TEST_F (InsertChainTest, OnlyTheStateSeenAtTheBlockCounts)
{
    auto& plugin = add (1, 3.0f);
    run (32);

    chain.at (0)->bypassed = true;
    chain.at (0)->bypassed = false;
    run (32);

    EXPECT_EQ (left[0], input (0) * 3.0f);
    EXPECT_EQ (chain.at (0)->wet, 1.0f);
    EXPECT_EQ (plugin.calls, 2);
}

TEST_F (InsertChainTest, NewlyPlacedInsertFadesIn)
{
    add (1, 3.0f);
    chain.at (0)->wet = 0.0f;
    run (16);

    EXPECT_NEAR (left[0], input (0) * (1.0f + 2.0f / 16.0f), 1e-6f);
    EXPECT_EQ (left[15], input (15) * 3.0f);
    EXPECT_EQ (chain.at (0)->wet, 1.0f);
}

TEST_F (InsertChainTest, FadeBufferSizeDecidesBetweenFadeAndSwitch)
{
    struct Case
    {
        int preparedBlock;
        int blockLength;
        bool fades;
    };

    // The buffer holds max(4096, 2 x block) samples.
    const Case cases[] = {
        { 512, 4096, true },
        { 512, 5000, false },
        { 4096, 8192, true },
        { 4096, 8193, false },
    };

    for (const auto& c : cases)
    {
        InsertChain other;
        other.prepare (c.preparedBlock);
        auto slot = std::make_unique<InsertChain::Slot>();
        auto plugin = std::make_unique<GainPlugin> (3.0f);
        auto& gain = *plugin;
        slot->plugin = std::move (plugin);
        other.insert (std::move (slot), 0);
        other.at (0)->bypassed = true;

        std::vector<float> l ((size_t) c.blockLength, 1.0f), r ((size_t) c.blockLength, 1.0f);
        other.process (l.data(), r.data(), c.blockLength, midi, nullptr);

        const std::string where = std::to_string (c.preparedBlock) + "/" + std::to_string (c.blockLength);
        EXPECT_EQ (other.at (0)->wet, 0.0f) << where;
        EXPECT_EQ (gain.calls, c.fades ? 1 : 0) << where;
        EXPECT_EQ (l[0] > 1.0f, c.fades) << where;  // the fade starts at the processed sound
        EXPECT_EQ (l.back(), 1.0f) << where;

        // Back on without room to fade: processed at once.
        other.at (0)->bypassed = false;
        other.process (l.data(), r.data(), c.blockLength, midi, nullptr);
        if (! c.fades)
        {
            EXPECT_EQ (l[0], 3.0f) << where;
        }
    }
}

TEST_F (InsertChainTest, MissingOrUnpreparedPluginsArePassedOver)
{
    auto& unprepared = add (1, 3.0f);
    unprepared.prepared = false;
    chain.insert (emptySlot (2), -1);

    chain.at (0)->wet = 0.5f;
    chain.at (1)->bypassed = true;
    run (32);

    EXPECT_EQ (unprepared.calls, 0);
    EXPECT_EQ (left[3], input (3));
    EXPECT_EQ (chain.at (0)->wet, 1.0f);
    EXPECT_EQ (chain.at (1)->wet, 0.0f);
}

TEST_F (InsertChainTest, IgnoresMissingChannelsAndEmptyBlocks)
{
    auto& plugin = add (1, 3.0f);
    std::vector<float> l (8, 1.0f);

    chain.process (l.data(), nullptr, 8, midi, nullptr);
    chain.process (nullptr, l.data(), 8, midi, nullptr);
    chain.process (l.data(), l.data(), 0, midi, nullptr);
    chain.process (l.data(), l.data(), -4, midi, nullptr);

    EXPECT_EQ (plugin.calls, 0);
    EXPECT_EQ (l[0], 1.0f);
}

TEST_F (InsertChainTest, InsertAppendsOrPlacesAndRefusesASeventeenth)
{
    add (1);
    add (2);
    add (3);

    for (int position : { -1, 99 })
    {
        ASSERT_TRUE (chain.insert (emptySlot (10), position));
        EXPECT_EQ (chain.at (3)->id, 10) << position;
        chain.take (10);
    }

    ASSERT_TRUE (chain.insert (emptySlot (11), 1));
    EXPECT_EQ (ids(), (std::vector<int> { 1, 11, 2, 3 }));
    EXPECT_FALSE (chain.insert (nullptr, 0));

    for (int id = 20; chain.slots.size() < 16; ++id)
        add (id);

    destroyed.clear();
    auto refused = std::make_unique<InsertChain::Slot>();
    refused->id = 99;
    auto plugin = std::make_unique<GainPlugin>();
    plugin->name = "refused";
    plugin->onDestroyed = [this] (const std::string& name) { destroyed.push_back (name); };
    refused->plugin = std::move (plugin);

    EXPECT_FALSE (chain.insert (std::move (refused), 0));
    EXPECT_EQ (chain.slots.size(), 16u);
    EXPECT_EQ (destroyed, (std::vector<std::string> { "refused" }));
}

TEST_F (InsertChainTest, MoveClampsAndRotates)
{
    struct Case
    {
        int id;
        int position;
        bool moved;
        std::vector<int> expected;
    };

    const Case cases[] = {
        { 1, 10, true, { 2, 3, 4, 1 } },
        { 4, -3, true, { 4, 1, 2, 3 } },
        { 1, 2, true, { 2, 3, 1, 4 } },
        { 4, 1, true, { 1, 4, 2, 3 } },
        { 2, 1, true, { 1, 2, 3, 4 } },
        { 7, 0, false, { 1, 2, 3, 4 } },
    };

    for (const auto& c : cases)
    {
        chain.clear();
        for (int id = 1; id <= 4; ++id)
            chain.insert (emptySlot (id), -1);

        EXPECT_EQ (chain.move (c.id, c.position), c.moved) << c.id << " to " << c.position;
        EXPECT_EQ (ids(), c.expected) << c.id << " to " << c.position;
    }
}

TEST_F (InsertChainTest, TakeReplaceAndAtHandOwnershipOver)
{
    add (1);
    auto& middle = add (2);
    add (3);

    auto taken = chain.take (2);
    ASSERT_NE (taken, nullptr);
    EXPECT_EQ (taken->plugin.get(), &middle);
    EXPECT_EQ (ids(), (std::vector<int> { 1, 3 }));
    EXPECT_EQ (chain.take (2), nullptr);

    auto old = chain.replace (3, std::move (taken));
    ASSERT_NE (old, nullptr);
    EXPECT_EQ (old->id, 3);
    EXPECT_EQ (ids(), (std::vector<int> { 1, 2 }));
    EXPECT_TRUE (destroyed.empty());

    // No slot with that id: the newcomer goes.
    EXPECT_EQ (chain.replace (42, std::move (old)), nullptr);
    EXPECT_EQ (destroyed, (std::vector<std::string> { "3" }));
    EXPECT_EQ (ids(), (std::vector<int> { 1, 2 }));

    EXPECT_EQ (chain.at (1)->id, 2);
    EXPECT_EQ (chain.at (2), nullptr);
    EXPECT_EQ (chain.at (-1), nullptr);
}

TEST_F (InsertChainTest, ClearDestroysLastFirst)
{
    add (1);
    add (2);
    add (3);

    chain.clear();

    EXPECT_TRUE (chain.slots.empty());
    EXPECT_EQ (destroyed, (std::vector<std::string> { "3", "2", "1" }));
}

TEST_F (InsertChainTest, LatencyCountsActivePreparedInserts)
{
    add (1).latency = 100;
    add (2).latency = 28;
    add (3).latency = 500;
    add (4).latency = -7;
    add (5).latency = 0;
    auto& unprepared = add (6);
    unprepared.latency = 1000;
    unprepared.prepared = false;
    chain.insert (emptySlot (7), -1);

    chain.at (2)->bypassed = true;

    EXPECT_EQ (chain.latency(), 128);
    EXPECT_EQ (InsertChain().latency(), 0);
}

TEST_F (InsertChainTest, ProcessingAllocatesNothing)
{
    for (int id = 1; id <= 4; ++id)
        add (id, 0.9f);

    std::vector<float> l (512, 0.5f), r (512, 0.5f);
    testing_support::AllocationCounter counter;

    for (int block = 0; block < 200; ++block)
    {
        if (block % 7 == 0)
            chain.at (block % 4)->bypassed = ! chain.at (block % 4)->bypassed;

        chain.process (l.data(), r.data(), 512, midi, &transport);
        (void) chain.latency();
    }

    EXPECT_EQ (counter.count(), 0);
}

TEST (IdLookup, FindsTheFirstRecordWithTheId)
{
    struct Track
    {
        int id = 0;
        std::string name;
    };

    std::vector<std::unique_ptr<Track>> tracks;
    EXPECT_EQ (trackIndexById (tracks, 1), -1);
    EXPECT_EQ (trackById (tracks, 1), nullptr);

    tracks.push_back (std::make_unique<Track> (Track { 4, "a" }));
    tracks.push_back (nullptr);
    tracks.push_back (std::make_unique<Track> (Track { 9, "b" }));
    tracks.push_back (std::make_unique<Track> (Track { 9, "c" }));

    EXPECT_EQ (trackIndexById (tracks, 9), 2);
    EXPECT_EQ (trackIndexById (tracks, 5), -1);
    ASSERT_NE (trackById (tracks, 9), nullptr);
    EXPECT_EQ (trackById (tracks, 9)->name, "b");
    EXPECT_EQ (trackById (tracks, 5), nullptr);
}

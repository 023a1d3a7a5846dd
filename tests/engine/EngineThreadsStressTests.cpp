// The engine on a real audio thread: a clocked device calls it at block rate
// while the test's thread changes the song at random (seeded, so a failing
// run repeats). Afterwards the song holds exactly what the changes that were
// accepted made, Main's output stayed finite, no note hangs after
// all-notes-off, and the audio thread allocated nothing.

#include "engine/AudioEngine.h"

#include "support/TempFolder.h"
#include "support/TestAudioFiles.h"
#include "support/TestPlugins.h"
#include "support/engine/ClockedFakeDevice.h"
#include "support/engine/EngineDeviceTestSupport.h"
#include "support/engine/InsertSlots.h"
#include "support/engine/SendBuilders.h"
#include "support/song/SongBuilders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace
{
using testing_support::ClockedDeviceLog;
using testing_support::ClockedFakeDeviceType;

// An instrument that sounds while any key is held, and tells the test how many are.
class HeldNotesInstrument : public testing_support::InstrumentPlugin
{
public:
    explicit HeldNotesInstrument (std::shared_ptr<std::atomic<int>> heldCount)
        : InstrumentPlugin (0.1f), held (std::move (heldCount))
    {
        name = "held-notes";
    }

    void process (const float*, const float*, float* outL, float* outR, int numSamples, juce::MidiBuffer& midi,
                  const clap_event_transport*) override
    {
        for (const auto event : midi)
        {
            const auto message = event.getMessage();
            if (message.isNoteOn())
                keys[(size_t) message.getNoteNumber()] = true;
            else if (message.isNoteOff())
                keys[(size_t) message.getNoteNumber()] = false;
            else if (message.isAllNotesOff() || message.isAllSoundOff())
                keys.fill (false);
        }

        const int count = (int) std::count (keys.begin(), keys.end(), true);
        held->store (count);

        for (int n = 0; n < numSamples; ++n)
        {
            if (outL != nullptr)
                outL[n] = count > 0 ? level : 0.0f;
            if (outR != nullptr)
                outR[n] = count > 0 ? level : 0.0f;
        }
    }

    std::shared_ptr<std::atomic<int>> held;

private:
    std::array<bool, 128> keys {};
};

// What the song should hold: the changes the engine accepted, applied to a model.
struct ModelTrack
{
    TrackKind kind = TrackKind::instrument;
    std::vector<int> clips;    // ids, in no particular order
    std::vector<int> inserts;  // ids, in chain order
};

class EngineThreadsStressTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        log = testing_support::useOnlyClockedDevices (engine);
        ASSERT_EQ (restartDevice (48000.0, 256), juce::String());
        waitForBlocks (4);

        for (const auto& track : engine.tracks())
            model[track->id].kind = track->kind;
        for (const auto& track : engine.tracks())
            order.push_back (track->id);

        const std::vector<float> level (4800, 0.25f);
        frozenWav = testing_support::writeWavFile (folder.file ("frozen.wav"),
                                                   testing_support::bufferOf ({ level, level }), 48000.0);
        ASSERT_TRUE (frozenWav.isNotEmpty());
    }

    void TearDown() override { engine.deviceManager().closeAudioDevice(); }

    juce::String restartDevice (double rate, int block)
    {
        const auto error = testing_support::chooseFakeDevice (engine, ClockedFakeDeviceType::deviceName, rate,
                                                              block, 3, 3);
        if (error.isEmpty())
            engine.deviceStarted();
        return error;
    }

    // Waits (with a generous deadline) until the device has called back
    // `count` more times.
    bool waitForBlocks (int64_t count)
    {
        const auto target = log->blocks.load() + count;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (30);
        while (log->blocks.load() < target)
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        return true;
    }

    template <typename T>
    T pick (const std::vector<T>& from)
    {
        return from[std::uniform_int_distribution<size_t> (0, from.size() - 1) (random)];
    }

    int chance (int range) { return std::uniform_int_distribution<int> (0, range - 1) (random); }
    double between (double low, double high) { return std::uniform_real_distribution<double> (low, high) (random); }

    std::vector<int> tracksWhere (bool (*wanted) (TrackKind))
    {
        std::vector<int> ids;
        for (int id : order)
            if (wanted (model[id].kind))
                ids.push_back (id);
        return ids;
    }

    static bool anyKind (TrackKind) { return true; }
    static bool instrumentOnly (TrackKind kind) { return kind == TrackKind::instrument; }
    static bool playsClips (TrackKind kind) { return kind == TrackKind::instrument; }
    static bool freezable (TrackKind kind) { return kind == TrackKind::instrument || kind == TrackKind::audio; }
    static bool busOnly (TrackKind kind) { return kind == TrackKind::bus; }
    static bool fxOnly (TrackKind kind) { return kind == TrackKind::fx; }

    std::unique_ptr<Plugin> newInstrument()
    {
        return std::make_unique<HeldNotesInstrument> (std::make_shared<std::atomic<int>>());
    }

    MidiClip randomClip()
    {
        std::vector<MidiNote> notes;
        const double length = 1.0 + chance (4);
        for (int i = 0, count = 1 + chance (6); i < count; ++i)
            notes.push_back (song_test::makeNote (36 + chance (48), between (0.0, length - 0.25), between (0.1, 2.0)));
        return song_test::makeClip (0, chance (8), length, std::move (notes));
    }

    // One change of a kind picked at random; the model follows what the engine accepted.
    void randomChange()
    {
        switch (chance (20))
        {
            case 0:
            {
                if (order.size() >= 12)
                    break;
                const auto kind = static_cast<TrackKind> (chance (4));
                const int id = engine.addTrack (kind, 0);
                ASSERT_GT (id, 0);
                model[id].kind = kind;
                order.push_back (id);
                if (kind == TrackKind::instrument)
                    engine.replaceInstrument (id, newInstrument());
                break;
            }
            case 1:
            {
                if (order.size() <= 2)
                    break;
                const int id = pick (order);
                engine.deleteTrack (id);
                model.erase (id);
                order.erase (std::find (order.begin(), order.end(), id));
                break;
            }
            case 2:
                std::shuffle (order.begin(), order.end(), random);
                engine.setTrackOrder (order);
                break;
            case 3:
            case 4:
            {
                const auto ids = tracksWhere (playsClips);
                if (ids.empty())
                    break;
                const int track = pick (ids);
                if (const int clip = engine.addClip (track, randomClip(), false); clip > 0)
                    model[track].clips.push_back (clip);
                break;
            }
            case 5:
            {
                const auto ids = tracksWhere (playsClips);
                if (ids.empty())
                    break;
                const int from = pick (ids), to = pick (ids);
                if (model[from].clips.empty())
                    break;
                const int clip = pick (model[from].clips);
                if (engine.moveClip (from, clip, to, chance (8)))
                {
                    auto& list = model[from].clips;
                    list.erase (std::find (list.begin(), list.end(), clip));
                    model[to].clips.push_back (clip);
                }
                break;
            }
            case 6:
            {
                const auto ids = tracksWhere (playsClips);
                if (ids.empty())
                    break;
                const int track = pick (ids);
                if (model[track].clips.empty())
                    break;
                const int clip = pick (model[track].clips);
                if (engine.deleteClip (track, clip))
                {
                    auto& list = model[track].clips;
                    list.erase (std::find (list.begin(), list.end(), clip));
                }
                break;
            }
            case 7:
            {
                const int channel = chance (3) == 0 ? 0 : pick (order);
                auto& inserts = channel == 0 ? mainInserts : model[channel].inserts;
                const int id = nextInsertId++;
                const int position = chance (4) - 1;
                if (engine.putInsert (channel, testing_support::makeSlot (
                                                   id, std::make_unique<testing_support::GainPlugin> (1.0f)),
                                      position))
                    inserts.insert (position < 0 || position >= (int) inserts.size() ? inserts.end()
                                                                                      : inserts.begin() + position,
                                    id);
                break;
            }
            case 8:
            {
                const int channel = chance (3) == 0 ? 0 : pick (order);
                auto& inserts = channel == 0 ? mainInserts : model[channel].inserts;
                if (inserts.empty())
                    break;
                const int id = pick (inserts);
                if (chance (2) == 0)
                {
                    engine.deleteInsert (channel, id);
                    inserts.erase (std::find (inserts.begin(), inserts.end(), id));
                }
                else
                {
                    const int position = chance ((int) inserts.size());
                    engine.moveInsert (channel, id, position);
                    inserts.erase (std::find (inserts.begin(), inserts.end(), id));
                    inserts.insert (inserts.begin() + position, id);
                }
                break;
            }
            case 9:
            {
                const auto ids = tracksWhere (instrumentOnly);
                if (! ids.empty())
                    engine.replaceInstrument (pick (ids), newInstrument());
                break;
            }
            case 10:
            {
                const auto buses = tracksWhere (busOnly);
                const int track = pick (order);
                engine.setBus (track, buses.empty() || chance (3) == 0 ? 0 : pick (buses));
                break;
            }
            case 11:
            {
                const auto fx = tracksWhere (fxOnly);
                const int track = pick (order);
                const auto sends = engine.getSends (track);
                if (! sends.empty() && chance (2) == 0)
                    engine.removeSend (track, pick (sends).id);
                else if (! fx.empty())
                    engine.addSend (track, engine_testing::plainSend (pick (fx), (float) between (-30.0, 0.0)));
                break;
            }
            case 12:
            {
                AutomationLane lane;
                lane.kind = chance (2) == 0 ? AutomationLane::volume : AutomationLane::pan;
                for (int i = 0, count = chance (5); i < count; ++i)
                    lane.points.push_back ({ i * 2.0, lane.kind == AutomationLane::volume ? between (-40.0, 6.0)
                                                                                           : between (-1.0, 1.0) });
                engine.setAutomationLane (pick (order), std::move (lane));
                break;
            }
            case 13:
            {
                const auto ids = tracksWhere (freezable);
                if (ids.empty())
                    break;
                const int track = pick (ids);
                if (engine.isTrackFrozen (track))
                    engine.unfreezeTrack (track);
                else
                    engine.applyFreeze (track, frozenWav, engine.isBoardMixing(), true);
                break;
            }
            case 14:
                engine.setTempoMap (song_test::steadyTempo (between (60.0, 200.0)));
                break;
            case 15:
                engine.transport().playRequest.store (chance (3) == 0 ? 0 : 1);
                break;
            case 16:
                engine.setShowRequested (chance (2) == 0);
                break;
            case 17:
                engine.setBoardMixing (chance (2) == 0);
                break;
            case 18:
                if (chance (4) == 0)
                {
                    const double rates[] = { 44100.0, 48000.0 };
                    const int blocks[] = { 128, 256, 512 };
                    ASSERT_EQ (restartDevice (rates[chance (2)], blocks[chance (3)]), juce::String());
                }
                break;
            default:
                engine.allNotesOff();
                break;
        }
    }

    std::vector<int> clipIdsOf (int track)
    {
        std::vector<int> ids;
        for (const auto& clip : engine.getClips (track))
            ids.push_back (clip.id);
        std::sort (ids.begin(), ids.end());
        return ids;
    }

    static std::vector<int> insertIdsOf (const InsertChain& chain)
    {
        std::vector<int> ids;
        for (const auto& slot : chain.slots)
            ids.push_back (slot->id);
        return ids;
    }

    testing_support::TempFolder folder { "velmor-stress" };
    AudioEngine engine;
    std::shared_ptr<ClockedDeviceLog> log;
    juce::String frozenWav;
    std::mt19937 random { 20261217 };
    std::map<int, ModelTrack> model;
    std::vector<int> order;
    std::vector<int> mainInserts;
    int nextInsertId = 1000;
};

TEST_F (EngineThreadsStressTest, RandomChangesWhileTheAudioThreadRendersLoseNothing)
{
    for (const auto& track : engine.tracks())
        if (track->isInstrumentTrack())
            engine.replaceInstrument (track->id, newInstrument());
    engine.transport().playRequest.store (1);

    for (int step = 0; step < 1500; ++step)
    {
        ASSERT_NO_FATAL_FAILURE (randomChange()) << "step " << step;
        // Let the audio thread into the song between changes now and then.
        if (step % 10 == 0)
        {
            ASSERT_TRUE (waitForBlocks (1));
        }
    }

    // The song holds what the accepted changes made, in the order made.
    std::vector<int> ids;
    for (const auto& track : engine.tracks())
        ids.push_back (track->id);
    EXPECT_EQ (ids, order);

    for (int id : order)
    {
        auto expectedClips = model[id].clips;
        std::sort (expectedClips.begin(), expectedClips.end());
        EXPECT_EQ (clipIdsOf (id), expectedClips) << "track " << id;
        ASSERT_NE (engine.insertChainOf (id), nullptr);
        EXPECT_EQ (insertIdsOf (*engine.insertChainOf (id)), model[id].inserts) << "track " << id;
    }
    EXPECT_EQ (insertIdsOf (engine.mainInserts()), mainInserts);

    // Stopped and told all notes off, no instrument still holds a key (a
    // frozen track's instrument isn't played, so the freezes go first).
    for (int id : order)
        if (engine.isTrackFrozen (id))
            engine.unfreezeTrack (id);
    engine.setShowRequested (false);
    engine.transport().playRequest.store (0);
    ASSERT_TRUE (waitForBlocks (4));
    engine.allNotesOff();
    ASSERT_TRUE (waitForBlocks (8));
    for (const auto& track : engine.tracks())
    {
        if (auto* instrument = dynamic_cast<HeldNotesInstrument*> (track->instrument.get()))
        {
            EXPECT_EQ (instrument->held->load(), 0) << "track " << track->id;
        }
    }

    engine.deviceManager().closeAudioDevice();
    EXPECT_GT (log->starts.load(), 1) << "the device restarted on the way";
    EXPECT_EQ (log->nonFiniteBlocks.load(), 0);
    EXPECT_EQ (log->allocations.load(), 0) << "the audio thread allocated";
}
} // namespace

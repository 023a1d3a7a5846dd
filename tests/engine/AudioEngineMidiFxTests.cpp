#include "engine/AudioEngine.h"

#include "plugins/midifx/MidiFxMagentaDevice.h"
#include "plugins/midifx/MidiFxTestDevices.h"
#include "plugins/midifx/MidiFxTrackNotes.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Makes "test" and "magenta" devices; any other type makes nothing.
std::unique_ptr<MidiFx::Device> makeDevice (const juce::String& type, const juce::var& state)
{
    std::unique_ptr<MidiFx::Device> device;

    if (type == "test")
        device = std::make_unique<midifx_test::FollowingDevice>();
    else if (type == "magenta")
        device = std::make_unique<MidiFx::MagentaDevice> (midifx_test::testKind());

    if (device != nullptr && state["octaves"].isInt())
        device->setParam (0, (float) (int) state["octaves"]);

    return device;
}

juce::var element (int id, const juce::String& type = "test", bool on = true, int octaves = 1)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("id", id);
    object->setProperty ("type", type);
    object->setProperty ("on", on);
    object->setProperty ("octaves", octaves);
    return juce::var (object);
}

juce::var listOf (const std::vector<juce::var>& elements)
{
    juce::Array<juce::var> list;
    for (const auto& e : elements)
        list.add (e);
    return juce::var (list);
}

std::vector<int> chainIds (const AudioEngine& engine, int trackId)
{
    std::vector<int> ids;
    for (const auto& slot : engine.findTrack (trackId)->midiFx.slots)
        ids.push_back (slot->id);
    return ids;
}

struct MidiFxEngine : ::testing::Test
{
    int add (int position = -1, const juce::var& state = {}, const juce::String& type = "test")
    {
        return engine.addMidiFx (track, type, position, state, makeDevice);
    }

    int changes() const { return engine.findTrack (track)->changeCount; }

    AudioEngine engine;
    const int track = engine.addTrack (Track::instrumentKind, 0);
};
} // namespace

TEST_F (MidiFxEngine, AddingPlacesTheDeviceWithAFreshIdAndMarksTheTrackChanged)
{
    const int before = changes();
    const int first = add();
    const int second = add (0);
    const int third = add (1);
    const int fourth = add (100);

    EXPECT_EQ (first, 1);
    EXPECT_EQ (second, 2);
    EXPECT_EQ (chainIds (engine, track), (std::vector<int> { second, third, first, fourth }));
    EXPECT_EQ (changes(), before + 4);
    EXPECT_TRUE (engine.findMidiFx (track, first)->on.load());
    EXPECT_TRUE (engine.midiFxIdInUse (third));
}

TEST_F (MidiFxEngine, AStateIdIsKeptWhenFreeAndTheCounterPassesIt)
{
    EXPECT_EQ (add (-1, element (40, "test", false)), 40);
    EXPECT_FALSE (engine.findMidiFx (track, 40)->on.load());

    // Taken already, here or on another track: a fresh id after the highest.
    const int other = engine.addTrack (Track::instrumentKind, 0);
    EXPECT_EQ (engine.addMidiFx (other, "test", -1, element (40), makeDevice), 41);
    EXPECT_EQ (add(), 42);
}

TEST_F (MidiFxEngine, AdditionsAreRefused)
{
    const int audio = engine.addTrack (Track::audioKind, 0);
    const int fx = engine.addTrack (Track::fxKind, 0);
    const int bus = engine.addTrack (Track::busKind, 0);

    for (const int other : { audio, fx, bus, 999 })
        EXPECT_EQ (engine.addMidiFx (other, "test", -1, {}, makeDevice), 0) << "track " << other;

    EXPECT_EQ (add (-1, {}, "unknown"), 0);

    for (int i = 0; i < MidiFx::Chain::maxSlots; ++i)
        ASSERT_GT (add(), 0);

    const int before = changes();
    EXPECT_EQ (add(), 0) << "a ninth device";
    EXPECT_EQ (engine.findTrack (track)->midiFx.slots.size(), 8u);
    EXPECT_EQ (changes(), before);
}

TEST_F (MidiFxEngine, MovingClampsThePositionAndAMoveInPlaceChangesNothing)
{
    const int a = add(), b = add(), c = add();

    struct Case { int device, position; std::vector<int> order; bool changed; };
    const Case cases[] = {
        { a, 100, { b, c, a }, true },
        { a, -5, { a, b, c }, true },
        { b, 1, { a, b, c }, false },
        { c, 1, { a, c, b }, true },
    };

    for (const auto& test : cases)
    {
        const int before = changes();
        EXPECT_TRUE (engine.moveMidiFx (track, test.device, test.position));
        EXPECT_EQ (chainIds (engine, track), test.order) << "device " << test.device << " to " << test.position;
        EXPECT_EQ (changes() != before, test.changed);
    }

    EXPECT_FALSE (engine.moveMidiFx (track, 77, 0));
    EXPECT_FALSE (engine.moveMidiFx (999, a, 0));
}

TEST_F (MidiFxEngine, RemovingTakesTheEntryOut)
{
    const int a = add(), b = add();
    const int before = changes();

    EXPECT_TRUE (engine.removeMidiFx (track, a));
    EXPECT_EQ (chainIds (engine, track), std::vector<int> { b });
    EXPECT_EQ (changes(), before + 1);
    EXPECT_FALSE (engine.removeMidiFx (track, a));
    EXPECT_EQ (add(), 3) << "ids never come back";
}

TEST_F (MidiFxEngine, OnAndParametersMarkTheTrackChangedOnlyWhenTheValueChanges)
{
    const int id = add();
    int before = changes();

    EXPECT_TRUE (engine.setMidiFxOn (track, id, true));
    EXPECT_EQ (changes(), before);
    EXPECT_TRUE (engine.setMidiFxOn (track, id, false));
    EXPECT_EQ (changes(), before + 1);

    before = changes();
    EXPECT_FLOAT_EQ (engine.setMidiFxParam (track, id, 0, 1.0f), 1.0f);  // the default
    EXPECT_EQ (changes(), before);
    EXPECT_FLOAT_EQ (engine.setMidiFxParam (track, id, 0, 2.6f), 3.0f);  // rounded
    EXPECT_EQ (changes(), before + 1);
    EXPECT_FLOAT_EQ (engine.setMidiFxParam (track, id, 0, 9.0f), 4.0f);  // clamped
    EXPECT_FLOAT_EQ (engine.setMidiFxParam (track, id, 20, 1.0f), 0.0f);

    EXPECT_FALSE (engine.setMidiFxOn (track, 99, true));
    EXPECT_FLOAT_EQ (engine.setMidiFxParam (track, 99, 0, 2.0f), 0.0f);
}

TEST_F (MidiFxEngine, AListKeepsTheFirstEightThatMakeDevices)
{
    std::vector<juce::var> elements;
    elements.push_back (element (0, "unknown"));
    for (int id = 10; id < 20; ++id)
        elements.push_back (element (id));

    engine.setMidiFxList (track, listOf (elements), makeDevice);

    EXPECT_EQ (chainIds (engine, track), (std::vector<int> { 10, 11, 12, 13, 14, 15, 16, 17 }));
    EXPECT_EQ (add(), 0) << "the chain is full";

    engine.setMidiFxList (track, listOf ({}), makeDevice);
    EXPECT_TRUE (chainIds (engine, track).empty());
    EXPECT_EQ (add(), 18) << "the counter passed every id it saw";
}

TEST_F (MidiFxEngine, AListKeepsLiveDevicesAsTheyAreAndOnlyOrdersThem)
{
    const int a = add(), b = add();
    engine.setMidiFxParam (track, a, 0, 3.0f);
    const auto* liveA = engine.findMidiFx (track, a)->device.get();

    // The saved a says 1 octave and off: the live device keeps its own.
    engine.setMidiFxList (track, listOf ({ element (b), element (a, "test", false, 1), element (a) }), makeDevice);

    EXPECT_EQ (chainIds (engine, track), (std::vector<int> { b, a }));
    EXPECT_EQ (engine.findMidiFx (track, a)->device.get(), liveA);
    EXPECT_FLOAT_EQ (liveA->param (0), 3.0f);
    EXPECT_TRUE (engine.findMidiFx (track, a)->on.load());
}

TEST_F (MidiFxEngine, AListBringsARemovedDeviceBackAndGivesARepeatedIdAFreshOne)
{
    const int a = add();
    const int b = add (-1, element (5, "test", false, 2));
    ASSERT_TRUE (engine.removeMidiFx (track, b));

    engine.setMidiFxList (track, listOf ({ element (b, "test", false, 2), element (a), element (b) }), makeDevice);

    const auto ids = chainIds (engine, track);
    ASSERT_EQ (ids.size(), 3u);
    EXPECT_EQ (ids[0], b);
    EXPECT_FALSE (engine.findMidiFx (track, b)->on.load());
    EXPECT_FLOAT_EQ (engine.findMidiFx (track, b)->device->param (0), 2.0f);
    EXPECT_EQ (ids[1], a);
    EXPECT_EQ (ids[2], 6) << "the second element with the id";
}

TEST_F (MidiFxEngine, AListOnATrackWithoutInstrumentChangesNothing)
{
    const int audio = engine.addTrack (Track::audioKind, 0);
    engine.setMidiFxList (audio, listOf ({ element (3) }), makeDevice);
    EXPECT_TRUE (chainIds (engine, audio).empty());
}

TEST_F (MidiFxEngine, ReplacingSwapsTheDevicesTheReplacerMakesAndKeepsTheRest)
{
    const int a = add(), b = add();
    const int other = engine.addTrack (Track::instrumentKind, 0);
    const int c = engine.addMidiFx (other, "test", -1, {}, makeDevice);
    const auto* keptB = engine.findMidiFx (track, b)->device.get();
    const int before = changes();

    std::vector<const MidiFx::Device*> offered;
    const int count = engine.replaceMidiFxDevices ([&] (MidiFx::Device& device) -> std::unique_ptr<MidiFx::Device>
    {
        offered.push_back (&device);
        if (&device == keptB)
            return nullptr;
        return std::make_unique<midifx_test::FollowingDevice> (7);
    });

    EXPECT_EQ (count, 2);
    EXPECT_EQ (offered.size(), 3u);
    EXPECT_EQ (engine.findMidiFx (track, a)->device->followedTrack(), 7);
    EXPECT_EQ (engine.findMidiFx (track, b)->device.get(), keptB);
    EXPECT_EQ (engine.findMidiFx (other, c)->device->followedTrack(), 7);
    EXPECT_EQ (changes(), before + 1);
}

TEST_F (MidiFxEngine, AnEntryThatLeavesWhileItsReplacementIsMadeKeepsNothing)
{
    const int a = add();
    const int count = engine.replaceMidiFxDevices ([&] (MidiFx::Device&) -> std::unique_ptr<MidiFx::Device>
    {
        engine.removeMidiFx (track, a);
        return std::make_unique<midifx_test::FollowingDevice>();
    });

    EXPECT_EQ (count, 0);
    EXPECT_TRUE (chainIds (engine, track).empty());
}

TEST_F (MidiFxEngine, AnAnswerGoesSortedToAModelDrivenDeviceOnly)
{
    const int plain = add();
    const int magenta = add (-1, {}, "magenta");

    MidiFx::MagentaPhrase answer;
    answer.window = 3;
    answer.count = 400;  // more than a phrase holds
    for (int i = 0; i < MidiFx::MagentaPhrase::maxNotes; ++i)
        answer.notes[(size_t) i].start = (float) (MidiFx::MagentaPhrase::maxNotes - i);

    EXPECT_FALSE (engine.takeMagentaAnswer (track, plain, answer));
    EXPECT_FALSE (engine.takeMagentaAnswer (track, 99, answer));
    EXPECT_FALSE (engine.takeMagentaAnswer (999, magenta, answer));
    ASSERT_TRUE (engine.takeMagentaAnswer (track, magenta, answer));

    auto* device = dynamic_cast<MidiFx::MagentaDevice*> (engine.findMidiFx (track, magenta)->device.get());
    MidiFx::MagentaPhrase taken;
    ASSERT_TRUE (device->popAnswer (taken));
    EXPECT_EQ (taken.window, 3);
    EXPECT_EQ (taken.count, 256);
    for (int i = 1; i < taken.count; ++i)
        ASSERT_LE (taken.notes[(size_t) i - 1].start, taken.notes[(size_t) i].start) << i;

    // Three answers wait at most; a fourth is dropped.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE (engine.takeMagentaAnswer (track, magenta, answer));
    EXPECT_FALSE (engine.takeMagentaAnswer (track, magenta, answer));
}

TEST_F (MidiFxEngine, RequestsAreCollectedWithTheDevicesSettings)
{
    add();
    const int magenta = add (-1, {}, "magenta");
    auto* device = dynamic_cast<MidiFx::MagentaDevice*> (engine.findMidiFx (track, magenta)->device.get());
    device->tool = "melody_rnn";
    device->toolName = "Melody RNN";
    device->setParam (1, 7.6f);  // the mode, rounded when read
    device->setParam (2, 150.0f);
    device->setParam (3, 0.0f);

    for (const int window : { 4, 5 })
    {
        MidiFx::MagentaPhrase request;
        request.window = window;
        ASSERT_TRUE (device->pushRequest (request));
    }

    std::vector<AudioEngine::MagentaRequest> list;
    engine.takeMagentaRequests (list);

    ASSERT_EQ (list.size(), 2u);
    EXPECT_EQ (list[0].phrase.window, 4);
    EXPECT_EQ (list[1].phrase.window, 5);
    EXPECT_EQ (list[0].trackId, track);
    EXPECT_EQ (list[0].deviceId, magenta);
    EXPECT_EQ (list[0].tool, "melody_rnn") << "the page finds the model by its id";
    EXPECT_EQ (list[0].mode, 8);
    EXPECT_FLOAT_EQ (list[0].temperature, 150.0f);
    EXPECT_FALSE (list[0].inKey);

    list.clear();
    engine.takeMagentaRequests (list);
    EXPECT_TRUE (list.empty());
}

TEST_F (MidiFxEngine, AMidiToolSeesTheNotesOfTheTracksItsDevicesFollow)
{
    const int followed = engine.addTrack (Track::instrumentKind, 0);
    const int other = engine.addTrack (Track::instrumentKind, 0);

    auto note = [] (int pitch, double start, double length, bool muted = false)
    {
        MidiNote n;
        n.pitch = pitch;
        n.start = start;
        n.length = length;
        n.muted = muted;
        return n;
    };

    // Bars 2..3 of the song play the content from 1 on: pitch 60 starts before
    // the window, 62 is cut at the clip's end, 64 is muted.
    MidiClip clip;
    clip.start = 4.0;
    clip.offset = 1.0;
    clip.length = 4.0;
    clip.notes = { note (60, 0.5, 2.0), note (61, 1.0, 1.0), note (62, 4.5, 4.0), note (64, 2.0, 1.0, true) };
    ASSERT_GT (engine.addClip (followed, clip, false), 0);

    MidiClip muted;
    muted.start = 0.0;
    muted.muted = true;
    muted.notes = { note (70, 0.0, 4.0) };
    ASSERT_GT (engine.addClip (followed, muted, false), 0);

    MidiFx::trackNotes().setClipNotes (other, { { 50, 0.0, 100.0 } });

    const midifx_test::FollowingDevice follower (followed), alone (0);
    engine.applyMidiTool ({ &follower, &alone });

    auto at = [&] (int trackId, double position) { return MidiFx::trackNotes().clipNotesAt (trackId, position); };

    struct Case { double position; std::vector<int> pitches; };
    const Case cases[] = { { 1.0, {} }, { 4.0, { 61 } }, { 4.99, { 61 } }, { 5.0, {} }, { 7.5, { 62 } }, { 8.0, {} } };

    for (const auto& test : cases)
    {
        MidiFx::NoteMask expected;
        for (const int pitch : test.pitches)
            expected.set ((size_t) pitch);
        EXPECT_EQ (at (followed, test.position), expected) << "at " << test.position;
    }

    EXPECT_TRUE (at (other, 1.0).none()) << "a track nobody follows is dropped";
    MidiFx::trackNotes().clearClipNotes();
}

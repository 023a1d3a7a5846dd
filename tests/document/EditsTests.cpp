#include "document/DocumentTestSupport.h"

#include "document/Edits.h"
#include "song/MidiClip.h"

using namespace document_test;

namespace
{
class EditsTest : public DocumentTest
{
protected:
    void TearDown() override
    {
        undo.clearUndoHistory();
        DocumentTest::TearDown();
    }

    // Hands the step over as a handler does (the change is made already);
    // checks it changed nothing, and that undo and redo move between the states.
    template <typename Check>
    void record (juce::UndoableAction* edit, Check isAfter, const char* what)
    {
        undo.beginNewTransaction();
        undo.perform (edit);
        EXPECT_TRUE (isAfter()) << what << ": handed over";
        undo.undo();
        EXPECT_FALSE (isAfter()) << what << ": undone";
        undo.redo();
        EXPECT_TRUE (isAfter()) << what << ": redone";
    }

    juce::UndoManager undo { 5000, 100 };
};

TEST_F (EditsTest, EachKindIsPerformedUndoneAndRedone)
{
    const int a = addTrack (TrackKind::instrument);
    const int b = addTrack (TrackKind::instrument);
    const int bus = addTrack (TrackKind::bus);

    {
        engine->setBus (a, bus);
        record (new Edits::BusesChanged (*engine, { { a, 0 } }, { { a, bus } }), [&] { return engine->busOf (a) == bus; },
                "buses");
    }
    {
        const auto before = engine->trackIds();
        engine->setTrackOrder ({ b, a, bus });
        record (new Edits::TracksReordered (*engine, before, engine->trackIds()),
                [&] { return engine->trackIds().front() == b; }, "order");
    }
    {
        const auto before = engine->getSends (a);
        Send send;
        send.target = bus;
        engine->setSends (a, { send });
        record (new Edits::SendsChanged (*engine, a, before, engine->getSends (a)),
                [&] { return engine->getSends (a).size() == 1; }, "sends");
    }
    {
        const auto before = engine->trackNameOf (a);
        engine->renameTrack (a, "Piano");
        record (new Edits::TrackRenamed (*engine, a, before, engine->trackNameOf (a)),
                [&] { return engine->trackNameOf (a).name == "Piano"; }, "rename");
    }
    {
        const auto before = engine->clipsOf ({ a });
        MidiClip clip;
        clip.length = 4;
        engine->addClip (a, clip, false);
        const auto after = engine->clipsOf ({ a });
        EXPECT_FALSE (clipSnapshotsEqual (before, after));
        record (new Edits::ClipsChanged (*engine, before, after), [&] { return engine->getClips (a).size() == 1; }, "clips");
    }
    {
        const auto before = engine->transport().getTempoMap();
        auto faster = before;
        faster.setTempos ({ { 0.0, 90.0, false } });
        engine->setTempoMap (faster);
        record (new Edits::TempoChanged (*engine, before, faster),
                [&] { return engine->transport().getTempoMap().getTempos().front().bpm == 90.0; }, "tempo");
    }
    {
        engine->setMainVolumeAutomation ({ { 1.0, -6.0 } });
        record (new Edits::MainAutomationChanged (*engine, {}, { { 1.0, -6.0 } }),
                [&] { return engine->mainVolumeAutomation().points().size() == 1; }, "main automation");
    }
    {
        const int insert = addEffect (a);
        record (new Edits::InsertAdded (*engine, a, insert, 0), [&] { return engine->findPlugin (a, insert) != nullptr; },
                "insert added");
        const int second = addEffect (a);
        engine->moveInsert (a, second, 0);
        record (new Edits::InsertMoved (*engine, a, second, 1, 0),
                [&] { return engine->insertPosition (a, second) == 0; }, "insert moved");
        engine->transferInsert (a, second, b, 0);
        record (new Edits::InsertTransferred (*engine, a, b, second, 0, 0),
                [&] { return engine->findPlugin (b, second) != nullptr; }, "insert transferred");
        int index = -1;
        auto removed = engine->removeInsert (a, insert, index);
        record (new Edits::InsertRemoved (*engine, a, insert, index, std::move (removed)),
                [&] { return engine->findPlugin (a, insert) == nullptr; }, "insert removed");
    }
    {
        addSynth (a);
        const auto before = engine->trackNameOf (a);
        auto old = engine->replaceInstrument (a, nullptr);
        record (new Edits::InstrumentChanged (*engine, a, std::move (old), before, engine->trackNameOf (a)),
                [&] { return engine->findTrack (a)->instrument == nullptr; }, "instrument changed");
    }
    {
        const int added = addTrack (TrackKind::audio);
        record (new Edits::TrackAdded (*engine, added, 3), [&] { return engine->findTrack (added) != nullptr; },
                "track added");
        int index = -1;
        auto taken = engine->takeTrack (added, index);
        record (new Edits::TrackRemoved (*engine, added, index, std::move (taken)),
                [&] { return engine->findTrack (added) == nullptr; }, "track removed");
    }
    {
        juce::String restored;
        record (new Edits::SongSnapshot ([&] (const juce::String& text) { restored = text; }, "before", "after"),
                [&] { return restored != "before"; }, "snapshot");
    }
}

TEST_F (EditsTest, AReplacedInsertAlternatesInItsPlace)
{
    const int first = addEffect (0);
    addEffect (0);
    int index = -1;
    auto old = engine->removeInsert (0, first, index);
    const int replacement = addEffect (0);
    engine->moveInsert (0, replacement, index);

    auto* edit = new Edits::InsertReplaced (*engine, 0, replacement, std::move (old), index);
    undo.perform (edit);
    for (int round = 0; round < 3; ++round)
    {
        undo.undo();
        EXPECT_NE (engine->findPlugin (0, first), nullptr);
        EXPECT_EQ (engine->insertPosition (0, first), 0);
        undo.redo();
        EXPECT_NE (engine->findPlugin (0, replacement), nullptr);
        EXPECT_EQ (engine->insertPosition (0, replacement), 0);
    }
}

TEST_F (EditsTest, AnInsertAddedBackToAFullChainIsRefusedAndLetGo)
{
    const int insert = addEffect (0);
    undo.perform (new Edits::InsertAdded (*engine, 0, insert, 0));
    undo.undo();
    while (engine->mainInserts().slots.size() < 16)
        addEffect (0);
    undo.redo();
    EXPECT_EQ (engine->findPlugin (0, insert), nullptr);
    EXPECT_EQ (engine->mainInserts().slots.size(), 16u);
}

TEST_F (EditsTest, AnAddedTrackIsKeptWhileUndoneAndGoesWithItsEdit)
{
    bool destroyed = false;
    plugins.add ("velmor.builtin.test-doc-watched", [&destroyed]
    {
        auto plugin = std::make_unique<StatePlugin> (true);
        plugin->onDestroyed = [&destroyed] (const std::string&) { destroyed = true; };
        return plugin;
    });
    addTrack (TrackKind::instrument);
    const int added = addTrack (TrackKind::audio);
    addEffect (added, "velmor.builtin.test-doc-watched");
    const auto* track = engine->findTrack (added);

    auto* edit = new Edits::TrackAdded (*engine, added, 1);
    undo.perform (edit);
    undo.undo();
    EXPECT_EQ (engine->findTrack (added), nullptr);
    EXPECT_TRUE (edit->holdsTrack());
    EXPECT_FALSE (destroyed) << "its plugins stay alive in the edit";
    undo.redo();
    EXPECT_EQ (engine->findTrack (added), track) << "the very same track comes back";
    EXPECT_EQ (engine->trackIds().back(), added);
    undo.undo();
    undo.clearUndoHistory();
    EXPECT_TRUE (destroyed);
}

TEST_F (EditsTest, SizesInUnits)
{
    EXPECT_EQ (Edits::SongSnapshot ({}, juce::String::repeatedString ("a", 1500), juce::String::repeatedString ("b", 600))
                   .getSizeInUnits(),
               3);
    const auto wide = juce::String::repeatedString (juce::String (juce::CharPointer_UTF8 ("\xc3\xa9")), 1500);
    EXPECT_EQ (Edits::SongSnapshot ({}, wide, juce::String::repeatedString ("b", 600)).getSizeInUnits(), 3);

    MidiClip clip;
    for (int i = 0; i < 130; ++i)
        clip.notes.push_back ({});
    clip.pitchBend.resize (10);
    const ClipSnapshot clips { { 1, { clip } } };
    EXPECT_EQ (Edits::ClipsChanged (*engine, clips, clips).getSizeInUnits(), 5);
    EXPECT_EQ (Edits::TrackRenamed (*engine, 1, {}, {}).getSizeInUnits(), 10);
    EXPECT_EQ (Edits::BusesChanged (*engine, {}, {}).getSizeInUnits(), 1);
}

TEST_F (EditsTest, CapturesForHandlers)
{
    EXPECT_EQ (engine->trackNameOf (42), (TrackNameState { {}, true }));
    const int a = addTrack (TrackKind::instrument);
    MidiClip clip;
    clip.length = 4;
    engine->addClip (a, clip, false);
    const auto first = engine->clipsOf ({ a, 99 });
    EXPECT_EQ (first.size(), 1u);
    EXPECT_TRUE (clipSnapshotsEqual (first, engine->clipsOf ({ a })));
    auto moved = first;
    moved[a][0].start += 1e-12;
    EXPECT_FALSE (clipSnapshotsEqual (first, moved));
    EXPECT_FALSE (clipSnapshotsEqual (first, {}));
}
} // namespace

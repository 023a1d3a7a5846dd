#include "document/DocumentTestSupport.h"

#include "plugins/host/PluginFactory.h"
#include "plugins/host/PluginFormats.h"
#include "support/TempFolder.h"

using namespace document_test;

namespace
{
class SongFilePlugins : public DocumentTest
{
};

TEST_F (SongFilePlugins, APluginObjectIsWrittenKeyForKeyAndReadBackWithItsState)
{
    const int insert = addEffect (0);
    auto* plugin = effect (0, insert);
    ASSERT_NE (plugin, nullptr);
    plugin->state.append ("abc", 3);
    plugin->values = { 0.25, 0.75 };

    const auto object = SongFile::writePlugin (*plugin);
    auto* o = object.getDynamicObject();
    ASSERT_NE (o, nullptr);
    const juce::StringArray keys { "file", "pluginId", "name", "state", "params" };
    ASSERT_EQ (o->getProperties().size(), keys.size());
    for (int i = 0; i < keys.size(); ++i)
        EXPECT_EQ (o->getProperties().getName (i).toString(), keys[i]);
    EXPECT_EQ (object["state"].toString(), "YWJj");
    EXPECT_EQ ((juce::int64) object["params"][1][0], (juce::int64) 4000000000u);
    EXPECT_EQ ((double) object["params"][1][1], 0.75);

    juce::StringArray problems;
    const int track = addTrack (TrackKind::audio);
    const int id = SongFile::readPlugin (*engine, track, object, problems, 0);
    ASSERT_GE (id, 1);
    EXPECT_TRUE (problems.isEmpty());
    auto* copy = effect (track, id);
    ASSERT_NE (copy, nullptr);
    EXPECT_EQ (copy->state.toString(), "abc");
    EXPECT_EQ (copy->values[1], 0.0) << "a state that was taken leaves the parameters alone";
}

TEST_F (SongFilePlugins, ParametersCountOnlyWhenNoStateWasTaken)
{
    struct Case
    {
        const char* what;
        const char* object;
        double drive, tone;
    };
    const Case cases[] = {
        { "no state", R"({"pluginId":"velmor.builtin.test-doc-effect","params":[[7,0.5],[4000000000,0.25]]})", 0.5, 0.25 },
        { "state that doesn't decode", R"({"pluginId":"velmor.builtin.test-doc-effect","state":"YW=j","params":[[7,0.5]]})", 0.5, 0 },
        { "short last group", R"({"pluginId":"velmor.builtin.test-doc-effect","state":"YWJ","params":[[7,0.5]]})", 0.5, 0 },
        { "id cut to its low 32 bits", R"({"pluginId":"velmor.builtin.test-doc-effect","params":[[4294967303,0.4]]})", 0.4, 0 },
        { "wrong shapes skipped", R"({"pluginId":"velmor.builtin.test-doc-effect","params":[[7],5,[99,1],[7,"x"],[4000000000,0.9]]})", 0, 0.9 },
        { "a plugin refusing states", R"({"pluginId":"velmor.builtin.test-doc-plain","state":"YWJj","params":[[7,0.3]]})", 0.3, 0 },
    };

    for (const auto& c : cases)
    {
        juce::StringArray problems;
        const int id = SongFile::readPlugin (*engine, 0, parse (c.object), problems, 0);
        ASSERT_GE (id, 1) << c.what;
        auto* plugin = effect (0, id);
        ASSERT_NE (plugin, nullptr) << c.what;
        EXPECT_DOUBLE_EQ (plugin->values[0], c.drive) << c.what;
        EXPECT_DOUBLE_EQ (plugin->values[1], c.tone) << c.what;
        EXPECT_TRUE (problems.isEmpty()) << c.what;
    }
}

TEST_F (SongFilePlugins, AMissingOrForeignFileIsAProblemAndLoadsNothing)
{
    struct Case
    {
        const char* object;
        juce::String problem;
    };
    const Case cases[] = {
        { R"({"name":"Verb","pluginId":"x.y","file":"C:\\Plugins\\Verb.vst3"})", "Verb is missing: C:\\Plugins\\Verb.vst3" },
        { R"({"pluginId":"x.y","file":"relative/Verb.clap"})", "A plugin is missing: relative/Verb.clap" },
        { R"({"name":"Gone","pluginId":"x.y","file":"/nonexistent/velmor/Gone.clap"})", "Gone is missing: /nonexistent/velmor/Gone.clap" },
        { R"({"name":"Empty","pluginId":"x.y"})", "Empty is missing: " },
    };

    for (const auto& c : cases)
    {
        juce::StringArray problems;
        EXPECT_EQ (SongFile::readPlugin (*engine, 0, parse (c.object), problems, 0), -1);
        EXPECT_EQ (problems.joinIntoString ("|"), c.problem);
    }
    EXPECT_TRUE (engine->mainInserts().slots.empty());
}

TEST_F (SongFilePlugins, AnInsertListKeepsPositionsAndBypass)
{
    const auto list = parse (R"([
        {"pluginId":"velmor.builtin.test-doc-effect","bypass":true,"id":40},
        {"name":"Lost","pluginId":"x.y","file":"/nonexistent/Lost.vst3","bypass":true},
        {"pluginId":"velmor.builtin.test-doc-plain","id":41}])");
    juce::StringArray problems;
    const auto ids = SongFile::readInserts (*engine, 0, list, problems, true);
    ASSERT_EQ (ids.size(), 3u);
    EXPECT_EQ (ids[0], 40);
    EXPECT_EQ (ids[1], 0);
    EXPECT_EQ (ids[2], 41);
    EXPECT_EQ (problems.size(), 1);
    ASSERT_EQ (engine->mainInserts().slots.size(), 2u);
    EXPECT_TRUE (engine->mainInserts().slots[0]->bypassed.load());
    EXPECT_FALSE (engine->mainInserts().slots[1]->bypassed.load());

    const auto written = SongFile::writeInserts (engine->mainInserts(), true);
    ASSERT_EQ (written.size(), 2);
    EXPECT_TRUE ((bool) written[0]["bypass"]);
    EXPECT_EQ ((int) written[1]["id"], 41);
    EXPECT_FALSE (SongFile::writeInserts (engine->mainInserts(), false)[0].hasProperty ("id"));
}

TEST_F (SongFilePlugins, AFullChainIsTheEnginesSentence)
{
    for (int i = 0; i < 16; ++i)
        addEffect (0);

    juce::StringArray problems;
    EXPECT_EQ (SongFile::readPlugin (*engine, 0, parse (R"({"pluginId":"velmor.builtin.test-doc-effect"})"), problems, 0), -1);
    ASSERT_EQ (problems.size(), 1);
    EXPECT_TRUE (problems[0].startsWith ("This channel already has 16 inserts"));
}

TEST_F (SongFilePlugins, BuiltinPluginsNameTheProgramItself)
{
    EXPECT_EQ (programFile(), juce::File::getSpecialLocation (juce::File::currentExecutableFile));
    juce::StringArray problems;
    const auto object = parse (R"({"pluginId":"velmor.builtin.test-doc-effect","file":"/nonexistent/elsewhere"})");
    EXPECT_GE (SongFile::readPlugin (*engine, 0, object, problems, 0), 1);
    EXPECT_TRUE (problems.isEmpty());
}

TEST_F (SongFilePlugins, KeptEntriesNeedXmlAndTheirStateFilesStayInsideTheSongOrDataFolder)
{
    testing_support::TempFolder songFolder ("velmor-doc-song");
    testing_support::TempFolder outside ("velmor-doc-outside");
    songFolder.file ("States").createDirectory();
    songFolder.file ("States/dev.state").replaceWithText ("x");
    dataFolder.file ("kept.state").replaceWithText ("y");
    outside.file ("secret").replaceWithText ("z");
    outside.file ("escape").createDirectory();
    songFolder.file ("link").createSymbolicLink (outside.folder, true);
    const auto songFile = songFolder.path ("Song.tksong");

    auto entry = [] (const juce::String& stateFile)
    {
        auto o = juce::DynamicObject::Ptr (new juce::DynamicObject());
        o->setProperty ("name", "Dev");
        o->setProperty ("xml", "<Device/>");
        o->setProperty ("stateFile", stateFile);
        return juce::var (o.get());
    };

    struct Case
    {
        juce::String stored;
        juce::String expected;
        bool problem;
    };
    const Case cases[] = {
        { "States/dev.state", songFolder.path ("States/dev.state"), false },
        { dataFolder.path ("kept.state"), dataFolder.path ("kept.state"), false },
        { outside.path ("secret"), {}, true },
        { "../" + outside.folder.getFileName() + "/secret", {}, true },
        { "link/secret", {}, true },
        { "States/../../" + outside.folder.getFileName() + "/secret", {}, true },
    };

    for (const auto& c : cases)
    {
        juce::StringArray problems;
        const auto list = SongFile::readKept (juce::Array<juce::var> { entry (c.stored) }, songFile, &problems);
        ASSERT_EQ (list.size(), 1) << c.stored;
        EXPECT_EQ (list[0]["stateFile"].toString(), c.expected) << c.stored;
        EXPECT_EQ (problems.size(), c.problem ? 1 : 0) << c.stored;
        EXPECT_EQ (list[0]["xml"].toString(), "<Device/>");
    }

    // Written back: relative with "/" inside the song's folder, full outside.
    const auto written = SongFile::writeKept (juce::Array<juce::var> { entry (songFolder.path ("States/dev.state")),
                                                                        entry (dataFolder.path ("kept.state")) },
                                              songFile);
    EXPECT_EQ (written[0]["stateFile"].toString(), "States/dev.state");
    EXPECT_EQ (written[1]["stateFile"].toString(), dataFolder.path ("kept.state"));

    // Entries without xml go; a list of only such entries reads as nothing.
    const auto none = SongFile::readKept (parse (R"([{"xml":""},{"name":"x"},3])"), songFile);
    EXPECT_TRUE (none.isVoid());
    EXPECT_TRUE (SongFile::readKept (parse (R"({"xml":"a"})"), songFile).isVoid());
}

TEST (SongFileBase64, IsStrictStandardBase64)
{
    struct Case
    {
        const char* text;
        bool ok;
    };
    const Case cases[] = { { "", true }, { "YQ==", true }, { "YWI=", true }, { "YWJj", true }, { "Y===", false },
                           { "=YWJ", false }, { "YQ=a", false }, { "YWJ", false }, { "YW\nJj", false },
                           { "YW-j", false }, { "YWJj====", false } };

    for (const auto& c : cases)
    {
        juce::MemoryBlock bytes;
        EXPECT_EQ (SongFile::fromBase64 (c.text, bytes), c.ok) << c.text;
    }

    juce::MemoryBlock bytes ("\x00\xff\x10", 3);
    juce::MemoryBlock back;
    ASSERT_TRUE (SongFile::fromBase64 (SongFile::toBase64 (bytes), back));
    EXPECT_EQ (back, bytes);
}

TEST (SongFileIo, InputsAndOutputsReadLeniently)
{
    const auto inputs = inputsFromVar (juce::JSON::parse (R"([{"left":2},{"name":""},{"also":[3,"x",4.7]},7])"));
    ASSERT_EQ (inputs.size(), 4u);
    EXPECT_EQ (inputs[0], (Input { "Input", 2, -1, {} }));
    EXPECT_EQ (inputs[1].name, "");
    EXPECT_EQ (inputs[2].also, (std::vector<int> { 3, 0, 4 }));
    EXPECT_EQ (inputs[3], Input());

    const auto mono = inputsToVar ({ Input { "Mic", 1, -1, { 3, 5 } }, Input { "Pair", 0, 1, {} } });
    EXPECT_EQ (juce::JSON::toString (mono, true),
               R"([{"name": "Mic", "left": 1, "right": -1, "also": [3, 5]}, {"name": "Pair", "left": 0, "right": 1}])");

    const auto outputs = outputsFromVar (juce::JSON::parse (R"([5,{"name":"Sub","volume":"6","mainMix":true}])"));
    ASSERT_EQ (outputs.size(), 2u);
    EXPECT_EQ (outputs[0], Output());
    EXPECT_EQ (outputs[1].id, -1);
    EXPECT_EQ (outputs[1].volume, 0.0f);
    EXPECT_TRUE (outputs[1].mainMix);
    EXPECT_EQ (outputsFromVar (outputsToVar (outputs)), outputs);
    EXPECT_TRUE (inputsFromVar ("not a list").empty());
}
} // namespace

TEST_F (SongFilePlugins, AFileTheLibraryDoesntListIsAProblemAndLoadsNothing)
{
    testing_support::TempFolder temp;
    const auto file = temp.file ("Verb.clap");
    ASSERT_TRUE (file.replaceWithText ("not loaded"));

    // The user's library lists other plugins only.
    AllowedPlugins::set ({ temp.file ("Other.clap").getFullPathName() }, {});
    juce::StringArray problems;
    const auto object = juce::JSON::parse (R"({"name":"Verb","pluginId":"x.y","file":")" + file.getFullPathName() + "\"}");
    EXPECT_EQ (SongFile::readPlugin (*engine, 0, object, problems, 0), -1);
    EXPECT_EQ (problems.joinIntoString ("|"), "Verb isn't in your plugin library: " + file.getFullPathName());
    EXPECT_TRUE (engine->mainInserts().slots.empty());
    AllowedPlugins::resetForTests();
}

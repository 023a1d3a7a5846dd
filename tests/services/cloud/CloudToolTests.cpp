#include "CloudTestSupport.h"

using namespace cloud_tests;

namespace
{
struct ToolFixture : CloudFixture
{
    juce::File tools = content.getChildFile ("MIDI Tools");

    // A checkpoint folder on the fake store with its configuration, a
    // manifest naming `weights` and those weight files.
    void serveCheckpoint (const std::string& at, const std::vector<std::string>& weights, bool withConfig = true)
    {
        if (withConfig)
            route (at + "/config.json", ok (R"({"layers":3})"));
        std::string manifest = R"([{"paths":[)";
        for (size_t i = 0; i < weights.size(); ++i)
        {
            manifest += (i > 0 ? "," : "") + ("\"" + weights[i] + "\"");
            route (at + "/" + weights[i], ok ("weights of " + weights[i]));
        }
        manifest += "]}]";
        route (at + "/weights_manifest.json", ok (manifest));
    }

    juce::var definition (const juce::String& id, const juce::String& checkpoint, const juce::String& model = "MusicRNN")
    {
        return item ({ { "id", id }, { "title", "Melody " + id }, { "model", model }, { "checkpoint", checkpoint },
                       { "version", "4" }, { "temperature", 1.25 } });
    }

    Outcome installTool (Cloud& cloud, const juce::var& d)
    {
        Outcome outcome;
        cloud.installMidiTool (d, tools, outcome.done(), outcome.onProgress());
        EXPECT_TRUE (outcome.wait());
        return outcome;
    }

    juce::var installedDefinition (const juce::String& id)
    {
        return juce::JSON::parse (tools.getChildFile (id).getChildFile ("tool.json"));
    }
};
} // namespace

TEST (CloudToolNames, IdsAndWeightNamesFollowTheirRules)
{
    const std::vector<std::pair<juce::String, bool>> ids {
        { "melody-rnn_2.1", true }, { juce::String::repeatedString ("a", 64), true },
        { juce::String::repeatedString ("a", 65), false }, { "", false }, { ".hidden", false },
        { "Melody", false }, { "a/b", false }, { "a b", false }, { "tool~download", false }, { "..", false },
    };
    for (auto& [id, valid] : ids)
        EXPECT_EQ (Cloud::isValidToolId (id), valid) << id;

    const std::vector<std::pair<juce::String, bool>> weights {
        { "group1-shard1of2", true }, { "Group_1.bin", true }, { juce::String::repeatedString ("w", 120), true },
        { juce::String::repeatedString ("w", 121), false }, { "", false }, { ".x", false }, { "a/b", false },
        { "..", false }, { "a\\b", false },
    };
    for (auto& [name, valid] : weights)
        EXPECT_EQ (Cloud::isValidWeightName (name), valid) << name;
}

TEST_F (ToolFixture, ADefinitionInstallsItsCheckpointWithProgress)
{
    serveCheckpoint ("/ckpt/melody", { "w1", "w2", "w3" });
    auto cloud = make();
    auto outcome = installTool (*cloud, definition ("melody", at ("/ckpt/melody/")));
    ASSERT_TRUE (outcome.result.wasOk()) << outcome.error();
    EXPECT_EQ (outcome.value["id"].toString(), "melody");
    EXPECT_EQ (outcome.file(), tools.getChildFile ("melody"));

    const auto model = tools.getChildFile ("melody/model");
    EXPECT_EQ (bytesOf (model.getChildFile ("config.json")), R"({"layers":3})");
    EXPECT_TRUE (model.getChildFile ("weights_manifest.json").existsAsFile());
    for (auto* w : { "w1", "w2", "w3" })
        EXPECT_EQ (bytesOf (model.getChildFile (w)), std::string ("weights of ") + w);
    EXPECT_FALSE (tools.getChildFile ("melody~download").exists());

    const auto installed = installedDefinition ("melody");
    EXPECT_EQ (installed["id"].toString(), "melody");
    EXPECT_EQ ((double) installed["temperature"], 1.25) << "the page's own settings are kept";
    EXPECT_TRUE (juce::Time::fromISO8601 (installed["installed"].toString()).toMilliseconds() > 0);
    EXPECT_TRUE (tools.getChildFile ("melody/tool.json").loadFileAsString().contains ("\r\n"));

    const std::vector<std::pair<double, juce::String>> expected {
        { 0.0, "Downloading Melody melody" }, { 0.25, "Downloading Melody melody" }, { 0.5, "Downloading Melody melody" },
        { 0.75, "Downloading Melody melody" }, { 1.0, "Installed Melody melody" },
    };
    EXPECT_EQ (outcome.progress, expected);
}

TEST_F (ToolFixture, DefinitionsThatCantBeInstalledSayWhy)
{
    serveCheckpoint ("/ckpt/coconet", { "c1" }, false);
    serveCheckpoint ("/ckpt/noconfig", { "n1" }, false);
    serveCheckpoint ("/ckpt/empty", {});
    serveCheckpoint ("/ckpt/slash", { "a/b" });
    serveCheckpoint ("/ckpt/dot", { "ok1", ".profile" });
    serveCheckpoint ("/ckpt/long", { std::string (121, 'w') });
    serveCheckpoint ("/ckpt/missing", { "m1" });
    route ("/ckpt/missing/m1", status (404));
    auto cloud = make();

    struct Case
    {
        const char* name;
        juce::var definition;
        juce::String error;
    };
    const std::vector<Case> cases {
        { "Coconet needs no configuration", definition ("coconet", at ("/ckpt/coconet"), "Coconet"), {} },
        { "other models do", definition ("noconfig", at ("/ckpt/noconfig")), "Couldn't download config.json (404)" },
        { "not an object", juce::var ("melody"), "That MIDI tool's definition couldn't be read." },
        { "upper-case id", definition ("Melody", at ("/ckpt/coconet")), "That MIDI tool has no proper id." },
        { "id that climbs", definition ("../x", at ("/ckpt/coconet")), "That MIDI tool has no proper id." },
        { "plain http elsewhere", definition ("plain", "http://example.com/ckpt"), "That MIDI tool doesn't say where its model is." },
        { "no checkpoint", definition ("none", ""), "That MIDI tool doesn't say where its model is." },
        { "no weights", definition ("empty", at ("/ckpt/empty")), "The model's manifest lists no weights." },
        { "weight with a slash", definition ("slash", at ("/ckpt/slash")), "The model's manifest names a file Velmor won't write." },
        { "weight with a dot first", definition ("dot", at ("/ckpt/dot")), "The model's manifest names a file Velmor won't write." },
        { "weight name too long", definition ("long", at ("/ckpt/long")), "The model's manifest names a file Velmor won't write." },
        { "weight missing", definition ("missing", at ("/ckpt/missing")), "Couldn't download m1 (404)" },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto outcome = installTool (*cloud, c.definition);
        EXPECT_EQ (outcome.error(), c.error);
        const auto id = c.definition.getProperty ("id", {}).toString();
        if (c.error.isEmpty())
            EXPECT_TRUE (tools.getChildFile (id + "/tool.json").existsAsFile());
        else if (id.isNotEmpty() && Cloud::isValidToolId (id))
        {
            EXPECT_FALSE (tools.getChildFile (id).exists());
            EXPECT_FALSE (tools.getChildFile (id + "~download").exists());
        }
    }
    EXPECT_EQ (server.requestsTo ("/ckpt/dot/ok1"), 0) << "names are checked before any weight is fetched";
    EXPECT_FALSE (temp.file ("x").exists());
}

TEST_F (ToolFixture, SwitchingTheInternetOffStopsBetweenWeightFiles)
{
    serveCheckpoint ("/ckpt/melody", { "w1", "w2" });
    route ("/ckpt/melody/w1", [] { Reply r { 200, "w1" }; r.hold = true; return r; }());
    auto cloud = make();
    Outcome outcome;
    cloud->installMidiTool (definition ("melody", at ("/ckpt/melody")), tools, outcome.done(), {});
    ASSERT_TRUE (waitFor ([&] { return server.waiting() == 1; }));
    cloud->setInternetBlocked (true);
    server.release();
    ASSERT_TRUE (outcome.wait());
    EXPECT_EQ (outcome.error(), "The internet is blocked.");
    EXPECT_EQ (server.requestsTo ("/ckpt/melody/w2"), 0);
    EXPECT_FALSE (tools.getChildFile ("melody~download").exists());
    EXPECT_FALSE (tools.getChildFile ("melody").exists());
}

TEST_F (ToolFixture, AFailedUpdateKeepsTheWorkingTool)
{
    serveCheckpoint ("/ckpt/v1", { "w1" });
    serveCheckpoint ("/ckpt/v2", { "w1", "w2" });
    route ("/ckpt/v2/w2", status (500));
    auto cloud = make();

    ASSERT_TRUE (installTool (*cloud, definition ("melody", at ("/ckpt/v1"))).result.wasOk());
    const auto before = tools.getChildFile ("melody/tool.json").loadFileAsString();

    auto failed = installTool (*cloud, definition ("melody", at ("/ckpt/v2")));
    EXPECT_EQ (failed.error(), "Couldn't download w2 (500)");
    EXPECT_EQ (tools.getChildFile ("melody/tool.json").loadFileAsString(), before);
    EXPECT_EQ (bytesOf (tools.getChildFile ("melody/model/w1")), "weights of w1");

    // A working update replaces the whole folder and leaves nothing beside it.
    route ("/ckpt/v2/w2", ok ("weights of w2"));
    ASSERT_TRUE (installTool (*cloud, definition ("melody", at ("/ckpt/v2"))).result.wasOk());
    EXPECT_TRUE (tools.getChildFile ("melody/model/w2").existsAsFile());
    EXPECT_EQ (tools.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}

TEST (CloudToolFolders, AFolderThatCantTakeItsPlaceLeavesTheOldOne)
{
    testing_support::TempFolder temp;
    const auto target = temp.file ("tools/melody");
    ASSERT_TRUE (target.getChildFile ("tool.json").create());
    ASSERT_TRUE (target.getChildFile ("tool.json").replaceWithText ("old"));

    // A folder can't be moved into itself: the move fails for real.
    const auto staging = temp.file ("tools");
    EXPECT_FALSE (Cloud::replaceFolder (staging, staging.getChildFile ("melody/inner")));
    EXPECT_FALSE (Cloud::replaceFolder (temp.file ("missing"), target));
    EXPECT_EQ (target.getChildFile ("tool.json").loadFileAsString(), "old");

    const auto inside = temp.file ("tools/melody/sub");
    ASSERT_TRUE (inside.createDirectory());
    EXPECT_FALSE (Cloud::replaceFolder (temp.file ("tools/melody"), inside));
    EXPECT_TRUE (inside.isDirectory()) << "the old folder is put back";
    EXPECT_FALSE (temp.file ("tools/melody/sub~previous").exists());
    EXPECT_EQ (target.getChildFile ("tool.json").loadFileAsString(), "old");

    const auto fresh = temp.file ("fresh");
    ASSERT_TRUE (fresh.createDirectory());
    ASSERT_TRUE (fresh.getChildFile ("tool.json").replaceWithText ("new"));
    EXPECT_TRUE (Cloud::replaceFolder (fresh, target));
    EXPECT_EQ (target.getChildFile ("tool.json").loadFileAsString(), "new");
    EXPECT_FALSE (target.getSiblingFile ("melody~previous").exists());
}

TEST_F (ToolFixture, StoreItemsInstallFromADefinitionOrAPackage)
{
    serveCheckpoint ("/ckpt/drums", { "d1" });
    route ("/items/drums.json", ok ("{\"id\":\"drums\",\"title\":\"Drums\",\"model\":\"MusicVAE\",\"checkpoint\":\"" + server.url() + "/ckpt/drums\"}"));

    const auto package = temp.file ("pack.zip");
    ASSERT_TRUE (makeZip (package, { { "tool.json", R"({"id":"inner","title":"Packed","version":"9","mode":"x"})" },
                                     { "model/weights_manifest.json", R"([{"paths":["p1"]}])" },
                                     { "model/p1", "packed weights" } }));
    route ("/items/pack.zip", ok (bytesOf (package)));
    const auto empty = temp.file ("empty.zip");
    ASSERT_TRUE (makeZip (empty, { { "tool.json", R"({"id":"x"})" } }));
    route ("/items/empty.zip", ok (bytesOf (empty)));
    const auto climbing = temp.file ("climbing.zip");
    ASSERT_TRUE (makeZip (climbing, { { "tool.json", R"({"id":"x"})" }, { "../evil", "x" } }));
    route ("/items/climbing.zip", ok (bytesOf (climbing)));
    route ("/items/tool.exe", ok ("MZ"));
    auto cloud = make();

    auto byDefinition = install (*cloud, item ({ { "kind", "miditool" }, { "title", "Drums" }, { "id", "e1" }, { "version", "2" },
                                                 { "file_url", at ("/items/drums.json") } }));
    ASSERT_TRUE (byDefinition.result.wasOk()) << byDefinition.error();
    EXPECT_EQ (byDefinition.file(), tools.getChildFile ("drums"));
    EXPECT_EQ (installedDefinition ("drums")["version"].toString(), "2");
    EXPECT_TRUE (tools.getChildFile ("drums/model/d1").existsAsFile());

    auto byPackage = install (*cloud, item ({ { "kind", "miditool" }, { "title", "Packed" }, { "id", "e2" }, { "version", "3" },
                                              { "tool_id", "packed-tool" }, { "file_url", at ("/items/pack.zip") } }));
    ASSERT_TRUE (byPackage.result.wasOk()) << byPackage.error();
    EXPECT_EQ (byPackage.file(), tools.getChildFile ("packed-tool"));
    const auto packed = installedDefinition ("packed-tool");
    EXPECT_EQ (packed["id"].toString(), "packed-tool");
    EXPECT_EQ (packed["version"].toString(), "3");
    EXPECT_EQ (packed["mode"].toString(), "x");
    EXPECT_EQ (bytesOf (tools.getChildFile ("packed-tool/model/p1")), "packed weights");
    EXPECT_FALSE (tools.getChildFile ("inner").exists());

    struct Case
    {
        const char* name;
        juce::var item;
        juce::String error;
    };
    const std::vector<Case> cases {
        { "package without a model", item ({ { "kind", "miditool" }, { "title", "E" }, { "id", "e3" }, { "file_url", at ("/items/empty.zip") } }),
          "The MIDI tool's package has no model in it." },
        { "package that climbs out", item ({ { "kind", "miditool" }, { "title", "C" }, { "id", "e4" }, { "file_url", at ("/items/climbing.zip") } }),
          "The MIDI tool's package couldn't be opened." },
        { "package with a wrong digest", item ({ { "kind", "miditool" }, { "title", "P" }, { "id", "e5" }, { "file_url", at ("/items/pack.zip") },
                                                 { "sha256", juce::String (sha256Of ("other")) } }),
          "P.zip doesn't match its published checksum, so it wasn't installed." },
        { "neither definition nor package", item ({ { "kind", "miditool" }, { "title", "X" }, { "id", "e6" }, { "file_url", at ("/items/tool.exe") } }),
          "That MIDI tool isn't a definition or a package Velmor can use." },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto outcome = install (*cloud, c.item);
        EXPECT_FALSE (outcome.result.wasOk());
        EXPECT_EQ (outcome.error(), c.error);
    }
    EXPECT_FALSE (tools.getChildFile ("x").exists());
    EXPECT_FALSE (temp.file ("Torka Content/evil").exists());

    // Only the installed tool folders remain: every download was deleted.
    juce::StringArray left;
    for (auto& f : tools.findChildFiles (juce::File::findFilesAndDirectories, false))
        left.add (f.getFileName());
    left.sort (false);
    EXPECT_EQ (left.joinIntoString (","), "drums,packed-tool");
}

#include "CloudTestSupport.h"

using namespace cloud_tests;

TEST (CloudListing, EntitiesBecomeItemsOfTheAcceptedKinds)
{
    const auto entities = juce::JSON::parse (R"([
        {"id":"a1","kind":"Loop","title":"Groove","description":"d","tags":["x","y"],"bpm":120,"key":"Am",
         "size_bytes":2048,"size":5,"version":3,"file_url":"https://cdn.example/a.wav","preview_url":"https://cdn.example/a.ogg",
         "tool_id":"","sha256":" ABCDEF "},
        {"id":"b2","kind":"sample","file_url":"https://cdn.example/b.wav","size":99},
        {"id":"c3","kind":"song","title":null,"version":null,"file_url":"https://cdn.example/c.zip"},
        {"id":"d4","kind":"MIDITOOL","title":"Harmoniser","file_url":"https://cdn.example/d.json","tool_id":"harmony"},
        {"id":"e5","kind":"plugin","title":"Verb","file_url":"https://cdn.example/e.wclap.tgz"},
        {"id":"f6","kind":"preset","title":"Other kind","file_url":"https://cdn.example/f.bin"},
        {"id":"g7","kind":"loop","title":"No file"},
        {"id":"h8","kind":"loop","title":"Empty file","file_url":""},
        "not an object",
        42
    ])");

    struct Expected
    {
        juce::String id, title, kind, description, tags, bpm, key, size, version, fileUrl, previewUrl, toolId, sha256;
    };
    const std::vector<Expected> expected {
        { "a1", "Groove", "loop", "d", R"(["x", "y"])", "120", "Am", "2048", "3", "https://cdn.example/a.wav",
          "https://cdn.example/a.ogg", "", "abcdef" },
        { "b2", "Untitled", "sample", "", "[]", "0", "", "0", "1", "https://cdn.example/b.wav", "", "", "" },
        { "c3", "", "song", "", "[]", "0", "", "0", "", "https://cdn.example/c.zip", "", "", "" },
        { "d4", "Harmoniser", "miditool", "", "[]", "0", "", "0", "1", "https://cdn.example/d.json", "", "harmony", "" },
        { "e5", "Verb", "plugin", "", "[]", "0", "", "0", "1", "https://cdn.example/e.wclap.tgz", "", "", "" },
    };

    const auto items = Cloud::itemsFromEntities (entities);
    ASSERT_EQ (items.size(), (int) expected.size());
    for (int i = 0; i < items.size(); ++i)
    {
        const auto& item = items[i];
        const auto& e = expected[(size_t) i];
        SCOPED_TRACE (e.id);
        EXPECT_EQ (item["id"].toString(), e.id);
        EXPECT_EQ (item["title"].toString(), e.title);
        EXPECT_EQ (item["kind"].toString(), e.kind);
        EXPECT_EQ (item["description"].toString(), e.description);
        EXPECT_EQ (juce::JSON::toString (item["tags"], true), e.tags);
        EXPECT_EQ (item["bpm"].toString(), e.bpm);
        EXPECT_EQ (item["key"].toString(), e.key);
        EXPECT_EQ (item["size"].toString(), e.size);
        EXPECT_EQ (item["version"].toString(), e.version);
        EXPECT_TRUE (item["version"].isString());
        EXPECT_EQ (item["file_url"].toString(), e.fileUrl);
        EXPECT_EQ (item["preview_url"].toString(), e.previewUrl);
        EXPECT_EQ (item["tool_id"].toString(), e.toolId);
        EXPECT_EQ (item["sha256"].toString(), e.sha256);
    }

    // The record's properties come in the listed order.
    auto* first = items[0].getDynamicObject();
    juce::StringArray names;
    for (auto& p : first->getProperties())
        names.add (p.name.toString());
    EXPECT_EQ (names.joinIntoString (","), "id,title,kind,description,tags,bpm,key,size,version,file_url,preview_url,tool_id,sha256");
}

TEST_F (CloudFixture, ListingAnswersItemsOrTheRequestsSentence)
{
    const std::string path = "/api/apps/0123456789abcdef01234567/entities/TorkaContent";
    auto cloud = make();
    struct Case
    {
        const char* name;
        Reply reply;
        bool works;
        int items;
        juce::String error;
    };
    const std::vector<Case> cases {
        { "array", ok (R"([{"kind":"loop","file_url":"https://x/a.wav"},{"kind":"song"}])"), true, 1, {} },
        { "object instead of an array", ok (R"({"items":[]})"), true, 0, {} },
        { "no JSON", ok ("<html>"), true, 0, {} },
        { "store down", status (500, "down"), false, 0, "The Torka cloud answered 500: down" },
        { "unknown app", status (404, R"({"message":"App not found"})"), false, 0, "App not found" },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        route (path, c.reply);
        Outcome listed;
        cloud->listContent (listed.done());
        ASSERT_TRUE (listed.wait());
        EXPECT_EQ (listed.calls, 1);
        EXPECT_EQ (listed.result.wasOk(), c.works);
        EXPECT_EQ (listed.error(), c.error);
        if (c.works)
        {
            ASSERT_TRUE (listed.value.isArray());
            EXPECT_EQ (listed.value.size(), c.items);
        }
        else
            EXPECT_TRUE (listed.value.isVoid());
    }
}

#include "CloudTestSupport.h"

using namespace cloud_tests;

namespace
{
std::map<std::string, std::string> queryOf (const std::string& target)
{
    std::map<std::string, std::string> out;
    const auto at = target.find ('?');
    if (at == std::string::npos)
        return out;
    juce::StringArray pairs;
    pairs.addTokens (juce::String (target.substr (at + 1)), "&", {});
    for (auto& pair : pairs)
        out[juce::URL::removeEscapeChars (pair.upToFirstOccurrenceOf ("=", false, false).replace ("+", " ")).toStdString()] =
            juce::URL::removeEscapeChars (pair.fromFirstOccurrenceOf ("=", false, false).replace ("+", " ")).toStdString();
    return out;
}
} // namespace

TEST (CloudSettings, FileKeysReplaceDefaultsAsRead)
{
    const Cloud::Settings builtIn;
    struct Case
    {
        const char* name;
        const char* text;  // nullptr: no file
        juce::String serverUrl, appId;
    };
    const std::vector<Case> cases {
        { "no file", nullptr, builtIn.serverUrl, builtIn.appId },
        { "no JSON", "{ serverUrl: ", builtIn.serverUrl, builtIn.appId },
        { "not an object", "[1, 2]", builtIn.serverUrl, builtIn.appId },
        { "both keys", R"({"serverUrl":"https://store.example","appId":"abc"})", "https://store.example", "abc" },
        { "trailing slashes and blanks", R"({"serverUrl":"  https://store.example//  ","appId":"  abc "})", "https://store.example", "abc" },
        { "empty id keeps the built-in one", R"({"appId":"   "})", builtIn.serverUrl, builtIn.appId },
        { "only slashes leave an empty address", R"({"serverUrl":" // "})", "", builtIn.appId },
    };
    testing_support::TempFolder temp;
    const auto file = temp.file ("TorkaWebHub-cloud.json");
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        file.deleteFile();
        if (c.text != nullptr)
        {
            ASSERT_TRUE (file.replaceWithText (c.text));
        }
        const auto s = Cloud::readSettingsFrom (file);
        EXPECT_EQ (s.serverUrl, c.serverUrl);
        EXPECT_EQ (s.appId, c.appId);
    }

    // A folder of that name is no settings file.
    file.deleteFile();
    ASSERT_TRUE (file.createDirectory());
    EXPECT_EQ (Cloud::readSettingsFrom (file).appId, builtIn.appId);
}

TEST_F (CloudFixture, SettingsBesideTheProgramPointTheStoreAndListingAsksForTheNewestPublished)
{
    route ("/api/apps/beside-app/entities/TorkaContent", ok ("[]"));
    const auto beside = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                            .getParentDirectory()
                            .getChildFile ("TorkaWebHub-cloud.json");
    ASSERT_TRUE (beside.replaceWithText ("{\"serverUrl\":\"" + juce::String (server.url()) + "/\",\"appId\":\"beside-app\"}"));
    auto settings = Cloud::readSettings();
    beside.deleteFile();

    Cloud cloud (settings);
    EXPECT_TRUE (cloud.isConfigured());
    Outcome listed;
    cloud.listContent (listed.done());
    ASSERT_TRUE (listed.wait());
    ASSERT_TRUE (listed.result.wasOk()) << listed.error();

    const auto seen = server.requests();
    ASSERT_EQ (seen.size(), 1u);
    EXPECT_EQ (seen[0].method, "GET");
    EXPECT_EQ (seen[0].path(), "/api/apps/beside-app/entities/TorkaContent");
    EXPECT_EQ (seen[0].headers.at ("x-app-id"), "beside-app");
    EXPECT_EQ (seen[0].headers.at ("accept"), "application/json");
    EXPECT_EQ (seen[0].headers.count ("content-type"), 0u);
    const auto query = queryOf (seen[0].target);
    EXPECT_EQ (query.at ("sort"), "-created_date");
    EXPECT_EQ (query.at ("limit"), "500");
    EXPECT_EQ (juce::JSON::toString (juce::JSON::parse (juce::String (query.at ("q"))), true),
               juce::JSON::toString (juce::JSON::parse (R"({"published":true})"), true));
    EXPECT_EQ (seen[0].target.find ("sort="), seen[0].target.find ('?') + 1) << "the query keeps its order";
}

TEST_F (CloudFixture, RequestsCarryVerbBodyAndHeaders)
{
    route ("/api/apps/0123456789abcdef01234567/things", ok (R"({"done":true})"));
    auto cloud = make();
    const auto response = cloud->request ("PUT", "/things", juce::JSON::parse (R"({"a":1.5})"), { { "x", "y z" } });
    EXPECT_EQ (response.status, 200);
    EXPECT_TRUE (response.error.isEmpty());
    EXPECT_TRUE ((bool) response.json.getProperty ("done", false));

    const auto seen = server.requests();
    ASSERT_EQ (seen.size(), 1u);
    EXPECT_EQ (seen[0].method, "PUT");
    EXPECT_EQ (seen[0].headers.at ("content-type"), "application/json");
    EXPECT_EQ (seen[0].headers.at ("x-app-id"), "0123456789abcdef01234567");
    const auto body = juce::String (seen[0].body);
    EXPECT_EQ ((double) juce::JSON::parse (body.fromFirstOccurrenceOf ("{", true, false)).getProperty ("a", 0), 1.5) << seen[0].body;
}

TEST_F (CloudFixture, FailedRepliesGiveTheStoresWordsOrAStatusSentence)
{
    const std::string thirty (30, 'x');
    const std::string long150 (150, 'y');
    struct Case
    {
        int status;
        std::string body;
        juce::String error;
    };
    const std::vector<Case> cases {
        { 404, R"({"detail":"No such entity"})", "No such entity" },
        { 404, "", "Not found in the Torka cloud." },
        { 403, R"({"error":{"message":"Not for you"}})", "Not for you" },
        { 403, R"({"error":{"code":7}})", "The Torka cloud refused the request." },
        { 401, R"({"detail":""})", "The Torka cloud refused the request." },
        { 402, R"({"message":"Out of credits"})", "Out of credits" },
        { 402, R"({"detail":"","message":"","error":"Pay first"})", "Pay first" },
        { 500, thirty, "The Torka cloud answered 500: " + juce::String (thirty) },
        { 500, long150, "The Torka cloud answered 500" },
        { 500, "", "The Torka cloud answered 500" },
        { 200, "not json", "" },
    };
    auto cloud = make();
    for (auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.status) + " " + c.body);
        route ("/api/apps/0123456789abcdef01234567/x", { c.status, c.body });
        const auto response = cloud->request ("GET", "/x", {}, {});
        EXPECT_EQ (response.status, c.status);
        EXPECT_EQ (response.error, c.error);
        if (c.status == 200)
        {
            EXPECT_TRUE (response.json.isVoid());
        }
    }
}

TEST_F (CloudFixture, UnreachableSilentAndBrokenStoresSaySo)
{
    const juce::String unreachable = "Couldn't reach the Torka cloud. Check the internet connection.";

    // Nothing listens on the port any more.
    juce::String closedUrl;
    {
        testing_support::FakeContentStore gone { [] (const Request&) { return Reply {}; } };
        closedUrl = gone.url();
    }
    Cloud::Settings s = settings();
    s.serverUrl = closedUrl;
    Cloud nowhere (s);
    auto response = nowhere.request ("GET", "/x", {}, {});
    EXPECT_EQ (response.status, 0);
    EXPECT_EQ (response.error, unreachable);

    // A store that never answers is given up after the (scaled) time-out.
    Cloud::Environment quick;
    quick.timeoutScale = 0.0001;
    auto cloud = make (quick);
    route ("/api/apps/0123456789abcdef01234567/silent", [] { Reply r; r.body = "[]"; r.hold = true; return r; }());
    response = cloud->request ("GET", "/silent", {}, {});
    EXPECT_EQ (response.error, unreachable);
    // One that stops after its headers too.
    route ("/api/apps/0123456789abcdef01234567/stalled", [] { Reply r; r.body = "[1, 2, 3]"; r.stallAfter = 2; return r; }());
    response = cloud->request ("GET", "/stalled", {}, {});
    EXPECT_EQ (response.error, unreachable);
    server.release();

    // A listing that breaks off is no listing.
    route ("/api/apps/0123456789abcdef01234567/entities/TorkaContent",
           [] { Reply r; r.body = std::string (4000, ' ') + "[]"; r.cutAfter = 1000; return r; }());
    Outcome listed;
    cloud->listContent (listed.done());
    ASSERT_TRUE (listed.wait());
    EXPECT_EQ (listed.error(), unreachable);
}

TEST_F (CloudFixture, TheInternetSwitchStopsNewRequestsButNotARunningTransfer)
{
    auto cloud = make();
    cloud->setInternetBlocked (true);

    const auto response = cloud->request ("GET", "/x", {}, {});
    EXPECT_EQ (response.status, 0);
    EXPECT_EQ (response.error, "The internet is blocked (the switch at the top left). Turn it off to use the Torka cloud.");
    juce::String error;
    EXPECT_FALSE (cloud->download (at ("/file.wav"), temp.file ("file.wav"), error));
    EXPECT_EQ (error, "The internet is blocked.");
    EXPECT_TRUE (server.requests().empty());

    // Switched on while a download is under way, the download still ends.
    cloud->setInternetBlocked (false);
    route ("/files/loop.wav", [] { Reply r; r.body = "RIFF-loop"; r.hold = true; return r; }());
    Outcome installed;
    cloud->installContent (CloudFixture::item ({ { "kind", "loop" }, { "title", "Loop" }, { "id", "l1" }, { "file_url", at ("/files/loop.wav") } }),
                           content, installed.done(), {});
    ASSERT_TRUE (waitFor ([&] { return server.waiting() == 1; }));
    cloud->setInternetBlocked (true);
    server.release();
    ASSERT_TRUE (installed.wait());
    ASSERT_TRUE (installed.result.wasOk()) << installed.error();
    EXPECT_EQ (bytesOf (installed.file()), "RIFF-loop");

    Outcome listed;
    cloud->listContent (listed.done());
    ASSERT_TRUE (listed.wait());
    EXPECT_EQ (listed.error(), "The internet is blocked (the switch at the top left). Turn it off to use the Torka cloud.");
    EXPECT_EQ (server.requests().size(), 1u);
}

TEST_F (CloudFixture, DownloadsMoveTheirPartFileInOnlyWhenWhole)
{
    const std::string body (100000, 'a');
    auto cloud = make();
    struct Case
    {
        const char* name;
        Reply reply;
        bool works;
        juce::String error;
    };
    Reply noLength { 200, body };
    noLength.noLength = true;
    Reply slow { 200, body };
    slow.pieceBytes = 20000;
    slow.pieceDelayMs = 20;
    Reply cut { 200, body };
    cut.cutAfter = 50000;
    const std::vector<Case> cases {
        { "whole", { 200, body }, true, {} },
        { "without a length", noLength, true, {} },
        { "slowly in pieces", slow, true, {} },
        { "broken off", cut, false, "Couldn't download take.wav: the transfer broke off." },
        { "not found", status (404, "gone"), false, "Couldn't download take.wav (404)" },
        { "refused", status (402, "pay"), false, "Couldn't download take.wav (402)" },
        { "failing", status (500), false, "Couldn't download take.wav (500)" },
    };
    const auto target = temp.file ("downloads/take.wav");
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        target.deleteFile();
        route ("/take.wav", c.reply);
        juce::String error;
        EXPECT_EQ (cloud->download (at ("/take.wav"), target, error), c.works);
        EXPECT_EQ (error, c.error);
        EXPECT_FALSE (target.getSiblingFile ("take.wav.part").exists());
        if (c.works)
            EXPECT_EQ (bytesOf (target), body);
        else
            EXPECT_FALSE (target.exists());
    }
}

TEST_F (CloudFixture, DownloadsStayOnSecureOrLocalAddressesThroughRedirects)
{
    route ("/start", [] { Reply r { 302, {} }; r.headers = { { "Location", "/final" } }; return r; }());
    route ("/final", ok ("arrived"));
    route ("/away", [] { Reply r { 302, {} }; r.headers = { { "Location", "http://example.com/elsewhere" } }; return r; }());
    auto cloud = make();
    const auto target = temp.file ("x.bin");

    juce::String error;
    EXPECT_TRUE (cloud->download (at ("/start"), target, error)) << error;
    EXPECT_EQ (bytesOf (target), "arrived");

    EXPECT_FALSE (cloud->download (at ("/away"), target, error));
    EXPECT_EQ (error, "Couldn't download x.bin: its address isn't secure (https).");
    const auto before = server.requests().size();
    EXPECT_FALSE (cloud->download ("http://example.com/file", target, error));
    EXPECT_EQ (error, "Couldn't download x.bin: its address isn't secure (https).");
    EXPECT_EQ (server.requests().size(), before);

    const std::vector<std::pair<const char*, bool>> addresses {
        { "https://cdn.example/a.wav", true },
        { "http://127.0.0.1:8000/a", true },
        { "http://localhost/a", true },
        { "http://example.com/a", false },
        { "https://user:pw@cdn.example/a", false },
        { "http://127.0.0.1.example.com/a", false },
        { "ftp://127.0.0.1/a", false },
        { "file:///etc/passwd", false },
        { "", false },
    };
    for (auto& [address, allowed] : addresses)
        EXPECT_EQ (Cloud::isAllowedAddress (address), allowed) << address;
}

#include "AccountTestSupport.h"

#include <juce_cryptography/juce_cryptography.h>

#include <sys/stat.h>

using namespace account_tests;

namespace
{
struct SettingsCase
{
    const char* name;
    const char* text;  // nullptr: no file
    const char* serverUrl;
    const char* appId;
    const char* siteUrl;
    std::vector<std::string> testUrls;  // {"<defaults>"}: the built-in list
};

const std::vector<std::string> defaults { "<defaults>" };
const TorkaServer::Settings builtIn;

void expectTestUrls (const TorkaServer::Settings& s, const std::vector<std::string>& expected)
{
    if (expected == defaults)
    {
        EXPECT_EQ (s.internetTestUrls, builtIn.internetTestUrls);
        return;
    }
    ASSERT_EQ (s.internetTestUrls.size(), (int) expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ (s.internetTestUrls[(int) i], juce::String (expected[i]));
}
} // namespace

TEST (TorkaServerSettings, FileKeysReplaceDefaultsAsRead)
{
    const auto d = builtIn;
    const std::vector<SettingsCase> cases {
        { "no file", nullptr, "", "", "", defaults },
        { "bad JSON", "{ serverUrl: ", "", "", "", defaults },
        { "not an object", "[1, 2]", "", "", "", defaults },
        { "each key", R"({"serverUrl":"https://a.example","appId":"abc","siteUrl":"https://b.example","internetTestUrls":["https://t.example/1","https://t.example/2"]})",
          "https://a.example", "abc", "https://b.example", { "https://t.example/1", "https://t.example/2" } },
        { "trailing slashes and blanks", R"({"serverUrl":"  https://a.example//  ","siteUrl":"https://b.example/ "})",
          "https://a.example", "", "https://b.example", defaults },
        { "blank values keep defaults", R"({"serverUrl":"   ","appId":" ","siteUrl":""})", "", "", "", defaults },
        { "empty test list", R"({"internetTestUrls":[]})", "", "", "", {} },
        { "test list drops blanks and trims", R"({"internetTestUrls":[" https://t.example ", "", "  "]})", "", "", "", { "https://t.example" } },
        { "test list that isn't a list", R"({"internetTestUrls":"https://t.example"})", "", "", "", defaults },
    };
    testing_support::TempFolder temp;
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = temp.file ("TorkaWebHub-server.json");
        file.deleteFile();
        if (c.text != nullptr)
        {
            ASSERT_TRUE (file.replaceWithText (c.text));
        }
        const auto s = TorkaServer::readSettingsFrom (file);
        EXPECT_EQ (s.serverUrl, *c.serverUrl ? juce::String (c.serverUrl) : d.serverUrl);
        EXPECT_EQ (s.appId, *c.appId ? juce::String (c.appId) : d.appId);
        EXPECT_EQ (s.siteUrl, *c.siteUrl ? juce::String (c.siteUrl) : d.siteUrl);
        expectTestUrls (s, c.testUrls);
    }
}

TEST (TorkaServerSettings, ReadOnlyBesideTheExecutable)
{
    const auto beside = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                            .getParentDirectory()
                            .getChildFile ("TorkaWebHub-server.json");
    ASSERT_TRUE (beside.replaceWithText (R"({"serverUrl":"http://127.0.0.1:9/","appId":"beside"})"));
    const auto s = TorkaServer::readSettings();
    beside.deleteFile();
    EXPECT_EQ (s.serverUrl, "http://127.0.0.1:9");
    EXPECT_EQ (s.appId, "beside");
}

TEST (TorkaServerSettings, AddressesAreHttpsOrLoopbackHttpWithoutUserInfo)
{
    const std::vector<std::pair<const char*, bool>> cases {
        { "https://example.com/api", true },
        { "HTTPS://example.com", true },
        { "http://127.0.0.1:8080/x", true },
        { "HTTP://LOCALHOST:4000", true },
        { "http://localhost", true },
        { "http://example.com", false },
        { "http://localhost:1@elsewhere.example/", false },
        { "https://user:pw@example.com/", false },
        { "http://127.0.0.1.example.com/", false },
        { "http://localhost.example/", false },
        { "ftp://127.0.0.1/", false },
        { "file:///etc/passwd", false },
        { "javascript:alert(1)", false },
        { "", false },
        { "not a url", false },
    };
    for (auto& [address, allowed] : cases)
    {
        SCOPED_TRACE (address);
        EXPECT_EQ (TorkaServer::isAllowedAddress (address), allowed);
        EXPECT_EQ (TorkaServer::isAllowedRelayUrl (address), allowed);
    }
}

//==============================================================================
using TorkaServerAccountFile = AccountFixture;

TEST_F (TorkaServerAccountFile, ANewTokenIsMadeProtectedAndKept)
{
    juce::String first;
    {
        auto client = make();
        const auto file = temp.file ("settings/account.json");
        ASSERT_TRUE (file.existsAsFile());
        const auto text = file.loadFileAsString();
        first = secrets.load ("velmor-account-token");
        EXPECT_TRUE (TorkaServer::isValidKey (first));
        EXPECT_FALSE (text.contains (first)) << "the token is never in the account file in the clear";
        EXPECT_TRUE (text.contains ("\r\n"));
        struct stat info {};
        ASSERT_EQ (::stat (file.getFullPathName().toRawUTF8(), &info), 0);
        EXPECT_EQ (info.st_mode & 0777, 0600u);
        ASSERT_EQ (::stat (secrets.file().getFullPathName().toRawUTF8(), &info), 0);
        EXPECT_EQ (info.st_mode & 0777, 0600u);
        EXPECT_EQ (client->saveProblem(), "");
    }
    auto again = make();
    EXPECT_EQ (secrets.load ("velmor-account-token"), first);
    auto body = again->makeRequest ("hello");
    EXPECT_EQ (body["token"].toString(), first);
    EXPECT_EQ (juce::JSON::toString (body, true), R"({"action": "hello", "token": ")" + first + R"("})");
}

TEST_F (TorkaServerAccountFile, AnOlderClearTokenIsTakenAndSavedProtected)
{
    const juce::String clear = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
    const auto file = temp.file ("settings/account.json");
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE (file.replaceWithText (R"({"key":")" + clear + R"(","account":"acc-1","lastEmail":"a@b.example"})"));
    auto client = make();
    EXPECT_EQ (client->makeRequest ("x")["token"].toString(), clear);
    EXPECT_FALSE (file.loadFileAsString().contains (clear));
    EXPECT_EQ (secrets.load ("velmor-account-token"), clear);
    EXPECT_EQ (client->account(), "acc-1");
    EXPECT_EQ (client->lastEmail(), "a@b.example");
}

TEST_F (TorkaServerAccountFile, BadTokensAreReplacedAndTheAccountCleared)
{
    const std::vector<std::pair<const char*, juce::String>> cases {
        { "upper-case hex", "0123456789ABCDEF0123456789abcdef0123456789abcdef0123456789abcdef" },
        { "can't be unprotected", "protected:velmor-account-token" },
        { "too short", "0123" },
    };
    for (auto& [name, stored] : cases)
    {
        SCOPED_TRACE (name);
        secrets.store ("velmor-account-token", "");
        const auto file = temp.file ("settings/account.json");
        file.getParentDirectory().createDirectory();
        ASSERT_TRUE (file.replaceWithText (R"({"key":")" + stored + R"(","account":"acc-1","lastEmail":""})"));
        auto client = make();
        const auto token = client->makeRequest ("x")["token"].toString();
        EXPECT_TRUE (TorkaServer::isValidKey (token));
        EXPECT_NE (token, stored);
        EXPECT_EQ (client->account(), "");
        EXPECT_EQ (juce::JSON::parse (file)["account"].toString(), "");
    }
}

TEST_F (TorkaServerAccountFile, TheStudiosLastEmailIsOfferedWhenOursIsEmpty)
{
    const auto studio = temp.file ("Lunvex AI Studio/account.json");
    studio.getParentDirectory().createDirectory();
    ASSERT_TRUE (studio.replaceWithText (R"({"key":"x","lastEmail":"  me@studio.example "})"));
    auto client = make();
    EXPECT_EQ (client->lastEmail(), "me@studio.example");
}

TEST_F (TorkaServerAccountFile, AFailedWriteIsReportedAndTriedAgainAtTheNextChange)
{
    // A folder where the account file should be: the write can't replace it.
    const auto file = temp.file ("settings/account.json");
    ASSERT_TRUE (file.getChildFile ("in-the-way").create());
    setRoute ([] (const juce::String&, const Request&)
              { return json (200, R"({"ok":true,"account":"acc-9","linked":true,"email":"me@x.example","credits":3})"); });
    auto client = make();
    EXPECT_NE (client->saveProblem(), "");
    EXPECT_TRUE (client->saveProblem().contains (file.getFullPathName()));
    const auto token = client->makeRequest ("x")["token"].toString();

    ASSERT_TRUE (file.deleteRecursively());
    startAndSettle (*client);
    EXPECT_EQ (client->saveProblem(), "");
    const auto saved = juce::JSON::parse (file);
    EXPECT_EQ (saved["account"].toString(), "acc-9");
    EXPECT_EQ (saved["lastEmail"].toString(), "me@x.example");
    EXPECT_EQ (secrets.load ("velmor-account-token"), token) << "the token made at the start is the one kept";
}

TEST_F (TorkaServerAccountFile, TheStatusSaysWhenTheAccountFileCouldntBeSaved)
{
    ASSERT_TRUE (temp.file ("settings/account.json").getChildFile ("in-the-way").create());
    setRoute ([] (const juce::String&, const Request&) { return json (200, R"({"ok":true})"); });
    auto client = make();
    startAndSettle (*client);
    EXPECT_TRUE (client->statusText().startsWith ("Online"));
    EXPECT_TRUE (client->statusText().contains ("the account file couldn't be saved"));
}

TEST_F (TorkaServerAccountFile, TheDeviceIdIsTheSaltedDigestOfTheMachineId)
{
    auto client = make();
    const std::string text = "lunvex-device:machine-1";
    EXPECT_EQ (client->deviceId(), juce::SHA256 (text.data(), text.size()).toHexString());
    EXPECT_EQ (client->deviceId().length(), 64);
    EXPECT_TRUE (client->deviceId().containsOnly ("0123456789abcdef"));
    machine = {};
    EXPECT_EQ (client->deviceId(), "");
}

TEST (TorkaServerKeys, NewKeysAre64LowercaseHexDigitsAndDiffer)
{
    const auto a = TorkaServer::newKey(), b = TorkaServer::newKey();
    EXPECT_TRUE (TorkaServer::isValidKey (a));
    EXPECT_NE (a, b);
    EXPECT_FALSE (TorkaServer::isValidKey (a.toUpperCase().replace ("0", "A")));
    EXPECT_FALSE (TorkaServer::isValidKey (a + "0"));
}

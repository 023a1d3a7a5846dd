#include "services/secrets/ProtectedStore.h"
#include "services/secrets/SecretServiceClient.h"

#include "platform/FileWrites.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using testing_support::TempFolder;

namespace
{
mode_t modeOf (const juce::File& file)
{
    struct stat info {};
    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return 0;
    return info.st_mode & 0777;
}

// The file form of the store: what every run without a Secret Service uses
// (the tests' own processes have no session bus).
class ProtectedStoreFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (ProtectedStore (temp.file ("x.json")).usesSecretService())
            GTEST_SKIP() << "a Secret Service answers in this session; the file form runs without one";
    }

    TempFolder temp { "velmor-secrets" };
    juce::File storeFile = temp.file ("settings/secrets.json");
};
} // namespace

TEST_F (ProtectedStoreFile, KeepsValuesInAFileOnlyItsOwnerCanRead)
{
    ProtectedStore store (storeFile);
    EXPECT_EQ (store.load ("aiApiKey"), "");

    ASSERT_TRUE (store.store ("aiApiKey", "sk-ant-one"));
    ASSERT_TRUE (store.store ("mcpToken", "token-two"));
    ASSERT_TRUE (store.store ("aiApiKey", "sk-ant-three"));

    ProtectedStore again (storeFile);
    EXPECT_EQ (again.load ("aiApiKey"), "sk-ant-three");
    EXPECT_EQ (again.load ("mcpToken"), "token-two");
    EXPECT_EQ (modeOf (storeFile), 0600u);
    EXPECT_EQ (modeOf (storeFile.getParentDirectory()), 0700u);
}

TEST_F (ProtectedStoreFile, AnEmptyValueRemovesItsEntryAndTheLastOneTheFile)
{
    ProtectedStore store (storeFile);
    ASSERT_TRUE (store.store ("aiApiKey", "sk-ant-one"));
    ASSERT_TRUE (store.store ("mcpToken", "token-two"));

    ASSERT_TRUE (store.store ("aiApiKey", {}));
    EXPECT_EQ (store.load ("aiApiKey"), "");
    EXPECT_EQ (store.load ("mcpToken"), "token-two");
    EXPECT_FALSE (storeFile.loadFileAsString().contains ("aiApiKey"));

    ASSERT_TRUE (store.store ("mcpToken", {}));
    EXPECT_FALSE (storeFile.exists());
    EXPECT_TRUE (store.store ("mcpToken", {}));  // nothing there to remove
}

TEST_F (ProtectedStoreFile, AFailedWriteLeavesTheOldValues)
{
    ProtectedStore store (storeFile);
    ASSERT_TRUE (store.store ("mcpToken", "token-kept"));
    ASSERT_TRUE (store.store ("aiApiKey", "sk-ant-kept"));

    // The temporary file beside the store can't be made.
    ASSERT_TRUE (storeFile.getSiblingFile ("secrets.json.tmp").createDirectory());
    EXPECT_FALSE (store.store ("mcpToken", "token-lost"));
    EXPECT_FALSE (store.store ("aiApiKey", {}));
    EXPECT_EQ (store.load ("mcpToken"), "token-kept");
    EXPECT_EQ (store.load ("aiApiKey"), "sk-ant-kept");

    // A folder that can't be made: a file stands where it would be.
    const auto blocked = temp.file ("blocked");
    ASSERT_TRUE (blocked.replaceWithText ("x"));
    EXPECT_FALSE (ProtectedStore (blocked.getChildFile ("secrets.json")).store ("mcpToken", "token"));
}

//==============================================================================
namespace
{
// A socket that takes connections and never says a word: a bus that hangs.
class SilentSocket
{
public:
    explicit SilentSocket (const juce::File& path)
    {
        fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        path.getFullPathName().copyToUTF8 (address.sun_path, sizeof (address.sun_path));
        listening = fd >= 0 && ::bind (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0
                    && ::listen (fd, 4) == 0;
    }

    ~SilentSocket()
    {
        if (fd >= 0)
            ::close (fd);
    }

    bool listening = false;

private:
    int fd = -1;
};
} // namespace

TEST (SecretServiceProbe, NoBusOrASilentOneMeansNoService)
{
    TempFolder temp { "velmor-bus" };
    EXPECT_FALSE (SecretServiceClient::answersOn ({}));
    EXPECT_FALSE (SecretServiceClient::answersOn ("unix:path=" + temp.path ("nobody-here")));
    EXPECT_FALSE (SecretServiceClient::answersOn ("not a bus address"));

    SilentSocket silent (temp.file ("silent"));
    ASSERT_TRUE (silent.listening);
    EXPECT_FALSE (SecretServiceClient::answersOn ("unix:path=" + temp.path ("silent"), 200));
}

//==============================================================================
namespace
{
struct ToolAnswer
{
    int exitCode = -1;
    juce::String output;
};

ToolAnswer secretTool (const juce::StringArray& arguments)
{
    juce::StringArray command { "secret-tool" };
    command.addArray (arguments);
    juce::ChildProcess child;
    if (! child.start (command, juce::ChildProcess::wantStdOut))
        return {};
    ToolAnswer answer;
    answer.output = child.readAllProcessOutput();
    answer.exitCode = (int) child.getExitCode();
    return answer;
}
} // namespace

// Runs only inside the secrets_keyring test, which starts a session bus and
// an unlocked GNOME keyring of its own and sets VELMOR_SECRET_SERVICE_TEST.
TEST (ProtectedStoreKeyring, KeepsValuesInTheSecretServiceAndMovesTheFilesOnesThere)
{
    if (std::getenv ("VELMOR_SECRET_SERVICE_TEST") == nullptr)
        GTEST_SKIP() << "runs on the keyring session of the secrets_keyring test";
    if (SecretServiceClient::session() == nullptr)
        GTEST_SKIP() << "no Secret Service answers: gnome-keyring-daemon couldn't start here";

    TempFolder temp { "velmor-secrets" };
    const auto storeFile = temp.file ("settings/secrets.json");

    {
        ProtectedStore store (storeFile);
        ASSERT_TRUE (store.usesSecretService());
        ASSERT_TRUE (store.store ("aiApiKey", "sk-ant-kept-in-the-keyring"));

        const auto found = secretTool ({ "lookup", "name", "aiApiKey" });
        EXPECT_EQ (found.exitCode, 0);
        EXPECT_EQ (found.output, "sk-ant-kept-in-the-keyring");

        // The label names the program and the value's name, not the value.
        const auto listed = secretTool ({ "search", "--all", "name", "aiApiKey" });
        EXPECT_TRUE (listed.output.contains ("label = Velmor: aiApiKey")) << listed.output;
        EXPECT_FALSE (listed.output.fromFirstOccurrenceOf ("label = ", false, false)
                          .upToFirstOccurrenceOf ("\n", false, false)
                          .contains ("sk-ant"));

        EXPECT_FALSE (storeFile.loadFileAsString().contains ("sk-ant-kept-in-the-keyring"));
        EXPECT_EQ (ProtectedStore (storeFile).load ("aiApiKey"), "sk-ant-kept-in-the-keyring");
    }

    // Values an earlier run left in the file move into the service; what
    // the file held besides stays there.
    ASSERT_TRUE (storeFile.getParentDirectory().createDirectory());
    ASSERT_TRUE (Platform::writePrivateFile (storeFile,
                                             R"({"mcpToken":"token-from-the-file","other":"stays"})"));
    {
        ProtectedStore store (storeFile);
        EXPECT_EQ (store.load ("mcpToken"), "token-from-the-file");
        EXPECT_EQ (secretTool ({ "lookup", "name", "mcpToken" }).output, "token-from-the-file");
        const auto left = storeFile.loadFileAsString();
        EXPECT_FALSE (left.contains ("token-from-the-file")) << left;
        EXPECT_TRUE (left.contains ("stays"));
        EXPECT_EQ (ProtectedStore (storeFile).load ("mcpToken"), "token-from-the-file");
    }

    // An older copy in the file gives way to the service's value and goes.
    ASSERT_TRUE (Platform::writePrivateFile (storeFile, R"({"aiApiKey":"sk-ant-stale"})"));
    EXPECT_EQ (ProtectedStore (storeFile).load ("aiApiKey"), "sk-ant-kept-in-the-keyring");
    EXPECT_FALSE (storeFile.exists());

    // An empty value removes the item.
    ASSERT_TRUE (ProtectedStore (storeFile).store ("aiApiKey", {}));
    // (secret-tool's lookup sometimes ends with 0 for no match, so its answer is read.)
    EXPECT_EQ (secretTool ({ "lookup", "name", "aiApiKey" }).output, "");
    EXPECT_EQ (secretTool ({ "search", "--all", "name", "aiApiKey" }).output, "");
    EXPECT_EQ (ProtectedStore (storeFile).load ("aiApiKey"), "");
}

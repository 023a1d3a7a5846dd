#include "WclapTestHost.h"

#include "plugins/wclap/WclapEngine.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

using namespace wclap_test;
using testing::HasSubstr;

namespace
{
void writeFile (const juce::File& file, const void* data, size_t size)
{
    file.getParentDirectory().createDirectory();
    file.replaceWithData (data, size);
}

void copyFixture (const std::string& name, const juce::File& to)
{
    juce::MemoryBlock bytes;
    ASSERT_TRUE (juce::File (fixture (name)).loadFileAsData (bytes));
    writeFile (to, bytes.getData(), bytes.getSize());
}

template <typename Condition>
bool waitFor (Condition condition)
{
    for (int i = 0; i < 1000 && ! condition(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    return condition();
}
} // namespace

TEST (WclapEngine, TimeBudgetFollowsTheConfiguredTimeout)
{
    struct Case
    {
        unsigned timeout;
        uint64_t ticks;
        bool ticker;
    };
    for (const auto& c : { Case { 0, 0, false }, Case { 1000, 102, true }, Case { 5, 2, true }, Case { 500, 52, true } })
    {
        SCOPED_TRACE (c.timeout);
        ASSERT_TRUE (wclap_global_init (c.timeout));
        EXPECT_EQ (wclap::deadlineTicks(), c.ticks);
        EXPECT_EQ (wclap::tickerRunning(), c.ticker);
    }
    wclap_global_deinit();
    EXPECT_FALSE (wclap::engineConfigured());
    EXPECT_FALSE (wclap::tickerRunning());
}

TEST (WclapEngine, TheSameTimeoutKeepsTheEngine)
{
    ASSERT_TRUE (wclap_global_init (1000));
    auto* engine = wclap::engine();
    ASSERT_TRUE (wclap_global_init (1000));
    EXPECT_EQ (wclap::engine(), engine);
    wclap_global_deinit();
}

TEST (WclapEngine, OpeningBeforeConfigurationFails)
{
    testing::internal::CaptureStderr();
    EXPECT_EQ (wclap_open (fixture ("test_plugin.wasm").c_str()), nullptr);
    EXPECT_THAT (testing::internal::GetCapturedStderr(),
                 HasSubstr ("WASM engine not configured - did wclap_global_init() succeed?\n"));
}

TEST (WclapEngineDeathTest, MisuseStopsTheProcess)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    EXPECT_DEATH (wclap_close (nullptr), "null WCLAP pointer");
    EXPECT_DEATH (wclap_get_factory (nullptr, CLAP_PLUGIN_FACTORY_ID), "null WCLAP pointer");
    EXPECT_DEATH (
        {
            wclap_global_init (1000);
            wclap_open (fixture ("test_plugin.wasm").c_str());
            wclap_global_init (500);
        },
        "Tried to reconfigure WCLAP bridge while WCLAPs are still active");
    EXPECT_DEATH (
        {
            wclap_global_init (1000);
            wclap_open (fixture ("test_plugin.wasm").c_str());
            wclap_global_deinit();
        },
        "Tried to de-init WCLAP bridge while WCLAPs are still active");
    EXPECT_DEATH (
        {
            wclap_global_init (1000);
            auto* handle = wclap_open (fixture ("test_plugin.wasm").c_str());
            const auto* factory = static_cast<const clap_plugin_factory_t*> (wclap_get_factory (handle, CLAP_PLUGIN_FACTORY_ID));
            TestHost host;
            factory->create_plugin (factory, &host.host, "velmor.test.gain");
            wclap_close (handle);
        },
        "WCLAP closed while one of its plugins was not destroyed");
}

class WclapOpen : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE (wclap_global_init (1000)); }
    void TearDown() override { wclap_global_deinit(); }

    testing_support::TempFolder temp { "velmor-wclap" };
};

TEST_F (WclapOpen, UnreadablePathsAnswerNullWithTheirMessage)
{
    temp.file ("empty.wasm").create();
    struct Case
    {
        const char* path;
        const char* message;
    };
    const std::string missing = temp.path ("missing.wclap").toStdString();
    const std::string empty = temp.path ("empty.wasm").toStdString();
    for (const auto& c : { Case { nullptr, "WCLAP path was null\n" },
                           Case { missing.c_str(), "Couldn't open ?.wclap/module.wasm or ?.wclap\n" },
                           Case { empty.c_str(), "Couldn't read WASM file\n" } })
    {
        testing::internal::CaptureStderr();
        EXPECT_EQ (wclap_open (c.path), nullptr);
        EXPECT_EQ (testing::internal::GetCapturedStderr(), c.message);
    }
}

TEST_F (WclapOpen, EveryLoadAndStartFailureIsReportedWithItsMessage)
{
    struct Case
    {
        const char* fixture;
        const char* message;
        bool opens; // start-up failures leave an open handle that reports the text
    };
    const Case cases[] = {
        { "no_entry.wasm", "clap_entry not exported", false },
        { "entry_not_global.wasm", "clap_entry is not a global (value) export", false },
        { "nonshared_import.wasm", "imports non-shared memory", false },
        { "wide_entry_narrow_memory.wasm", "32-bit memory but 64-bit clap_entry", false },
        { "no_memory.wasm", "must either export memory or import shared memory", true },
        { "small_table.wasm", "exported function table can't grow enough for CLAP host functions", true },
        { "no_malloc.wasm", "malloc not exported", true },
        { "wrong_malloc.wasm", "malloc() function signature mismatch", true },
        { "init_false.wasm", "clap_entry::init() returned false", true },
        { "null_entry.wasm", "clap_entry is NULL", true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fixture);
        testing::internal::CaptureStderr();
        auto* handle = wclap_open (fixture (c.fixture).c_str());
        const auto printed = testing::internal::GetCapturedStderr();
        if (! c.opens)
        {
            EXPECT_EQ (handle, nullptr);
            EXPECT_EQ (printed, std::string (c.message) + "\n");
            continue;
        }
        ASSERT_NE (handle, nullptr);
        char text[512] = {};
        EXPECT_TRUE (wclap_get_error (handle, text, sizeof (text)));
        EXPECT_STREQ (text, c.message);
        EXPECT_EQ (wclap_get_factory (handle, CLAP_PLUGIN_FACTORY_ID), nullptr);
        EXPECT_TRUE (wclap_close (handle));
    }
    EXPECT_EQ (wclap::openCount(), 0);
}

TEST_F (WclapOpen, ATrappingStartUpIsLatchedOnceAndLaterOnesArePrinted)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    OpenWclap wclap (fixture ("initialize_trap.wasm"));
    const auto out = testing::internal::GetCapturedStdout();
    const auto err = testing::internal::GetCapturedStderr();
    ASSERT_NE (wclap.handle, nullptr);
    EXPECT_EQ (wclap.error(), "clap_entry is NULL");
    EXPECT_THAT (out, HasSubstr ("unreachable"));
    EXPECT_THAT (err, HasSubstr ("WCLAP: `.wasiInit()` returned false\n"));
    EXPECT_EQ (wclap.handle->wclap32->group->failureText(), "_initialize() threw (trapped)");
}

TEST_F (WclapOpen, ABundleFolderIsOfferedAsThePluginFolder)
{
    copyFixture ("test_plugin.wasm", temp.file ("Gain.wclap/module.wasm"));
    for (const auto& path : { temp.path ("Gain.wclap"), temp.path ("Gain.wclap/") })
    {
        OpenWclap wclap (path.toStdString());
        ASSERT_NE (wclap.handle, nullptr);
        EXPECT_FALSE (wclap.handle->get()->isFailed());
        EXPECT_EQ (wclap.handle->wclap32->group->wclapFolder, path.toStdString());
    }
    OpenWclap plain (fixture ("test_plugin.wasm"));
    ASSERT_NE (plain.handle, nullptr);
    EXPECT_FALSE (plain.handle->wclap32->group->wclapFolder.has_value());
    char text[8] = { 'x' };
    EXPECT_FALSE (wclap_get_error (plain.handle, text, sizeof (text)));
    EXPECT_EQ (text[0], 'x');
}

TEST_F (WclapOpen, VirtualPathsMapOnlyInsideTheirFolders)
{
    copyFixture ("test_plugin.wasm", temp.file ("Gain.wclap/module.wasm"));
    OpenWclap wclap (temp.path ("Gain.wclap").toStdString());
    ASSERT_NE (wclap.handle, nullptr);
    auto& group = *wclap.handle->wclap32->group;
    const auto folder = temp.path ("Gain.wclap").toStdString();
    EXPECT_EQ (group.mapVirtualPath ("/plugin.wclap/ui/index.html"), folder + "/ui/index.html");
    EXPECT_EQ (group.mapVirtualPath ("/plugin.wclap/ui/../x"), folder + "/x");
    EXPECT_EQ (group.mapVirtualPath ("/plugin.wclap/../x"), std::nullopt);
    EXPECT_EQ (group.mapVirtualPath ("/plugin.wclap//etc/passwd"), std::nullopt);
    EXPECT_EQ (group.mapVirtualPath ("/presets/a.preset"), std::nullopt);
    EXPECT_EQ (group.mapVirtualPath ("/elsewhere/a"), std::nullopt);
}

TEST_F (WclapOpen, CopyErrorTerminatesInsideTheBuffer)
{
    OpenWclap wclap (fixture ("init_false.wasm"));
    ASSERT_NE (wclap.handle, nullptr);
    char one[1] = { 'x' };
    EXPECT_TRUE (wclap_get_error (wclap.handle, one, 1));
    EXPECT_EQ (one[0], '\0');
    char small[6];
    std::memset (small, 'x', sizeof (small));
    EXPECT_TRUE (wclap_get_error (wclap.handle, small, sizeof (small)));
    EXPECT_STREQ (small, "clap_");
}

TEST_F (WclapOpen, AModuleWithA64BitMemoryListsItsPlugins)
{
    OpenWclap wclap (fixture ("wide.wasm"));
    ASSERT_NE (wclap.handle, nullptr);
    ASSERT_NE (wclap.handle->wclap64, nullptr);
    EXPECT_EQ (wclap.error(), "");
    const auto* factory = wclap.factory();
    ASSERT_NE (factory, nullptr);
    ASSERT_EQ (factory->get_plugin_count (factory), 1u);
    const auto* d = factory->get_plugin_descriptor (factory, 0);
    EXPECT_STREQ (d->id, "velmor.test.wide");
    EXPECT_STREQ (d->name, "Wide Test");
    EXPECT_EQ (d->vendor, nullptr);
    EXPECT_EQ (d->clap_version.revision, 7u);
    ASSERT_NE (d->features[0], nullptr);
    EXPECT_STREQ (d->features[0], "instrument");
    EXPECT_EQ (d->features[1], nullptr);
    TestHost host;
    EXPECT_EQ (factory->create_plugin (factory, &host.host, "velmor.test.wide"), nullptr);
}

//==============================================================================
// Memory views, text and the host arena

TEST_F (WclapOpen, MemoryViewsStayInsideThePluginMemory)
{
    OpenWclap wclap (fixture ("test_plugin.wasm"));
    ASSERT_NE (wclap.handle, nullptr);
    auto& instance = *wclap.handle->wclap32->mainInstance;
    const uint64_t size = instance.memorySize();
    ASSERT_GT (size, 16u);
    auto* base = instance.view (0, 1);
    EXPECT_EQ (instance.view (size - 8, 8), base + size - 8);
    EXPECT_EQ (instance.view (size - 1, 8), base + size - 8);   // moved back to end at the last byte
    EXPECT_EQ (instance.view (~0ull, 8), base + size - 8);      // no wrap-around
    EXPECT_EQ (instance.view (0, size), base);
    EXPECT_EQ (instance.view (0, size + 1), nullptr);           // longer than the memory
    EXPECT_EQ (instance.view (8, ~0ull), nullptr);

    // Text at the memory's end ends there, terminated by the host.
    const char tail[4] = { 'a', 'b', 'c', 'd' };
    ASSERT_TRUE (instance.write (size - 4, tail, 4));
    EXPECT_EQ (instance.readText (size - 4, 1024), "abcd");
    EXPECT_EQ (instance.readText (size, 1024), "");
    EXPECT_EQ (instance.readText (size - 4, 2), "ab");
}

TEST_F (WclapOpen, TheHostArenaGrowsFourfoldAndScopesNest)
{
    OpenWclap wclap (fixture ("test_plugin.wasm"));
    ASSERT_NE (wclap.handle, nullptr);
    auto& pool = *wclap.handle->wclap32->arenaPool;
    {
        wclap::HostArenaScope scope (pool.acquire());
        const auto start = scope.arena.position;
        const auto a = scope.allocate (3, 1);
        const auto b = scope.allocate (8, 8);
        EXPECT_EQ (a, start);
        EXPECT_EQ (b % 8, 0u);
        const auto before = scope.arena.position;
        {
            wclap::HostArenaScope inner (scope.arena);
            inner.allocate (100, 4);
            EXPECT_GT (scope.arena.position, before);
        }
        EXPECT_EQ (scope.arena.position, before);
        testing::internal::CaptureStderr();
        const auto big = scope.allocate (100000, 8);
        EXPECT_EQ (testing::internal::GetCapturedStderr(),
                   "WCLAP: growing host arena (malloc) mid-call to 65536\n"
                   "WCLAP: growing host arena (malloc) mid-call to 262144\n");
        EXPECT_NE (big, 0u);
        EXPECT_EQ (scope.arena.end - scope.arena.base, 262144u);
        EXPECT_EQ (scope.allocate (~0ull - 4, 8), 0u); // an impossible request fails, nothing wraps
    }
    EXPECT_GE (pool.idleCount(), 1u);
}

//==============================================================================
// Threads

TEST_F (WclapOpen, APluginStartsAtMost64ThreadsAndTheyStopAtClose)
{
    // Starting 64 threads is one call into the plugin; under the sanitizers
    // each thread's instance takes several times as long to make, so the
    // call gets a budget to match.
#if VELMOR_SANITIZED
    const unsigned int budgetMs = 20000;
#else
    const unsigned int budgetMs = 1000;
#endif
    wclap_global_deinit();
    ASSERT_TRUE (wclap_global_init (budgetMs));

    testing::internal::CaptureStdout();
    {
        OpenWclap wclap (fixture ("threads.wasm"));
        ASSERT_NE (wclap.handle, nullptr);
        auto& w = *wclap.handle->wclap32;
        EXPECT_FALSE (w.isFailed()) << wclap.error();
        EXPECT_EQ (w.liveThreadCount(), 64);
        int32_t ids[70] = {};
        ASSERT_TRUE (w.mainInstance->read (0x200, ids, sizeof (ids)));
        for (int i = 0; i < 64; ++i)
            EXPECT_EQ (ids[i], i + 1);
        for (int i = 64; i < 70; ++i)
            EXPECT_EQ (ids[i], -1);
        EXPECT_TRUE (waitFor ([&] {
            int32_t started = 0;
            w.mainInstance->read (0x100, &started, 4);
            return started == 64;
        }));

        // Past a call's time budget (budget / 10 + 2 ticks of 10 ms) the threads run on.
        std::this_thread::sleep_for (std::chrono::milliseconds (budgetMs + 300));
        EXPECT_EQ (w.liveThreadCount(), 64);
        EXPECT_FALSE (w.isFailed());

        // Let them all finish: a finished thread's id is given again.
        const int32_t stop = 1;
        w.mainInstance->write (0x104, &stop, 4);
        EXPECT_TRUE (waitFor ([&] { return w.liveThreadCount() == 0; }));
        const int32_t go = 0;
        w.mainInstance->write (0x104, &go, 4);
        EXPECT_EQ (w.spawnThread (7), 1);
        EXPECT_EQ (w.spawnThread (8), 2);
        EXPECT_EQ (w.liveThreadCount(), 2);
        // Closing asks the spinning threads to stop and waits for them.
    }
    const auto out = testing::internal::GetCapturedStdout();
    EXPECT_THAT (out, HasSubstr ("\"WCLAP thread starting\" = WCLAP thread starting\n"));
    EXPECT_THAT (out, HasSubstr ("\"WCLAP thread finished\" = WCLAP thread finished\n"));
    EXPECT_EQ (wclap::openCount(), 0);
}

TEST (WclapThreads, WithoutTimeoutsThreadsStillStopAtClose)
{
    ASSERT_TRUE (wclap_global_init (0));
    testing::internal::CaptureStdout();
    {
        OpenWclap wclap (fixture ("threads.wasm"));
        ASSERT_NE (wclap.handle, nullptr);
        EXPECT_EQ (wclap.handle->wclap32->liveThreadCount(), 64);
    }
    testing::internal::GetCapturedStdout();
    EXPECT_EQ (wclap::openCount(), 0);
    wclap_global_deinit();
}

TEST_F (WclapOpen, RegistrationOnAFailedGroupStoresTheFailureIndex)
{
    OpenWclap wclap (fixture ("test_plugin.wasm"));
    ASSERT_NE (wclap.handle, nullptr);
    auto& w = *wclap.handle->wclap32;
    w.group->setErrorMessage ("broken on purpose");
    EXPECT_FALSE (w.registerHostFunctions (*w.mainInstance));
    EXPECT_EQ (w.hostIndices[wclap::hostGetExtension], 0xffffffffu);
    EXPECT_EQ (wclap.error(), "failed to register function");
}

TEST_F (WclapOpen, AFailedWclapStartsNoThread)
{
    testing::internal::CaptureStdout();
    OpenWclap wclap (fixture ("threads.wasm"));
    ASSERT_NE (wclap.handle, nullptr);
    auto& w = *wclap.handle->wclap32;
    w.fail ("failed on purpose");
    EXPECT_EQ (w.spawnThread (1), -1);
    const int32_t stop = 1;
    w.mainInstance->write (0x104, &stop, 4);
    EXPECT_TRUE (waitFor ([&] { return w.liveThreadCount() == 0; }));
    testing::internal::GetCapturedStdout();
}

TEST_F (WclapOpen, HostFunctionsTakeTheSameIndicesInEveryInstance)
{
    // Without a time budget: the plugin's init starts 64 threads, which on a
    // busy machine may take longer than a call's budget, and this is about
    // the instances, not the budget.
    ASSERT_TRUE (wclap_global_init (0));
    testing::internal::CaptureStdout();
    OpenWclap wclap (fixture ("threads.wasm"));
    ASSERT_NE (wclap.handle, nullptr);
    auto& w = *wclap.handle->wclap32;
    ASSERT_FALSE (w.isFailed()) << wclap.error();
    const auto first = w.hostIndices[wclap::hostGetExtension];
    EXPECT_GT (first, 0u);
    for (int i = 1; i < wclap::hostFunctionCount; ++i)
        EXPECT_EQ (w.hostIndices[(size_t) i], first + (uint32_t) i);
    const int32_t stop = 1;
    w.mainInstance->write (0x104, &stop, 4);
    EXPECT_TRUE (waitFor ([&] { return w.liveThreadCount() == 0; }));

    // An instance whose table is one entry longer can't line up.
    auto instance = w.group->makeInstance();
    ASSERT_NE (instance, nullptr);
    wasmtime_val_t null {};
    null.kind = WASMTIME_FUNCREF;
    uint64_t previous = 0;
    ASSERT_EQ (wasmtime_table_grow (instance->context, &instance->functionTable, 1, &null, &previous), nullptr);
    EXPECT_FALSE (w.registerHostFunctions (*instance));
    EXPECT_EQ (wclap.error(), "function index mismatch");
    testing::internal::GetCapturedStdout();
}

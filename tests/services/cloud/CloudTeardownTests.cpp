#include "CloudTestSupport.h"

using namespace cloud_tests;

TEST_F (CloudFixture, DestroyingTheClientEndsARunningDownloadAndDropsLateCallbacks)
{
    // A long download that stops after its first piece and never goes on.
    route ("/f/long.wav", [] { Reply r { 200, std::string (4 << 20, 'a') }; r.stallAfter = 65536; return r; }());
    auto cloud = make();

    route ("/api/apps/0123456789abcdef01234567/entities/TorkaContent", ok ("[]"));

    // The listing runs first; by the time the download stalls its answer has
    // been posted, and nothing has run the message loop since.
    Outcome listing, installing, queued;
    cloud->listContent (listing.done());
    cloud->installContent (item ({ { "kind", "loop" }, { "title", "Long" }, { "id", "l" }, { "file_url", at ("/f/long.wav") } }),
                           content, installing.done(), installing.onProgress());
    cloud->listContent (queued.done());
    const auto part = content.getChildFile ("Loops/Long.wav.part");
    const auto end = juce::Time::getMillisecondCounter() + 60000;
    while (! (server.waiting() == 1 && part.existsAsFile()) && juce::Time::getMillisecondCounter() < end)
        juce::Thread::sleep (5);
    ASSERT_EQ (server.waiting(), 1);
    ASSERT_TRUE (part.existsAsFile());

    cloud.reset();

    // The job ended before destruction returned: it has cleaned up after itself.
    EXPECT_FALSE (part.exists());
    EXPECT_FALSE (content.getChildFile ("Loops/Long.wav").exists());

    drainMessages();
    EXPECT_EQ (listing.calls, 0);
    EXPECT_EQ (installing.calls, 0);
    EXPECT_TRUE (installing.progress.empty());
    EXPECT_EQ (queued.calls, 0);
    EXPECT_EQ (server.requests().size(), 2u) << "the queued listing never ran";
}

#include "platform/SingleInstance.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>

namespace
{
using Platform::SingleInstance;

TEST (SingleInstance, ALaterStartHandsOverToTheFirst)
{
    testing_support::TempFolder temp;
    const auto folder = temp.file ("instance");

    std::atomic<int> starts { 0 };
    SingleInstance first (folder);
    ASSERT_EQ (first.claim ([&] { ++starts; }), SingleInstance::Claim::first);

    struct stat info {};
    ASSERT_EQ (::stat (folder.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0700u);

    SingleInstance second (folder);
    EXPECT_EQ (second.claim ([] {}), SingleInstance::Claim::handedOver);
    EXPECT_TRUE (second.tellRunningInstance());
    for (int i = 0; i < 200 && starts < 2; ++i)
        juce::Thread::sleep (5);
    EXPECT_EQ (starts.load(), 2);
}

TEST (SingleInstance, ASocketLeftByAnEndedStudioIsTakenOver)
{
    testing_support::TempFolder temp;
    const auto folder = temp.file ("instance");
    {
        SingleInstance ended (folder);
        ASSERT_EQ (ended.claim ([] {}), SingleInstance::Claim::first);
    }
    ASSERT_TRUE (folder.getChildFile ("studio.sock").replaceWithText ("left over"));

    SingleInstance next (folder);
    EXPECT_FALSE (next.tellRunningInstance());
    EXPECT_EQ (next.claim ([] {}), SingleInstance::Claim::first);
}
} // namespace

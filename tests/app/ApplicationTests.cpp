#include "support/TempFolder.h"

#include "support/TestWindowManager.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <juce_core/juce_core.h>

// The built program as users start it: a scanning child with no display,
// and a second studio start that hands over to the first.
namespace
{
int runWithoutDisplay (const juce::StringArray& arguments, const juce::File& folder)
{
    juce::StringArray command { "env", "-u", "DISPLAY", "--chdir=" + folder.getFullPathName(), VELMOR_APP };
    command.addArray (arguments);
    juce::ChildProcess child;
    if (! child.start (command, 0))
        return -1;
    if (! child.waitForProcessToFinish (30000))
    {
        child.kill();
        return -2;
    }
    return (int) child.getExitCode();
}

TEST (ScanningChild, AnswersWithItsExitCodesWithoutADisplay)
{
    testing_support::TempFolder temp;
    ASSERT_TRUE (temp.file ("plugin.clap").replaceWithText ("not a plugin"));
    const auto plugin = temp.file ("plugin.clap").getFullPathName();
    const auto answerFile = temp.file ("answer.json").getFullPathName();

    // The scanner passes whole absolute paths; a relative answer file is refused.
    const struct
    {
        juce::StringArray arguments;
        int exitCode;
    } cases[] = {
        { { "--scan-plugin", plugin, answerFile }, 0 },
        { { "--scan-plugin", plugin, answerFile, "extra" }, 0 },
        { { "--scan-plugin", plugin, temp.file ("no such folder/answer.json").getFullPathName() }, 3 },
        { { "--scan-plugin", plugin, "answer.json" }, 3 },
        { { "--scan-plugin", plugin }, 2 },
        { { "--scan-plugin" }, 2 },
        { { "\"C:/x --scan-plugin y\"", "a", "b" }, 2 },
        { { "--SCAN-PLUGIN", "plugin.clap", "answer.json" }, 1 },  // a studio start: it needs a display
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments.joinIntoString (" "));
        temp.file ("answer.json").deleteFile();
        EXPECT_EQ (runWithoutDisplay (c.arguments, temp.folder), c.exitCode);
        if (c.exitCode == 0)
        {
            const auto answer = juce::JSON::parse (temp.file ("answer.json"));
            EXPECT_TRUE (answer["plugins"].isArray());
            EXPECT_TRUE (answer["error"].toString().isNotEmpty()) << "not a plugin";
        }
    }
}

// The id of a running (not yet reaped) child process of `parent` whose
// /proc folder `matches`, or 0.
template <typename Matches>
long childOf (long parent, Matches matches)
{
    for (const auto& entry : juce::File ("/proc").findChildFiles (juce::File::findDirectories, false))
    {
        const auto pid = entry.getFileName().getLargeIntValue();
        if (pid <= 0 || ! entry.getFileName().containsOnly ("0123456789"))
            continue;
        const auto stat = entry.getChildFile ("stat").loadFileAsString();
        const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false), " ", {});
        if (fields.size() >= 3 && fields[1] != "Z" && fields[2].getLargeIntValue() == (juce::int64) parent && matches (entry))
            return (long) pid;
    }
    return 0;
}

// The id of a running child process of this one started from the program
// file, or 0: its windows carry it as _NET_WM_PID.
long childRunning (const char* program)
{
    const auto wanted = juce::File (program).getFullPathName();
    return childOf ((long) ::getpid(), [&] (const juce::File& entry) {
        return entry.getChildFile ("exe").getLinkedTarget().getFullPathName() == wanted;
    });
}

// A process's command line, its arguments (NUL-separated in /proc) joined by spaces.
juce::String commandLine (const juce::File& processFolder)
{
    juce::MemoryBlock bytes;
    processFolder.getChildFile ("cmdline").loadFileAsData (bytes);
    auto* data = static_cast<char*> (bytes.getData());
    for (size_t i = 0; i < bytes.getSize(); ++i)
        if (data[i] == 0)
            data[i] = ' ';
    return juce::String::fromUTF8 (data, (int) bytes.getSize());
}

TEST (Studio, ASecondStartHandsOverAndEndsAndTheFirstComesToTheFront)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs a display (the suite runs under Xvfb)";

    testing_support::TestWindowManager windows;
    ASSERT_TRUE (windows.isRunning());

    // The studio's services stay off the network: the internet switch starts on.
    const auto settings = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Torka/Velmor");
    ASSERT_TRUE (settings.createDirectory().wasOk());
    ASSERT_TRUE (settings.getChildFile ("network.json").replaceWithText ("{\"blocked\": true}"));

    juce::ChildProcess first;
    ASSERT_TRUE (first.start (juce::StringArray { VELMOR_APP }, 0));

    const auto socket = juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                            .getChildFile (".cache/Velmor/instance/studio.sock");
    const auto studioShown = [&] {
        for (const auto& name : windows.mapped())
            if (name.find ("Velmor") != std::string::npos)
                return true;
        return false;
    };
    // Generous deadlines: a busy machine may take long to start a studio.
    for (int i = 0; i < 3000 && ! (socket.exists() && studioShown()); ++i)
        juce::Thread::sleep (20);
    ASSERT_TRUE (socket.exists());
    ASSERT_TRUE (studioShown());

    // The first studio's process: other tests' windows share the X server.
    const auto firstPid = childRunning (VELMOR_APP);
    ASSERT_GT (firstPid, 0);
    const auto activationsOfFirst = [&] {
        const auto pids = windows.activationPids();
        return std::count (pids.begin(), pids.end(), firstPid);
    };
    // Its window asks to be activated as it opens.
    for (int i = 0; i < 3000 && activationsOfFirst() == 0; ++i)
        juce::Thread::sleep (20);

    // The studio asks to be activated a few times while it opens; those are
    // over once none has come for a while.
    auto activationsBefore = activationsOfFirst();
    for (int quiet = 0, i = 0; quiet < 100 && i < 1500; ++i)
    {
        juce::Thread::sleep (20);
        const auto now = activationsOfFirst();
        quiet = now == activationsBefore ? quiet + 1 : 0;
        activationsBefore = now;
    }

    juce::ChildProcess second;
    ASSERT_TRUE (second.start (juce::StringArray { VELMOR_APP }, 0));
    ASSERT_TRUE (second.waitForProcessToFinish (60000));
    EXPECT_EQ (second.getExitCode(), 0u);
    EXPECT_TRUE (first.isRunning()) << "the first studio goes on";

    for (int i = 0; i < 3000 && activationsOfFirst() == activationsBefore; ++i)
        juce::Thread::sleep (20);
    EXPECT_GT (activationsOfFirst(), activationsBefore) << "the first studio asked to come to the front";

    // The page's browser process, started from the program file by the studio.
    const auto browserChild = [&] {
        return childOf (firstPid, [] (const juce::File& entry) {
            return commandLine (entry).contains ("--juce-gtkwebkitfork-child");
        });
    };
    // (Not looked for under ThreadSanitizer: the studio forks it from a
    // multi-threaded process, which the sanitizer can't follow.)
#if VELMOR_THREAD_SANITIZED
    (void) browserChild;
    const long browser = 0;
#else
    auto browser = browserChild();
    for (int i = 0; i < 3000 && browser == 0; ++i)
    {
        juce::Thread::sleep (20);
        browser = browserChild();
    }
    EXPECT_GT (browser, 0) << "the studio shows its page in a browser process of its own";
#endif

    // Killed, the studio takes its browser process with it.
    first.kill();
    const auto alive = [] (long pid) {
        const auto stat = juce::File ("/proc/" + juce::String (pid) + "/stat").loadFileAsString();
        return stat.isNotEmpty() && ! stat.fromLastOccurrenceOf (")", false, false).trim().startsWith ("Z");
    };
    for (int i = 0; i < 3000 && browser > 0 && alive (browser); ++i)
        juce::Thread::sleep (20);
    EXPECT_FALSE (browser > 0 && alive (browser)) << "the browser process outlived the studio";
}
} // namespace

#include "engine/AudioEngine.h"
#include "services/settings/SettingsFolder.h"
#include "support/MessagePump.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

// The whole way from the engine to a real audio server: a JACK server of the
// test's own, on JACK's dummy back end (no sound card needed), under a name no
// other test process uses.

namespace
{
juce::File findJackd()
{
    const auto path = juce::String (std::getenv ("PATH") != nullptr ? std::getenv ("PATH") : "/usr/bin:/bin");
    for (const auto& folder : juce::StringArray::fromTokens (path, ":", {}))
    {
        const auto candidate = juce::File::isAbsolutePath (folder) ? juce::File (folder).getChildFile ("jackd")
                                                                   : juce::File();
        if (candidate.existsAsFile() && ::access (candidate.getFullPathName().toRawUTF8(), X_OK) == 0)
            return candidate;
    }
    return {};
}

// jackd as a child process. It is stopped with SIGTERM, on which it removes
// its shared-memory files; SIGKILL is the last resort.
class JackServer
{
public:
    JackServer (const juce::File& jackd, const juce::String& name, const juce::File& logFile)
    {
        const juce::StringArray args { jackd.getFullPathName(), "-n", name, "-d", "dummy", "-r", "48000", "-p", "256" };
        std::vector<std::string> strings;
        for (const auto& a : args)
            strings.push_back (a.toStdString());
        std::vector<char*> argv;
        for (auto& s : strings)
            argv.push_back (s.data());
        argv.push_back (nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, logFile.getFullPathName().toRawUTF8(),
                                          O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2 (&actions, STDOUT_FILENO, STDERR_FILENO);

        if (posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy (&actions);
    }

    ~JackServer() { stop(); }

    bool started() const { return pid > 0; }

    bool running()
    {
        if (pid <= 0)
            return false;
        if (::waitpid (pid, nullptr, WNOHANG) == 0)
            return true;
        pid = -1;  // it ended and has been reaped
        return false;
    }

    void stop()
    {
        if (! running())
            return;

        ::kill (pid, SIGTERM);
        for (int i = 0; i < 100; ++i)  // at most 5 s
        {
            if (::waitpid (pid, nullptr, WNOHANG) == pid)
            {
                pid = -1;
                return;
            }
            juce::Thread::sleep (50);
        }

        ::kill (pid, SIGKILL);
        ::waitpid (pid, nullptr, 0);
        pid = -1;
    }

private:
    pid_t pid = -1;
};

// JACK_DEFAULT_SERVER for this process while the test runs, so the toolkit's
// JACK clients find the test's server.
class ScopedDefaultServer
{
public:
    explicit ScopedDefaultServer (const juce::String& name) { ::setenv ("JACK_DEFAULT_SERVER", name.toRawUTF8(), 1); }
    ~ScopedDefaultServer() { ::unsetenv ("JACK_DEFAULT_SERVER"); }
};

// Counts the device's blocks beside the engine.
class BlockCounter : public juce::AudioIODeviceCallback
{
public:
    void audioDeviceIOCallbackWithContext (const float* const*, int, float* const*, int, int,
                                           const juce::AudioIODeviceCallbackContext&) override
    {
        blocks.fetch_add (1);
    }

    void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
    void audioDeviceStopped() override {}

    std::atomic<int> blocks { 0 };
};

template <typename Condition>
bool waitFor (int milliseconds, Condition&& condition)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return false;
        testing_support::dispatchMessagesFor (20);
    }
    return true;
}

bool serverOffersSystemPorts()
{
    std::unique_ptr<juce::AudioIODeviceType> jack (juce::AudioIODeviceType::createAudioIODeviceType_JACK());
    if (jack == nullptr)
        return false;
    jack->scanForDevices();
    return jack->getDeviceNames (false).contains ("system");
}
} // namespace

TEST (EngineDeviceJack, EngineRunsOnAJackServerAndRemembersIt)
{
    const auto jackd = findJackd();
    if (jackd == juce::File())
        GTEST_SKIP() << "jackd is not installed (the Debian package jackd2, which scripts/setup installs)";

    const auto setupFile = SettingsFolder::file ("audio.xml");
    setupFile.deleteFile();

    testing_support::TempFolder folder ("velmor-jack");
    const auto serverName = "velmor-test-" + juce::String ((int) ::getpid()) + "-"
                            + juce::String::toHexString ((juce::int64) juce::Time::getHighResolutionTicks());
    const ScopedDefaultServer defaultServer (serverName);

    JackServer server (jackd, serverName, folder.file ("jackd.log"));
    ASSERT_TRUE (server.started()) << "jackd didn't start";

    const bool up = waitFor (10000, [&] { return ! server.running() || serverOffersSystemPorts(); });
    ASSERT_TRUE (up && server.running()) << "the JACK server didn't come up:\n"
                                         << folder.file ("jackd.log").loadFileAsString();

    {
        AudioEngine engine;
        auto& manager = engine.deviceManager();

        // The settings page's choice: the JACK server's ports, both ways.
        if (manager.getCurrentAudioDeviceType() != "JACK")
            manager.setCurrentAudioDeviceType ("JACK", false);
        auto setup = manager.getAudioDeviceSetup();
        setup.outputDeviceName = "system";
        setup.inputDeviceName = "system";
        setup.inputChannels.setRange (0, 2, true);
        setup.outputChannels.setRange (0, 2, true);
        setup.useDefaultInputChannels = false;
        setup.useDefaultOutputChannels = false;
        ASSERT_EQ (manager.setAudioDeviceSetup (setup, true), "");

        BlockCounter counter;
        manager.addAudioCallback (&counter);

        auto* device = manager.getCurrentAudioDevice();
        ASSERT_NE (device, nullptr);
        EXPECT_EQ (device->getTypeName(), "JACK");
        EXPECT_EQ (device->getCurrentSampleRate(), 48000.0);
        EXPECT_EQ (device->getCurrentBufferSizeSamples(), 256);
        EXPECT_EQ (engine.outputChannelNames(), juce::StringArray ({ "playback_1", "playback_2" }));
        EXPECT_EQ (engine.inputChannelNames(), juce::StringArray ({ "capture_1", "capture_2" }));

        // The engine's own callback runs: it was prepared at the server's
        // rate and its renders move the song on.
        EXPECT_TRUE (engine.isDeviceRunning());
        EXPECT_EQ (engine.deviceSampleRate(), 48000.0);
        engine.transport().setPlaying (true);
        EXPECT_TRUE (waitFor (5000, [&] { return counter.blocks.load() >= 20 && engine.transport().position.load() > 0.0; }))
            << counter.blocks.load() << " blocks, position " << engine.transport().position.load();

        // The device manager's change reached the engine, which wrote the set-up.
        EXPECT_TRUE (waitFor (5000, [&] { return setupFile.existsAsFile(); }));
        const auto xml = juce::parseXML (setupFile);
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getTagName(), "DEVICESETUP");
        EXPECT_EQ (xml->getStringAttribute ("deviceType"), "JACK");
        EXPECT_EQ (xml->getStringAttribute ("audioOutputDeviceName"), "system");
        EXPECT_EQ (xml->getDoubleAttribute ("audioDeviceRate"), 48000.0);

        manager.removeAudioCallback (&counter);
        engine.transport().setPlaying (false);
    }

    // The engine (and its JACK client) is gone before the server stops.
    server.stop();
    EXPECT_FALSE (server.running());
    setupFile.deleteFile();
}

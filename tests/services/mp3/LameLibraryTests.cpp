#include "services/mp3/LameLibrary.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

extern char** environ;

// LAME loads once per process, so each way of loading it is tried in a
// process of its own: the probe beside these tests (in a folder with no LAME
// beside it) started with the environment the case needs.

namespace
{
// The probe's answer when started with VELMOR_MP3LAME unset (null) or set to a value.
std::string probe (const char* variable)
{
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
        if (std::strncmp (*e, "VELMOR_MP3LAME=", 15) != 0)
            env.emplace_back (*e);
    if (variable != nullptr)
        env.push_back (std::string ("VELMOR_MP3LAME=") + variable);

    std::vector<char*> envp;
    for (auto& entry : env)
        envp.push_back (entry.data());
    envp.push_back (nullptr);

    int pipeEnds[2];
    if (::pipe (pipeEnds) != 0)
        return "no pipe";

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose (&actions, pipeEnds[0]);

    std::string path = VELMOR_LAME_PROBE;
    char* argv[] = { path.data(), nullptr };
    pid_t child = 0;
    const int spawned = posix_spawn (&child, path.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy (&actions);
    ::close (pipeEnds[1]);

    std::string output;
    char chunk[256];
    for (ssize_t got; spawned == 0 && (got = ::read (pipeEnds[0], chunk, sizeof chunk)) > 0;)
        output.append (chunk, (size_t) got);
    ::close (pipeEnds[0]);

    int status = 0;
    if (spawned == 0)
        ::waitpid (child, &status, 0);
    return spawned == 0 && WIFEXITED (status) && WEXITSTATUS (status) == 0 ? output : "the probe failed";
}
} // namespace

TEST (LameLibrary, EachWayOfLoadingGivesItsSentence)
{
    testing_support::TempFolder folder;
    const auto notALibrary = folder.file ("not-lame.so");
    ASSERT_TRUE (notALibrary.replaceWithText ("not a library"));

    // Debian's LAME, which the build also puts beside the tests.
    const auto real = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                          .getParentDirectory()
                          .getChildFile ("libmp3lame.so.0");
    ASSERT_TRUE (real.existsAsFile());

    struct Case
    {
        const char* what;
        std::string variable;
        bool set;
        std::string expected;
    };
    const std::vector<Case> cases {
        { "no variable, no file beside the program", "", false,
          "MP3 export needs LAME (libmp3lame.so.0) next to Velmor: building Velmor puts it there." },
        { "an empty variable counts as none", "", true,
          "MP3 export needs LAME (libmp3lame.so.0) next to Velmor: building Velmor puts it there." },
        { "the variable names a missing file", folder.path ("gone/mp3lame.so").toStdString(), true,
          "LAME (mp3lame.so) couldn't be loaded." },
        { "the variable names a file that is no library", notALibrary.getFullPathName().toStdString(), true,
          "LAME (not-lame.so) couldn't be loaded." },
        { "a LAME without lame_get_lametag_frame", VELMOR_INCOMPLETE_LAME, true,
          "This LAME (libincompletelame.so) is missing what Velmor needs." },
        { "the variable names Debian's LAME", real.getFullPathName().toStdString(), true, "loaded" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (probe (c.set ? c.variable.c_str() : nullptr), c.expected);
    }
}

TEST (LameLibrary, TheFileBesideTheProgramLoads)
{
    // This process: no variable (the test run sets none), the build's copy beside it.
    if (std::getenv ("VELMOR_MP3LAME") != nullptr)
        GTEST_SKIP() << "VELMOR_MP3LAME is set for this run";

    const auto& lame = LameLibrary::get();
    EXPECT_EQ (lame.error(), juce::String());
    EXPECT_NE (lame.lame_get_lametag_frame, nullptr);
    EXPECT_EQ (&LameLibrary::get(), &lame);  // one instance
}

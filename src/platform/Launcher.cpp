#include "platform/Launcher.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>
#include <sys/wait.h>

#include <mutex>
#include <vector>

extern char** environ;

namespace Platform
{
namespace
{
// xdg-open hands over and ends quickly; those that have ended are reaped at
// the next launch, so no thread waits for them and at most a few stay unreaped.
void reapEnded (pid_t started)
{
    static std::mutex lock;
    static std::vector<pid_t> running;
    std::lock_guard<std::mutex> hold (lock);

    std::erase_if (running, [] (pid_t child)
    {
        int status = 0;
        return ::waitpid (child, &status, WNOHANG) != 0;
    });
    if (started > 0)
        running.push_back (started);
}

bool isWebAddress (const juce::String& target)
{
    const auto lower = target.toLowerCase();
    const auto rest = lower.startsWith ("https://") ? target.substring (8)
                      : lower.startsWith ("http://") ? target.substring (7)
                                                      : juce::String();
    if (rest.isEmpty())
        return false;

    // A host must follow, and nothing in the address may be blank or a
    // control character (xdg-open would read it as a second word elsewhere).
    const auto host = rest.upToFirstOccurrenceOf ("/", false, false).upToFirstOccurrenceOf ("?", false, false);
    if (host.isEmpty() || host.startsWithChar ('-'))
        return false;

    for (auto c : target)
        if (c <= ' ' || c == 0x7f)
            return false;
    return true;
}
} // namespace

juce::String launchRefusal (const juce::String& target)
{
    if (target.isEmpty())
        return "There is nothing to open.";

    if (isWebAddress (target))
        return {};

    if (target.containsChar ('\n') || target.containsChar ('\r') || target.containsChar (0))
        return "\"" + target.removeCharacters ("\r\n") + "\" can't be opened.";

    if (! target.startsWithChar ('/') || ! juce::File::isAbsolutePath (target))
        return "\"" + target + "\" can't be opened: only a full path or a web address can.";

    if (! juce::File (target).exists())
        return "\"" + target + "\" can't be opened: it isn't there.";

    return {};
}

juce::String openWithDesktop (const juce::String& target)
{
    if (auto refusal = launchRefusal (target); refusal.isNotEmpty())
        return refusal;

    // A path is always absolute here, so it can't be taken for an option.
    std::string program = "xdg-open";
    std::string argument = target.toStdString();
    char* argv[] = { program.data(), argument.data(), nullptr };

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

    pid_t child = 0;
    const auto failed = posix_spawnp (&child, "xdg-open", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy (&actions);

    if (failed != 0)
        return "The desktop couldn't be asked to open \"" + target + "\" (xdg-open didn't start).";

    reapEnded (child);
    return {};
}
} // namespace Platform

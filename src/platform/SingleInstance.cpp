#include "platform/SingleInstance.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace Platform
{
namespace
{
bool addressFor (const juce::File& file, sockaddr_un& address)
{
    const auto path = file.getFullPathName().toStdString();
    std::memset (&address, 0, sizeof (address));
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof (address.sun_path))
        return false;
    std::memcpy (address.sun_path, path.c_str(), path.size());
    return true;
}

// A folder of the user's own, mode 0700, owned by this user.
bool makePrivateFolder (const juce::File& folder)
{
    if (! folder.getParentDirectory().createDirectory())
        return false;

    const auto path = folder.getFullPathName().toStdString();
    if (::mkdir (path.c_str(), 0700) != 0 && errno != EEXIST)
        return false;

    struct stat info {};
    if (::lstat (path.c_str(), &info) != 0 || ! S_ISDIR (info.st_mode) || info.st_uid != ::getuid())
        return false;
    return ::chmod (path.c_str(), 0700) == 0;
}
} // namespace

class SingleInstance::Listener final : public juce::Thread
{
public:
    Listener (int fdToUse, std::function<void()> callback)
        : juce::Thread ("Velmor instance hand-over"), fd (fdToUse), onAnotherStart (std::move (callback))
    {
    }

    ~Listener() override
    {
        // The loop looks at its exit flag every 50 ms: waited for, never killed.
        stopThread (-1);
        ::close (fd);
    }

    void run() override
    {
        while (! threadShouldExit())
        {
            pollfd waiting { fd, POLLIN, 0 };
            if (::poll (&waiting, 1, 50) <= 0)
                continue;

            const int peer = ::accept4 (fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (peer < 0)
                continue;

            char byte = 0;
            pollfd reading { peer, POLLIN, 0 };
            const bool said = ::poll (&reading, 1, 1000) > 0 && ::read (peer, &byte, 1) == 1 && byte == 'R';
            if (said)
            {
                const char answer = 'K';
                [[maybe_unused]] auto written = ::write (peer, &answer, 1);
                if (onAnotherStart)
                    onAnotherStart();
            }
            ::close (peer);
        }
    }

private:
    int fd;
    std::function<void()> onAnotherStart;
};

juce::File SingleInstance::defaultFolder()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory)
        .getChildFile (".cache/Velmor/instance");
}

SingleInstance::SingleInstance (juce::File folderToUse) : folder (std::move (folderToUse)) {}

SingleInstance::~SingleInstance()
{
    if (listener != nullptr)
    {
        listener.reset();
        ::unlink (socketFile().getFullPathName().toRawUTF8());
    }
}

SingleInstance::Claim SingleInstance::claim (std::function<void()> onAnotherStart)
{
    if (listener != nullptr)
        return Claim::first;
    if (! makePrivateFolder (folder))
        return Claim::failed;

    sockaddr_un address;
    if (! addressFor (socketFile(), address))
        return Claim::failed;

    if (tellRunningInstance())
        return Claim::handedOver;

    const int fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return Claim::failed;

    // Nobody answered: whatever socket file is left belongs to a studio that has ended.
    ::unlink (address.sun_path);
    if (::bind (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0 || ::listen (fd, 4) != 0)
    {
        ::close (fd);
        return Claim::failed;
    }

    listener = std::make_unique<Listener> (fd, std::move (onAnotherStart));
    listener->startThread();
    return Claim::first;
}

bool SingleInstance::tellRunningInstance() const
{
    sockaddr_un address;
    if (! addressFor (socketFile(), address))
        return false;

    const int fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;

    bool answered = false;
    if (::connect (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0)
    {
        const char request = 'R';
        char reply = 0;
        pollfd reading { fd, POLLIN, 0 };
        answered = ::write (fd, &request, 1) == 1 && ::poll (&reading, 1, 2000) > 0 && ::read (fd, &reply, 1) == 1
                   && reply == 'K';
    }
    ::close (fd);
    return answered;
}
} // namespace Platform

#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>

namespace Platform
{
// One studio per user: the first start listens on a Unix socket in a folder
// only the user can enter (mode 0700); a later start hands over by
// connecting to it, and the first is told to come to the front.
class SingleInstance
{
public:
    // ~/.cache/Velmor/instance
    static juce::File defaultFolder();

    explicit SingleInstance (juce::File folder = defaultFolder());
    ~SingleInstance();

    enum class Claim
    {
        first,       // this is the running instance now
        handedOver,  // another one runs and was told
        failed       // no socket could be made: nothing to hand over to
    };

    // Becomes the running instance when no other answers on the socket; from
    // then on every later start calls onAnotherStart on a thread of its own
    // (the caller brings it to the message thread).
    Claim claim (std::function<void()> onAnotherStart);

    // Tells the running instance that another start happened; true when one answered.
    bool tellRunningInstance() const;

    juce::File socketFile() const { return folder.getChildFile ("studio.sock"); }

private:
    class Listener;

    juce::File folder;
    std::unique_ptr<Listener> listener;

    JUCE_DECLARE_NON_COPYABLE (SingleInstance)
};
} // namespace Platform

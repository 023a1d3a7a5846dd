#pragma once

#include <utility>

// What the audio thread plays from, handed over from the message thread.
//
// The message thread builds the next value whole (allocating as it likes),
// then publish() swaps it in under the engine's spin lock, runs whatever must
// change together with it while the lock is still held, and frees the value
// it replaced only after the lock is released, on the message thread. The
// audio thread reads live() while it holds the same lock, so it never sees a
// value half built and never frees one.
//
// T is anything swappable that owns what it holds: a std::unique_ptr, a
// std::vector, a std::shared_ptr.
template <typename T>
class Published
{
public:
    Published() = default;
    explicit Published (T initial) : value (std::move (initial)) {}

    Published (const Published&) = delete;
    Published& operator= (const Published&) = delete;

    // Message thread: swaps next in under lock and runs alsoUnderLock (no
    // arguments) before letting go; the old value is destroyed afterwards.
    template <typename Lock, typename AlsoUnderLock>
    void publish (Lock& lock, T next, AlsoUnderLock&& alsoUnderLock)
    {
        {
            const typename Lock::ScopedLockType hold (lock);
            using std::swap;
            swap (value, next);
            alsoUnderLock();
        }
        // next holds the old value here, freed as it goes out of scope.
    }

    template <typename Lock>
    void publish (Lock& lock, T next)
    {
        publish (lock, std::move (next), [] {});
    }

    // The audio thread under the lock, or the message thread (the only
    // writer) at any time: the value as published.
    T& live() noexcept { return value; }
    const T& live() const noexcept { return value; }

private:
    T value {};
};

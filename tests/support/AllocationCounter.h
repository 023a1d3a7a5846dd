#pragma once

#include <cstdint>

// Counts heap allocations made by the calling thread while a scope is open.
// Audio-path tests wrap a render in it to prove the render allocates nothing.
namespace testing_support
{
class AllocationCounter
{
public:
    AllocationCounter();
    ~AllocationCounter();

    // Allocations (new, new[], malloc through operator new) made by this
    // thread since the counter was created.
    int64_t count() const;

    AllocationCounter (const AllocationCounter&) = delete;
    AllocationCounter& operator= (const AllocationCounter&) = delete;

private:
    int64_t startCount;
    bool wasCounting;
};
} // namespace testing_support

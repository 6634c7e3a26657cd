#pragma once

#include <cstddef>

/** Counts what the current thread does while armed that real-time audio code must never do: heap
    allocations and blocking calls on mutexes and condition variables (the test executable
    interposes pthread_mutex_lock and pthread_cond_wait / pthread_cond_timedwait). Allocations are
    seen by replacing the global operator new and the C allocation functions, or, in a build under
    AddressSanitizer or ThreadSanitizer, through the sanitizer allocator's malloc hook. */
class ScopedRealtimeCheck
{
public:
    ScopedRealtimeCheck();
    ~ScopedRealtimeCheck();

    /** Heap allocations on this thread since construction. */
    std::size_t allocations() const;
    /** Mutex locks and condition waits on this thread since construction. */
    std::size_t blockingCalls() const;

private:
    std::size_t allocationsAtStart, blockingAtStart;
};

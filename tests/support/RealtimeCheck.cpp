#include "support/RealtimeCheck.h"

#include <cstdlib>
#include <dlfcn.h>
#include <new>
#include <pthread.h>

namespace
{
thread_local int armed = 0; // nesting depth of live checks
thread_local std::size_t allocationCount = 0;
thread_local std::size_t blocking = 0;

template <typename Fn>
Fn nextSymbol (const char* name)
{
    return reinterpret_cast<Fn> (dlsym (RTLD_NEXT, name));
}

void* allocate (std::size_t size)
{
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    const auto align = static_cast<std::size_t> (alignment);
    const auto rounded = (size + align - 1) / align * align;
    if (void* p = std::aligned_alloc (align, rounded == 0 ? align : rounded))
        return p;
    throw std::bad_alloc();
}
} // namespace

// The C allocation functions, which JUCE's HeapBlock (and so AudioBuffer and MemoryBlock) calls
// directly. The executable's definitions take the place of the C library's everywhere in the
// process; the C library's own entry points still do the work.
// The sanitizers bring their own allocator and their own pthread wrappers; under them only
// operator new is counted.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define TAVRO_GLIDE_SANITIZED 1
#else
 #define TAVRO_GLIDE_SANITIZED 0
#endif

#if ! TAVRO_GLIDE_SANITIZED
extern "C"
{
void* __libc_malloc (std::size_t);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);
void* __libc_memalign (std::size_t, std::size_t);

void* malloc (std::size_t size)
{
    if (armed)
        ++allocationCount;
    return __libc_malloc (size);
}

void* calloc (std::size_t count, std::size_t size)
{
    if (armed)
        ++allocationCount;
    return __libc_calloc (count, size);
}

void* realloc (void* p, std::size_t size)
{
    if (armed)
        ++allocationCount;
    return __libc_realloc (p, size);
}

void* aligned_alloc (std::size_t alignment, std::size_t size)
{
    if (armed)
        ++allocationCount;
    return __libc_memalign (alignment, size);
}

void* memalign (std::size_t alignment, std::size_t size)
{
    if (armed)
        ++allocationCount;
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** out, std::size_t alignment, std::size_t size)
{
    if (armed)
        ++allocationCount;
    void* p = __libc_memalign (alignment, size);
    if (p == nullptr)
        return 12; // ENOMEM
    *out = p;
    return 0;
}
}
#endif

// Operator new goes through the counted malloc above.
void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }

#if ! TAVRO_GLIDE_SANITIZED
extern "C" int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    static const auto real = nextSymbol<int (*) (pthread_mutex_t*)> ("pthread_mutex_lock");
    if (armed)
        ++blocking;
    return real (mutex);
}

extern "C" int pthread_cond_wait (pthread_cond_t* cond, pthread_mutex_t* mutex)
{
    static const auto real = reinterpret_cast<int (*) (pthread_cond_t*, pthread_mutex_t*)> (
        dlvsym (RTLD_NEXT, "pthread_cond_wait", "GLIBC_2.3.2"));
    if (armed)
        ++blocking;
    return real (cond, mutex);
}

extern "C" int pthread_cond_timedwait (pthread_cond_t* cond, pthread_mutex_t* mutex, const struct timespec* time)
{
    static const auto real = reinterpret_cast<int (*) (pthread_cond_t*, pthread_mutex_t*, const struct timespec*)> (
        dlvsym (RTLD_NEXT, "pthread_cond_timedwait", "GLIBC_2.3.2"));
    if (armed)
        ++blocking;
    return real (cond, mutex, time);
}

#endif

ScopedRealtimeCheck::ScopedRealtimeCheck() : allocationsAtStart (allocationCount), blockingAtStart (blocking)
{
    ++armed;
}

ScopedRealtimeCheck::~ScopedRealtimeCheck()
{
    --armed;
}

std::size_t ScopedRealtimeCheck::allocations() const
{
    return allocationCount - allocationsAtStart;
}

std::size_t ScopedRealtimeCheck::blockingCalls() const
{
    return blocking - blockingAtStart;
}

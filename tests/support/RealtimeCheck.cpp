#include "support/RealtimeCheck.h"

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <new>
#include <pthread.h>

// AddressSanitizer and ThreadSanitizer bring their own allocator, which serves malloc and operator
// new alike and must see every allocation and release, so under them nothing is replaced: the
// allocator reports each allocation through its malloc hook instead.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define TAVRO_GLIDE_SANITIZED 1
#else
 #define TAVRO_GLIDE_SANITIZED 0
#endif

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

// The condition-variable functions the C library gives programs are its versioned ones. Under
// ThreadSanitizer the next definition is the sanitizer's own (unversioned) wrapper, which must see
// the wait so that it knows the mutex was released and taken again.
template <typename Fn>
Fn nextConditionSymbol (const char* name)
{
#if defined(__SANITIZE_THREAD__)
    return nextSymbol<Fn> (name);
#else
    return reinterpret_cast<Fn> (dlvsym (RTLD_NEXT, name, "GLIBC_2.3.2"));
#endif
}
} // namespace

#if TAVRO_GLIDE_SANITIZED
extern "C" int __sanitizer_install_malloc_and_free_hooks (void (*mallocHook) (const volatile void*, std::size_t),
                                                          void (*freeHook) (const volatile void*));

namespace
{
void countAllocation (const volatile void*, std::size_t)
{
    if (armed)
        ++allocationCount;
}

void ignoreRelease (const volatile void*) {}

// Installed while the test executable starts, before any test arms a check.
const bool hooksInstalled = __sanitizer_install_malloc_and_free_hooks (countAllocation, ignoreRelease) != 0;
} // namespace
#else
namespace
{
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
#endif

// Blocking calls. The next definition is the sanitizer's wrapper where there is one (so it still
// sees every lock), otherwise the C library's.
extern "C" int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    static const auto real = nextSymbol<int (*) (pthread_mutex_t*)> ("pthread_mutex_lock");
    if (armed)
        ++blocking;
    return real (mutex);
}

extern "C" int pthread_cond_wait (pthread_cond_t* cond, pthread_mutex_t* mutex)
{
    static const auto real = nextConditionSymbol<int (*) (pthread_cond_t*, pthread_mutex_t*)> ("pthread_cond_wait");
    if (armed)
        ++blocking;
    return real (cond, mutex);
}

extern "C" int pthread_cond_timedwait (pthread_cond_t* cond, pthread_mutex_t* mutex, const struct timespec* time)
{
    static const auto real = nextConditionSymbol<int (*) (pthread_cond_t*, pthread_mutex_t*, const struct timespec*)> (
        "pthread_cond_timedwait");
    if (armed)
        ++blocking;
    return real (cond, mutex, time);
}

ScopedRealtimeCheck::ScopedRealtimeCheck() : allocationsAtStart (allocationCount), blockingAtStart (blocking)
{
#if TAVRO_GLIDE_SANITIZED
    // Without the hook the check would count nothing and pass whatever the code does.
    if (! hooksInstalled)
    {
        std::fputs ("ScopedRealtimeCheck: the sanitizer refused the malloc hook\n", stderr);
        std::abort();
    }
#endif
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

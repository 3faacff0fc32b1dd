/*
 * Counts the heap allocations and frees a thread makes while an AllocScope is alive on it. In a
 * normal build the C allocation functions and operator new and delete are replaced by versions
 * that note the call and pass it to glibc's internal entry points. Under AddressSanitizer those
 * replacements are left out, and the sanitizer's hooks feed the same counters. A scope remembers
 * the counters at its start and reports the difference.
 */
#include "AllocCounter.h"

#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's hook interface (its header is not installed with every compiler).
extern "C" int __sanitizer_install_malloc_and_free_hooks (void (*) (const volatile void*, size_t),
                                                         void (*) (const volatile void*));
#endif

// The replacements below take over the public names, so calling malloc from inside them would
// recurse; these names reach the real allocator directly.
extern "C" void* __libc_malloc (size_t);
extern "C" void* __libc_calloc (size_t, size_t);
extern "C" void* __libc_realloc (void*, size_t);
extern "C" void __libc_free (void*);
extern "C" void* __libc_memalign (size_t, size_t);

namespace
{
// A count rather than a flag, so the end of an inner scope leaves an outer one counting. Being per
// thread, it ignores what other threads allocate, and a scope must end on the thread that began
// it.
thread_local int depth = 0;
thread_local size_t allocCount = 0;
thread_local size_t freeCount = 0;

inline void noteAlloc() noexcept
{
    if (depth > 0)
        ++allocCount;
}
inline void noteFree (void* p) noexcept
{
    // Freeing null does nothing, so it isn't counted.
    if (depth > 0 && p != nullptr)
        ++freeCount;
}
} // namespace

namespace twtest
{
// The counters are never reset, which lets scopes nest: if the outer starts at 10 and the inner at
// 13, two more allocations read as 2 inside and 5 outside.
AllocScope::AllocScope() : startAllocs (allocCount), startFrees (freeCount) { ++depth; }
AllocScope::~AllocScope() { --depth; }
size_t AllocScope::allocations() const { return allocCount - startAllocs; }
size_t AllocScope::frees() const { return freeCount - startFrees; }
size_t threadAllocations() { return allocCount; }
size_t threadFrees() { return freeCount; }
} // namespace twtest

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer owns malloc and operator new; it reports every allocation and free of
// its own allocator through these hooks instead.
namespace
{
void onMalloc (const volatile void*, size_t) { noteAlloc(); }
void onFree (const volatile void* p) { noteFree (const_cast<void*> (p)); }
// The variable exists so that its initialiser installs the hooks during static initialisation.
const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks (onMalloc, onFree);
} // namespace
#else
extern "C" void* malloc (size_t n)
{
    noteAlloc();
    return __libc_malloc (n);
}
extern "C" void* calloc (size_t a, size_t b)
{
    noteAlloc();
    return __libc_calloc (a, b);
}
extern "C" void* realloc (void* p, size_t n)
{
    // A resize counts as one allocation and no free, even if the block moves.
    noteAlloc();
    return __libc_realloc (p, n);
}
extern "C" void free (void* p)
{
    noteFree (p);
    __libc_free (p);
}

// Aligned requests too (over-aligned types, std::aligned_alloc): they bypass malloc.
extern "C" void* memalign (size_t align, size_t n)
{
    noteAlloc();
    return __libc_memalign (align, n);
}
extern "C" void* aligned_alloc (size_t align, size_t n)
{
    noteAlloc();
    return __libc_memalign (align, n);
}
extern "C" int posix_memalign (void** out, size_t align, size_t n)
{
    noteAlloc();
    // The alignment must be a power of two no smaller than a pointer: 16 & 15 is 0 and passes, 24
    // & 23 is 16 and fails. Errors go back as the return value, with *out left alone.
    if (align < sizeof (void*) || (align & (align - 1)) != 0)
        return 22; // EINVAL
    void* p = __libc_memalign (align, n);
    if (p == nullptr)
        return 12; // ENOMEM
    *out = p;
    return 0;
}

void* operator new (size_t n)
{
    noteAlloc();
    // A zero-byte new must still return a non-null pointer, hence the 1. Going straight to
    // __libc_malloc keeps the request from being counted twice.
    if (void* p = __libc_malloc (n == 0 ? 1 : n))
        return p;
    throw std::bad_alloc();
}
void* operator new[] (size_t n) { return operator new (n); }
void* operator new (size_t n, const std::nothrow_t&) noexcept
{
    noteAlloc();
    return __libc_malloc (n == 0 ? 1 : n);
}
void* operator new[] (size_t n, const std::nothrow_t& t) noexcept { return operator new (n, t); }
void operator delete (void* p) noexcept
{
    noteFree (p);
    __libc_free (p);
}
// The array and sized forms forward to the plain one, where the free is counted once.
void operator delete[] (void* p) noexcept { operator delete (p); }
void operator delete (void* p, size_t) noexcept { operator delete (p); }
void operator delete[] (void* p, size_t) noexcept { operator delete (p); }

void* operator new (size_t n, std::align_val_t a)
{
    noteAlloc();
    if (void* p = __libc_memalign ((size_t) a, n == 0 ? 1 : n))
        return p;
    throw std::bad_alloc();
}
void* operator new[] (size_t n, std::align_val_t a) { return operator new (n, a); }
void* operator new (size_t n, std::align_val_t a, const std::nothrow_t&) noexcept
{
    noteAlloc();
    return __libc_memalign ((size_t) a, n == 0 ? 1 : n);
}
void* operator new[] (size_t n, std::align_val_t a, const std::nothrow_t& t) noexcept { return operator new (n, a, t); }
// glibc releases aligned blocks with the ordinary free, so the alignment can be dropped.
void operator delete (void* p, std::align_val_t) noexcept { operator delete (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { operator delete (p); }
void operator delete (void* p, size_t, std::align_val_t) noexcept { operator delete (p); }
void operator delete[] (void* p, size_t, std::align_val_t) noexcept { operator delete (p); }
#endif

/*
 * Supplies the blocking half of the worker's sleep: one semaphore per platform, created at 0 and
 * kept behind an untyped handle. A post made before the wait is counted, so a producer that gets
 * in between the worker's announcement and its sleep still wakes it.
 */
#include "listening/WorkerWake.h"

#if defined(__APPLE__)
#include <dispatch/dispatch.h>
#elif defined(_WIN32)
#include <windows.h>
#else
#include <cerrno>
#include <semaphore.h>
#endif

namespace vt
{
#if defined(__APPLE__)
WorkerWake::WorkerWake() : handle (dispatch_semaphore_create (0)) {}
WorkerWake::~WorkerWake() { dispatch_release ((dispatch_semaphore_t) handle); }
void WorkerWake::post() noexcept { dispatch_semaphore_signal ((dispatch_semaphore_t) handle); }
void WorkerWake::waitForPost() noexcept { dispatch_semaphore_wait ((dispatch_semaphore_t) handle, DISPATCH_TIME_FOREVER); }
void WorkerWake::clear() noexcept
{
    while (dispatch_semaphore_wait ((dispatch_semaphore_t) handle, DISPATCH_TIME_NOW) == 0)
    {
    }
}
#elif defined(_WIN32)
WorkerWake::WorkerWake() : handle (CreateSemaphoreW (nullptr, 0, 0x7fffffff, nullptr)) {}
WorkerWake::~WorkerWake() { CloseHandle ((HANDLE) handle); }
void WorkerWake::post() noexcept { ReleaseSemaphore ((HANDLE) handle, 1, nullptr); }
void WorkerWake::waitForPost() noexcept { WaitForSingleObject ((HANDLE) handle, INFINITE); }
void WorkerWake::clear() noexcept
{
    while (WaitForSingleObject ((HANDLE) handle, 0) == WAIT_OBJECT_0)
    {
    }
}
#else
namespace
{
sem_t* sem (void* h) { return static_cast<sem_t*> (h); }
} // namespace
WorkerWake::WorkerWake() : handle (new sem_t) { sem_init (sem (handle), 0, 0); }
WorkerWake::~WorkerWake()
{
    sem_destroy (sem (handle));
    delete sem (handle);
}
void WorkerWake::post() noexcept { sem_post (sem (handle)); }
void WorkerWake::waitForPost() noexcept
{
    // A signal handler can interrupt sem_wait with EINTR; without the retry that would pass for a
    // post.
    while (sem_wait (sem (handle)) != 0 && errno == EINTR)
    {
    }
}
void WorkerWake::clear() noexcept
{
    // Each try that succeeds takes one post without blocking, so three leftover posts need three
    // passes and the fourth try ends the loop.
    while (sem_trywait (sem (handle)) == 0)
    {
    }
}
#endif
} // namespace vt

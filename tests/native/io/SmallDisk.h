#pragma once

#include <csignal>
#include <sys/resource.h>

namespace twtest
{
/** For one scope, files of this process may grow to `bytes` only: a write stops short
    there, as on a disk that fills up. */
struct SmallDisk
{
    struct rlimit old {};
    void (*oldSignal) (int) = nullptr;
    bool ok = false;
    explicit SmallDisk (rlim_t bytes)
    {
        if (::getrlimit (RLIMIT_FSIZE, &old) != 0)
            return;
        oldSignal = std::signal (SIGXFSZ, SIG_IGN);
        struct rlimit small = old;
        small.rlim_cur = bytes;
        ok = ::setrlimit (RLIMIT_FSIZE, &small) == 0;
    }
    ~SmallDisk()
    {
        ::setrlimit (RLIMIT_FSIZE, &old);
        std::signal (SIGXFSZ, oldSignal);
    }
};
} // namespace twtest

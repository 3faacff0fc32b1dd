// One thread of this process seen from outside, by its name: its CPU time and how often
// it has been switched out (each sleep of a worker is one voluntary switch). Linux only;
// elsewhere nothing is found.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

#if defined(__linux__)
#include <dirent.h>
#endif

namespace twbench
{
struct ThreadStats
{
    bool found = false;
    double cpuSeconds = 0.0;
    long long voluntarySwitches = 0, otherSwitches = 0;
    char state = '?'; ///< 'S' sleeping, 'R' running, ...
};

/** The id of the first thread of this process named `name` (at most 15 characters, as the
    kernel keeps it), or -1. */
inline int findThread (const std::string& name)
{
#if defined(__linux__)
    if (DIR* d = opendir ("/proc/self/task"))
    {
        while (const dirent* e = readdir (d))
        {
            if (e->d_name[0] == '.')
                continue;
            std::ifstream comm (std::string ("/proc/self/task/") + e->d_name + "/comm");
            std::string n;
            std::getline (comm, n);
            if (n == name.substr (0, 15))
            {
                const int tid = std::stoi (e->d_name);
                closedir (d);
                return tid;
            }
        }
        closedir (d);
    }
#endif
    (void) name;
    return -1;
}

inline ThreadStats threadStats (int tid)
{
    ThreadStats s;
    if (tid < 0)
        return s;
    const std::string dir = "/proc/self/task/" + std::to_string (tid);
    std::ifstream sched (dir + "/schedstat");
    long long runNs = 0;
    if (! (sched >> runNs))
        return s;
    s.found = true;
    s.cpuSeconds = runNs * 1e-9;
    std::ifstream status (dir + "/status");
    for (std::string line; std::getline (status, line);)
    {
        std::istringstream in (line);
        std::string key;
        in >> key;
        if (key == "State:")
            in >> s.state;
        else if (key == "voluntary_ctxt_switches:")
            in >> s.voluntarySwitches;
        else if (key == "nonvoluntary_ctxt_switches:")
            in >> s.otherSwitches;
    }
    return s;
}
} // namespace twbench

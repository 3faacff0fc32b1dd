#pragma once

#include <cstdlib>
#include <string>

namespace twtest
{
/** Sets (or, with nullptr, clears) an environment variable for a scope. */
struct EnvScope
{
    std::string name, old;
    bool had;
    ScopedEnv (const char* n, const char* value) : name (n)
    {
        const char* o = std::getenv (n);
        had = o != nullptr;
        if (had)
            old = o;
        if (value != nullptr)
            ::setenv (n, value, 1);
        else
            ::unsetenv (n);
    }
    ~EnvScope()
    {
        if (had)
            ::setenv (name.c_str(), old.c_str(), 1);
        else
            ::unsetenv (name.c_str());
    }
};
} // namespace twtest

#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <string>

namespace twtest
{
/** Sets an environment variable for one scope (e.g. XDG_MUSIC_DIR for the user
    folders); nullptr clears it for the scope. */
struct ScopedEnv
{
    std::string name, old;
    bool had;
    ScopedEnv (const char* n, const char* value) : name (n)
    {
        const char* o = std::getenv (n);
        had = o != nullptr;
        old = had ? o : "";
        if (value != nullptr)
            ::setenv (n, value, 1);
        else
            ::unsetenv (n);
    }
    ScopedEnv (const char* n, const juce::String& value) : ScopedEnv (n, value.toRawUTF8()) {}
    ~ScopedEnv()
    {
        if (had)
            ::setenv (name.c_str(), old.c_str(), 1);
        else
            ::unsetenv (name.c_str());
    }
};
} // namespace twtest

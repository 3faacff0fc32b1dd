#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <string>

namespace twtest
{
/** Sets an environment variable for the object's life, then puts back what was there. */
struct ScopedEnv
{
    std::string name, old;
    bool had;
    ScopedEnv (const char* n, const juce::String& value) : name (n)
    {
        const char* o = std::getenv (n);
        had = o != nullptr;
        old = had ? o : "";
        ::setenv (n, value.toRawUTF8(), 1);
    }
    ~ScopedEnv()
    {
        if (had)
            ::setenv (name.c_str(), old.c_str(), 1);
        else
            ::unsetenv (name.c_str());
    }
};
} // namespace twtest

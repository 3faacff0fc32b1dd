#define DOCTEST_CONFIG_IMPLEMENT
#include <doctest/doctest.h>

#include <juce_events/juce_events.h>

#include "../native/RunGuard.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

int main (int argc, char** argv)
{
    // Every test process gets a home of its own: ctest runs them side by side, and
    // tests write and remove the per-user folders.
    std::string tmpl = (std::filesystem::temp_directory_path() / "tw-test-home-XXXXXX").string();
    const char* home = mkdtemp (tmpl.data());
    if (home != nullptr)
    {
        setenv ("HOME", home, 1);
        unsetenv ("XDG_CONFIG_HOME");
        unsetenv ("XDG_MUSIC_DIR");
    }
    int result = 0;
    {
        // The processor starts its keep-alive timer only when a message loop exists, as in a host.
        juce::ScopedJuceInitialiser_GUI juce;
        doctest::Context ctx (argc, argv);
        result = twtest::checkedResult (ctx.run(), argc, argv);
    }
    if (home != nullptr)
    {
        std::error_code ec;
        std::filesystem::remove_all (home, ec);
    }
    return result;
}

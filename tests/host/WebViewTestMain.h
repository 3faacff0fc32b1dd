#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <csignal>

extern "C" int juce_gtkWebkitMain (int argc, const char* const* argv);

namespace twtest
{
/** The start of a test program that opens the real web view: the program is also its own
    web view child process, and behaves as the standalone app does (X thread support and
    error handlers, which JUCE chooses by whether an application factory is set). `run`
    then runs with JUCE initialised and returns the program's exit code. */
template <typename Run>
int webViewTestMain (int argc, char** argv, Run&& run)
{
    if (argc >= 2 && juce::String (argv[1]) == "--juce-gtkwebkitfork-child")
        return juce_gtkWebkitMain (argc, argv);
    juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return nullptr; };
    std::signal (SIGPIPE, SIG_IGN);
    juce::ScopedJuceInitialiser_GUI init;
    return run();
}
} // namespace twtest

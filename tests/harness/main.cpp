#define DOCTEST_CONFIG_IMPLEMENT
#include <doctest/doctest.h>

#include <juce_events/juce_events.h>

int main (int argc, char** argv)
{
    // The processor starts its keep-alive timer only when a message loop exists, as in a host.
    juce::ScopedJuceInitialiser_GUI juce;
    doctest::Context ctx (argc, argv);
    return ctx.run();
}

#pragma once

#include <juce_core/juce_core.h>

#include <unistd.h>

namespace twtest
{
/** A fresh folder under the temporary folder, removed with the object. Its name
    is unique per process, so tests running side by side never share one. */
struct TempFolder
{
    juce::File root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("tw-io-" + juce::String ((int) ::getpid()) + "-"
                                         + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
    TempFolder() { root.createDirectory(); }
    ~TempFolder() { root.deleteRecursively(); }
};
} // namespace twtest

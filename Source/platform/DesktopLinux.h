#pragma once

#include "platform/JuceDesktop.h"

#include <vector>

namespace tw
{
/** The Linux desktop: the file browser and default applications through
    xdg-open, started with an argument list (no shell ever reads a path). */
class LinuxDesktop : public JuceDesktop
{
public:
    /** `opener` is the program that opens folders, files and addresses. */
    explicit LinuxDesktop (juce::Component* dragSource, juce::String opener = "xdg-open");

    /** A file's folder is opened (xdg-open cannot select a file); a folder itself. */
    void reveal (const juce::File& fileOrFolder) override;
    bool openUrl (const juce::String& url) override;
    bool openDocument (const juce::File& file) override;

private:
    bool launch (const juce::String& argument);

    juce::String opener;
    // Kept until they end, so that finished ones are reaped rather than left as zombies.
    std::vector<std::unique_ptr<juce::ChildProcess>> running;
};
} // namespace tw

#include "platform/DesktopLinux.h"

namespace tw
{
LinuxDesktop::LinuxDesktop (juce::Component* dragSource, juce::String openerProgram)
    : JuceDesktop (dragSource), opener (std::move (openerProgram))
{
}

void LinuxDesktop::reveal (const juce::File& fileOrFolder)
{
    const auto folder = fileOrFolder.isDirectory() ? fileOrFolder : fileOrFolder.getParentDirectory();
    if (folder.isDirectory())
        launch (folder.getFullPathName());
}

bool LinuxDesktop::openUrl (const juce::String& url)
{
    // Only web and mail addresses: anything else could be read as an option or a local program.
    const auto scheme = url.upToFirstOccurrenceOf (":", false, false).toLowerCase();
    if (scheme != "http" && scheme != "https" && scheme != "mailto")
        return false;
    return launch (url);
}

bool LinuxDesktop::openDocument (const juce::File& file)
{
    return file.exists() && launch (file.getFullPathName());
}

bool LinuxDesktop::launch (const juce::String& argument)
{
    running.erase (std::remove_if (running.begin(), running.end(), [] (const auto& p) { return ! p->isRunning(); }),
                   running.end());
    // Full paths start with "/" and addresses with their scheme, so none reads as an option.
    auto process = std::make_unique<juce::ChildProcess>();
    if (! process->start (juce::StringArray { opener, argument }, 0))
        return false;
    running.push_back (std::move (process));
    return true;
}

std::unique_ptr<Desktop> makeSystemDesktop (juce::Component* dragSource)
{
    return std::make_unique<LinuxDesktop> (dragSource);
}
} // namespace tw

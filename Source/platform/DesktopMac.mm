#import <AppKit/AppKit.h>

#include "platform/JuceDesktop.h"

namespace tw
{
namespace
{
NSURL* fileUrl (const juce::File& f)
{
    return [NSURL fileURLWithPath: [NSString stringWithUTF8String: f.getFullPathName().toRawUTF8()]];
}

/** The macOS desktop: Finder and the default applications through NSWorkspace. */
class MacDesktop final : public JuceDesktop
{
public:
    using JuceDesktop::JuceDesktop;

    void reveal (const juce::File& fileOrFolder) override
    {
        if (! fileOrFolder.exists())
            return;
        // A file is selected in its Finder window; a folder is opened itself.
        if (fileOrFolder.isDirectory())
            [[NSWorkspace sharedWorkspace] openURL: fileUrl (fileOrFolder)];
        else
            [[NSWorkspace sharedWorkspace] activateFileViewerSelectingURLs: @[ fileUrl (fileOrFolder) ]];
    }

    bool openUrl (const juce::String& url) override
    {
        const auto scheme = url.upToFirstOccurrenceOf (":", false, false).toLowerCase();
        if (scheme != "http" && scheme != "https" && scheme != "mailto")
            return false;
        NSURL* u = [NSURL URLWithString: [NSString stringWithUTF8String: url.toRawUTF8()]];
        return u != nil && [[NSWorkspace sharedWorkspace] openURL: u];
    }

    bool openDocument (const juce::File& file) override
    {
        return file.exists() && [[NSWorkspace sharedWorkspace] openURL: fileUrl (file)];
    }
};
} // namespace

std::unique_ptr<Desktop> makeSystemDesktop (juce::Component* dragSource)
{
    return std::make_unique<MacDesktop> (dragSource);
}
} // namespace tw

#include <doctest/doctest.h>

#if ! defined(__APPLE__)

 #include "platform/DesktopLinux.h"
 #include "TempFolder.h"

namespace
{
using twtest::TempFolder;

/** A stand-in for xdg-open that writes each argument it gets on a line of its own. */
struct RecordingOpener
{
    TempFolder temp;
    juce::File root = temp.root;
    juce::File script = root.getChildFile ("opener.sh");
    juce::File log = root.getChildFile ("args.txt");

    RecordingOpener()
    {
        script.replaceWithText ("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + log.getFullPathName()
                                + "'; done\nprintf 'END\\n' >> '" + log.getFullPathName() + "'\n",
                                false, false, "\n");
        script.setExecutePermission (true);
    }

    /** Every line the runs wrote, once `count` runs have finished. */
    juce::StringArray runs (int count) const
    {
        for (int i = 0; i < 1000; ++i) // polls for the child's output; no duration is asserted
        {
            juce::StringArray lines;
            lines.addLines (log.loadFileAsString());
            lines.removeEmptyStrings();
            if (std::count (lines.begin(), lines.end(), juce::String ("END")) >= count)
                return lines;
            juce::Thread::sleep (10);
        }
        return {};
    }
};
} // namespace

TEST_CASE ("linux desktop: reveal and open pass the path as one argument, never through a shell")
{
    RecordingOpener opener;
    // A folder name a shell would act on if it ever read it.
    const auto folder = opener.root.getChildFile ("it's a \"$(touch pwned)\"; `touch pwned2` & $HOME");
    REQUIRE (folder.createDirectory());
    const auto file = folder.getChildFile ("Tarnwell line.mid");
    file.replaceWithText ("x");

    tw::LinuxDesktop desktop (nullptr, opener.script.getFullPathName());
    desktop.reveal (file); // a file: its folder is opened
    const auto lines = opener.runs (1);
    CHECK (lines == juce::StringArray { folder.getFullPathName(), "END" });
    CHECK_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("pwned").exists());
    CHECK_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("pwned2").exists());
    CHECK_FALSE (folder.getChildFile ("pwned").exists());
}

TEST_CASE ("linux desktop: what may be opened")
{
    RecordingOpener opener;
    tw::LinuxDesktop desktop (nullptr, opener.script.getFullPathName());
    CHECK_FALSE (desktop.openUrl ("--help"));
    CHECK_FALSE (desktop.openUrl ("file:///etc/passwd"));
    CHECK_FALSE (desktop.openDocument (opener.root.getChildFile ("missing.pdf")));
    desktop.reveal (opener.root.getChildFile ("missing/file.mid")); // nothing to show: nothing runs

    CHECK (desktop.openUrl ("https://marrowby.audio/tarnwell"));
    CHECK (opener.runs (1) == juce::StringArray { "https://marrowby.audio/tarnwell", "END" });
}

#endif

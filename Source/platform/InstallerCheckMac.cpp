/*
 * Judges a downloaded package by the text and exit code of macOS's pkgutil, and opens a package
 * through the system. verifyInstaller takes two facts out of that text with lineAfter, the signing
 * status and the first certificate; openInstaller doesn't repeat the check, so verifyInstaller has
 * to come first.
 */
#include "platform/InstallerCheck.h"

#ifndef MARROWBY_TEAM_ID
 #define MARROWBY_TEAM_ID ""
#endif

namespace tw
{
static juce::String lineAfter (const juce::String& text, const juce::String& marker)
{
    // The first occurrence counts, and the rest of its line comes back trimmed: "Status: signed"
    // with the marker "Status:" gives "signed". A missing marker gives an empty string.
    const int at = text.indexOf (marker);
    if (at < 0)
        return {};
    return text.substring (at + marker.length()).upToFirstOccurrenceOf ("\n", false, false).trim();
}

bool installerNeedsDetachedSignature() { return false; }

juce::File makerKeyring() { return {}; }

bool verifyInstaller (const juce::File& package, const juce::File&, juce::String& reason)
{
    juce::ChildProcess tool;
    if (! tool.start (juce::StringArray { "/usr/sbin/pkgutil", "--check-signature", package.getFullPathName() },
                      juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
    {
        reason = "pkgutil didn't run";
        return false;
    }
    const auto output = tool.readAllProcessOutput();
    tool.waitForProcessToFinish (60000);
    const auto status = lineAfter (output, "Status:");
    const auto certificate = lineAfter (output, "1. ");
    if (! status.startsWith ("signed by a developer certificate issued by Apple"))
    {
        reason = "the installer isn't signed (" + status + ")";
        return false;
    }
    const juce::String team (MARROWBY_TEAM_ID);
    // The team ID has to close the certificate's name, in brackets; the same text elsewhere in the
    // name doesn't count.
    if (team.isNotEmpty() && certificate.startsWith ("Developer ID Installer:") && certificate.endsWith ("(" + team + ")"))
    {
        // A signed package whose tool still failed is not trusted.
        if (output.containsIgnoreCase ("Notarization: trusted") && tool.getExitCode() == 0)
            return true;
        reason = "the installer isn't notarized";
        return false;
    }
    reason = "the installer is signed by someone else (" + certificate + ")";
    return false;
}

bool openInstaller (const juce::File& package)
{
    return package.getFullPathName().isNotEmpty() && package.existsAsFile()
           && juce::Process::openDocument (package.getFullPathName(), {});
}
} // namespace tw

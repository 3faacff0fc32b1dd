#include "platform/InstallerCheck.h"

#include "platform/Desktop.h"

#include <mutex>
#include <sys/stat.h>

namespace tw
{
namespace
{
// Debian's gpgv, by its path: through PATH, a "gpgv" earlier in it would decide instead.
constexpr const char* kGpgv = "/usr/bin/gpgv";
} // namespace

juce::File makerKeyring()
{
   #ifdef MARROWBY_UPDATE_KEYRING_PATH
    return juce::File (MARROWBY_UPDATE_KEYRING_PATH);
   #else
    return {};
   #endif
}

bool installerNeedsDetachedSignature() { return true; }

bool verifyInstaller (const juce::File& package, const juce::File& keyring, juce::String& reason)
{
    if (keyring == juce::File() || ! keyring.existsAsFile())
    {
        reason = "no Marrowby signing key is built into this copy";
        return false;
    }
    const auto signature = juce::File (package.getFullPathName() + ".sig");
    if (! signature.existsAsFile())
    {
        reason = "the installer's signature is missing";
        return false;
    }
    juce::ChildProcess gpgv;
    if (! gpgv.start (juce::StringArray { kGpgv, "--keyring", keyring.getFullPathName(), "--",
                                          signature.getFullPathName(), package.getFullPathName() },
                      juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
    {
        reason = "gpgv didn't run";
        return false;
    }
    const auto output = gpgv.readAllProcessOutput();
    if (! gpgv.waitForProcessToFinish (60000))
    {
        gpgv.kill();
        reason = "gpgv didn't finish";
        return false;
    }
    // Only the exit code decides: a tool's text can say "Good signature" for a key we never trusted.
    if (gpgv.getExitCode() != 0)
    {
        reason = output.contains ("BAD signature") ? "the installer's signature doesn't match"
                                                    : "the installer isn't signed by Marrowby";
        return false;
    }
    return true;
}

bool openInstaller (const juce::File& package)
{
    if (! package.existsAsFile())
        return false;
    // Never executable: a double-click in the file browser must not run it.
    ::chmod (package.getFullPathName().toRawUTF8(), 0644);
    static std::mutex lock; // install jobs of two windows may finish at once
    const std::lock_guard<std::mutex> held (lock);
    static auto desktop = makeSystemDesktop (nullptr);
    desktop->reveal (package);
    return true;
}
} // namespace tw

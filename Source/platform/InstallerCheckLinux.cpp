#include "platform/InstallerCheck.h"

#include "platform/Desktop.h"

#include <mutex>
#include <sys/stat.h>

namespace tw
{
namespace
{
/** The keyring gpgv checks against: the maker's key built into this copy; test
    builds may name another one in MARROWBY_UPDATE_KEYRING. */
juce::File makerKeyring()
{
   #if MARROWBY_UPDATE_TEST_HOOKS
    if (const char* p = std::getenv ("MARROWBY_UPDATE_KEYRING"); p != nullptr && *p == '/')
        return juce::File (p);
   #endif
   #ifdef MARROWBY_UPDATE_KEYRING_PATH
    return juce::File (MARROWBY_UPDATE_KEYRING_PATH);
   #else
    return {};
   #endif
}
} // namespace

bool installerNeedsDetachedSignature() { return true; }

bool verifyInstaller (const juce::File& package, juce::String& reason)
{
    const auto keyring = makerKeyring();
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
    if (! gpgv.start (juce::StringArray { "gpgv", "--keyring", keyring.getFullPathName(), "--",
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

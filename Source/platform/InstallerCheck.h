#pragma once

#include <juce_core/juce_core.h>

namespace tw
{
/** Whether this system's installer check needs the package's detached
    signature (the package's address + ".sig"), fetched beside the package. */
bool installerNeedsDetachedSignature();

/** The maker's OpenPGP public keyring that packages are checked against on Linux: the
    one built into this copy (none: every package is refused). macOS has none; its package
    tool knows the maker by the signing team. */
juce::File makerKeyring();

/** Confirms that a downloaded installer package comes from the maker. On Linux the
    package's detached OpenPGP signature (package + ".sig") is checked by Debian's gpgv
    (called by its path, never found through PATH) against `keyring`; on macOS the
    system's package tool checks the signature and notarization (`keyring` is not used).
    False with `reason` (a short phrase for "Nothing was installed: {reason}.") when it
    does not. */
bool verifyInstaller (const juce::File& package, const juce::File& keyring, juce::String& reason);

/** Hands a verified package to the system. macOS opens it in the system
    installer; Linux shows it in the file browser and runs nothing, because
    opening a file there may execute it. */
bool openInstaller (const juce::File& package);
} // namespace tw

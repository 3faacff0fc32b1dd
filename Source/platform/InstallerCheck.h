#pragma once

#include <juce_core/juce_core.h>

namespace tw
{
/** Whether this system's installer check needs the package's detached
    signature (the package's address + ".sig"), fetched beside the package. */
bool installerNeedsDetachedSignature();

/** Confirms that a downloaded installer package comes from the maker. On Linux
    the package's detached OpenPGP signature (package + ".sig") is checked with
    gpgv against the maker's public key; on macOS the system's package tool
    checks the signature and notarization. False with `reason` (a short phrase
    for "Nothing was installed: {reason}.") when it does not. */
bool verifyInstaller (const juce::File& package, juce::String& reason);

/** Hands a verified package to the system. macOS opens it in the system
    installer; Linux shows it in the file browser and runs nothing, because
    opening a file there may execute it. */
bool openInstaller (const juce::File& package);
} // namespace tw

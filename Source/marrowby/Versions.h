#pragma once

#include <juce_core/juce_core.h>

namespace marrowby
{
/** Who is asking for updates: the key in the feed and the state file, the
    display name, and the installed version. */
struct PluginInfo
{
    juce::String slug, name, version;
};

/** The maker's site as this build has it, never from the environment. */
juce::String builtInSite();

/** The maker's site without a trailing "/": MARROWBY_SITE_URL when set. */
juce::String siteBase();

/** The host packages may come from. It is built in and never follows
    MARROWBY_SITE_URL, so a changed environment cannot widen it. */
juce::String makerDomain();

/** The plug-in's page on the maker's site, or the site's root for a slug that
    is not a plain lower-case name of at most 40 characters. */
juce::String pageUrl (const juce::String& slug);

/** Splits "v1.6.2-rc1" into its numbers and its suffix. Each number is read as
    atoi would, but held in the int range instead of overflowing. */
void splitVersion (const juce::String& text, juce::Array<int>& numbers, juce::String& suffix);

/** -1 when a is older than b, 0 when equal, +1 when newer. Two suffixes that
    differ only in letter case compare as +1 both ways, so never sort with it:
    decide with isNewerVersion, which asks both ways. */
int compareVersions (const juce::String& a, const juce::String& b);

/** True only when candidate is newer than installed whichever way round the
    two are compared. */
bool isNewerVersion (const juce::String& candidate, const juce::String& installed);

/** The running macOS version; MARROWBY_TEST_MACOS when set. Other systems have
    none (""), so no package is ever held back as needing a newer macOS there. */
juce::String currentMacOSVersion();

/** An environment variable's value, "" when unset or empty. */
juce::String envValue (const char* name);
} // namespace marrowby

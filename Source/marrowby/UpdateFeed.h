#pragma once

#include "marrowby/Versions.h"

namespace marrowby
{
/** What the feed says about one plug-in. */
struct UpdateInfo
{
    bool ok = false, newer = false, skipped = false, canInstall = false, osTooOld = false;
    juce::String current, latest, notes, url, sha256, page, minMacOS;
    juce::int64 bytes = 0, checkedAt = 0;

    /** The page form ("info"): the package address and digest stay native. */
    juce::var toVar() const;
};

/** Where besides the maker's site an updater may take its feed and packages from. Every
    window reads a local feed that MARROWBY_UPDATE_URL names, and the local packages that feed
    names (a feed from the network never can), each still checked by size, digest and the
    maker's signature; only a test program widens the rest, inside its own process (no
    environment variable or file can). */
struct UpdateSources
{
    bool localFiles = true;        ///< a "file://" feed in MARROWBY_UPDATE_URL, and the "file://" packages it names
    bool loopbackPackages = false; ///< packages from a server on this computer (see isLoopbackAddress)
};

/** This plug-in's entry of a feed text, as an object with that one property named by
    `slug`; void when the text is not strict JSON within the feed's 1 MiB, or has no such
    entry. Only this entry is held to the limits that keep JUCE's parser safe: the other
    plug-ins' entries need only be strict JSON. */
juce::var parseFeedEntry (const juce::String& text, const juce::String& slug);

/** Reads the feed text for the plug-in described by info. */
UpdateInfo parseUpdates (const juce::String& text, const PluginInfo& info, const UpdateSources& sources = {});
/** The same over an entry already read with parseFeedEntry. */
UpdateInfo readFeed (const juce::var& feed, const PluginInfo& info, const UpdateSources& sources = {});

/** Whether a package may be fetched from this address: https on the maker's domain or one
    of its subdomains (no user information), or what `sources` adds. */
bool isPackageUrlAllowed (const juce::String& url, const UpdateSources& sources = {});

/** Whether a feed may be read from this address, and every redirect it takes followed:
    https on the maker's hosts, or this computer (isLoopbackAddress). */
bool isFeedAddressAllowed (const juce::String& url);

/** True when `sources` allow local files and MARROWBY_UPDATE_URL names one. */
bool feedIsLocalFile (const UpdateSources& sources);

/** "Only this computer": http or https, no user information, the host exactly 127.0.0.1
    and a port. */
bool isLoopbackAddress (const juce::String& url);

/** The host of an https address, lower-cased; "" when the address is not
    https, carries user information or has no host. */
juce::String httpsHost (const juce::String& url);

/** True when host is the maker's domain or a dot-separated subdomain of it. */
bool isMakerHost (const juce::String& host);
} // namespace marrowby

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

/** A feed text parsed only when it is strict JSON of a feed's size and shape; void otherwise. */
juce::var parseFeedJson (const juce::String& text);

/** Reads the feed text for the plug-in described by info. */
UpdateInfo parseUpdates (const juce::String& text, const PluginInfo& info);
/** The same over a feed already parsed with parseFeedJson. */
UpdateInfo readFeed (const juce::var& feed, const PluginInfo& info);

/** Whether a package may be fetched from this address: https on the maker's
    domain or one of its subdomains (no user name or password in the address,
    no other port games with the host), or file:// when the feed itself was
    given as a local file. */
bool isPackageUrlAllowed (const juce::String& url);

/** True when the feed is read from a local file: MARROWBY_UPDATE_URL names
    one and this build has the update test hooks. */
bool feedIsLocalFile();

/** http(s) on 127.0.0.1: the only place besides the maker's site that a
    shipped build takes a feed from. */
bool isLoopbackHttp (const juce::String& url);

/** The host of an https address, lower-cased; "" when the address is not
    https, carries user information or has no host. */
juce::String httpsHost (const juce::String& url);

/** True when host is the maker's domain or a dot-separated subdomain of it. */
bool isMakerHost (const juce::String& host);
} // namespace marrowby

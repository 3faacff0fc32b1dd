#include "marrowby/UpdateFeed.h"

#include "shell/GuardedJson.h"

#include <cmath>
#include <limits>

namespace marrowby
{
juce::var parseFeedJson (const juce::String& text)
{
    // The feed comes from the network: nesting, member counts and long integers are
    // checked in one pass before JUCE's recursive parser sees it.
    tw::JsonLimits limits;
    limits.maxBytes = 1048576;
    return tw::parseGuardedJson (text, limits);
}

juce::var UpdateInfo::toVar() const
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("type", "info");
    o->setProperty ("ok", ok);
    o->setProperty ("newer", newer);
    o->setProperty ("skipped", skipped);
    o->setProperty ("canInstall", canInstall);
    o->setProperty ("osTooOld", osTooOld);
    o->setProperty ("minMacOS", minMacOS);
    o->setProperty ("current", current);
    o->setProperty ("latest", latest);
    o->setProperty ("notes", notes);
    o->setProperty ("page", page);
    o->setProperty ("bytes", bytes);
    o->setProperty ("checkedAt", checkedAt);
    return juce::var (o);
}

juce::String httpsHost (const juce::String& url)
{
    if (! url.startsWith ("https://"))
        return {};
    const auto rest = url.substring (8);
    const int end = rest.indexOfAnyOf ("/?#");
    const auto authority = end < 0 ? rest : rest.substring (0, end);
    // "https://maker.example@elsewhere" goes to elsewhere: refuse user information outright.
    if (authority.containsChar ('@') || authority.containsChar ('\\'))
        return {};
    auto host = authority;
    if (const int colon = host.lastIndexOfChar (':'); colon >= 0)
    {
        const auto port = host.substring (colon + 1);
        if (! port.containsOnly ("0123456789"))
            return {};
        host = host.substring (0, colon);
    }
    host = host.toLowerCase();
    if (host.endsWithChar ('.'))
        host = host.dropLastCharacters (1);
    if (host.isEmpty() || ! host.containsOnly ("abcdefghijklmnopqrstuvwxyz0123456789.-"))
        return {};
    return host;
}

bool isMakerHost (const juce::String& host)
{
    const auto domain = makerDomain();
    return domain.isNotEmpty() && (host == domain || host.endsWith ("." + domain));
}

bool isLoopbackHttp (const juce::String& url)
{
    for (const char* scheme : { "http://127.0.0.1", "https://127.0.0.1" })
    {
        const juce::String s (scheme);
        if (url.startsWith (s))
        {
            const auto next = url[s.length()];
            return next == 0 || next == ':' || next == '/';
        }
    }
    return false;
}

bool isPackageUrlAllowed (const juce::String& url)
{
    if (url.startsWith ("file://"))
        return feedIsLocalFile();
   #if MARROWBY_UPDATE_TEST_HOOKS
    // Test builds fetch packages from a server on this computer when told to.
    if (envValue ("MARROWBY_TEST_PACKAGE_LOOPBACK") == "1" && isLoopbackHttp (url))
        return true;
   #endif
    return isMakerHost (httpsHost (url));
}

/** "bytes" as a whole number of bytes: numbers and numeric strings count,
    truncated toward zero; a negative, non-finite or absurd value reads as no size. */
static juce::int64 packageBytes (const juce::var& v)
{
    double d = 0;
    if (v.isString())
    {
        const auto s = v.toString().trim();
        if (s.isEmpty() || ! s.containsOnly ("0123456789.eE+-"))
            return 0;
        d = s.getDoubleValue();
    }
    else if (v.isInt() || v.isInt64() || v.isDouble())
        d = (double) v;
    else
        return 0;
    if (! std::isfinite (d) || d < 1)
        return 0;
    if (d >= (double) std::numeric_limits<juce::int64>::max())
        return std::numeric_limits<juce::int64>::max();
    return (juce::int64) d;
}

UpdateInfo parseUpdates (const juce::String& text, const PluginInfo& info)
{
    return readFeed (parseFeedJson (text), info);
}

UpdateInfo readFeed (const juce::var& feed, const PluginInfo& info)
{
    UpdateInfo r;
    r.current = info.version;
    r.page = pageUrl (info.slug);

    if (feed.getDynamicObject() == nullptr || ! feed.hasProperty (info.slug))
        return r;
    const auto entry = feed[juce::Identifier (info.slug)];

    const auto latest = entry["version"].toString().trim();
    if (latest.isEmpty() || latest.length() > 32 || ! latest.containsOnly ("0123456789.-abcdefghijklmnopqrstuvwxyz"))
        return r;
    r.ok = true;
    r.latest = latest;
    r.newer = isNewerVersion (latest, r.current);
    r.notes = entry["notes"].toString().substring (0, 400);

    const auto minOs = entry["minMacOS"].toString().trim();
    if (minOs.length() < 13 && minOs.containsOnly ("0123456789."))
        r.minMacOS = minOs;
    const auto running = currentMacOSVersion();
    r.osTooOld = r.newer && r.minMacOS.isNotEmpty() && running.isNotEmpty()
                 && compareVersions (running, r.minMacOS) < 0;

    const auto pkg = entry["pkg"];
    r.url = pkg["url"].toString();
    r.sha256 = pkg["sha256"].toString().trim().toLowerCase();
    r.bytes = packageBytes (pkg["bytes"]);

    r.canInstall = ! r.osTooOld && isPackageUrlAllowed (r.url) && r.sha256.length() == 64
                   && r.sha256.containsOnly ("0123456789abcdef");
    r.checkedAt = juce::Time::currentTimeMillis();
    return r;
}
} // namespace marrowby

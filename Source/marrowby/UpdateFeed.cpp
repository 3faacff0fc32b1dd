#include "marrowby/UpdateFeed.h"

#include "shell/GuardedJson.h"

#include <cmath>
#include <limits>
#include <optional>

namespace marrowby
{
juce::var parseFeedEntry (const juce::String& text, const juce::String& slug)
{
    // The feed comes from the network and lists the maker's other plug-ins too. The whole
    // text must be strict JSON within the feed's size; only this plug-in's entry is handed
    // to JUCE's recursive parser, after the guard has held it to the usual limits.
    const tw::JsonLimits entryLimits;
    tw::JsonLimits whole;
    whole.maxBytes = 1048576;
    whole.maxDepth = std::numeric_limits<int>::max();
    whole.maxMembers = std::numeric_limits<size_t>::max();
    whole.maxNames = std::numeric_limits<size_t>::max();
    whole.maxIntDigits = std::numeric_limits<size_t>::max();
    const auto utf8 = text.toStdString();
    const auto name = slug.toStdString();
    tw::JsonMember member;
    member.name = name;
    if (tw::checkJson (utf8, whole, member) != tw::JsonCheck::ok)
        return {};
    juce::var entry;
    if (member.plain)
    {
        if (member.value.empty())
            return {};
        entry = tw::parseGuardedJson (juce::String::fromUTF8 (member.value.data(), (int) member.value.size()), entryLimits);
        if (entry.isVoid())
            return {};
    }
    else
    {
        // A top-level name with an escape might spell this slug: JUCE reads the whole
        // text, as before, held to the usual limits.
        const auto feed = tw::parseGuardedJson (text, entryLimits);
        if (feed.getDynamicObject() == nullptr || ! feed.hasProperty (slug))
            return {};
        entry = feed[juce::Identifier (slug)];
    }
    auto* o = new juce::DynamicObject();
    o->setProperty (slug, entry);
    return juce::var (o);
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

namespace
{
struct WebAddress
{
    juce::String scheme, host;
    int port = -1; ///< -1 when the address names none
};

/** An http or https address read the way a client reads it; nothing when it carries user
    information ("http://127.0.0.1:1@elsewhere" goes to elsewhere), a character that
    parsers read differently (controls, spaces, backslashes, anything past ASCII), or a
    host or port that is not plain. */
std::optional<WebAddress> parseWebAddress (const juce::String& url)
{
    for (auto p = url.getCharPointer(); ! p.isEmpty(); ++p)
        if (*p <= 0x20 || *p >= 0x7f || *p == '\\')
            return {};
    WebAddress a;
    if (url.startsWith ("https://"))
        a.scheme = "https";
    else if (url.startsWith ("http://"))
        a.scheme = "http";
    else
        return {};
    const auto rest = url.fromFirstOccurrenceOf ("://", false, false);
    const int end = rest.indexOfAnyOf ("/?#");
    auto host = end < 0 ? rest : rest.substring (0, end);
    if (host.containsChar ('@'))
        return {};
    if (const int colon = host.lastIndexOfChar (':'); colon >= 0)
    {
        const auto port = host.substring (colon + 1);
        if (port.isEmpty() || port.length() > 5 || ! port.containsOnly ("0123456789"))
            return {};
        a.port = port.getIntValue();
        if (a.port < 1 || a.port > 65535)
            return {};
        host = host.substring (0, colon);
    }
    a.host = host.toLowerCase();
    if (a.host.isEmpty() || ! a.host.containsOnly ("abcdefghijklmnopqrstuvwxyz0123456789.-"))
        return {};
    return a;
}
} // namespace

juce::String httpsHost (const juce::String& url)
{
    const auto a = parseWebAddress (url);
    if (! a || a->scheme != "https")
        return {};
    auto host = a->host;
    if (host.endsWithChar ('.'))
        host = host.dropLastCharacters (1);
    return host;
}

bool isMakerHost (const juce::String& host)
{
    const auto domain = makerDomain();
    return domain.isNotEmpty() && host.isNotEmpty() && (host == domain || host.endsWith ("." + domain));
}

bool isLoopbackAddress (const juce::String& url)
{
    const auto a = parseWebAddress (url);
    return a && a->host == "127.0.0.1" && a->port > 0;
}

bool isFeedAddressAllowed (const juce::String& url)
{
    return isLoopbackAddress (url) || isMakerHost (httpsHost (url));
}

bool feedIsLocalFile (const UpdateSources& sources)
{
    return sources.localFiles && envValue ("MARROWBY_UPDATE_URL").startsWith ("file://");
}

bool isPackageUrlAllowed (const juce::String& url, const UpdateSources& sources)
{
    if (url.startsWith ("file://"))
        return feedIsLocalFile (sources);
    if (sources.loopbackPackages && isLoopbackAddress (url))
        return true;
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

UpdateInfo parseUpdates (const juce::String& text, const PluginInfo& info, const UpdateSources& sources)
{
    return readFeed (parseFeedEntry (text, info.slug), info, sources);
}

UpdateInfo readFeed (const juce::var& feed, const PluginInfo& info, const UpdateSources& sources)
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

    r.canInstall = ! r.osTooOld && isPackageUrlAllowed (r.url, sources) && r.sha256.length() == 64
                   && r.sha256.containsOnly ("0123456789abcdef");
    r.checkedAt = juce::Time::currentTimeMillis();
    return r;
}
} // namespace marrowby

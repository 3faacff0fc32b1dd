#include <doctest/doctest.h>

#include "../io/ScopedEnv.h"

#include <limits>
#include "marrowby/UpdateFeed.h"

using marrowby::compareVersions;

TEST_CASE ("versions: ordering")
{
    struct Case
    {
        const char *a, *b;
        int want;
    };
    const Case cases[] = {
        { "1.5.12", "1.5.12.0", 0 },
        { "1.5.12", "v1.5.12", 0 },
        { " V1.5.12 ", "1.5.12", 0 },
        { "1.5", "1.5.0", 0 },
        { "1.5.9", "1.5.12", -1 },
        { "1.6-beta2", "1.6-beta10", -1 },
        { "1.6-beta10", "1.6", -1 },
        { "1.6-alpha", "1.6-beta", -1 },
        { "1.6-rc1", "1.6", -1 },
        { "1.6+build5", "1.6", -1 },
        { "1.6 rc1", "1.6-rc1", 0 },
        { "1.6-rc1", "1.6-rc01", 0 },
        { "1.6-Beta", "1.6-beta", 1 },
        { "1.6-beta", "1.6-Beta", 1 },
        { "1..2", "1.0.2", 0 },
        { "2", "10", -1 },
        // Parts far past the int range are held there instead of wrapping round.
        { "99999999999999999999", "1", 1 },
        { "1.99999999999999999999", "1.2147483647", 0 },
        { "1.6-rc99999999999999999999999", "1.6-rc2", 1 },
    };
    for (const auto& c : cases)
    {
        CAPTURE (c.a);
        CAPTURE (c.b);
        CHECK (compareVersions (c.a, c.b) == c.want);
        if (c.want != 0 && ! juce::String (c.a).equalsIgnoreCase (c.b))
            CHECK (compareVersions (c.b, c.a) == -c.want);
    }
}

TEST_CASE ("versions: newer is decided both ways round")
{
    CHECK (marrowby::isNewerVersion ("1.6", "1.5.12"));
    CHECK_FALSE (marrowby::isNewerVersion ("1.5.12", "1.6"));
    CHECK_FALSE (marrowby::isNewerVersion ("1.5.12", "1.5.12"));
    // The two spellings that each compare as newer than the other are neither.
    CHECK_FALSE (marrowby::isNewerVersion ("1.6-Beta", "1.6-beta"));
    CHECK_FALSE (marrowby::isNewerVersion ("1.6-beta", "1.6-Beta"));
}

TEST_CASE ("versions: page address")
{
    twtest::ScopedEnv site ("MARROWBY_SITE_URL", "https://example.test//");
    CHECK (marrowby::siteBase() == "https://example.test");
    CHECK (marrowby::pageUrl ("tarnwell") == "https://example.test/plugins/tarnwell.html");
    CHECK (marrowby::pageUrl ("") == "https://example.test/");
    CHECK (marrowby::pageUrl ("Tarnwell") == "https://example.test/");
    CHECK (marrowby::pageUrl (juce::String::repeatedString ("a", 41)) == "https://example.test/");
    CHECK (marrowby::pageUrl (juce::String::repeatedString ("a", 40)).endsWith ("/plugins/" + juce::String::repeatedString ("a", 40) + ".html"));
}

namespace
{
const marrowby::PluginInfo tarnwell { "tarnwell", "Tarnwell", "1.5.12" };
const juce::String goodDigest = juce::String::repeatedString ("ab", 32);

juce::String feed (const juce::String& entryBody)
{
    return "{\"other\":{\"version\":\"9.9\"},\"tarnwell\":{" + entryBody + "}}";
}

juce::String entry (const juce::String& version, const juce::String& url, const juce::String& sha,
                    const juce::String& extra = {})
{
    return "\"version\":" + juce::JSON::toString (version) + ",\"notes\":\"Fixes\",\"pkg\":{\"url\":"
           + juce::JSON::toString (url) + ",\"sha256\":" + juce::JSON::toString (sha) + ",\"bytes\":1234}" + extra;
}

marrowby::UpdateInfo parse (const juce::String& version, const juce::String& url = "https://marrowby.audio/p.pkg",
                            const juce::String& sha = goodDigest, const juce::String& extra = {})
{
    return marrowby::parseUpdates (feed (entry (version, url, sha, extra)), tarnwell);
}
} // namespace

TEST_CASE ("feed: the version field")
{
    twtest::ScopedEnv site ("MARROWBY_SITE_URL", nullptr);
    struct Case
    {
        const char* version;
        bool ok;
    };
    const Case cases[] = {
        { " 1.6 ", true },
        { "1.6-beta2", true },
        { "V1.6", false },
        { "1.6 beta", false },
        { "1.6_beta", false },
        { "", false },
    };
    for (const auto& c : cases)
    {
        CAPTURE (c.version);
        const auto r = parse (c.version);
        CHECK (r.ok == c.ok);
        CHECK (r.current == "1.5.12");
        CHECK (r.page == "https://marrowby.audio/plugins/tarnwell.html");
        CHECK ((r.checkedAt != 0) == c.ok);
    }
    CHECK (parse ("1." + juce::String::repeatedString ("1", 30)).ok); // 32 characters
    CHECK_FALSE (parse ("1." + juce::String::repeatedString ("1", 31)).ok);
    const auto r = parse (" 1.6 ");
    CHECK (r.latest == "1.6");
    CHECK (r.newer);
    CHECK (r.bytes == 1234);
    CHECK (r.notes == "Fixes");
    CHECK_FALSE (parse ("1.5.12").newer);

    // A feed nested far deeper than any feed is, which would take JUCE's recursive parser
    // down, is no feed.
    const auto deep = juce::String::repeatedString ("[", 300000) + juce::String::repeatedString ("]", 300000);
    CHECK_FALSE (marrowby::parseUpdates ("{\"tarnwell\":" + deep + "}", tarnwell).ok);
    for (const char* text : { "", "not json", "[1,2]", "{\"tarnwell\":5}", "{\"other\":{\"version\":\"2.0\"}}",
                              "{\"tarnwell\":{\"version\":\"1.6\"},}" })
    {
        CAPTURE (text);
        const auto bad = marrowby::parseUpdates (text, tarnwell);
        CHECK_FALSE (bad.ok);
        CHECK (bad.current == "1.5.12");
        CHECK (bad.checkedAt == 0);
    }
}

TEST_CASE ("feed: notes, minimum system, digest and size")
{
    twtest::ScopedEnv mac ("MARROWBY_TEST_MACOS", "12.6");
    const auto notes = juce::String::repeatedString ("n", 500);
    const auto withNotes = marrowby::parseUpdates (
        feed ("\"version\":\"1.6\",\"notes\":" + juce::JSON::toString (notes)), tarnwell);
    CHECK (withNotes.notes.length() == 400);

    CHECK (parse ("1.6", "https://marrowby.audio/p.pkg", goodDigest, ",\"minMacOS\":\"13.0\"").osTooOld);
    CHECK_FALSE (parse ("1.6", "https://marrowby.audio/p.pkg", goodDigest, ",\"minMacOS\":\"13.0\"").canInstall);
    CHECK_FALSE (parse ("1.6", "https://marrowby.audio/p.pkg", goodDigest, ",\"minMacOS\":\"12.0\"").osTooOld);
    CHECK (parse ("1.6", "https://marrowby.audio/p.pkg", goodDigest, ",\"minMacOS\":\"1.2.3.4.5.6\"").minMacOS == "1.2.3.4.5.6");
    CHECK (parse ("1.6", "https://marrowby.audio/p.pkg", goodDigest, ",\"minMacOS\":\"13.0a\"").minMacOS == "");
    CHECK (parse ("1.6", "https://marrowby.audio/p.pkg", goodDigest, ",\"minMacOS\":\"13 0\"").minMacOS == "");
    CHECK (parse ("1.6", "https://marrowby.audio/p.pkg", goodDigest, ",\"minMacOS\":\"1.2.3.4.5.678\"").minMacOS == "");

    CHECK (parse ("1.6", "https://marrowby.audio/p.pkg", goodDigest.toUpperCase()).sha256 == goodDigest);
    CHECK (parse ("1.6", "https://marrowby.audio/p.pkg", goodDigest.toUpperCase()).canInstall);
    CHECK_FALSE (parse ("1.6", "https://marrowby.audio/p.pkg", goodDigest.dropLastCharacters (1)).canInstall);
    CHECK_FALSE (parse ("1.6", "https://marrowby.audio/p.pkg", goodDigest + "a").canInstall);
    CHECK_FALSE (parse ("1.6", "https://marrowby.audio/p.pkg", goodDigest.dropLastCharacters (1) + "g").canInstall);

    struct Size
    {
        const char* json;
        juce::int64 want;
    };
    const Size sizes[] = { { "1234", 1234 },         { "\"2048\"", 2048 },
                           { "12.9", 12 },           { "1e300", std::numeric_limits<juce::int64>::max() },
                           { "-5", 0 },              { "true", 0 },
                           { "\"lots\"", 0 },        { "null", 0 } };
    for (const auto& s : sizes)
    {
        CAPTURE (s.json);
        const auto r = marrowby::parseUpdates (
            feed ("\"version\":\"1.6\",\"pkg\":{\"url\":\"https://marrowby.audio/p\",\"sha256\":\"" + goodDigest
                  + "\",\"bytes\":" + s.json + "}"),
            tarnwell);
        CHECK (r.bytes == s.want);
    }
}

TEST_CASE ("feed: where packages may come from")
{
    twtest::ScopedEnv feedUrl ("MARROWBY_UPDATE_URL", nullptr);
    twtest::ScopedEnv site ("MARROWBY_SITE_URL", "https://elsewhere.test");
    struct Case
    {
        const char* url;
        bool allowed;
    };
    const Case cases[] = {
        { "https://marrowby.audio/p.pkg", true },
        { "https://dl.marrowby.audio/p.pkg", true },
        { "https://DL.Marrowby.Audio/p.pkg", true },
        { "https://marrowby.audio:443/p.pkg", true },
        { "https://evilmarrowby.audio/p.pkg", false },
        { "https://marrowby.audio.evil.test/p.pkg", false },
        { "https://marrowby.audio@evil.test/p.pkg", false },
        { "https://user:pw@marrowby.audio/p.pkg", false },
        { "https://evil.test/marrowby.audio/p.pkg", false },
        { "https://evil.test?marrowby.audio", false },
        { "https://elsewhere.test/p.pkg", false }, // the site setting does not widen the package hosts
        { "http://marrowby.audio/p.pkg", false },
        { "HTTPS://marrowby.audio/p.pkg", false },
        { "ftp://marrowby.audio/p.pkg", false },
        { "file:///tmp/p.pkg", false },
        { "", false },
    };
    for (const auto& c : cases)
    {
        CAPTURE (c.url);
        CHECK (marrowby::isPackageUrlAllowed (c.url) == c.allowed);
    }
    // A local feed may name local packages; what only a test program can widen, in its own process.
    marrowby::UpdateSources widened, networkOnly;
    widened.loopbackPackages = true;
    networkOnly.localFiles = false;
    {
        twtest::ScopedEnv local ("MARROWBY_UPDATE_URL", "file:///tmp/updates.json");
        CHECK (marrowby::isPackageUrlAllowed ("file:///tmp/p.pkg"));
        CHECK_FALSE (marrowby::isPackageUrlAllowed ("file:///tmp/p.pkg", networkOnly));
        CHECK_FALSE (marrowby::isPackageUrlAllowed ("FILE:///tmp/p.pkg"));
    }
    {
        twtest::ScopedEnv remote ("MARROWBY_UPDATE_URL", "https://marrowby.audio/updates.json");
        CHECK_FALSE (marrowby::isPackageUrlAllowed ("file:///tmp/p.pkg", widened));
    }
    CHECK_FALSE (marrowby::isPackageUrlAllowed ("http://127.0.0.1:8080/p.pkg"));
    CHECK (marrowby::isPackageUrlAllowed ("http://127.0.0.1:8080/p.pkg", widened));
    CHECK_FALSE (marrowby::isPackageUrlAllowed ("http://127.0.0.1:1@evil.test:8080/p.pkg", widened));
}

TEST_CASE ("feed: \"only this computer\" is an address read as a client reads it")
{
    struct Case
    {
        const char* url;
        bool loopback;
    };
    const Case cases[] = {
        { "http://127.0.0.1:8080/updates.json", true },
        { "https://127.0.0.1:8443/updates.json", true },
        { "http://127.0.0.1:65535", true },
        { "http://127.0.0.1:8080?x=1", true },
        { "http://127.0.0.1/updates.json", false },             // no port
        { "http://127.0.0.1:/updates.json", false },
        { "http://127.0.0.1:0/updates.json", false },
        { "http://127.0.0.1:65536/updates.json", false },
        { "http://127.0.0.1:1@localhost:8080/updates.json", false }, // user information: the host is localhost
        { "http://u:p@127.0.0.1:8080/updates.json", false },
        { "http://127.0.0.1:8080\\@evil.test/updates.json", false },
        { "http://127.0.0.1:8080 @evil.test/updates.json", false },
        { "http://127.0.0.1.:8080/updates.json", false },
        { "http://127.0.0.1.evil.test:8080/updates.json", false },
        { "http://127.1:8080/updates.json", false },
        { "http://localhost:8080/updates.json", false },
        { "http://[::1]:8080/updates.json", false },
        { "HTTP://127.0.0.1:8080/updates.json", false },
        { "ftp://127.0.0.1:8080/updates.json", false },
        { "file://127.0.0.1:8080/updates.json", false },
    };
    for (const auto& c : cases)
    {
        CAPTURE (c.url);
        CHECK (marrowby::isLoopbackAddress (c.url) == c.loopback);
        CHECK (marrowby::isFeedAddressAllowed (c.url) == c.loopback);
    }
    CHECK (marrowby::isFeedAddressAllowed ("https://dl.marrowby.audio/updates.json"));
    CHECK_FALSE (marrowby::isFeedAddressAllowed ("http://marrowby.audio/updates.json"));
}

TEST_CASE ("feed: the other plug-ins' entries are not held to this entry's limits")
{
    const auto mine = juce::String ("\"tarnwell\":{\"version\":\"1.6\"}");
    juce::String members;
    for (int i = 0; i < 300; ++i)
        members << "\"k" << i << "\":1,";
    struct Case
    {
        const char* what;
        juce::String other;
    };
    const Case cases[] = {
        { "a 20-digit number", "{\"n\":12345678901234567890}" },
        { "70 levels of nesting", juce::String::repeatedString ("[", 70) + juce::String::repeatedString ("]", 70) },
        { "300 members", "{" + members + "\"z\":1}" },
    };
    for (const auto& c : cases)
    {
        CAPTURE (c.what);
        for (const auto& text : { "{\"other\":" + c.other + "," + mine + "}", "{" + mine + ",\"other\":" + c.other + "}" })
        {
            const auto r = marrowby::parseUpdates (text, tarnwell);
            CHECK (r.ok);
            CHECK (r.latest == "1.6");
        }
        // The same in this plug-in's own entry is refused.
        CHECK_FALSE (marrowby::parseUpdates ("{\"tarnwell\":{\"version\":\"1.6\",\"x\":" + c.other + "}}", tarnwell).ok);
    }
    // The whole feed is still strict JSON within 1 MiB.
    CHECK_FALSE (marrowby::parseUpdates ("{" + mine + ",\"other\":[1,]}", tarnwell).ok);
    const auto pad = juce::String::repeatedString (" ", 1048576);
    CHECK_FALSE (marrowby::parseUpdates ("{" + mine + ",\"other\":\"" + pad + "\"}", tarnwell).ok);
    // An escaped name that spells this slug is this entry, as JSON says.
    CHECK (marrowby::parseUpdates ("{\"tarn\\u0077ell\":{\"version\":\"1.7\"}}", tarnwell).latest == "1.7");
    // When a slug is given twice the last one counts, as JUCE's parser keeps it.
    CHECK (marrowby::parseUpdates ("{" + mine + ",\"tarnwell\":{\"version\":\"1.8\"}}", tarnwell).latest == "1.8");
}

TEST_CASE ("feed: the page form leaves the package out")
{
    const auto v = parse ("1.6").toVar();
    CHECK (v["type"].toString() == "info");
    CHECK ((bool) v["newer"]);
    CHECK (v["latest"].toString() == "1.6");
    CHECK_FALSE (v.hasProperty ("url"));
    CHECK_FALSE (v.hasProperty ("sha256"));
    const auto keys = v.getDynamicObject()->getProperties();
    juce::StringArray names;
    for (const auto& p : keys)
        names.add (p.name.toString());
    CHECK (names.joinIntoString (",")
           == "type,ok,newer,skipped,canInstall,osTooOld,minMacOS,current,latest,notes,page,bytes,checkedAt");
}

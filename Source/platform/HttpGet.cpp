// An HTTP GET through libcurl's multi interface: the wait for the network is cut into
// short polls, so a stop, a deadline or a limit takes effect at once, however slowly (or
// not at all) the server sends. JUCE's web stream waits inside a read until its whole
// buffer is full, and its cancel could be lost at shutdown.
#include "platform/HttpGet.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace tw
{
namespace
{
constexpr int kPollMs = 50;
constexpr size_t kMostDiscarded = 65536;

void initCurlOnce()
{
    // curl_global_init is not thread-safe: once for the process, before any handle.
    static std::once_flag once;
    std::call_once (once, [] { curl_global_init (CURL_GLOBAL_DEFAULT); });
}

struct Handles
{
    CURL* easy = curl_easy_init();
    CURLM* multi = curl_multi_init();
    curl_slist* headers = nullptr;
    ~Handles()
    {
        if (multi != nullptr && easy != nullptr)
            curl_multi_remove_handle (multi, easy);
        if (easy != nullptr)
            curl_easy_cleanup (easy);
        if (multi != nullptr)
            curl_multi_cleanup (multi);
        curl_slist_free_all (headers);
    }
};

/** One hop's transfer state, seen by the write callback. */
struct Hop
{
    const HttpGet& request;
    CURL* easy = nullptr;
    juce::int64 bytes = 0;
    size_t discarded = 0;
    bool notOk = false, tooLarge = false, sinkFailed = false;

    static size_t write (char* data, size_t size, size_t count, void* user)
    {
        auto& hop = *static_cast<Hop*> (user);
        const size_t len = size * count;
        long status = 0;
        curl_easy_getinfo (hop.easy, CURLINFO_RESPONSE_CODE, &status);
        if (status != 200)
        {
            // A redirect's or an error's body is not wanted, but is let through (up to a
            // point) so the answer ends as a whole and its redirect can be read.
            hop.discarded += len;
            if (hop.discarded <= kMostDiscarded)
                return len;
            hop.notOk = true;
            return 0;
        }
        if (hop.request.maxBytes >= 0 && hop.bytes + (juce::int64) len > hop.request.maxBytes)
        {
            hop.tooLarge = true;
            return 0;
        }
        curl_off_t announced = -1;
        curl_easy_getinfo (hop.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
        if (hop.request.onData && ! hop.request.onData (data, len, (juce::int64) announced))
        {
            hop.sinkFailed = true;
            return 0;
        }
        hop.bytes += (juce::int64) len;
        return len;
    }
};

bool isRedirect (int status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

bool setUp (Handles& h, Hop& hop, const juce::String& url, const HttpGet& r)
{
    if (h.easy == nullptr || h.multi == nullptr)
        return false;
    for (const auto& line : r.headers)
        if (line.isNotEmpty())
            if (auto* more = curl_slist_append (h.headers, line.toRawUTF8()))
                h.headers = more;
    const long connectMs = juce::jmax (1, r.connectTimeoutMs);
    bool ok = curl_easy_setopt (h.easy, CURLOPT_URL, url.toRawUTF8()) == CURLE_OK;
    ok = ok && curl_easy_setopt (h.easy, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK;
    ok = ok && curl_easy_setopt (h.easy, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK;
    ok = ok && curl_easy_setopt (h.easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
    // "This computer" means this computer: a proxy from the environment never carries it elsewhere.
    ok = ok && curl_easy_setopt (h.easy, CURLOPT_NOPROXY, "127.0.0.1") == CURLE_OK;
    ok = ok && curl_easy_setopt (h.easy, CURLOPT_CONNECTTIMEOUT_MS, connectMs) == CURLE_OK;
    ok = ok && curl_easy_setopt (h.easy, CURLOPT_LOW_SPEED_LIMIT, 100L) == CURLE_OK;
    ok = ok && curl_easy_setopt (h.easy, CURLOPT_LOW_SPEED_TIME, (connectMs + 999) / 1000) == CURLE_OK;
    ok = ok && curl_easy_setopt (h.easy, CURLOPT_HTTPHEADER, h.headers) == CURLE_OK;
    ok = ok && curl_easy_setopt (h.easy, CURLOPT_WRITEFUNCTION, &Hop::write) == CURLE_OK;
    ok = ok && curl_easy_setopt (h.easy, CURLOPT_WRITEDATA, &hop) == CURLE_OK;
    return ok && curl_multi_add_handle (h.multi, h.easy) == CURLM_OK;
}

bool pastDeadline (const HttpGet& r)
{
    return r.deadline != 0 && (juce::int32) (juce::Time::getMillisecondCounter() - r.deadline) >= 0;
}
} // namespace

HttpResult runHttpGet (const HttpGet& r)
{
    initCurlOnce();
    HttpResult result;
    juce::String url = r.url;
    for (int hopNumber = 0;; ++hopNumber)
    {
        Handles h;
        Hop hop { r };
        hop.easy = h.easy;
        if (! setUp (h, hop, url, r))
            return result;

        // What this hop got so far, for a transfer that ends here.
        auto endedAs = [&] (HttpOutcome outcome) {
            long status = 0;
            curl_easy_getinfo (h.easy, CURLINFO_RESPONSE_CODE, &status);
            result.status = (int) status;
            result.bytes = hop.bytes;
            result.outcome = outcome;
            return result;
        };

        // The transfer, in polls of at most kPollMs.
        CURLcode code = CURLE_OK;
        for (int running = 1; running > 0;)
        {
            if (r.stop && r.stop())
                return endedAs (HttpOutcome::stopped);
            if (pastDeadline (r))
                return endedAs (HttpOutcome::timedOut);
            if (curl_multi_perform (h.multi, &running) != CURLM_OK)
                return result;
            if (r.onTick)
                r.onTick();
            if (running > 0)
                curl_multi_poll (h.multi, nullptr, 0, kPollMs, nullptr);
        }
        int left = 0;
        while (auto* m = curl_multi_info_read (h.multi, &left))
            if (m->msg == CURLMSG_DONE && m->easy_handle == h.easy)
                code = m->data.result;

        long status = 0;
        curl_easy_getinfo (h.easy, CURLINFO_RESPONSE_CODE, &status);
        result.status = (int) status;
        result.bytes = hop.bytes;
        if (hop.tooLarge)
            result.outcome = HttpOutcome::tooLarge;
        else if (hop.sinkFailed)
            result.outcome = HttpOutcome::sinkFailed;
        else if (code == CURLE_OK || (hop.notOk && code == CURLE_WRITE_ERROR))
        {
            if (status == 200)
            {
                result.outcome = HttpOutcome::complete;
                return result;
            }
            char* next = nullptr;
            if (isRedirect (result.status) && hopNumber < r.maxRedirects && r.hopAllowed
                && curl_easy_getinfo (h.easy, CURLINFO_REDIRECT_URL, &next) == CURLE_OK && next != nullptr)
            {
                const auto target = juce::String::fromUTF8 (next);
                if (r.hopAllowed (target))
                {
                    url = target;
                    continue;
                }
            }
            result.outcome = HttpOutcome::refused;
        }
        else if (code == CURLE_OPERATION_TIMEDOUT)
            result.outcome = HttpOutcome::timedOut;
        else
            result.outcome = HttpOutcome::failed;
        return result;
    }
}
} // namespace tw

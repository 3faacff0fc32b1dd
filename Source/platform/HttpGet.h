#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace tw
{
/** One HTTP(S) GET, run on the calling thread, that never waits long for anything: the body
    is handed over as it arrives (however little), `stop` is asked at least every 50 ms, and
    the deadline holds however slowly the server sends. Redirects are followed here, one hop
    at a time, and only to addresses `hopAllowed` accepts. */
struct HttpGet
{
    juce::String url;
    juce::StringArray headers;        ///< "Name: value" lines
    int connectTimeoutMs = 15000;     ///< also the window of the low-speed rule (under 100 bytes/s ends it)
    juce::uint32 deadline = 0;        ///< millisecond counter at which the whole transfer gives up; 0: none
    juce::int64 maxBytes = -1;        ///< a body longer than this ends the transfer (tooLarge); -1: no limit
    int maxRedirects = 3;
    /** Whether a redirect may go to this (absolute) address; none: no redirect is followed. */
    std::function<bool (const juce::String& url)> hopAllowed;
    /** The body's next bytes, with the length the server announced (-1 when none); false ends
        the transfer (sinkFailed). */
    std::function<bool (const char* data, size_t size, juce::int64 announced)> onData;
    /** True ends the transfer (stopped). */
    std::function<bool()> stop;
    /** Called at every turn of the wait (at least every 50 ms), for timed reports. */
    std::function<void()> onTick;
};

enum class HttpOutcome
{
    complete,        ///< status 200 and the whole body
    refused,         ///< a status other than 200 (see `status`), or a redirect that was not followed
    tooLarge,        ///< the body went past maxBytes
    timedOut,        ///< the deadline passed, the connection didn't come, or the data came too slowly
    stopped,         ///< `stop` said so
    sinkFailed,      ///< onData refused the bytes
    failed           ///< no connection or a network error
};

struct HttpResult
{
    HttpOutcome outcome = HttpOutcome::failed;
    int status = 0;              ///< the last answer's HTTP status; 0 when none came
    juce::int64 bytes = 0;       ///< body bytes handed to onData
};

/** Runs the request. Only http and https are spoken. */
HttpResult runHttpGet (const HttpGet& request);
} // namespace tw

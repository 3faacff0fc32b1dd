#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace twtest
{
/** An HTTP server on 127.0.0.1 for the update tests, one thread per connection. A
    handler writes the whole response to the socket; one that trickles or stalls must
    watch stopping() (and the client going away), and ends with the test. */
class LoopbackServer
{
public:
    using Handler = std::function<void (juce::StreamingSocket&, const juce::String& request)>;

    explicit LoopbackServer (Handler h) : handler (std::move (h))
    {
        // A client that hangs up mid-response must not end the test process.
        ::signal (SIGPIPE, SIG_IGN);
        listener.createListener (0, "127.0.0.1");
        thread = std::thread ([this] { serve(); });
    }
    ~LoopbackServer()
    {
        stop = true;
        listener.close();
        thread.join();
        const std::lock_guard<std::mutex> held (lock);
        for (auto& t : connections)
            t.join();
    }
    int port() const { return listener.getBoundPort(); }
    juce::String url (const juce::String& path) const { return "http://127.0.0.1:" + juce::String (port()) + path; }
    int requests() const { return served.load(); }
    /** The test is ending: a handler still sending should give up. */
    bool stopping() const { return stop.load(); }

    /** Writes all of it; false when the client went away first (or read nothing for a minute). */
    static bool send (juce::StreamingSocket& s, const void* data, size_t size)
    {
        const char* p = static_cast<const char*> (data);
        for (size_t left = size; left > 0;)
        {
            const int n = s.write (p, (int) juce::jmin (left, (size_t) 65536));
            if (n <= 0)
            {
                if ((errno == EAGAIN || errno == EWOULDBLOCK) && s.waitUntilReady (false, 60000) == 1)
                    continue;
                return false;
            }
            p += n;
            left -= (size_t) n;
        }
        return true;
    }
    static bool send (juce::StreamingSocket& s, const juce::String& text)
    {
        return send (s, text.toRawUTF8(), text.getNumBytesAsUTF8());
    }
    static void respond (juce::StreamingSocket& s, int status, const juce::String& body)
    {
        send (s, "HTTP/1.1 " + juce::String (status) + " X\r\nContent-Length: " + juce::String (body.getNumBytesAsUTF8())
                     + "\r\nConnection: close\r\n\r\n" + body);
    }
    /** A response head; `length` -1 sends no Content-Length (the body ends when the connection does). */
    static bool head (juce::StreamingSocket& s, juce::int64 length, const juce::String& extra = {})
    {
        return send (s, "HTTP/1.1 200 OK\r\n" + (length >= 0 ? "Content-Length: " + juce::String (length) + "\r\n" : juce::String())
                            + extra + "Connection: close\r\n\r\n");
    }
    /** The request's path. */
    static juce::String pathOf (const juce::String& request)
    {
        return request.fromFirstOccurrenceOf ("GET ", false, false).upToFirstOccurrenceOf (" ", false, false);
    }

private:
    void serve()
    {
        while (! stop)
        {
            std::shared_ptr<juce::StreamingSocket> c (listener.waitForNextConnection());
            if (c == nullptr)
                continue;
            const std::lock_guard<std::mutex> held (lock);
            connections.emplace_back ([this, c] {
                juce::String request;
                char buf[4096];
                while (! request.contains ("\r\n\r\n") && c->waitUntilReady (true, 20000) == 1)
                {
                    const int n = c->read (buf, sizeof (buf), false);
                    if (n <= 0)
                        break;
                    request += juce::String::fromUTF8 (buf, n);
                }
                ++served;
                if (! stop)
                    handler (*c, request);
            });
        }
    }

    Handler handler;
    juce::StreamingSocket listener;
    std::atomic<bool> stop { false };
    std::atomic<int> served { 0 };
    std::mutex lock;
    std::vector<std::thread> connections;
    std::thread thread;
};
} // namespace twtest

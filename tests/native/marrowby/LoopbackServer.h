#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <functional>
#include <thread>

namespace twtest
{
/** A one-connection-at-a-time HTTP server on 127.0.0.1 for the update tests.
    The handler writes the whole response to the socket; it ends with the test. */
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
        stopping = true;
        listener.close();
        thread.join();
    }
    int port() const { return listener.getBoundPort(); }
    juce::String url (const juce::String& path) const { return "http://127.0.0.1:" + juce::String (port()) + path; }
    int requests() const { return served.load(); }

    static void send (juce::StreamingSocket& s, const juce::String& text)
    {
        const char* p = text.toRawUTF8();
        for (int left = (int) text.getNumBytesAsUTF8(); left > 0;)
        {
            const int n = s.write (p, left);
            if (n <= 0)
            {
                if ((errno == EAGAIN || errno == EWOULDBLOCK) && s.waitUntilReady (false, 5000) == 1)
                    continue;
                return;
            }
            p += n;
            left -= n;
        }
    }
    static void respond (juce::StreamingSocket& s, int status, const juce::String& body)
    {
        send (s, "HTTP/1.1 " + juce::String (status) + " X\r\nContent-Length: " + juce::String (body.getNumBytesAsUTF8())
                     + "\r\nConnection: close\r\n\r\n" + body);
    }

private:
    void serve()
    {
        while (! stopping)
        {
            std::unique_ptr<juce::StreamingSocket> c (listener.waitForNextConnection());
            if (c == nullptr)
                continue;
            juce::String request;
            char buf[4096];
            while (! request.contains ("\r\n\r\n") && c->waitUntilReady (true, 2000) == 1)
            {
                const int n = c->read (buf, sizeof (buf), false);
                if (n <= 0)
                    break;
                request += juce::String::fromUTF8 (buf, n);
            }
            ++served;
            if (! stopping)
                handler (*c, request);
        }
    }

    Handler handler;
    juce::StreamingSocket listener;
    std::atomic<bool> stopping { false };
    std::atomic<int> served { 0 };
    std::thread thread;
};
} // namespace twtest

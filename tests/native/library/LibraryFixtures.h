#pragma once

#include <juce_core/juce_core.h>

#include "library/KnowledgeStore.h"

#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace twtest
{
/** A Standard MIDI File made in code: tracks of (delta, bytes) events. */
struct Smf
{
    int format = 1, ppq = 96;
    std::vector<std::vector<juce::uint8>> tracks;

    static void varLength (std::vector<juce::uint8>& out, juce::uint32 v)
    {
        juce::uint8 bytes[5];
        int n = 0;
        do
            bytes[n++] = (juce::uint8) (v & 0x7f);
        while ((v >>= 7) != 0);
        while (n-- > 0)
            out.push_back ((juce::uint8) (bytes[n] | (n > 0 ? 0x80 : 0)));
    }
    std::vector<juce::uint8>& track()
    {
        tracks.emplace_back();
        return tracks.back();
    }
    static void event (std::vector<juce::uint8>& t, juce::uint32 delta, std::initializer_list<int> bytes)
    {
        varLength (t, delta);
        for (int b : bytes)
            t.push_back ((juce::uint8) b);
    }
    static void meta (std::vector<juce::uint8>& t, juce::uint32 delta, int type, const std::string& data)
    {
        varLength (t, delta);
        t.push_back (0xff);
        t.push_back ((juce::uint8) type);
        varLength (t, (juce::uint32) data.size());
        t.insert (t.end(), data.begin(), data.end());
    }
    juce::MemoryBlock bytes() const
    {
        juce::MemoryOutputStream out;
        out.write ("MThd", 4);
        out.writeIntBigEndian (6);
        out.writeShortBigEndian ((short) format);
        out.writeShortBigEndian ((short) tracks.size());
        out.writeShortBigEndian ((short) ppq);
        for (const auto& t : tracks)
        {
            out.write ("MTrk", 4);
            out.writeIntBigEndian ((int) t.size());
            out.write (t.data(), t.size());
        }
        return out.getMemoryBlock();
    }
};

/** Adds `record` to the "library" document's `records` as a window would: a save on the
    revision it read, and on a conflict the stored document with the record merged in,
    saved again. Returns the acknowledged revision, or -1 and the error. */
inline int saveRecord (const tw::KnowledgeStore& store, const juce::String& record, juce::String& error)
{
    auto withRecord = [&record] (const juce::var& stored) {
        auto copy = juce::JSON::parse (juce::JSON::toString (stored, true));
        if (! copy.isObject())
            copy = juce::var (new juce::DynamicObject());
        if (copy["records"].getDynamicObject() == nullptr)
            copy.getDynamicObject()->setProperty ("records", juce::var (new juce::DynamicObject()));
        copy["records"].getDynamicObject()->setProperty (record, true);
        return copy;
    };
    auto stored = store.load ("library");
    for (int attempt = 0; attempt < 10000; ++attempt)
    {
        int newRev = 0;
        juce::var current;
        const auto result = store.saveChecked ("library", withRecord (stored), tw::KnowledgeStore::revisionOf (stored), newRev, current, error);
        if (result == tw::KnowledgeStore::saved)
            return newRev;
        if (result == tw::KnowledgeStore::failed && error != "Another Tarnwell window is saving; try again.")
            return -1;
        stored = result == tw::KnowledgeStore::conflict ? current : store.load ("library");
    }
    error = "no progress";
    return -1;
}

/** Runs `body` in a child process as an unprivileged user (when this one is root, so
    that file permissions apply) and returns what it printed to the pipe. */
inline juce::String inChildAsUser (const std::function<juce::String()>& body)
{
    int fds[2];
    if (::pipe (fds) != 0)
        return "pipe failed";
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        ::close (fds[0]);
        juce::String out = "setuid failed";
        if (::geteuid() != 0 || (::setgid (65534) == 0 && ::setuid (65534) == 0))
            out = body();
        const auto utf8 = out.toStdString();
        [[maybe_unused]] auto n = ::write (fds[1], utf8.data(), utf8.size());
        ::_exit (0);
    }
    ::close (fds[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read (fds[0], buffer, sizeof (buffer))) > 0;)
        text.append (buffer, (size_t) n);
    ::close (fds[0]);
    int status = 0;
    ::waitpid (pid, &status, 0);
    return juce::String (text);
}
} // namespace twtest

// The MIDI file import (the "Load MIDI file" chooser and MIDI drops) on the files that
// once held the message thread: 160,000 notes on one tick, and a 20 MB file of 3.4 million
// notes; and a typical song file. Each case runs in a child process of its own, so its
// peak memory is its own.
#include "Runs.h"
#include "io/MidiImport.h"

#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
void vlq (std::vector<std::uint8_t>& out, std::uint32_t v)
{
    std::uint8_t tmp[5];
    int n = 0;
    tmp[n++] = (std::uint8_t) (v & 0x7f);
    while ((v >>= 7) != 0)
        tmp[n++] = (std::uint8_t) ((v & 0x7f) | 0x80);
    while (n > 0)
        out.push_back (tmp[--n]);
}

std::vector<std::uint8_t> smf (const std::vector<std::vector<std::uint8_t>>& tracks)
{
    std::vector<std::uint8_t> out { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, (std::uint8_t) tracks.size(), 0x01, 0xe0 };
    for (auto body : tracks)
    {
        body.insert (body.end(), { 0, 0xff, 0x2f, 0 });
        out.insert (out.end(), { 'M', 'T', 'r', 'k' });
        for (int i = 3; i >= 0; --i)
            out.push_back ((std::uint8_t) (body.size() >> (8 * i)));
        out.insert (out.end(), body.begin(), body.end());
    }
    return out;
}

// Notes with running status: a note-on and a velocity-0 note-on per note, `gap` ticks apart.
std::vector<std::uint8_t> noteTrack (int count, std::uint32_t gap, int channel, int low, int span)
{
    std::vector<std::uint8_t> t { 0, (std::uint8_t) (0x90 | channel) };
    for (int i = 0; i < count; ++i)
    {
        const auto key = (std::uint8_t) (low + i % span);
        if (i > 0)
            vlq (t, gap);
        t.insert (t.end(), { key, 100 });
        vlq (t, gap);
        t.insert (t.end(), { key, 0 });
    }
    return t;
}

std::vector<std::uint8_t> oneTick (int count)
{
    std::vector<std::uint8_t> t { 0, 0x90 };
    for (int i = 0; i < count; ++i)
    {
        if (i > 0)
            t.push_back (0);
        t.insert (t.end(), { (std::uint8_t) (36 + i % 24), 100 });
    }
    return t;
}

void report (const char* what, const std::vector<std::uint8_t>& bytes, int runs)
{
    int fds[2];
    if (::pipe (fds) != 0)
        return;
    const pid_t child = ::fork();
    if (child == 0)
    {
        size_t notes = 0;
        const auto r = twbench::timeRuns (
            [&] {
                const auto result = tw::readMidiImport (bytes.data(), bytes.size(), "bench.mid");
                notes = (size_t) result.import["notes"].size();
            },
            runs);
        rusage u {};
        getrusage (RUSAGE_SELF, &u);
        char line[256];
        const int n = std::snprintf (line, sizeof line, "%-34s %6.1f MB  %8.3f s min  %8.3f s median  peak %6ld MB  (%zu notes kept)",
                                     what, (double) bytes.size() / 1048576.0, r.min, r.median, u.ru_maxrss / 1024, notes);
        (void) ! ::write (fds[1], line, (size_t) n);
        ::_exit (0);
    }
    ::close (fds[1]);
    char line[256] {};
    const auto got = ::read (fds[0], line, sizeof line - 1);
    ::close (fds[0]);
    ::waitpid (child, nullptr, 0);
    std::printf ("%s\n", got > 0 ? line : what);
}
} // namespace

int main()
{
    std::printf ("midi import (aim: time linear in the file, under 1 s for 20 MB (JUCE's reader: 13.8 s for 160,000 notes on a tick, 855 MB\n"
                 "for 3.4 M notes); memory: the file, a byte a note, and the notes kept in the page's form, at most 500,000)\n");
    report ("song: bass and 3 other tracks", smf ({ noteTrack (2000, 240, 0, 28, 12), noteTrack (4000, 120, 1, 60, 24),
                                                     noteTrack (4000, 120, 2, 64, 12), noteTrack (3000, 160, 9, 36, 10) }),
            twbench::kRuns);
    report ("160,000 notes on one tick", smf ({ oneTick (160000) }), twbench::kRuns);
    // About 20 MB: 3.4 million notes of 3 bytes each way with running status. One part of
    // them all is refused (more than 500,000 notes); spread over 16 parts, one is taken.
    report ("3.4 M notes in 20 MB, one part", smf ({ noteTrack (3400000, 1, 0, 30, 20) }), 3);
    std::vector<std::vector<std::uint8_t>> parts;
    for (int ch = 0; ch < 16; ++ch)
        parts.push_back (noteTrack (212500, 1, ch, ch == 0 ? 28 : 60, 20));
    report ("3.4 M notes in 20 MB, 16 parts", smf (parts), 3);
    report ("400,000-note bass part", smf ({ noteTrack (400000, 30, 0, 28, 20) }), 3);
    return 0;
}

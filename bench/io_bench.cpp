// Time to build the bytes of one MIDI export: a dense 64-bar line (every 16th, with
// slides, ties and delays) and a typical 4-bar card.
#include "io/MidiWriter.h"

#include <chrono>
#include <cstdio>

namespace
{
vt::ExportItem line (int bars)
{
    vt::ExportItem item;
    item.bars = bars;
    item.swing = 0.2;
    item.push = 5;
    for (int s = 0; s < bars * 16; ++s)
    {
        vt::ExportNote n;
        n.s = s;
        n.l = (s % 3 == 0) ? 1.5 : 0.8;
        n.m = 28 + (s * 7) % 24;
        n.nd = ((s * 13) % 7 - 3) * 0.02;
        n.sl = s % 4 == 1;
        n.ti = s % 5 == 0;
        item.notes.push_back (n);
    }
    return item;
}

void report (const char* what, const vt::ExportItem& item, int runs)
{
    size_t bytes = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < runs; ++i)
        bytes += vt::midiFileBytes (item, 120.0).size();
    const double s = std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
    std::printf ("%-28s %5zu notes  %8.1f us per file  (%zu bytes)\n", what, item.notes.size(), s / runs * 1e6, bytes / (size_t) runs);
}
} // namespace

int main()
{
    report ("midi export, 4-bar card", line (4), 2000);
    report ("midi export, 64-bar line", line (64), 200);
    return 0;
}

/*
 * Turns one line of notes into the bytes of a Standard MIDI File. Notes are cleaned and sorted
 * first, then become on and off events at fractional ticks; rounding waits until midiFileBytes
 * lays out the bytes. That function drives the chain and hands the finished event list to
 * midiEndTick. No state is kept between calls.
 */
#include "io/MidiWriter.h"

#include <algorithm>
#include <cmath>

namespace vt
{
namespace
{
constexpr double kTicksPer16th = kMidiPpq / 4.0;
// Delta times are at most four variable-length bytes; absurd note positions stop there.
constexpr double kMaxTick = 0x0FFFFFFF;

double finiteOr (double x, double fallback) { return std::isfinite (x) ? x : fallback; }

// Rounds half to even, as the host's MIDI library rounds event times.
int nearestTick (double t) { return (int) std::nearbyint (std::clamp (t, 0.0, kMaxTick)); }

ExportNote normalised (ExportNote n)
{
    // A NaN start has to go before exportNotes sorts, as it would break the ordering the
    // comparison needs. Negative starts are kept; midiEvents holds the note-on at tick 0.
    n.s = finiteOr (n.s, 0.0);
    n.l = std::max (0.05, finiteOr (n.l, 0.05));
    n.nd = std::clamp (finiteOr (n.nd, 0.0), -0.5, 0.5);
    n.m = std::clamp (n.m, 0, 127);
    n.v = std::isfinite (n.v) ? std::clamp (n.v, 0.0f, 1.0f) : 0.85f;
    return n;
}

double swungTicks (double x, double swing) { return swungSteps (x, swing) * kTicksPer16th; }

void putVarLen (std::vector<uint8_t>& out, uint32_t v)
{
    // Five groups of seven bits hold any 32-bit value. They come out lowest first, so they are
    // gathered here and written in reverse: 480 becomes 0x83 0x60.
    uint8_t tmp[5];
    int n = 0;
    tmp[n++] = (uint8_t) (v & 0x7F);
    while ((v >>= 7) != 0)
        tmp[n++] = (uint8_t) ((v & 0x7F) | 0x80);
    while (n > 0)
        out.push_back (tmp[--n]);
}

MidiEvent meta (uint8_t type, const std::vector<uint8_t>& data)
{
    MidiEvent e;
    e.bytes = { 0xFF, type };
    putVarLen (e.bytes, (uint32_t) data.size());
    e.bytes.insert (e.bytes.end(), data.begin(), data.end());
    return e;
}

void putBig (std::vector<uint8_t>& out, uint32_t v, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back ((uint8_t) (v >> (8 * i)));
}
} // namespace

double swungSteps (double x, double swing)
{
    // The tolerance lets a position just under a whole step, such as 0.9999999, count as step 1.
    // All of an odd step moves by the full swing: with 0.5, 1.25 becomes 1.75 while 2.25 stays.
    // Steps before 0 are not swung.
    const double k = std::floor (x + 0.000001);
    const bool odd = k >= 0.0 && std::fmod (k, 2.0) == 1.0;
    return x + (odd ? swing : 0.0);
}

std::vector<ExportNote> exportNotes (const ExportItem& item)
{
    std::vector<ExportNote> notes;
    notes.reserve (item.notes.size());
    for (const auto& n : item.notes)
        notes.push_back (normalised (n));
    std::stable_sort (notes.begin(), notes.end(), [] (const ExportNote& a, const ExportNote& b) { return a.s < b.s; });
    return notes;
}

double exportSwing (const ExportItem& item) { return std::clamp (finiteOr (item.swing, 0.0), 0.0, 0.7); }
double exportPush (const ExportItem& item) { return std::clamp (finiteOr (item.push, 0.0), 0.0, 20.0); }
double exportBpm (double hostBpm) { return std::clamp (finiteOr (hostBpm, 120.0), 30.0, 300.0); }

int midiTempoMicros (double bpm)
{
    bpm = exportBpm (bpm);
    return (int) std::nearbyint (60000000.0 / bpm);
}

std::vector<MidiEvent> midiEvents (const ExportItem& item, double hostBpm)
{
    std::vector<MidiEvent> events;
    const int tempo = midiTempoMicros (hostBpm);
    events.push_back (meta (0x51, { (uint8_t) (tempo >> 16), (uint8_t) (tempo >> 8), (uint8_t) tempo }));
    events.push_back (meta (0x58, { 4, 2, 1, 96 }));
    events.push_back (meta (0x03, std::vector<uint8_t> (item.name.begin(), item.name.end())));

    const auto notes = exportNotes (item);
    const double swing = exportSwing (item);
    const double push = exportPush (item);
    const double bpm = exportBpm (hostBpm);
    // Negative because a push plays early: 20 ms at 120 bpm is 0.04 of a quarter note, or 19.2
    // ticks.
    const double pushTicks = -(push / 1000.0) * (bpm / 60.0) * kMidiPpq;

    std::vector<MidiEvent> noteEvents;
    noteEvents.reserve (notes.size() * 2);
    for (size_t i = 0; i < notes.size(); ++i)
    {
        const auto& n = notes[i];
        const double shift = pushTicks + n.nd * kTicksPer16th;
        const double on = std::max (0.0, swungTicks (n.s, swing) + shift);
        // The end is swung as a grid position of its own, so a note reaching an off-beat stretches
        // up to the moved note there: start 0, length 1 and swing 0.5 end at 179, one tick before
        // 180.
        const double end = swungTicks (n.s + n.l, swing) + shift - 1.0;
        double off = end;
        if (i + 1 < notes.size())
        {
            const auto& next = notes[i + 1];
            const double nextOn = swungTicks (next.s, swing) + pushTicks + next.nd * kTicksPer16th;
            const bool pitchChanges = next.m != n.m;
            if (next.sl && pitchChanges)
                off = nextOn + 12.0; // overlap so a mono synth glides; a repeated pitch would cut the new note
            else if (n.ti && pitchChanges)
                off = end;
            else
                off = std::min (end, nextOn - 1.0);
        }
        // A note-on with velocity 0 means note-off, so the lowest value is 1. The default 0.85
        // gives 108.
        const int velocity = (int) std::nearbyint (std::clamp (n.v * 127.0f, 1.0f, 127.0f));
        noteEvents.push_back ({ std::min (on, kMaxTick), { 0x90, (uint8_t) n.m, (uint8_t) velocity } });
        noteEvents.push_back ({ std::min (std::max (off, on + 1.0), kMaxTick), { 0x80, (uint8_t) n.m, 0 } });
    }
    // Later-added events go after earlier ones at the same time.
    std::stable_sort (noteEvents.begin(), noteEvents.end(), [] (const MidiEvent& a, const MidiEvent& b) { return a.tick < b.tick; });
    // The meta events sit at tick 0 and no note tick is below that, so the joined list is still in
    // time order. midiEndTick relies on this when it takes the last event as the latest.
    events.insert (events.end(), noteEvents.begin(), noteEvents.end());
    return events;
}

int midiEndTick (const ExportItem& item, const std::vector<MidiEvent>& events)
{
    const int last = events.empty() ? 0 : nearestTick (events.back().tick);
    const double loopEnd = item.bars > 0 ? (double) item.bars * kTicksPerBar : 0.0;
    return std::max (last, nearestTick (loopEnd));
}

std::vector<uint8_t> midiFileBytes (const ExportItem& item, double hostBpm)
{
    const auto events = midiEvents (item, hostBpm);

    std::vector<uint8_t> track;
    int lastTick = 0;
    uint8_t lastStatus = 0;
    for (size_t i = 0; i < events.size(); ++i)
    {
        const auto& bytes = events[i].bytes;
        const int tick = nearestTick (events[i].tick);
        putVarLen (track, (uint32_t) std::max (0, tick - lastTick));
        lastTick = std::max (lastTick, tick);
        const uint8_t status = bytes[0];
        // Running status: a repeated channel status byte is left out.
        const bool running = status == lastStatus && (status & 0xF0) != 0xF0 && bytes.size() > 1 && i > 0;
        track.insert (track.end(), bytes.begin() + (running ? 1 : 0), bytes.end());
        lastStatus = status;
    }
    // This last delta keeps a silent tail in the loop: with 4 bars and no later event, the track
    // ends at tick 7680.
    putVarLen (track, (uint32_t) std::max (0, midiEndTick (item, events) - lastTick));
    track.insert (track.end(), { 0xFF, 0x2F, 0x00 });

    std::vector<uint8_t> file { 'M', 'T', 'h', 'd' };
    putBig (file, 6, 4);
    putBig (file, 1, 2); // format 1
    putBig (file, 1, 2); // one track
    putBig (file, kMidiPpq, 2);
    file.insert (file.end(), { 'M', 'T', 'r', 'k' });
    // The chunk length counts the end-of-track event too, so the track has to be complete before
    // this is written.
    putBig (file, (uint32_t) track.size(), 4);
    file.insert (file.end(), track.begin(), track.end());
    return file;
}
} // namespace vt

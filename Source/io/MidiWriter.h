#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vt
{
/** One note of an export item, already clamped to what the writers accept. */
struct ExportNote
{
    double s = 0.0;   // start in 16ths from the line start
    double l = 0.05;  // length in 16ths (at least 0.05)
    double nd = 0.0;  // per-note delay in 16ths (negative = early)
    int m = 0;        // MIDI note 0..127
    float v = 0.85f;  // velocity 0..1
    bool sl = false;  // slides in from the note before
    bool ti = false;  // tied: keeps its full length into a different next note
};

/** A line in the form the page hands to the file writers. */
struct ExportItem
{
    std::vector<ExportNote> notes;
    double swing = 0.0; // in 16ths, 0..0.7
    double push = 0.0;  // milliseconds early, 0..20
    int bars = 0;       // loop length; 0 when the page gave none
    std::string name = "Tarnwell line";
};

/** One event of the written track, at its exact (unrounded) tick time. */
struct MidiEvent
{
    double tick = 0.0;
    std::vector<uint8_t> bytes;
};

constexpr int kMidiPpq = 480;
constexpr int kTicksPerBar = 4 * kMidiPpq;

/** The item's notes as every writer reads them: each held to its range (a delay of at
    most half a 16th either way) and sorted by start, notes that share a start in the
    order the page gave them. */
std::vector<ExportNote> exportNotes (const ExportItem& item);
/** The item's swing held to 0..0.7 16ths and its push to 0..20 ms. */
double exportSwing (const ExportItem& item);
double exportPush (const ExportItem& item);
/** The host tempo the writers use: 120 when not finite, held to 30..300. */
double exportBpm (double hostBpm);
/** A grid time in 16ths with the swing: off-beat 16ths move later by `swing`. */
double swungSteps (double x, double swing);

/** Microseconds per quarter note for the tempo event; bpm is held to 30..300. */
int midiTempoMicros (double bpm);

/** The track's events in file order: tempo, 4/4, track name, then each note's
    on and off with swing, push, delay, slides and ties applied. Notes sharing a
    start keep their order in the item. */
std::vector<MidiEvent> midiEvents (const ExportItem& item, double hostBpm);

/** The tick of the end-of-track event: the loop's end (bars x 1920) or the
    last event, whichever is later. */
int midiEndTick (const ExportItem& item, const std::vector<MidiEvent>& events);

/** A whole Standard MIDI File (format 1, one track, 480 PPQ) for the item. */
std::vector<uint8_t> midiFileBytes (const ExportItem& item, double hostBpm);
} // namespace vt

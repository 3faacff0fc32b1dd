// Note accuracy on bass lines rendered by a General MIDI synthesiser (fluidsynth with
// the GM sound font), beyond generated sines: onsets within 50 ms, pitch within 50 cents.
#include <doctest/doctest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "listening/BassAnalyzer.h"

namespace
{
namespace fs = std::filesystem;

// Gates just under what this analyser scored when the check was written.
constexpr double kGateOnsets = 0.98;   // scored 0.994
// Onset and pitch rates are shares of the written notes. The seven lines hold 160, so 148 pitch
// hits pass (0.925) and 147 fail (0.919).
constexpr double kGatePitches = 0.92;  // scored 0.944 (the slap bass octaves fool the pitch)
// Precision is a share of the analysed notes, so invented notes lower it while missed notes lower
// the onset rate.
constexpr double kGatePrecision = 0.96; // scored 0.981

struct LineNote
{
    double beat, beats; // start and length in quarter notes
    // MIDI note number: written as is into the note events and compared with the analysed pitch in
    // semitones.
    int m;
    // Keep it within 1 to 127: a note-on with velocity 0 means note-off in MIDI.
    int velocity = 100;
};

struct BassLine
{
    const char* name;
    int program; // General MIDI program, 0-based
    double bpm;
    std::vector<LineNote> notes;
};

// High byte first, as MIDI files need; the WAV reader below takes its numbers low byte first.
void put16 (std::string& s, int v)
{
    s += (char) ((v >> 8) & 0xff);
    s += (char) (v & 0xff);
}

void put32 (std::string& s, uint32_t v)
{
    for (int k = 3; k >= 0; --k)
        s += (char) ((v >> (8 * k)) & 0xff);
}

// Seven bits per byte, high group first, with the top bit set on all but the last byte. The loop
// collects the low group first, so the buffer is emitted backwards: 480 gives 0x60, then 0x83, and
// is written as 83 60.
void putVarLen (std::string& s, uint32_t v)
{
    // Five groups of seven bits are enough for any 32-bit value.
    char buf[5];
    int n = 0;
    buf[n++] = (char) (v & 0x7f);
    while ((v >>= 7) != 0)
        buf[n++] = (char) ((v & 0x7f) | 0x80);
    while (n > 0)
        s += buf[--n];
}

/** A format-0 Standard MIDI File of the line on channel 1. */
std::string midiFile (const BassLine& line)
{
    const int ppq = 480;
    struct Ev
    {
        uint32_t tick;
        // Where a repeated pitch touches the note before it, an off sorted after the new on would
        // cut the new note short.
        int order; // offs before ons at the same tick
        std::string bytes;
    };
    std::vector<Ev> evs;
    for (const auto& n : line.notes)
    {
        // Both ends are rounded from absolute beats, so touching notes meet on one tick and
        // rounding never adds up: 0.25 + 0.25 ends at tick 240, where the note at beat 0.5 starts.
        const auto on = (uint32_t) std::lround (n.beat * ppq), off = (uint32_t) std::lround ((n.beat + n.beats) * ppq);
        evs.push_back ({ on, 1, std::string { (char) 0x90, (char) n.m, (char) n.velocity } });
        evs.push_back ({ off, 0, std::string { (char) 0x80, (char) n.m, (char) 0 } });
    }
    std::stable_sort (evs.begin(), evs.end(), [] (const Ev& a, const Ev& b) {
        return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
    });
    std::string track;
    // Tempo is stored as microseconds per quarter in three bytes: 110 BPM gives 545455.
    const auto usPerQuarter = (uint32_t) std::lround (60e6 / line.bpm);
    // The brace list keeps the zero bytes; a plain string literal would end at the first one. The
    // leading 0 is the delta time.
    track += std::string { 0, (char) 0xff, 0x51, 3 };
    track += (char) ((usPerQuarter >> 16) & 0xff);
    track += (char) ((usPerQuarter >> 8) & 0xff);
    track += (char) (usPerQuarter & 0xff);
    track += std::string { 0, (char) 0xc0, (char) line.program };
    uint32_t now = 0;
    for (const auto& e : evs)
    {
        // Each event stores its distance from the one before. The subtraction is unsigned, so the
        // events must already be sorted or it would wrap to a huge delay.
        putVarLen (track, e.tick - now);
        now = e.tick;
        track += e.bytes;
    }
    putVarLen (track, ppq); // a beat of tail before the end
    track += std::string { (char) 0xff, 0x2f, 0 };

    std::string file = "MThd";
    put32 (file, 6);
    put16 (file, 0);
    put16 (file, 1);
    put16 (file, ppq);
    file += "MTrk";
    // The chunk length comes before the data, which is why the track is built in its own string
    // first.
    put32 (file, (uint32_t) track.size());
    return file + track;
}

/** Mono samples of a 16-bit or 32-bit float PCM WAV file; empty when it cannot be read. */
std::vector<float> readWav (const fs::path& path, double& rate)
{
    std::ifstream in (path, std::ios::binary);
    std::string data ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
    // The cast through uint8_t stops bytes from 0x80 up being sign-extended where char is signed.
    auto u16 = [&] (size_t at) { return (uint32_t) (uint8_t) data[at] | ((uint32_t) (uint8_t) data[at + 1] << 8); };
    auto u32 = [&] (size_t at) { return u16 (at) | (u16 (at + 2) << 16); };
    if (data.size() < 12 || data.compare (0, 4, "RIFF") != 0 || data.compare (8, 4, "WAVE") != 0)
        return {};
    int format = 0, channels = 0, bits = 0;
    for (size_t at = 12; at + 8 <= data.size();)
    {
        const std::string id = data.substr (at, 4);
        const uint32_t len = u32 (at + 4);
        const size_t body = at + 8;
        if (id == "fmt ")
        {
            format = (int) u16 (body);
            channels = (int) u16 (body + 2);
            rate = u32 (body + 4);
            bits = (int) u16 (body + 14);
            // The extensible format keeps the real format code in the first two bytes of its
            // sub-format field, 24 bytes into the chunk.
            if (format == 0xfffe)
                format = (int) u16 (body + 24);
        }
        else if (id == "data" && channels > 0)
        {
            const size_t frameBytes = (size_t) channels * (size_t) bits / 8;
            // A length that claims more than the file holds is cut to the bytes present, and the
            // division drops a partial last frame.
            const size_t frames = std::min<size_t> (len, data.size() - body) / frameBytes;
            std::vector<float> out (frames);
            for (size_t f = 0; f < frames; ++f)
            {
                double sum = 0.0;
                for (int c = 0; c < channels; ++c)
                {
                    const size_t p = body + f * frameBytes + (size_t) c * (size_t) bits / 8;
                    if (format == 1 && bits == 16)
                        sum += (int16_t) u16 (p) / 32768.0;
                    else if (format == 3 && bits == 32)
                    {
                        uint32_t raw = u32 (p);
                        float v;
                        std::memcpy (&v, &raw, 4);
                        sum += v;
                    }
                }
                out[f] = (float) (sum / channels);
            }
            return out;
        }
        // RIFF chunks are padded to an even size: a chunk of 5 bytes is stepped over as 6.
        at = body + len + (len & 1);
    }
    return {};
}

// Pitch is judged only on a matched onset, so pitchHits never exceeds onsetHits.
struct Score
{
    int expected = 0, onsetHits = 0, pitchHits = 0, found = 0;
};

/** Each written note counts when an analysed note starts within 50 ms of it; its pitch
    counts when that note's median pitch is also within 50 cents. */
Score score (const BassLine& line, const vt::AnalysisResult& r)
{
    Score s;
    s.expected = (int) line.notes.size();
    s.found = (int) r.notes.size();
    // An analysed note can be claimed once, so one long detection cannot stand for two repeated
    // notes, and precision cannot exceed 1.
    std::vector<bool> used (r.notes.size(), false);
    for (const auto& n : line.notes)
    {
        // Beats become seconds from the start of the audio: beat 3.5 at 105 BPM is 2.0 s.
        const double t = n.beat * 60.0 / line.bpm;
        int best = -1;
        // Takes the nearest unclaimed note within the window; on a tie the earlier index stays.
        for (size_t k = 0; k < r.notes.size(); ++k)
            if (! used[k] && std::abs (r.notes[k].t0 - t) <= 0.05
                && (best < 0 || std::abs (r.notes[k].t0 - t) < std::abs (r.notes[(size_t) best].t0 - t)))
                best = (int) k;
        if (best < 0)
            continue;
        used[(size_t) best] = true;
        ++s.onsetHits;
        // One unit is a semitone, so 0.5 is 50 cents. An octave error keeps its onset hit but
        // loses the pitch hit.
        if (std::abs (r.notes[(size_t) best].mf - n.m) <= 0.5f)
            ++s.pitchHits;
    }
    return s;
}

std::vector<BassLine> knownLines()
{
    std::vector<BassLine> lines;
    { // root and fifth in eighths, E, A and B
        BassLine l { "eighths, finger bass", 33, 110.0, {} };
        const int roots[] = { 28, 33, 35, 28 };
        for (int bar = 0; bar < 4; ++bar)
            for (int e = 0; e < 8; ++e)
            {
                const int r = roots[bar];
                // The fifth falls on eighths 3 and 7 and the octave on 6: the bar on 28 plays 28
                // 28 28 35 28 28 40 35.
                const int m = e % 4 == 3 ? r + 7 : (e == 6 ? r + 12 : r);
                l.notes.push_back ({ bar * 4 + e * 0.5, 0.42, m });
            }
        lines.push_back (l);
    }
    { // a walking line in quarters, picked bass
        BassLine l { "walking, picked bass", 34, 120.0, {} };
        const int walk[] = { 33, 37, 40, 42, 43, 42, 40, 37, 38, 42, 45, 44, 43, 40, 38, 35 };
        for (int q = 0; q < 16; ++q)
            l.notes.push_back ({ (double) q, 0.9, walk[q] });
        lines.push_back (l);
    }
    { // a syncopated 16th line with repeated notes and octave jumps
        BassLine l { "syncopated 16ths, finger bass", 33, 100.0, {} };
        const int steps[] = { 0, 3, 6, 8, 10, 11, 14 };
        const int pitch[] = { 31, 31, 43, 31, 34, 36, 38 };
        // Steps count 16ths within the bar, so step 11 of bar 1 starts at beat 6.75. The third bar
        // is moved up five semitones.
        for (int bar = 0; bar < 4; ++bar)
            for (int k = 0; k < 7; ++k)
                l.notes.push_back ({ bar * 4 + steps[k] * 0.25, 0.2, pitch[k] + (bar == 2 ? 5 : 0) });
        lines.push_back (l);
    }
    { // long held notes, synth bass
        BassLine l { "held notes, synth bass", 38, 90.0, {} };
        const int held[] = { 36, 41, 43, 39, 36, 46, 44, 43 };
        for (int k = 0; k < 8; ++k)
            l.notes.push_back ({ k * 2.0, 1.8, held[k] });
        lines.push_back (l);
    }
    { // touching 16ths at 120 BPM: repeated pitches must be re-articulated, with soft ghost notes
        BassLine l { "legato 16ths with ghosts, finger bass", 33, 120.0, {} };
        const int pitch[] = { 28, 28, 28, 40, 28, 28, 31, 33, 28, 28, 40, 28, 35, 33, 31, 30 };
        // The second 16th of each beat is the ghost, at velocity 45 against 105. Length equals
        // spacing, so each off shares its tick with the next on.
        for (int bar = 0; bar < 2; ++bar)
            for (int k = 0; k < 16; ++k)
                l.notes.push_back ({ bar * 4 + k * 0.25, 0.25, pitch[k], k % 4 == 1 ? 45 : 105 });
        lines.push_back (l);
    }
    { // slap bass with octave jumps
        BassLine l { "octaves, slap bass", 36, 105.0, {} };
        const int roots[] = { 29, 31, 32, 34 };
        for (int bar = 0; bar < 4; ++bar)
            for (int e = 0; e < 8; ++e)
                l.notes.push_back ({ bar * 4 + e * 0.5, 0.3, roots[bar] + (e % 2 == 1 ? 12 : 0) });
        lines.push_back (l);
    }
    { // a fretless line with notes that touch, high in the bass register
        BassLine l { "legato, fretless bass", 35, 96.0, {} };
        const int pitch[] = { 45, 47, 48, 50, 52, 50, 48, 47, 45, 44, 45, 52 };
        for (int k = 0; k < 12; ++k)
            l.notes.push_back ({ k * 1.0, 1.0, pitch[k] });
        lines.push_back (l);
    }
    return lines;
}
} // namespace

TEST_CASE ("analysis: bass lines rendered through a General MIDI bass are transcribed")
{
    const std::string synth = TW_FLUIDSYNTH, font = TW_GM_SOUNDFONT;
    REQUIRE_MESSAGE (! synth.empty(), "fluidsynth is needed (scripts/apt-packages.txt)");
    REQUIRE_MESSAGE (fs::exists (font), "the GM sound font is needed (fluid-soundfont-gm)");
    // The process id keeps test processes running at the same time out of each other's files.
    const fs::path dir = fs::temp_directory_path() / ("tw-rendered-bass-" + std::to_string (std::rand()) + std::to_string ((long long) ::getpid()));
    fs::create_directories (dir);

    Score total;
    std::ostringstream report;
    int index = 0;
    for (const auto& line : knownLines())
    {
        const fs::path mid = dir / ("line" + std::to_string (index) + ".mid");
        const fs::path wav = dir / ("line" + std::to_string (index) + ".wav");
        ++index;
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the synthesiser opens it.
        std::ofstream (mid, std::ios::binary) << midiFile (line);
        // Reverb and chorus are off, so no effect tails blur the onsets. The single quotes keep
        // paths with spaces whole.
        const std::string cmd = "'" + synth + "' -ni -q -R 0 -C 0 -g 0.8 -r 44100 -T wav -F '" + wav.string() + "' '"
                                + font + "' '" + mid.string() + "' > /dev/null 2>&1";
        REQUIRE_MESSAGE (std::system (cmd.c_str()) == 0, cmd);
        double rate = 0.0;
        const auto samples = readWav (wav, rate);
        // Also catches an empty result from readWav; every line lasts well over the one second
        // asked for here.
        REQUIRE_MESSAGE (samples.size() > 44100, "no audio rendered for " << line.name);

        const auto r = vt::analyzeBass (samples.data(), (int) samples.size(), rate, nullptr, nullptr);
        const auto s = score (line, r);
        report << line.name << ": " << s.onsetHits << "/" << s.expected << " onsets, " << s.pitchHits << "/"
               << s.expected << " pitches, " << s.found << " notes found\n";
        // Counts are pooled before dividing, so each note weighs the same and a line with more
        // notes counts for more.
        total.expected += s.expected;
        total.onsetHits += s.onsetHits;
        total.pitchHits += s.pitchHits;
        total.found += s.found;
    }
    fs::remove_all (dir);

    const double onsetRate = (double) total.onsetHits / total.expected;
    const double pitchRate = (double) total.pitchHits / total.expected;
    // With nothing found, precision is 0 and fails its gate instead of dividing by zero.
    const double precision = total.found > 0 ? (double) total.onsetHits / total.found : 0.0;
    report << "overall: onsets " << onsetRate * 100.0 << " %, onset and pitch " << pitchRate * 100.0
           << " %, found notes matching a written one " << precision * 100.0 << " %";
    // Printed before the checks, so the scores per line show on a passing run too.
    MESSAGE (report.str());
    CHECK (onsetRate >= kGateOnsets);
    CHECK (pitchRate >= kGatePitches);
    CHECK (precision >= kGatePrecision);
}

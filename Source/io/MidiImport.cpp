// A MIDI file's likeliest bass part as the page's line. The file is walked with the shared
// reader (io/SmfReader), in time and memory in proportion to its size: JUCE's reader pairs
// notes and reorders same-tick events in quadratic time and keeps every event of the file
// as an object, so a hostile file could hold the message thread for many seconds.
#include "io/MidiImport.h"

#include "io/SmfReader.h"
#include "platform/RegularFile.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace tw
{
namespace
{
const char* const drumWords[] = { "drum", "kick", "snare", "hat", "perc", "beat", "cymbal", "clap", "tom" };
const char* const otherWords[] = { "piano", "key", "pad", "lead", "string", "vox", "vocal", "chord",
                                   "organ", "melody", "guitar", "brass", "flute" };
// Words that hold a drum word but name a bass part: the low end ("Bottom", "tom" inside)
// and a fat synth bass ("Phat Bass", "hat" inside). Only the whole word is spared.
const char* const bassWordsWithDrumWords[] = { "bottom", "phat" };

bool holds (const juce::String& name, const char* word) { return name.containsIgnoreCase (word); }

// A word is a run of letters; a lower-case letter followed by a capital also starts one ("HiHat").
bool wordBreak (const juce::String& name, int i)
{
    if (i <= 0 || i >= name.length())
        return true;
    const auto prev = name[i - 1], here = name[i];
    return ! juce::CharacterFunctions::isLetter (prev) || ! juce::CharacterFunctions::isLetter (here)
           || (juce::CharacterFunctions::isLowerCase (prev) && juce::CharacterFunctions::isUpperCase (here));
}

// The word around position i of the name, in lower case.
juce::String wordAt (const juce::String& name, int i)
{
    int from = i, to = i + 1;
    while (! wordBreak (name, from))
        --from;
    while (! wordBreak (name, to))
        ++to;
    return name.substring (from, to).toLowerCase();
}

bool holdsDrumWord (const juce::String& name, const char* word)
{
    for (int i = name.indexOfIgnoreCase (word); i >= 0; i = name.indexOfIgnoreCase (i + 1, word))
        if (! std::any_of (std::begin (bassWordsWithDrumWords), std::end (bassWordsWithDrumWords),
                           [w = wordAt (name, i)] (const char* spared) { return w == spared; }))
            return true;
    return false;
}

MidiImportResult failure (juce::String text)
{
    return { {}, std::move (text) };
}

/** The first pass: every track's candidate parts (pairs of track and channel with a note-on). */
struct PartCollector : SmfTrackVisitor
{
    std::vector<ImportPart> parts;
    int ppq = 96;

    void readTrack (int index, const std::uint8_t* data, size_t size)
    {
        track = index;
        name.clear();
        programs.fill (-1);
        partOf.fill (-1);
        walkSmfTrack (data, size, *this);
        // The track's name and the channel's last program change, wherever they stand in it.
        for (int ch = 0; ch < 16; ++ch)
            if (const auto at = partOf[(size_t) ch]; at >= 0)
            {
                parts[(size_t) at].name = name;
                if (programs[(size_t) ch] >= 0)
                    parts[(size_t) at].program = programs[(size_t) ch];
            }
    }

    bool channelEvent (std::int64_t tick, std::uint8_t status, std::uint8_t d1, std::uint8_t d2) override
    {
        const int ch = status & 0x0f;
        if ((status & 0xf0) == 0xc0)
            programs[(size_t) ch] = d1;
        if ((status & 0xf0) != 0x90 || d2 == 0) // a velocity-0 note-on is a note-off
            return true;
        auto& at = partOf[(size_t) ch];
        if (at < 0)
        {
            at = (int) parts.size();
            parts.push_back ({ track, ch + 1, {}, -1, {}, 0 });
            lastOnset[(size_t) ch] = -1;
        }
        auto& part = parts[(size_t) at];
        part.pitches.push_back (d1);
        // Ticks never go back within a track, so distinct onsets are counted as they change.
        const auto onset = (std::int64_t) std::llround ((double) tick * 64.0 / ppq);
        if (part.onsetCount == 0 || onset != lastOnset[(size_t) ch])
            ++part.onsetCount;
        lastOnset[(size_t) ch] = onset;
        return true;
    }

    bool metaEvent (std::int64_t, std::uint8_t type, const std::uint8_t* data, size_t length) override
    {
        if (type == 0x03 && name.isEmpty()) // the first track name with text
            name = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) length);
        return true;
    }

private:
    int track = 0;
    juce::String name;
    std::array<int, 16> programs {}, partOf {};
    std::array<std::int64_t, 16> lastOnset {};
};

/** The second pass over the chosen part's track: its notes paired as JUCE pairs them. JUCE
    sorts each tick's events so that a note-on followed at that tick by a note-off of its
    key changes places with the last such note-off, and pairs every note-on with the next
    event of its key after it (a note-off, or a note-on that ends it). Both are done here
    in one pass over each tick. */
struct PartNotes : SmfTrackVisitor
{
    struct Note
    {
        std::int64_t start, end; ///< ticks; end -1 when nothing ends the note
        int key;
        double velocity;
    };
    std::vector<Note> notes;
    int channel = 0; // 0..15

    void walk (const std::uint8_t* data, size_t size)
    {
        open.fill (-1);
        walkSmfTrack (data, size, *this);
        flush();
    }

    bool channelEvent (std::int64_t tick, std::uint8_t status, std::uint8_t d1, std::uint8_t d2) override
    {
        const auto kind = status & 0xf0;
        if (kind != 0x90 && kind != 0x80)
            return true;
        if (tick != groupTick)
            flush();
        groupTick = tick;
        group.push_back ({ status & 0x0f, d1, kind == 0x90 ? (int) d2 : 0 });
        return true;
    }

private:
    void flush()
    {
        tickOrder.order (group, movedTo);
        for (const auto& e : group)
        {
            if (e.channel != channel)
                continue;
            // The next event of a key ends the note that sounds on it.
            auto& sounding = open[(size_t) e.key];
            if (sounding >= 0)
                notes[(size_t) sounding].end = groupTick;
            sounding = -1;
            if (e.on())
            {
                sounding = (int) notes.size();
                notes.push_back ({ groupTick, -1, e.key, e.velocity / 127.0 });
            }
        }
        group.clear();
    }

    std::vector<SmfNoteEvent> group;
    SmfTickOrder tickOrder;
    std::vector<int> movedTo;
    std::int64_t groupTick = -1;
    std::array<int, 128> open {};
};

juce::var noteVar (double start, double end, int m, double v)
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("start", start);
    o->setProperty ("end", end);
    o->setProperty ("m", m);
    o->setProperty ("v", v);
    return juce::var (o);
}

// The chosen part's notes on the 16th grid, from the start of the bar of the first note,
// ordered by start (to a quarter of a 16th) and pitch; a later note of the same key there
// replaces the earlier one.
juce::Array<juce::var> gridNotes (const std::vector<PartNotes::Note>& notes, int ppq)
{
    // In floating point: a file with 1 to 3 ticks per quarter has a 16th under one tick.
    const double t16 = ppq / 4.0;
    std::int64_t firstTick = notes.empty() ? 0 : notes.front().start;
    for (const auto& n : notes)
        firstTick = std::min (firstTick, n.start);
    const double origin = 16.0 * std::floor ((double) firstTick / t16 / 16.0);

    struct Keyed
    {
        std::int64_t key;
        size_t index;
    };
    std::vector<Keyed> keyed;
    keyed.reserve (notes.size());
    for (size_t i = 0; i < notes.size(); ++i)
        keyed.push_back ({ std::llround (((double) notes[i].start / t16 - origin) * 4.0) * 128 + notes[i].key, i });
    std::stable_sort (keyed.begin(), keyed.end(), [] (const Keyed& a, const Keyed& b) { return a.key < b.key; });

    juce::Array<juce::var> out;
    for (size_t i = 0; i < keyed.size(); ++i)
    {
        if (i + 1 < keyed.size() && keyed[i + 1].key == keyed[i].key)
            continue; // the later note of the key wins
        const auto& n = notes[keyed[i].index];
        const double start = (double) n.start / t16 - origin;
        const double end = n.end >= 0 ? (double) n.end / t16 - origin : start + 1.0;
        out.add (noteVar (start, end, n.key, n.velocity));
    }
    return out;
}
int medianPitch (const std::vector<std::uint8_t>& pitches)
{
    if (pitches.empty())
        return 0;
    // The element at index count / 2 of the sorted pitches (the upper median for an even count).
    std::array<size_t, 128> count {};
    for (const auto p : pitches)
        ++count[p & 0x7f];
    size_t seen = 0;
    for (int p = 0; p < 128; ++p)
        if ((seen += count[(size_t) p]) > pitches.size() / 2)
            return p;
    return 127;
}
} // namespace

bool isDrumPartName (const juce::String& name)
{
    return std::any_of (std::begin (drumWords), std::end (drumWords), [&name] (const char* w) { return holdsDrumWord (name, w); });
}

double bassPartScore (const ImportPart& part)
{
    const int median = medianPitch (part.pitches);
    const double notes = (double) part.pitches.size();
    const double onsetCount = (double) std::max<juce::int64> (1, part.onsetCount);
    const bool bass = holds (part.name, "bass");

    double score = 0.0;
    if (part.program >= 32 && part.program <= 39)
        score += 120.0;
    if (bass)
        score += 80.0;
    if (median >= 24 && median <= 55)
        score += 35.0;
    if (notes / onsetCount <= 1.15)
        score += 25.0;
    if (! bass && std::any_of (std::begin (otherWords), std::end (otherWords), [&part] (const char* w) { return holds (part.name, w); }))
        score -= 60.0;
    score -= 2.0 * (std::max (median, 52) - 52);
    score += std::min (notes / 10000.0, 1.0);
    return score;
}

MidiImportResult readMidiImport (const void* data, size_t size, const juce::String& fileName)
{
    SmfChunks file;
    if (size == 0 || frameSmf (static_cast<const std::uint8_t*> (data), size, file, true) != SmfFraming::ok)
        return failure ("Couldn't read " + fileName + " as a MIDI file.");
    const int ppq = file.division;
    if (ppq <= 0)
        return failure (fileName + " uses SMPTE timing, which Tarnwell can't place on bars.");

    PartCollector collector;
    collector.ppq = ppq;
    for (size_t t = 0; t < file.tracks.size(); ++t)
        collector.readTrack ((int) t, file.tracks[t].first, file.tracks[t].second);
    const auto& parts = collector.parts;

    const ImportPart* best = nullptr;
    double bestScore = -1.0e9;
    for (const auto& p : parts)
    {
        if (p.channel == 10 || isDrumPartName (p.name))
            continue;
        if (const double s = bassPartScore (p); s > bestScore)
        {
            bestScore = s;
            best = &p;
        }
    }
    if (best == nullptr)
        return failure (parts.empty() ? fileName + " has no notes." : fileName + " has only drums, no bass part to load.");
    if (best->pitches.size() > (size_t) maxMidiImportNotes)
        return failure ("Couldn't read " + fileName + " as a MIDI file: its bass part has more than 500,000 notes.");

    PartNotes chosen;
    chosen.channel = best->channel - 1;
    chosen.notes.reserve (best->pitches.size());
    const auto& track = file.tracks[(size_t) best->track];
    chosen.walk (track.first, track.second);

    auto* o = new juce::DynamicObject();
    o->setProperty ("kind", "midi");
    o->setProperty ("name", juce::File::createFileWithoutCheckingPath (fileName).getFileNameWithoutExtension());
    o->setProperty ("notes", gridNotes (chosen.notes, ppq));
    return { juce::var (o), {} };
}

MidiImportResult readMidiImportFile (const juce::File& file)
{
    const auto name = file.getFileName();
    juce::MemoryBlock bytes;
    switch (readRegularFile (file, maxMidiImportBytes, bytes))
    {
        case FileRead::ok: return readMidiImport (bytes.getData(), bytes.getSize(), name);
        case FileRead::tooLarge: return failure ("Couldn't read " + name + " as a MIDI file: it is larger than 20 MB.");
        case FileRead::missing:
        case FileRead::notRegular: // a FIFO or a device: reading it would wait or never end
        case FileRead::failed: break;
    }
    return failure ("Couldn't read " + name + " as a MIDI file.");
}
} // namespace tw

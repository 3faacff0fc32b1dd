// The Knowledge Library's MIDI reader: a Standard MIDI File's bytes as one plain JSON
// item. The shared file walker (io/SmfReader) reads each track once and the notes are
// paired as JUCE pairs them, with tables instead of JUCE's searches, so a hostile file
// costs time in proportion to its size (JUCE's reader pairs notes and reorders same-tick
// events in quadratic time).
#include "library/LibraryService.h"

#include "io/SmfReader.h"

#include <juce_cryptography/juce_cryptography.h>

#include "platform/RegularFile.h"

#include <array>
#include <vector>

namespace tw
{
namespace
{
// Strict UTF-8: JUCE's own check lets a Latin-1 letter followed by plain letters pass
// ("B\xE4ss" reads as a three-byte sequence), which garbles the name.
bool isUtf8 (const juce::uint8* data, size_t size)
{
    for (size_t i = 0; i < size;)
    {
        const auto b = data[i];
        const int extra = b < 0x80 ? 0 : (b & 0xe0) == 0xc0 ? 1 : (b & 0xf0) == 0xe0 ? 2 : (b & 0xf8) == 0xf0 ? 3 : -1;
        if (extra < 0 || size - i <= (size_t) extra)
            return false;
        juce::uint32 cp = extra == 0 ? b : (juce::uint32) (b & (0x3f >> extra));
        for (int k = 1; k <= extra; ++k)
        {
            if ((data[i + (size_t) k] & 0xc0) != 0x80)
                return false;
            cp = (cp << 6) | (data[i + (size_t) k] & 0x3f);
        }
        static constexpr juce::uint32 least[] = { 0, 0x80, 0x800, 0x10000 };
        if (cp < least[extra] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
            return false;
        i += (size_t) extra + 1;
    }
    return true;
}

juce::String textOf (const juce::uint8* data, size_t size)
{
    if (isUtf8 (data, size))
        return juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) size);
    juce::String latin1; // older files carry single-byte text
    latin1.preallocateBytes (size * 2);
    for (size_t i = 0; i < size; ++i)
        latin1 += (juce::juce_wchar) data[i];
    return latin1;
}

struct Note
{
    double start, end;
    int number, velocity;
};

struct Channel
{
    std::vector<Note> notes;
    int program = -1;
};

// One track's notes by channel, paired as JUCE's MidiFile reader pairs them: at each tick
// the first note-ons change places with later note-offs of their key (its
// reorderNoteOnsAfterNoteOffs), then every note lasts until the next event of its key, a
// note-off or the key's next note-on (updateMatchedPairs). So a note-off written twice, or
// one left over from overlapping notes, ends nothing when a retrigger follows it at that
// tick. A note-on whose off at its own tick only changed places with it, ending nothing,
// is a note of no length (1/64 of a quarter), not one that lasts to its key's next note.
class TrackNotes
{
public:
    std::array<Channel, 16> channels;

    // false when the file's note limit is passed
    bool add (juce::int64 tick, const SmfNoteEvent& e)
    {
        const bool ok = tick == groupTick || flush();
        groupTick = tick;
        group.push_back (e);
        return ok;
    }

    bool flush()
    {
        const double q = (double) groupTick / ppq;
        tickOrder.order (group, partner);
        atOnce.assign (group.size(), 0);
        for (size_t i = 0; i < group.size(); ++i)
        {
            const auto& e = group[i];
            if (! e.on())
            {
                const bool ended = sounding[(size_t) e.channel][(size_t) e.key] >= 0;
                close (e.channel, e.key, q);
                if (partner[i] >= 0 && ! ended)
                    atOnce[(size_t) partner[i]] = 1;
                continue;
            }
            if (++taken > LibraryService::maxMidiNotes)
                return false;
            close (e.channel, e.key, q);
            auto& notes = channels[(size_t) e.channel].notes;
            sounding[(size_t) e.channel][(size_t) e.key] = (int) notes.size();
            notes.push_back ({ q, -1.0, e.key, e.velocity });
            if (atOnce[i] != 0)
                close (e.channel, e.key, q);
        }
        group.clear();
        return true;
    }

    // A note never ended lasts a 16th; none is shorter than 1/64 of a quarter.
    void finish()
    {
        for (auto& c : channels)
            for (auto& n : c.notes)
                n.end = std::max (n.end < 0.0 ? n.start + 0.25 : n.end, n.start + 0.015625);
    }

    void reset (int newPpq)
    {
        ppq = newPpq;
        for (auto& c : channels)
            c = Channel();
        for (auto& row : sounding)
            row.fill (-1);
        group.clear();
        groupTick = 0;
    }

    int taken = 0;

private:
    void close (int channel, int number, double q)
    {
        auto& open = sounding[(size_t) channel][(size_t) number];
        if (open >= 0)
            channels[(size_t) channel].notes[(size_t) open].end = q;
        open = -1;
    }

    int ppq = 96;
    std::array<std::array<int, 128>, 16> sounding {};
    std::vector<SmfNoteEvent> group;
    SmfTickOrder tickOrder;
    std::vector<int> partner; // for a note-off JUCE moved, the new place of its note-on
    std::vector<char> atOnce;
    juce::int64 groupTick = 0;
};

juce::var number (double v) { return juce::var (v); }

struct Reader : SmfTrackVisitor
{
    juce::Array<juce::var> timeSigs, tracks;
    double lengthQ = 0.0;
    TrackNotes notes;
    int ppq = 96;
    bool tooManyNotes = false;
    juce::String name;

    bool channelEvent (std::int64_t tick, std::uint8_t status, std::uint8_t d1, std::uint8_t d2) override
    {
        const int channel = status & 0x0f;
        const auto kind = status & 0xf0;
        if (kind == 0x90 || kind == 0x80)
            tooManyNotes = ! notes.add (tick, { channel, d1, kind == 0x90 ? (int) d2 : 0 });
        else if (kind == 0xc0 && notes.channels[(size_t) channel].program < 0)
            notes.channels[(size_t) channel].program = d1;
        return ! tooManyNotes;
    }

    bool metaEvent (std::int64_t tick, std::uint8_t type, const std::uint8_t* data, size_t length) override
    {
        if (type == 0x03)
            name = textOf (data, length);
        else if (type == 0x58 && length >= 2 && data[1] <= 30)
            timeSigs.add (juce::Array<juce::var> { number ((double) tick / ppq), (int) data[0], 1 << data[1] });
        return true;
    }

    // One track chunk; a broken event ends the track where it broke, keeping what came before.
    void readTrack (const std::uint8_t* data, size_t size, int index)
    {
        notes.reset (ppq);
        name.clear();
        walkSmfTrack (data, size, *this);
        if (tooManyNotes || ! notes.flush())
        {
            tooManyNotes = true;
            return;
        }
        notes.finish();
        for (int ch = 0; ch < 16; ++ch)
        {
            const auto& chan = notes.channels[(size_t) ch];
            if (chan.notes.empty())
                continue;
            juce::Array<juce::var> list;
            list.ensureStorageAllocated ((int) chan.notes.size());
            for (const auto& n : chan.notes)
            {
                list.add (juce::Array<juce::var> { number (n.start), number (n.end), n.number, n.velocity });
                lengthQ = std::max (lengthQ, n.end);
            }
            auto* entry = new juce::DynamicObject();
            entry->setProperty ("index", index);
            entry->setProperty ("channel", ch + 1);
            entry->setProperty ("program", chan.program);
            entry->setProperty ("name", name);
            entry->setProperty ("drum", ch == 9);
            entry->setProperty ("notes", list);
            tracks.add (juce::var (entry));
        }
    }
};
} // namespace

juce::var fail (const juce::String& name, const juce::String& path, const juce::String& hash, const juce::String& error)
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("name", name);
    o->setProperty ("path", path);
    o->setProperty ("hash", hash);
    o->setProperty ("error", error);
    return juce::var (o);
}

juce::var LibraryService::readMidiData (const juce::MemoryBlock& bytes, const juce::String& name, const juce::String& path)
{
    const auto hash = juce::SHA256 (bytes).toHexString();
    auto failure = [&] (const char* why) { return fail (name, path, hash, why); };

    SmfChunks file;
    const auto framing = frameSmf (static_cast<const std::uint8_t*> (bytes.getData()), bytes.getSize(), file, false);
    if (framing == SmfFraming::notMidi)
        return failure ("Not a standard MIDI file.");
    if (framing != SmfFraming::ok)
        return failure ("The MIDI data is damaged or truncated.");
    if (file.division <= 0)
        return failure ("Uses SMPTE timing, which can't be placed on bars. Re-export it with beat (PPQ) timing.");
    if (file.format == 2)
        return failure ("MIDI type 2 (separate songs in one file) isn't supported.");

    Reader reader;
    reader.ppq = file.division;
    for (size_t i = 0; i < file.tracks.size() && ! reader.tooManyNotes; ++i)
        reader.readTrack (file.tracks[i].first, file.tracks[i].second, (int) i);
    if (reader.tooManyNotes)
        return failure ("More than 500,000 notes, skipped.");
    if (reader.notes.taken == 0)
        return failure ("The file has no notes.");

    auto* item = new juce::DynamicObject();
    item->setProperty ("name", name);
    item->setProperty ("path", path);
    item->setProperty ("hash", hash);
    item->setProperty ("ppq", file.division);
    item->setProperty ("format", file.format);
    item->setProperty ("timeSigs", reader.timeSigs);
    item->setProperty ("lengthQ", reader.lengthQ);
    item->setProperty ("tracks", reader.tracks);
    return juce::var (item);
}

juce::var LibraryService::readMidi (const juce::File& file)
{
    const auto name = file.getFileName();
    const auto path = file.getFullPathName();
    juce::MemoryBlock bytes;
    switch (readRegularFile (file, maxMidiBytes, bytes))
    {
        case FileRead::ok: return readMidiData (bytes, name, path);
        case FileRead::missing: return fail (name, path, {}, "The file is missing.");
        case FileRead::tooLarge: return fail (name, path, {}, "Larger than 20 MB, skipped.");
        case FileRead::notRegular: // a pipe or a device: never opened, it could block for ever
        case FileRead::failed: break;
    }
    return fail (name, path, {}, "Couldn't read the file.");
}
} // namespace tw

// The Knowledge Library's MIDI reader: a Standard MIDI File's bytes as one plain JSON
// item. Its own parser walks each track once and pairs notes with fixed-size tables,
// so a hostile file costs time in proportion to its size (JUCE's reader pairs notes
// and reorders same-tick events in quadratic time).
#include "library/LibraryService.h"

#include <juce_cryptography/juce_cryptography.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tw
{
namespace
{
struct Cursor
{
    const juce::uint8* p;
    size_t left;

    bool byte (juce::uint8& out)
    {
        if (left == 0)
            return false;
        out = *p++;
        --left;
        return true;
    }
    bool bigEndian (int bytes, juce::uint32& out)
    {
        if (left < (size_t) bytes)
            return false;
        out = 0;
        for (int i = 0; i < bytes; ++i)
            out = (out << 8) | *p++;
        left -= (size_t) bytes;
        return true;
    }
    // At most four bytes, as the file format allows.
    bool varLength (juce::uint32& out)
    {
        out = 0;
        for (int i = 0; i < 4; ++i)
        {
            juce::uint8 b;
            if (! byte (b))
                return false;
            out = (out << 7) | (b & 0x7f);
            if ((b & 0x80) == 0)
                return true;
        }
        return false;
    }
    bool skip (size_t n)
    {
        if (left < n)
            return false;
        p += n;
        left -= n;
        return true;
    }
};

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

struct NoteEvent
{
    int channel, number, velocity; // velocity 0: a note-off
};

// One track's notes by channel, paired as JUCE's MidiFile reader pairs them: at each tick
// the first note-ons change places with later note-offs of their key (its
// reorderNoteOnsAfterNoteOffs), then every note lasts until the next event of its key, a
// note-off or the key's next note-on (updateMatchedPairs). So a note-off written twice, or
// one left over from overlapping notes, ends nothing when a retrigger follows it at that
// tick. A note-on whose off at its own tick only changed places with it, ending nothing,
// is a note of no length (1/64 of a quarter), not one that lasts to its key's next note.
// Linear in the events: the reordering keeps each key's note-offs of the tick in a list.
class TrackNotes
{
public:
    std::array<Channel, 16> channels;

    // false when the file's note limit is passed
    bool add (juce::int64 tick, const NoteEvent& e)
    {
        const bool ok = tick == groupTick || flush();
        groupTick = tick;
        group.push_back (e);
        return ok;
    }

    bool flush()
    {
        const double q = (double) groupTick / ppq;
        reorder();
        for (size_t i = 0; i < group.size(); ++i)
        {
            const auto& e = group[i];
            if (e.velocity == 0)
            {
                const bool ended = sounding[(size_t) e.channel][(size_t) e.number] >= 0;
                close (e.channel, e.number, q);
                if (partner[i] >= 0 && ! ended)
                    atOnce[(size_t) partner[i]] = 1;
                continue;
            }
            if (++taken > LibraryService::maxMidiNotes)
                return false;
            close (e.channel, e.number, q);
            auto& notes = channels[(size_t) e.channel].notes;
            sounding[(size_t) e.channel][(size_t) e.number] = (int) notes.size();
            notes.push_back ({ q, -1.0, e.number, e.velocity });
            if (atOnce[i] != 0)
                close (e.channel, e.number, q);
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

    static size_t keyOf (const NoteEvent& e) { return (size_t) (e.channel * 128 + e.number); }

    // JUCE's order of one tick's notes: from the start, the first note-on takes the place of
    // the last note-off of its key after it (and scanning goes on after that place), until a
    // note-on has no such note-off. `partner` marks each moved note-off with the note-on's
    // new place.
    void reorder()
    {
        const auto n = group.size();
        partner.assign (n, -1);
        atOnce.assign (n, 0);
        for (size_t i = 0; i < n; ++i)
            if (group[i].velocity == 0)
            {
                auto& offs = offsOfKey[keyOf (group[i])];
                if (offs.empty())
                    usedKeys.push_back (keyOf (group[i]));
                offs.push_back (i);
            }
        for (size_t at = 0;; ++at)
        {
            while (at < n && group[at].velocity == 0)
                ++at;
            if (at == n)
                break;
            // A key's note-offs that were moved are behind the scan; the rest keep their places.
            auto& offs = offsOfKey[keyOf (group[at])];
            if (offs.empty() || offs.back() < at)
                break;
            const auto to = offs.back();
            offs.pop_back();
            std::swap (group[at], group[to]);
            partner[at] = (int) to;
        }
        for (auto k : usedKeys)
            offsOfKey[k].clear();
        usedKeys.clear();
    }

    int ppq = 96;
    std::array<std::array<int, 128>, 16> sounding {};
    std::vector<NoteEvent> group;
    std::vector<int> partner;
    std::vector<char> atOnce;
    std::array<std::vector<size_t>, 16 * 128> offsOfKey;
    std::vector<size_t> usedKeys;
    juce::int64 groupTick = 0;
};

juce::var number (double v) { return juce::var (v); }

struct Reader
{
    juce::Array<juce::var> timeSigs, tracks;
    double lengthQ = 0.0;
    TrackNotes notes;
    int ppq = 96;
    bool tooManyNotes = false;

    // One track chunk; a broken event ends the track where it broke, keeping what came before.
    void readTrack (Cursor c, int index)
    {
        notes.reset (ppq);
        juce::String name;
        juce::int64 tick = 0;
        juce::uint8 running = 0;
        while (c.left > 0 && ! tooManyNotes)
        {
            juce::uint32 delta;
            if (! c.varLength (delta) || c.left == 0)
                break;
            tick += delta;
            const auto first = *c.p;
            if (first == 0xff || first == 0xf0 || first == 0xf7)
            {
                c.skip (1);
                juce::uint8 metaType = 0;
                if (first == 0xff && ! c.byte (metaType))
                    break;
                juce::uint32 length;
                if (! c.varLength (length) || length > c.left)
                    break;
                const auto* data = c.p;
                c.skip (length);
                if (first != 0xff)
                    continue;
                if (metaType == 0x03)
                    name = textOf (data, length);
                else if (metaType == 0x58 && length >= 2 && data[1] <= 30)
                    timeSigs.add (juce::Array<juce::var> { number ((double) tick / ppq), (int) data[0], 1 << data[1] });
                continue;
            }
            if (first > 0xf0) // system messages have no place in a file; their data is skipped
            {
                c.skip (1);
                if (! c.skip (first == 0xf2 ? 2 : (first == 0xf1 || first == 0xf3) ? 1 : 0))
                    break;
                continue;
            }
            juce::uint8 status = running;
            if ((first & 0x80) != 0)
            {
                c.skip (1);
                status = first;
            }
            if (status == 0)
                break; // data with no status before it
            running = status;
            juce::uint8 d1 = 0, d2 = 0;
            const auto kind = status & 0xf0;
            if (! c.byte (d1) || (kind != 0xc0 && kind != 0xd0 && ! c.byte (d2)))
                break;
            const int channel = status & 0x0f;
            d1 &= 0x7f;
            d2 &= 0x7f;
            if (kind == 0x90 || kind == 0x80)
                tooManyNotes = ! notes.add (tick, { channel, d1, kind == 0x90 ? (int) d2 : 0 });
            else if (kind == 0xc0 && notes.channels[(size_t) channel].program < 0)
                notes.channels[(size_t) channel].program = d1;
        }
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

    Cursor c { static_cast<const juce::uint8*> (bytes.getData()), bytes.getSize() };
    if (c.left < 14 || std::memcmp (c.p, "MThd", 4) != 0)
        return failure ("Not a standard MIDI file.");
    c.skip (4);
    juce::uint32 headerSize, format, trackCount, timeFormat;
    if (! c.bigEndian (4, headerSize) || headerSize < 6 || headerSize > c.left || ! c.bigEndian (2, format)
        || ! c.bigEndian (2, trackCount) || ! c.bigEndian (2, timeFormat) || ! c.skip (headerSize - 6) || format > 2
        || (format == 0 && trackCount != 1))
        return failure ("The MIDI data is damaged or truncated.");

    // Every chunk is framed before any is read: a file whose chunks do not add up is damaged.
    std::vector<Cursor> trackChunks;
    for (juce::uint32 i = 0; i < trackCount; ++i)
    {
        juce::uint32 type, size;
        if (! c.bigEndian (4, type) || ! c.bigEndian (4, size) || size > c.left)
            return failure ("The MIDI data is damaged or truncated.");
        if (type == juce::ByteOrder::bigEndianInt ("MTrk"))
            trackChunks.push_back ({ c.p, size });
        c.skip (size);
    }
    if (c.left != 0)
        return failure ("The MIDI data is damaged or truncated.");
    if ((timeFormat & 0x8000) != 0 || timeFormat == 0)
        return failure ("Uses SMPTE timing, which can't be placed on bars. Re-export it with beat (PPQ) timing.");
    if (format == 2)
        return failure ("MIDI type 2 (separate songs in one file) isn't supported.");

    Reader reader;
    reader.ppq = (int) timeFormat;
    for (size_t i = 0; i < trackChunks.size() && ! reader.tooManyNotes; ++i)
        reader.readTrack (trackChunks[i], (int) i);
    if (reader.tooManyNotes)
        return failure ("More than 500,000 notes, skipped.");
    if (reader.notes.taken == 0)
        return failure ("The file has no notes.");

    auto* item = new juce::DynamicObject();
    item->setProperty ("name", name);
    item->setProperty ("path", path);
    item->setProperty ("hash", hash);
    item->setProperty ("ppq", (int) timeFormat);
    item->setProperty ("format", (int) format);
    item->setProperty ("timeSigs", reader.timeSigs);
    item->setProperty ("lengthQ", reader.lengthQ);
    item->setProperty ("tracks", reader.tracks);
    return juce::var (item);
}

juce::var LibraryService::readMidi (const juce::File& file)
{
    const auto name = file.getFileName();
    const auto path = file.getFullPathName();
    struct stat st {};
    if (::stat (path.toRawUTF8(), &st) != 0 || S_ISDIR (st.st_mode))
        return fail (name, path, {}, "The file is missing.");
    if (! S_ISREG (st.st_mode)) // a pipe or a device: opening or reading it could block for ever
        return fail (name, path, {}, "Couldn't read the file.");
    if ((juce::int64) st.st_size > maxMidiBytes)
        return fail (name, path, {}, "Larger than 20 MB, skipped.");

    // Opened without blocking and checked again, in case the file was swapped since.
    const int fd = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return fail (name, path, {}, "Couldn't read the file.");
    juce::MemoryBlock bytes;
    bool ok = ::fstat (fd, &st) == 0 && S_ISREG (st.st_mode) && (juce::int64) st.st_size <= maxMidiBytes;
    if (ok)
    {
        bytes.setSize ((size_t) st.st_size);
        size_t got = 0;
        while (ok && got < bytes.getSize())
        {
            const auto n = ::read (fd, static_cast<char*> (bytes.getData()) + got, bytes.getSize() - got);
            if (n < 0 && errno == EINTR)
                continue;
            ok = n > 0;
            got += ok ? (size_t) n : 0;
        }
    }
    ::close (fd);
    if (! ok)
        return fail (name, path, {}, (juce::int64) st.st_size > maxMidiBytes ? "Larger than 20 MB, skipped." : "Couldn't read the file.");
    return readMidiData (bytes, name, path);
}
} // namespace tw

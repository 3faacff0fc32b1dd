/*
 * Splits a Standard MIDI File into track chunks, walks the events of a track and reorders the note
 * events of one tick. The reading goes through Cursor, which checks the remaining length before it
 * moves. Framed tracks point into the caller's data, so that buffer must outlive them.
 * SmfTickOrder works on note events alone and reuses its lists between calls.
 */
#include "io/SmfReader.h"

#include <cstring>
#include <utility>

namespace tw
{
namespace
{
struct Cursor
{
    const std::uint8_t* p;
    size_t left;

    bool byte (std::uint8_t& out)
    {
        if (left == 0)
            return false;
        out = *p++;
        --left;
        return true;
    }
    // Takes up to four bytes. A failed read leaves the position where it was, unlike varLength,
    // which may have consumed some bytes by then.
    bool bigEndian (int bytes, std::uint32_t& out)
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
    bool varLength (std::uint32_t& out)
    {
        out = 0;
        for (int i = 0; i < 4; ++i)
        {
            std::uint8_t b;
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
    bool startsWith (const char* tag) const { return left >= 4 && std::memcmp (p, tag, 4) == 0; }
};
} // namespace

SmfFraming frameSmf (const std::uint8_t* data, size_t size, SmfChunks& out, bool riffWrapper)
{
    // On success format and division are filled in last; tracks may already hold some chunks when
    // the result is damaged.
    out = {};
    Cursor c { data, size };
    // In the usual wrapper 20 bytes come before the header, so the fifth skip reaches it. The
    // search goes no further than byte 32.
    if (riffWrapper && c.startsWith ("RIFF"))
    {
        // A RIFF MIDI file: the standard file follows within eight words of wrapper.
        for (int i = 0; i < 8 && c.skip (4) && ! c.startsWith ("MThd"); ++i)
        {
        }
    }
    if (c.left < 14 || ! c.startsWith ("MThd"))
        return SmfFraming::notMidi;
    c.skip (4);
    std::uint32_t headerSize, format, trackCount, division;
    // The order of the checks matters: headerSize is known to be at least 6 before 6 is subtracted
    // from it. Extra bytes of a longer header are skipped.
    if (! c.bigEndian (4, headerSize) || headerSize < 6 || headerSize > c.left || ! c.bigEndian (2, format)
        || ! c.bigEndian (2, trackCount) || ! c.bigEndian (2, division) || ! c.skip (headerSize - 6) || format > 2
        || (format == 0 && trackCount != 1))
        return SmfFraming::damaged;

    // Every chunk is framed before any is read: a file whose chunks do not add up is damaged.
    for (std::uint32_t i = 0; i < trackCount; ++i)
    {
        std::uint32_t type, chunkSize;
        const bool track = c.startsWith ("MTrk");
        if (! c.bigEndian (4, type) || ! c.bigEndian (4, chunkSize) || chunkSize > c.left)
            return SmfFraming::damaged;
        if (track)
            out.tracks.emplace_back (c.p, chunkSize);
        c.skip (chunkSize);
    }
    if (c.left != 0)
        return SmfFraming::damaged;
    out.format = (int) format;
    // Read as a signed 16-bit value: 480 stays 480, while 0xE728 becomes -6360.
    out.division = (int) (std::int16_t) (std::uint16_t) division;
    return SmfFraming::ok;
}

void walkSmfTrack (const std::uint8_t* data, size_t size, SmfTrackVisitor& visitor)
{
    Cursor c { data, size };
    std::int64_t tick = 0;
    std::uint8_t running = 0;
    while (c.left > 0)
    {
        std::uint32_t delta;
        if (! c.varLength (delta) || c.left == 0)
            return;
        tick += delta;
        // Looked at but not consumed, because under running status this is already the first data
        // byte.
        const auto first = *c.p;
        if (first == 0xff || first == 0xf0 || first == 0xf7)
        {
            c.skip (1);
            std::uint8_t metaType = 0;
            if (first == 0xff && ! c.byte (metaType))
                return;
            std::uint32_t length;
            if (! c.varLength (length) || length > c.left)
                return;
            const auto* body = c.p;
            c.skip (length);
            // End of track is reported like other meta events and does not end the walk by itself;
            // the visitor has to answer false for that. The running status is left as it was.
            if (first == 0xff && ! visitor.metaEvent (tick, metaType, body, length))
                return;
            continue;
        }
        if (first > 0xf0) // system messages have no place in a file; their data is skipped
        {
            c.skip (1);
            if (! c.skip (first == 0xf2 ? 2 : (first == 0xf1 || first == 0xf3) ? 1 : 0))
                return;
            continue;
        }
        std::uint8_t status = running;
        if ((first & 0x80) != 0)
        {
            c.skip (1);
            status = first;
        }
        if (status == 0)
            return; // data with no status before it
        running = status;
        std::uint8_t d1 = 0, d2 = 0;
        const auto kind = status & 0xf0;
        if (! c.byte (d1) || (kind != 0xc0 && kind != 0xd0 && ! c.byte (d2)))
            return;
        if (! visitor.channelEvent (tick, status, (std::uint8_t) (d1 & 0x7f), (std::uint8_t) (d2 & 0x7f)))
            return;
    }
}

void SmfTickOrder::order (std::vector<SmfNoteEvent>& group, std::vector<int>& movedTo)
{
    // One slot per channel and key, so channel must be 0..15 and key 0..127 to stay inside
    // offsOfKey.
    const auto keyOf = [] (const SmfNoteEvent& e) { return (size_t) (e.channel * 128 + e.key); };
    const auto n = group.size();
    movedTo.assign (n, -1);
    for (size_t i = 0; i < n; ++i)
        if (! group[i].on())
        {
            auto& offs = offsOfKey[keyOf (group[i])];
            if (offs.empty())
                usedKeys.push_back (keyOf (group[i]));
            offs.push_back (i);
        }
    for (size_t at = 0;; ++at)
    {
        while (at < n && ! group[at].on())
            ++at;
        if (at == n)
            break;
        // A key's note-offs that were moved are behind the scan; the rest keep their places.
        auto& offs = offsOfKey[keyOf (group[at])];
        if (offs.empty() || offs.back() < at)
            break;
        // With on, off, off of one key, the on at 0 changes with the off at 2 and movedTo[0]
        // becomes 2. The scan then meets that on at 2, finds the remaining off at 1 behind it, and
        // stops.
        const auto to = offs.back();
        offs.pop_back();
        std::swap (group[at], group[to]);
        movedTo[at] = (int) to;
    }
    // The lists must be empty before the next group. Clearing just the used ones avoids a pass
    // over all 2048 slots for a few events.
    for (auto k : usedKeys)
        offsOfKey[k].clear();
    usedKeys.clear();
}
} // namespace tw

/*
 * Builds the bytes of a MIDI file in memory for tests. Calls on a SmfTrack append events to its
 * buffer and return the track, so they chain, and each delta counts from the event before. smfFile
 * then writes the header and adds the chunk of each track, which is where the length and the
 * end-of-track event are put in.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace twtest
{
/** A Standard MIDI File built byte by byte in a test, so a fixture can also be broken
    on purpose (a wrong length, a missing status byte). */
struct SmfTrack
{
    // Delta times and events only; the chunk header and the end-of-track event are not in here.
    std::vector<uint8_t> data;

    // Variable-length quantity: seven bits a byte, high group first, with the top bit set on all
    // but the last. The groups come out low first, so they are gathered in tmp and written
    // backwards: 200 becomes 0x81 0x48. Five bytes hold any 32-bit value.
    static void vlq (std::vector<uint8_t>& out, uint32_t v)
    {
        uint8_t tmp[5];
        int n = 0;
        tmp[n++] = (uint8_t) (v & 0x7F);
        while ((v >>= 7) != 0)
            tmp[n++] = (uint8_t) ((v & 0x7F) | 0x80);
        while (n > 0)
            out.push_back (tmp[--n]);
    }
    // The bytes go in unchecked, which is what lets a test leave out a status byte or give a wrong
    // length.
    SmfTrack& raw (uint32_t delta, std::vector<uint8_t> bytes)
    {
        vlq (data, delta);
        data.insert (data.end(), bytes.begin(), bytes.end());
        return *this;
    }
    SmfTrack& name (const std::string& text)
    {
        std::vector<uint8_t> b { 0xFF, 0x03 };
        vlq (b, (uint32_t) text.size());
        b.insert (b.end(), text.begin(), text.end());
        return raw (0, b);
    }
    // Channels are counted from 1 here and from 0 in the status byte, so channel 1 gives 0xC0.
    SmfTrack& program (int channel, int p) { return raw (0, { (uint8_t) (0xC0 | (channel - 1)), (uint8_t) p }); }
    SmfTrack& on (uint32_t delta, int channel, int note, int velocity = 100)
    {
        return raw (delta, { (uint8_t) (0x90 | (channel - 1)), (uint8_t) note, (uint8_t) velocity });
    }
    SmfTrack& off (uint32_t delta, int channel, int note) { return raw (delta, { (uint8_t) (0x80 | (channel - 1)), (uint8_t) note, 0 }); }
    /** Notes of `len` ticks, one after another from the current time. */
    SmfTrack& notes (int channel, std::vector<int> pitches, uint32_t len, int velocity = 100)
    {
        for (int p : pitches)
            on (0, channel, p, velocity).off (len, channel, p);
        return *this;
    }
    std::vector<uint8_t> chunk() const
    {
        std::vector<uint8_t> out { 'M', 'T', 'r', 'k' };
        // The end-of-track event goes onto a copy, so the track can still be extended or written
        // again. The length counts those four bytes too, high byte first.
        auto body = data;
        body.insert (body.end(), { 0x00, 0xFF, 0x2F, 0x00 });
        for (int i = 3; i >= 0; --i)
            out.push_back ((uint8_t) (body.size() >> (8 * i)));
        out.insert (out.end(), body.begin(), body.end());
        return out;
    }
};

inline std::vector<uint8_t> smfFile (const std::vector<SmfTrack>& tracks, int division = 96, int format = -1)
{
    std::vector<uint8_t> out { 'M', 'T', 'h', 'd', 0, 0, 0, 6 };
    // Without a given format, a single track makes format 0 and any other number format 1.
    const int fmt = format >= 0 ? format : (tracks.size() == 1 ? 0 : 1);
    for (int v : { fmt, (int) tracks.size(), division })
    {
        out.push_back ((uint8_t) (v >> 8));
        out.push_back ((uint8_t) v);
    }
    for (const auto& t : tracks)
    {
        const auto c = t.chunk();
        out.insert (out.end(), c.begin(), c.end());
    }
    return out;
}
} // namespace twtest

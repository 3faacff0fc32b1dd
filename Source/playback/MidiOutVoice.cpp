/*
 * Turns note starts, note ends and tone changes into short MIDI messages at exact samples of a
 * block. A caller opens the block with beginBlock, sets the place with moveTo, then calls noteOn,
 * noteOff or toneController, and everything leaves through send. send records the latest sample
 * written and moveTo stays at or after it, so messages keep their order. A note-off that finds no
 * room in the block waits in carried.
 */
#include "playback/MidiOutVoice.h"

#include <algorithm>
#include <cmath>

namespace vt
{
namespace
{
int clampChannel (int c) noexcept { return std::clamp (c, 1, 16); }
} // namespace

int MidiOutVoice::velocityByte (float velocity) noexcept
{
    if (! std::isfinite (velocity))
        return 1;
    // Rounded and kept in 1..127: 0.5 gives 63.5 and so 64, while 0.001 gives 0 and is raised to
    // 1.
    return (int) std::clamp (std::lround (velocity * 127.0f), 1L, 127L);
}

int MidiOutVoice::toneValue (float tone) noexcept
{
    if (! std::isfinite (tone))
        return 64;
    // The range -1.2..1.2 lands on 14..114, so 0.6 gives 89.
    return (int) std::clamp (std::lround (64.0f + tone / 1.2f * 50.0f), 0L, 127L);
}

void MidiOutVoice::moveTo (int sample) noexcept
{
    eventPos = std::clamp (std::max (sample, writtenTo), 0, blockLen - 1);
}

void MidiOutVoice::send (int pos, int status, int ch, int d1, int d2) noexcept
{
    writtenTo = std::max (writtenTo, pos);
    // Channels count from 1 here but from 0 in the status byte: a note-on for channel 3 is 0x90 +
    // 3 - 1 = 0x92.
    if (out != nullptr)
        out->midiMessage (pos, (std::uint8_t) (status + clampChannel (ch) - 1), (std::uint8_t) d1, (std::uint8_t) d2);
}

void MidiOutVoice::noteOn (int note, float velocity, bool slide, const VoiceParams&, bool tie) noexcept
{
    const int n = std::clamp (note, 0, 127);
    const int v = velocityByte (velocity);
    if (sounding >= 0 && (slide || tie) && sounding != n)
    {
        if (eventPos + 1 < blockLen)
        {
            send (eventPos, 0x90, channel, n, v);
            sendNoteOff (eventPos + 1, sounding, soundingChannel);
        }
        else
        {
            // On the block's last sample the old note's off goes out at the next block's
            // start. A note still owed from an earlier overlap ends now, before the new
            // note-on: when it is this very pitch, an off after the on would end the new note.
            if (carried >= 0)
                sendNoteOff (eventPos, carried, carriedChannel);
            send (eventPos, 0x90, channel, n, v);
            carried = sounding;
            carriedChannel = soundingChannel;
        }
    }
    else
    {
        // A repeat of the sounding pitch comes here even on a slide or tie: its off must go first,
        // as an off after the new on would end it.
        if (sounding >= 0)
            sendNoteOff (eventPos, sounding, soundingChannel);
        settleCarried (n);
        send (eventPos, 0x90, channel, n, v);
    }
    sounding = n;
    soundingChannel = channel;
    usedChannels |= 1u << clampChannel (channel);
    active = true;
}

void MidiOutVoice::settleCarried (int n) noexcept
{
    if (carried == n)
    {
        sendNoteOff (eventPos, carried, carriedChannel);
        carried = -1;
    }
}

void MidiOutVoice::noteOff() noexcept
{
    if (sounding < 0)
        return;
    sendNoteOff (eventPos, sounding, soundingChannel);
    sounding = -1;
}

void MidiOutVoice::toneController (int value) noexcept
{
    send (eventPos, 0xB0, channel, 74, value & 0x7f);
    lastCc74 = value;
}

void MidiOutVoice::reset() noexcept
{
    // Nothing is sent here. sounding, carried and usedChannels keep their values, because the next
    // beginBlock reads from them what it has to silence.
    active = false;
    eventPos = 0;
    lastCc74 = -1;
    resetPending = true;
}

void MidiOutVoice::beginBlock (MidiSink* sink, int samples) noexcept
{
    out = sink;
    eventPos = 0;
    writtenTo = 0;
    blockLen = std::max (1, samples);
    if (resetPending)
    {
        if (sounding >= 0)
            sendNoteOff (0, sounding, soundingChannel);
        if (carried >= 0)
            sendNoteOff (0, carried, carriedChannel);
        for (int c = 1; c <= 16; ++c)
            if ((usedChannels >> c) & 1u)
                send (0, 0xB0, c, 123, 0);
        usedChannels = 1u << clampChannel (channel);
        resetPending = false;
        sounding = -1;
        carried = -1;
    }
    else if (carried >= 0)
    {
        sendNoteOff (0, carried, carriedChannel);
        carried = -1;
    }
}
} // namespace vt

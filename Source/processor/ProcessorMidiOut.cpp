// The audio callback's stages of the MIDI-effect build: the line and the live notes leave as
// MIDI through vt::MidiOutVoice into a buffer of the block's own, which then replaces the
// host's events; the host's non-note events pass through at their samples.
#include "processor/TarnwellProcessor.h"

void TarnwellProcessor::beginMidiOut (int samples)
{
    midiOut.clear();
    midiVoice.beginBlock (&midiOutSink, samples);
}

void TarnwellProcessor::endMidiOut (juce::MidiBuffer& midi)
{
    midiVoice.endBlock();
    // The host's buffer holds its input until here: every piece read it.
    midi.clear();
    midi.addEvents (midiOut, 0, -1, 0);
    outputMeter = midiVoice.sounding >= 0 ? 0.5f : 0.85f * outputMeter.load();
}

void TarnwellProcessor::handleMidiFxEvent (const juce::MidiMessageMetadata& m, int sample, const vt::VoiceParams& vp)
{
    // A malformed message (a data byte of 0x80 or more, a byte missing) is neither played nor
    // passed on: the host's synth would read it differently from us.
    if (! vt::wellFormedMidi (m.data, m.numBytes))
        return;
    const auto e = vt::decodeLiveEvent (m.data, m.numBytes);
    switch (e.kind)
    {
        case vt::LiveEvent::noteOn:
        {
            // The line and the live notes go out on the channel the host last played on.
            const int c = (m.data[0] & 0x0F) + 1;
            if (c != midiVoice.channel)
            {
                midiVoice.channel = c;
                midiVoice.lastCc74 = -1;
            }
            live.noteOn (e.note, (float) e.value * (1.0f / 127.0f), true, sample, vp, player, liveRandom);
            return; // host notes reach the output only through the voice
        }
        case vt::LiveEvent::noteOff:
            live.noteOff (e.note, true, sample, vp, player);
            return;
        case vt::LiveEvent::silence:
            live.silence (sample, vp, player);
            break; // and the controller goes on to the host's synth
        case vt::LiveEvent::pitchWheel: // bends the host's synth, not the line
        case vt::LiveEvent::none:
            break;
    }
    midiOut.addEvent (m.data, m.numBytes, juce::jlimit (0, midiVoice.blockLen - 1, m.samplePosition));
}

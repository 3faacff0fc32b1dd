// The audio callback's live MIDI stages: the host's keys and the page's audition notes
// into the live input, capture of the host's region, the follow transpose and the
// hand-off of finished takes. The algorithms live in vt::LiveInput.
#include "processor/TarnwellProcessor.h"

#include <cmath>

// Feeds live from two sources, the host's MIDI and the page's audition queue, and copies what it
// reports into the processor's own fields. stageLiveScan opens the block with clock and settings
// and reads the notes ahead without the player; handleMidiEvent and stageAuditionNotes are what
// pass notes on with it. The capture stages share captureBars, captureRequest and the hand-off
// through recTakes, and stageFollowRoot passes a newly heard root to the scheduler.
vt::LiveSettings TarnwellProcessor::liveSettings() const noexcept
{
    vt::LiveSettings s;
    s.keyLock = param (tw::pKeyLock) > 0.5f;
    s.scale = juce::jlimit (0, 7, (int) std::lround (param (tw::pScale)));
    s.root = juce::jlimit (0, 11, (int) std::lround (param (tw::pRoot)));
    s.octChance = param (tw::pOct);
    s.octDir = juce::jlimit (0, 2, (int) std::lround (param (tw::pOctDir)));
    s.glide = param (tw::pLegato) < 0.5f;
    s.slideChance = param (tw::pSlide);
    s.human = param (tw::pHuman);
    s.midiMode = param (tw::pMidiMode);
    return s;
}

void TarnwellProcessor::stageLiveScan (const juce::MidiBuffer& midi, int midiOffset, int n, const Transport& t)
{
    vt::LiveClock c;
    c.s16 = samplesPer16th (t);
    c.playing = t.playing;
    c.hasPosition = t.ppq.has_value();
    // The host counts in quarter notes and the live input in sixteenths, so a ppq of 2.5 becomes
    // 10.
    c.pos16 = t.ppq ? *t.ppq * 4.0 : 0.0;
    if (t.barStartPpq)
        c.barStart16 = *t.barStartPpq * 4.0;
    c.barLen = t.barSteps;
    live.beginBlock (c, liveSettings());

    for (auto it = midi.findNextSamplePosition (midiOffset); it != midi.cend(); ++it)
    {
        const auto m = *it;
        // Positions count from the start of this piece: with midiOffset 128, an event at 140 lands
        // at 12. The buffer is in time order, so the first event past n ends the scan.
        const int at = m.samplePosition - midiOffset;
        if (at >= n)
            break;
        const auto e = vt::decodeLiveEvent (m.data, m.numBytes);
        if (e.kind == vt::LiveEvent::noteOn)
            live.scanNoteOn (e.note, std::max (0, at));
        else if (e.kind == vt::LiveEvent::noteOff)
            live.scanNoteOff (e.note);
    }
    regionActive = live.regionActive();
}

void TarnwellProcessor::stageCapture()
{
    live.publishTakes (recTakes); // a take that met the editor reading goes now
    const int r = captureBars.load();
    // Frozen while a capture runs, so it still holds the request being served: if 4 started it and
    // the page has since stored 8, the exchange below finds 8 and leaves it.
    if (! live.captureRunning())
        captureRequest = r;
    if (live.runCapture (r))
        captureBars.compare_exchange_strong (captureRequest, 0); // a newer request from the page stays
    captureState = live.captureState();
    captureProgress = live.captureProgress();
}

void TarnwellProcessor::stageCaptureEnd (int n)
{
    if (live.endCaptureBlock (n))
        captureBars.compare_exchange_strong (captureRequest, 0);
    live.publishTakes (recTakes);
    captureState = live.captureState();
    captureProgress = live.captureProgress();
}

bool TarnwellProcessor::recordingCanStart() noexcept
{
    live.publishTakes (recTakes);
    return ! live.recordTake().pending;
}

void TarnwellProcessor::stageAuditionNotes (const vt::VoiceParams& vp)
{
    // Page notes pass false and sample 0 where host events pass true and their own sample.
    uiNotes.drain ([&] (const vt::AuditionNote& a) {
        if (a.on)
            live.noteOn (a.note, a.velocity, false, 0, vp, player, liveRandom);
        else
            live.noteOff (a.note, false, 0, vp, player);
    });
}

void TarnwellProcessor::handleMidiEvent (const juce::MidiMessageMetadata& m, int sample, const vt::VoiceParams& vp)
{
    // Longer messages (system exclusive) are ignored, and never copied.
    if (m.numBytes > 8 || m.numBytes < 1)
        return;
    const auto e = vt::decodeLiveEvent (m.data, m.numBytes);
    switch (e.kind)
    {
        case vt::LiveEvent::noteOn:
            live.noteOn (e.note, (float) e.value * (1.0f / 127.0f), true, sample, vp, player, liveRandom);
            break;
        case vt::LiveEvent::noteOff:
            live.noteOff (e.note, true, sample, vp, player);
            break;
        case vt::LiveEvent::silence:
            live.silence (sample, vp, player);
            break;
        case vt::LiveEvent::pitchWheel:
            // A frequency ratio over two semitones each way: the centre, 8192, gives 1.0, 12288
            // gives one semitone up, about 1.059, and 0 gives about 0.891.
            pitchBend = std::pow (2.0, (e.value - 8192) / 8192.0 * 2.0 / 12.0);
            break;
        case vt::LiveEvent::none:
            break;
    }
}

void TarnwellProcessor::stageFollowRoot (int start, const Transport& t, const vt::VoiceParams& vp)
{
    // A root heard while the line does not follow the region's notes waits until it does.
    const bool following = activeMode == 3 && autoStarted && param (tw::pMidiMode) > 2.5f && scheduler.current() != nullptr;
    if (live.newRootBar() < -999 || ! following)
        return;
    // Stays empty when the host gives no position. Otherwise it is in sixteenths at sample start:
    // ppq 2.0 with start halfway through a sixteenth gives 8.5.
    std::optional<double> now;
    if (t.ppq)
        now = *t.ppq * 4.0 + start / samplesPer16th (t);
    live.followNewRoot (now, scheduler.followNote, scheduler, lineContext (t, vp), start, player);
}

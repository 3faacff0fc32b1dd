// The audio callback: the stages of one host block, in order. Each stage is a function
// so that the side-chain listeners and the live MIDI input can join at their places.
#include "processor/TarnwellProcessor.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int kSubBlock = 32;
constexpr double kMaxPpq = 1.0e9;
// The MIDI-effect build's output buffer holds about 3600 events a block without growing.
constexpr size_t kMidiOutBytes = 32768;
} // namespace

void TarnwellProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    stopChromaWorker();
    sampleRateNow = sampleRate > 0.0 && std::isfinite (sampleRate) ? sampleRate : 44100.0;
    // Larger blocks are run in pieces anyway: a host's huge block size must not size the buffers.
    preparedBlock = std::clamp (samplesPerBlock, 512, 65536);

    // Playback back to idle at the new rate.
    voice.setSampleRate (sampleRateNow);
    voice.reset();
    if (isMidiFxBuild)
    {
        midiVoice.reset(); // the next block silences every channel it used
        midiOut.ensureSize (kMidiOutBytes);
    }
    activeMode = 0;
    autoStarted = false;
    playMode = 0;
    clickLeft = 0;
    pitchBend = 1.0;
    scheduler.resync();
    live.stopRecording();
    live.forgetKeys();

    // Work buffers for blocks of up to twice the prepared size; larger ones come in pieces.
    monoBuffer.assign ((size_t) (2 * preparedBlock), 0.0f);
    duck.prepare (preparedBlock);

    phoneFilter.design (sampleRateNow);
    phoneFilter.running = false;
    limiter.prepare (sampleRateNow);

    prepareListeners();
}

TarnwellProcessor::Transport TarnwellProcessor::readTransport()
{
    Transport t;
    if (auto* head = getPlayHead())
        if (auto pos = head->getPosition())
        {
            if (auto bpm = pos->getBpm())
                t.bpm = *bpm;
            if (auto ppq = pos->getPpqPosition())
                t.ppq = *ppq;
            if (auto bar = pos->getPpqPositionOfLastBarStart(); bar && std::abs (*bar) <= kMaxPpq)
                t.barStartPpq = *bar;
            if (auto sig = pos->getTimeSignature(); sig && sig->numerator >= 1 && sig->denominator >= 1)
                t.barSteps = sig->numerator * 16.0 / sig->denominator;
            t.playing = pos->getIsPlaying();
        }
    if (! std::isfinite (t.bpm))
        t.bpm = 120.0;
    t.bpm = juce::jlimit (30.0, 300.0, t.bpm);
    // A position beyond any real song (about 15 years at 120 BPM) is no position: far beyond
    // it the line's cycle count no longer fits a 64-bit integer, and its loop never ends.
    if (t.ppq && ! (std::abs (*t.ppq) <= kMaxPpq))
        t.ppq.reset();
    t.offline = isNonRealtime();
    return t;
}

void TarnwellProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    const int total = buffer.getNumSamples();

    // Stage 2, once for the block: the transport, published for the page.
    const Transport t = readTransport();
    hostBpm = t.bpm;
    hostPlaying = t.playing;
    hostPpq = t.ppq ? *t.ppq : -1.0;
    barSteps = t.barSteps;
    player.setSink (noteSink.load());
    if (isMidiFxBuild)
        beginMidiOut (total);

    // An offline render may send blocks larger than prepared: run them in pieces of the
    // work buffer's size, each with its own position, so nothing comes out silent.
    const int piece = (int) monoBuffer.size();
    if (total == 0 || piece == 0)
        processPiece (buffer, midi, 0, 0, t);
    for (int start = 0; total > 0 && piece > 0 && start < total; start += piece)
    {
        const int n = std::min (piece, total - start);
        Transport tp = t;
        if (tp.ppq)
            *tp.ppq += start / sampleRateNow * t.bpm / 60.0;
        // Views of up to 31 channels use JUCE's preallocated pointer space: no allocation.
        float* channels[31] {};
        const int numCh = std::min (31, buffer.getNumChannels());
        for (int c = 0; c < numCh; ++c)
            channels[c] = buffer.getWritePointer (c, start);
        juce::AudioBuffer<float> view (channels, numCh, n);
        processPiece (view, midi, start, n, tp);
    }
    if (total > 0 && piece > 0 && buffer.getNumChannels() > 0)
        buffer.setNotClear();
    if (isMidiFxBuild)
        endMidiOut (midi);
}

void TarnwellProcessor::processPiece (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi, int midiOffset, int n,
                                      const Transport& t)
{
    player.setSampleBase (midiOffset);
    // 1. Work buffer and this block's voice parameters (the vary settings and the duck amount
    // are read where they are used).
    std::fill (monoBuffer.begin(), monoBuffer.begin() + n, 0.0f);
    const vt::VoiceParams vp = readParams();

    // 3. Live MIDI: the host's keys and per-bar notes, and regionActive.
    stageLiveScan (midi, midiOffset, n, t);

    // 4. Side chain: kick, hit and chroma listeners, and this piece's kick onsets.
    stageSideChain (buffer, n, t);

    // 5. The buffer carried the side-chain input: clear it.
    buffer.clear();

    // 6. Duck gains (from the host's beats until side-chain kicks arrive).
    stageDuckGains (n, t, sideChain.onsets(), sideChain.onsetCount());

    // 7. The tone shape, tilted by the Bright knob.
    stageToneShape (vp);

    // 8. Line hand-off.
    stageLineHandOff (vp);

    // 9. Capture of the host's region.
    stageCapture();

    // 10. Mode machine.
    stageModeMachine (t, vp);

    // 11. Audition notes from the page.
    stageAuditionNotes (vp);

    // 12. Sub-blocks: notes, voice, duck, click.
    stageSubBlocks (midi, midiOffset, n, t, vp);

    // 13. Capture completion; finished takes go to the page.
    stageCaptureEnd (n);
    playMode = activeMode;
    releaseStemMaterial();

    // 14.-17. Guard, phone check, limiter, output and meter.
    stageOutputShaping (buffer, n, t);
}

void TarnwellProcessor::stageDuckGains (int n, const Transport& t, const int* kickOnsets, int kickCount)
{
    const float amount = juce::jlimit (0.0f, 1.0f, param (tw::pDuck));
    if (isMidiFxBuild || amount <= 1e-4f)
    {
        duck.forget();
        return;
    }
    int beats[vt::Duck::kMaxKicks];
    const int* kicks = nullptr;
    int count = 0;
    if (kickOnsets != nullptr && inputPresent && kickAgo >= 0 && kickAgo < 2)
    {
        kicks = kickOnsets;
        count = std::min (kickCount, (int) vt::Duck::kMaxKicks);
    }
    else if (t.playing && t.ppq)
    {
        count = vt::Duck::hostBeats (*t.ppq, t.bpm, sampleRateNow, n, beats);
        kicks = beats;
    }
    duck.make (n, kicks, count, amount, sampleRateNow);
}

void TarnwellProcessor::installPattern (std::shared_ptr<const vt::Pattern> p, const vt::VoiceParams& vp)
{
    scheduler.install (std::move (p));
    if (scheduler.count() == 0 && (activeMode == 3 || autoStarted))
    {
        releaseVoice (0, vp);
        lastNote = -1;
        lastNoteSrc = -1;
        lastNoteFlags = 0;
        noteGen += 1;
    }
}

void TarnwellProcessor::stageLineHandOff (const vt::VoiceParams& vp)
{
    auto pending = lineSlots.loadPending();
    if (pending != scheduler.current())
        installPattern (std::move (pending), vp);
    // A line sent for the bar line takes over at once while the line is not playing.
    if (activeMode != 3 && lineSlots.hasAtBar())
        if (auto line = lineSlots.takeAtBar(); line != nullptr && line != scheduler.current())
            installPattern (std::move (line), vp);
}

void TarnwellProcessor::leaveMode (int sample, const vt::VoiceParams& vp)
{
    if (activeMode == 2 || activeMode == 3 || activeMode == 4)
        releaseVoice (sample, vp);
    live.stopRecording(); // a recording left early is not handed over
    clickLeft = 0;
    activeMode = 0;
    autoStarted = false;
}

bool TarnwellProcessor::startLine()
{
    if (scheduler.current() == nullptr)
        return false;
    scheduler.resync();
    voice.active = false; // the first note starts without a glide
    midiVoice.active = false;
    activeMode = 3;
    return true;
}

void TarnwellProcessor::stageModeMachine (const Transport& t, const vt::VoiceParams& vp)
{
    // 10.1 A request from the page.
    const int r = modeRequest.exchange (-1);
    if (r == 4 && ! recordingCanStart())
    {
        // The last recording still waits for the page: this request waits a block, unless a newer one came.
        int none = -1;
        modeRequest.compare_exchange_strong (none, 4);
    }
    else if (r >= 0)
    {
        leaveMode (0, vp);
        if (r == 1 || r == 2)
            startStemMode (r);
        else if (r == 3)
            startLine();
        else if (r == 4)
        {
            live.startRecording (scheduler.current() != nullptr ? std::min (scheduler.current()->bars, 4) : 2);
            clickDone.fill (false);
            activeMode = 4;
        }
        playPos = 0.0;
    }

    // 10.2 Follow: the line plays while the host plays (everywhere, or where the region is).
    if (! t.playing)
        stopAllRequest = false;
    const float midiMode = param (tw::pMidiMode);
    const bool follow = vt::followStartsLine (midiMode, t.playing, t.ppq.has_value(), live.captureRunning(),
                                              scheduler.current() != nullptr && scheduler.count() > 0, regionActive,
                                              stopAllRequest);
    if (follow && midiMode <= 1.5f && t.offline)
        bounceDetected = true;
    if (follow)
    {
        if (activeMode == 3 || activeMode == 4)
        {
            if (activeMode == 3)
                autoStarted = true;
        }
        else
        {
            if (activeMode == 2)
                releaseVoice (0, vp);
            clickLeft = 0;
            if (! startLine())
                activeMode = 0;
            playPos = 0.0;
            autoStarted = true;
        }
    }
    // 10.3 Stop: a follow-started line whose condition no longer holds, or the host stopped.
    // While the follow condition holds the rule is skipped, so a followed line never stops
    // in alternate blocks.
    if (! follow)
    {
        const bool followEnded = activeMode == 3 && autoStarted;
        const bool hostStopped = (activeMode >= 1 && activeMode <= 3) && wasPlaying && ! t.playing;
        if (followEnded || hostStopped)
        {
            if (activeMode == 2 || activeMode == 3)
                releaseVoice (0, vp);
            clickLeft = 0;
            activeMode = 0;
            autoStarted = false;
            playPos = 0.0;
        }
    }
    // 10.4
    wasPlaying = t.playing;
    autoPlaying = autoStarted;
}

vt::LineContext TarnwellProcessor::lineContext (const Transport& t, const vt::VoiceParams& vp) const
{
    vt::LineContext c;
    c.sampleRate = sampleRateNow;
    c.bpm = t.bpm;
    c.playing = t.playing;
    c.ppq = t.ppq;
    c.params = vp;
    c.vary = varySettings();
    c.human = param (tw::pHuman);
    c.barSteps = t.barSteps;
    // "Follow my region's notes": each bar moves to the chord root heard from the host.
    c.followTranspose = param (tw::pMidiMode) > 2.5f && t.playing && autoStarted && t.ppq.has_value();
    c.roots = &live;
    return c;
}

vt::VarySettings TarnwellProcessor::varySettings() const noexcept
{
    vt::VarySettings v;
    v.on = param (tw::pVary) > 0.5f;
    v.amt = param (tw::pVaryAmt) / 100.0f;
    v.seed = (std::int32_t) std::lround (param (tw::pVarySeed));
    v.tone = param (tw::pVaryTone) > 0.5f;
    v.drive = param (tw::pVaryDrive) > 0.5f;
    v.len = param (tw::pVaryLen) > 0.5f;
    v.oct = param (tw::pVaryOct) > 0.5f;
    v.slide = param (tw::pVarySlide) > 0.5f;
    return v;
}

vt::VoiceSetup TarnwellProcessor::voiceSetup() const noexcept
{
    vt::VoiceSetup s;
    s.params = readParams();
    s.vary = varySettings();
    s.duck = juce::jlimit (0.0f, 1.0f, param (tw::pDuck));
    return s;
}

void TarnwellProcessor::stageSubBlocks (const juce::MidiBuffer& midi, int midiOffset, int n, const Transport& t,
                                        const vt::VoiceParams& vp)
{
    auto ev = midi.findNextSamplePosition (midiOffset);
    const auto evEnd = midi.cend();
    const bool duckOn = ! isMidiFxBuild && param (tw::pDuck) > 1e-4f;
    for (int start = 0; start < n;)
    {
        int end = std::min (start + kSubBlock, n);
        // The MIDI-effect build writes every event at its own sample: no cut needed.
        if (! isMidiFxBuild && ev != evEnd)
        {
            const int at = (*ev).samplePosition - midiOffset;
            if (at > start && at <= end)
                end = at;
        }
        const int len = end - start;
        // 12.1 MIDI events before the sub-block's end, in buffer order.
        while (ev != evEnd && (*ev).samplePosition - midiOffset < end)
        {
            const auto m = *ev;
            if (m.samplePosition - midiOffset >= n)
                break;
            if (isMidiFxBuild)
                handleMidiFxEvent (m, std::max (0, m.samplePosition - midiOffset), vp);
            else
                handleMidiEvent (m, std::max (0, m.samplePosition - midiOffset), vp);
            ++ev;
        }
        // 12.2 Following the region's notes.
        stageFollowRoot (start, t, vp);
        // 12.3 Mode work.
        if (activeMode == 2)
            modeWorkResynth (start, len, vp);
        else if (activeMode == 3 && scheduler.current() != nullptr)
            modeWorkLine (start, len, t, vp);
        else if (activeMode == 4)
            modeWorkRecord (len, t, vp);
        if (! isMidiFxBuild)
        {
            // 12.4 The voice.
            voice.render (monoBuffer.data() + start, len, vp, pitchBend);
            // 12.5 The duck.
            if (duckOn)
                duck.apply (monoBuffer.data() + start, start, len);
            // 12.6 The metronome click.
            addClick (monoBuffer.data() + start, len);
            // 12.7 The stem itself.
            if (activeMode == 1)
                addStemAudition (monoBuffer.data() + start, len);
        }
        start = end;
    }
}

void TarnwellProcessor::modeWorkLine (int start, int n, const Transport& t, const vt::VoiceParams& vp)
{
    auto ctx = lineContext (t, vp);
    if (lineSlots.hasAtBar())
    {
        // The waiting line takes over at the next multiple of 16 line steps.
        const double s16 = samplesPer16th (t);
        const double v = scheduler.linePosition (start, ctx);
        const double m = std::fmod (std::fmod (v, 16.0) + 16.0, 16.0);
        const double at = m < 1e-9 ? v : v - m + 16.0;
        if (v + n / s16 > at)
        {
            const int k = juce::jlimit (0, n, (int) std::lround (s16 * (at - v)));
            if (k > 0)
                scheduler.chunk (start, k, ctx, at, player, liveRandom);
            if (auto line = lineSlots.takeAtBar())
            {
                releaseVoice (start + k, vp);
                installPattern (std::move (line), vp);
                abSwitches += 1;
                scheduler.lowerScheduledTo (at - 1e-9);
            }
            if (n - k > 0)
                scheduler.chunk (start + k, n - k, ctx, vt::LineScheduler::kNoLimit, player, liveRandom);
            playPos = scheduler.playPosition();
            return;
        }
    }
    scheduler.chunk (start, n, ctx, vt::LineScheduler::kNoLimit, player, liveRandom);
    playPos = scheduler.playPosition();
}

void TarnwellProcessor::modeWorkRecord (int n, const Transport& t, const vt::VoiceParams& vp)
{
    // A one-bar count-in, then the recorded bars, with a click on every beat.
    const double s16 = samplesPer16th (t);
    const double elapsed = live.recordElapsed(), e = elapsed + n;
    const int lastBeat4 = live.recordBars() * 16 + 16;
    for (int b = (int) std::ceil (elapsed / s16 * 0.25); e / s16 > 4.0 * b && 4 * b < lastBeat4; ++b)
    {
        if (b <= 63 && ! clickDone[(size_t) b])
        {
            clickDone[(size_t) b] = true;
            clickFreq = b % 4 == 0 ? 1760.0 : 1175.0;
            clickAmp = b < 4 ? 0.12f : 0.07f;
            clickLeft = (int) (sampleRateNow * 0.08);
            clickEnv = 1.0f;
            clickPhase = 0.0;
        }
    }
    playPos = e / s16;
    if (live.advanceRecording (n))
    {
        // The take goes to the page at the end of this piece (stage 13), or later when the editor is reading.
        activeMode = 0;
        releaseVoice (0, vp);
    }
}

void TarnwellProcessor::addClick (float* out, int n)
{
    const double decay = std::exp (-1.0 / (sampleRateNow * 0.012));
    for (int i = 0; i < n && clickLeft > 0; ++i)
    {
        out[i] += (std::sin (clickPhase) >= 0.0 ? clickAmp : -clickAmp) * clickEnv;
        clickEnv *= (float) decay;
        clickPhase += juce::MathConstants<double>::twoPi * clickFreq / sampleRateNow;
        --clickLeft;
    }
}

void TarnwellProcessor::stageOutputShaping (juce::AudioBuffer<float>& buffer, int n, const Transport& t)
{
    float* mono = monoBuffer.data();
    // 14. A non-finite or runaway block is silenced and everything after the voice restarts.
    if (limiter.needsGuard (mono, n))
    {
        voice.reset();
        phoneFilter.clear();
        limiter.silence (mono, n);
    }
    // 15. The phone-speaker check (never in an offline render, never in the MIDI-effect build).
    const bool phoneOn = ! isMidiFxBuild && phoneMode.load() && ! t.offline;
    if (phoneOn)
    {
        if (! phoneFilter.running)
        {
            phoneFilter.clear();
            phoneFilter.running = true;
        }
        phoneLevel = phoneFilter.process (mono, n);
    }
    else if (phoneFilter.running)
    {
        phoneFilter.clear();
        phoneFilter.running = false;
        phoneLevel = -1.0f;
    }
    // 16. The limiter.
    const float peak = limiter.process (mono, n);
    // 17. Out to every channel of the main output.
    if (! isMidiFxBuild)
    {
        auto out = getBusBuffer (buffer, false, 0);
        for (int c = 0; c < out.getNumChannels(); ++c)
            out.copyFrom (c, 0, mono, n);
    }
    if (! isMidiFxBuild)
        outputMeter = std::max (0.85f * outputMeter.load(), peak); // the MIDI build's meter: endMidiOut
}

// The stem's parts of the audio callback: the tone shape given to the voice (stage 7),
// the stem audition (mode 1) and the resynthesis of its analysed notes (mode 2).
#include "processor/TarnwellProcessor.h"

#include "playback/ToneHarmonics.h"

#include <cmath>

void TarnwellProcessor::stageToneShape (const vt::VoiceParams& vp)
{
    auto shape = toneShape.load();
    if (shape == nullptr)
        return;
    // The tilt is compared with the value last applied, not the last one seen, so a slow drift
    // still gets through once it adds up to more than 1e-4. Holding appliedShape keeps its address
    // from being reused, so equal pointers mean the same shape.
    if (shape == appliedShape && std::abs (vp.tilt - appliedShapeKey) <= 1e-4f)
        return;
    voice.setHarmonics (vt::toneHarmonics (*shape, vp.tilt));
    // The keep list owns every published shape, so dropping the old one here frees nothing.
    appliedShape = std::move (shape);
    appliedShapeKey = vp.tilt;
}

bool TarnwellProcessor::startStemMode (int request)
{
    if (request == 1)
    {
        playingStem = stem.load();
        // The interpolation in addStemAudition reads pairs of samples, so a stem needs at least
        // two.
        if (playingStem == nullptr || playingStem->samples.size() < 2)
            return false;
        stemPos = 0.0;
        activeMode = 1;
        return true;
    }
    if (request == 2)
    {
        playingResynth = resynthEvents.load();
        if (playingResynth == nullptr)
            return false;
        // The clock starts 50 ms early: at 44100 Hz an event at time 0 falls due after about 2205
        // samples.
        resynthTime = -0.05;
        resynthIndex = 0;
        voice.active = false; // the first note starts without a glide
        activeMode = 2;
        return true;
    }
    return false;
}

void TarnwellProcessor::modeWorkResynth (int start, int n, const vt::VoiceParams& vp)
{
    const auto& events = *playingResynth;
    // The end of this sub-block. Events before it play at the sub-block's first sample; one
    // exactly at t waits for the next.
    const double t = n / sampleRateNow + resynthTime;
    while (resynthIndex < events.size() && events[resynthIndex].time < t)
    {
        const auto& e = events[resynthIndex++];
        if (e.on)
            player.lineNoteOn (start, start, e.note, e.velocity, e.slide, vp, false);
        else
            releaseVoice (start, vp);
    }
    resynthTime = t;
    playPos = t;
    // The mode ends half a second after the last event, or at once for an empty list.
    if (resynthIndex >= events.size() && (events.empty() || t > events.back().time + 0.5))
    {
        activeMode = 0;
        releaseVoice (start, vp);
    }
}

void TarnwellProcessor::addStemAudition (float* out, int n)
{
    if (playingStem == nullptr)
    {
        activeMode = 0;
        return;
    }
    const auto& s = playingStem->samples;
    const double last = (double) s.size() - 1.0;
    const double step = playingStem->sampleRate / sampleRateNow;
    // Stopping below the last index keeps s[j + 1] in range. A 48000 Hz stem at a 44100 Hz output
    // advances about 1.088 samples per step; position 10.25 gives s[10] plus a quarter of the way
    // to s[11].
    for (int i = 0; i < n && stemPos < last; ++i)
    {
        const auto j = (size_t) stemPos;
        const float frac = (float) (stemPos - (double) j);
        out[i] += 0.9f * (s[j] + (s[j + 1] - s[j]) * frac);
        stemPos += step;
    }
    if (stemPos >= last)
        activeMode = 0;
    playPos = stemPos / playingStem->sampleRate;
}

void TarnwellProcessor::releaseStemMaterial() noexcept
{
    if (activeMode != 1 && playingStem != nullptr)
        playingStem.reset();
    if (activeMode != 2 && playingResynth != nullptr)
        playingResynth.reset();
}

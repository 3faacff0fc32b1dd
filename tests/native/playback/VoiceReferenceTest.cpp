// The voice against a stored render of several scenes, sample for sample, on every CPU
// path this machine can run. Speed work on the voice must keep these samples.
//
// The stored render is made by setting TW_WRITE_VOICE_REFERENCE to the file to write.
#include <doctest/doctest.h>

#include "playback/CpuPath.h"
#include "playback/MonoVoice.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace
{
// One stretch of the stored render. The test finds a scene's samples by adding up the lengths
// before it, so changing the order, number or length of scenes calls for a new reference file.
struct Scene
{
    const char* name;
    double sampleRate;
    int samples;
    /** Plays the scene into out (zeroed, `samples` long). */
    std::function<void (vt::MonoVoice&, std::vector<float>&)> play;
};

/** Notes every `every` samples, rendered in blocks cycling through `blocks`; `each`
    may change the parameters before a block. */
void playNotes (vt::MonoVoice& v, std::vector<float>& out, vt::VoiceParams p, std::vector<int> notes, int every,
                std::vector<int> blocks, double ratio, const std::function<void (vt::VoiceParams&, int)>& each = {})
{
    // next is the sample of the coming note event, b counts blocks and i counts events. next
    // starts at 0, so an event is applied before the first sample is rendered.
    int pos = 0, b = 0, next = 0, i = 0;
    const int n = (int) out.size();
    while (pos < n)
    {
        if (pos >= next)
        {
            // The settings cycle with different periods, so their combinations keep changing. At i
            // = 6 the tone is (0 - 1) * 0.3 = -0.3, the drive is 0.5 because 6 % 4 is 2, and the
            // event is a release instead of a note because 6 % 7 is 6.
            const int note = notes[(size_t) i % notes.size()];
            v.noteTone = (float) ((i % 3) - 1) * 0.3f;
            v.noteDrive = (i % 4 == 2) ? 0.5f : 0.0f;
            if (i % 7 == 6)
                v.release (p.rel);
            else
                v.noteOn (note, 0.5f + 0.1f * (float) (i % 5), i % 3 == 1, p, i % 5 == 4);
            ++i;
            next += every;
        }
        // p is this function's own copy, so changes made by each carry over to later blocks and
        // notes but never reach the caller.
        if (each)
            each (p, b);
        // A block ends early at the next event or at the end of out, so events fall on exact
        // samples. With events 3000 apart and blocks of 32, 93 blocks cover 2976 samples and the
        // next has 24. The length is at least 1, since next was just moved past pos.
        const int len = std::min ({ blocks[(size_t) b % blocks.size()], n - pos, next - pos });
        v.render (out.data() + pos, len, p, ratio);
        pos += len;
        ++b;
    }
}

std::vector<Scene> scenes()
{
    std::vector<Scene> s;
    s.push_back ({ "default sound, a note every 16th with slides", 48000.0, 14400, [] (auto& v, auto& out) {
                      playNotes (v, out, {}, { 28, 35, 40, 31, 47 }, 3000, { 32 }, 1.0);
                  } });
    s.push_back ({ "detune, Mids and phone, drive and per-note drive", 48000.0, 14400, [] (auto& v, auto& out) {
                      vt::VoiceParams p;
                      p.detune = 0.3f;
                      p.mids = 0.5f;
                      p.phone = 0.5f;
                      p.drive = 0.6f;
                      playNotes (v, out, p, { 33, 45, 28, 52 }, 2500, { 128, 100, 7 }, 1.0);
                  } });
    // Events at 0, 2000 and so on up to 12000 make seven, and the last is the release. The block
    // size of 1 in the cycle also covers rendering a single sample.
    s.push_back ({ "high notes gliding through the harmonic fade, pitch wheel up", 44100.0, 13230, [] (auto& v, auto& out) {
                      vt::VoiceParams p;
                      p.glide = 0.2f;
                      p.detune = 0.8f;
                      p.res = 0.3f;
                      playNotes (v, out, p, { 84, 96, 72, 101, 60 }, 2000, { 77, 64, 1 }, 1.06);
                  } });
    s.push_back ({ "a tone shape at 96 kHz with pick, ties and releases", 96000.0, 24000, [] (auto& v, auto& out) {
                      std::array<float, 33> h {};
                      // Entry 0 stays zero so that the index equals k. Levels fall with the square
                      // of k: k = 2 gives 0.3 / 4 = 0.075, and the boosted k = 3 gives 4 / 9,
                      // about 0.44.
                      for (int k = 1; k <= 32; ++k)
                          h[(size_t) k] = (k % 2 == 1 ? 1.0f : 0.3f) / (float) (k * k) * (k == 3 ? 4.0f : 1.0f);
                      v.setHarmonics (h);
                      vt::VoiceParams p;
                      p.pick = 0.9f;
                      p.sub = 0.6f;
                      p.env = 0.8f;
                      p.phone = 0.3f;
                      playNotes (v, out, p, { 36, 38, 43, 36 }, 4800, { 512, 33 }, 0.97);
                  } });
    s.push_back ({ "knobs moving between blocks", 48000.0, 14400, [] (auto& v, auto& out) {
                      vt::VoiceParams p;
                      p.detune = 0.1f;
                      // Values jump at block borders: cut climbs from 4 to 23 and drops back every
                      // 20 blocks, while phone is 0 for 15 blocks and 0.7 for the next 15.
                      playNotes (v, out, p, { 40, 43, 47 }, 2400, { 48 }, 1.0, [] (vt::VoiceParams& q, int b) {
                          q.cut = 4.0f + (float) (b % 20);
                          q.mids = (float) (b % 10) * 0.1f;
                          q.phone = b % 30 < 15 ? 0.0f : 0.7f;
                          q.drive = (float) (b % 8) * 0.1f;
                          q.sub = (float) (b % 5) * 0.2f;
                      });
                  } });
    return s;
}

std::vector<float> renderAll()
{
    std::vector<float> all;
    for (const auto& sc : scenes())
    {
        // A new voice for each scene keeps the sound of one from running into the next.
        vt::MonoVoice v;
        v.setSampleRate (sc.sampleRate);
        std::vector<float> out ((size_t) sc.samples, 0.0f);
        sc.play (v, out);
        all.insert (all.end(), out.begin(), out.end());
    }
    return all;
}

const char* kReference = TW_TEST_DATA "/voice-reference.f32";

std::vector<float> readReference()
{
    std::vector<float> r;
    // A file that cannot be opened gives an empty vector, which the test turns into a failure.
    if (FILE* f = std::fopen (kReference, "rb"))
    {
        float buf[4096];
        size_t got;
        while ((got = std::fread (buf, sizeof (float), 4096, f)) > 0)
            r.insert (r.end(), buf, buf + got);
        std::fclose (f);
    }
    return r;
}
} // namespace

TEST_CASE ("voice: every CPU path renders the stored reference scenes sample for sample")
{
    // Writes from the baseline path, then goes on to the comparison. That still reads kReference,
    // which is the new file only if the variable names the same path.
    if (const char* out = std::getenv ("TW_WRITE_VOICE_REFERENCE"))
    {
        vt::cpu::force (vt::cpu::Path::baseline);
        const auto all = renderAll();
        FILE* f = std::fopen (out, "wb");
        REQUIRE (f != nullptr);
        std::fwrite (all.data(), sizeof (float), all.size(), f);
        std::fclose (f);
        vt::cpu::force (vt::cpu::detected());
    }
    const auto ref = readReference();
    REQUIRE (! ref.empty());

    for (const auto path : vt::cpu::runnablePaths())
    {
        CAPTURE (vt::cpu::name (path));
        vt::cpu::force (path);
        const auto got = renderAll();
        // Put back before the REQUIRE, which leaves the test on a size mismatch and would
        // otherwise keep the forced path in place for later tests.
        vt::cpu::force (vt::cpu::detected());
        REQUIRE (got.size() == ref.size());

        size_t from = 0;
        for (const auto& sc : scenes())
        {
            CAPTURE (sc.name);
            int differ = 0;
            double worst = 0.0, peak = 0.0;
            for (size_t i = from; i < from + (size_t) sc.samples; ++i)
            {
                peak = std::max (peak, (double) std::abs (ref[i]));
                // Exact comparison with no tolerance. A NaN is unequal to everything and so counts
                // in differ, though std::max leaves worst as it was.
                if (got[i] != ref[i])
                {
                    ++differ;
                    worst = std::max (worst, (double) std::abs (got[i] - ref[i]));
                }
            }
            from += (size_t) sc.samples;
            // Without this, a silent reference and a silent render would agree and pass.
            CHECK (peak > 0.05); // the scene makes sound
            CHECK_MESSAGE (differ == 0, differ << " samples differ, by at most " << worst);
        }
    }
}

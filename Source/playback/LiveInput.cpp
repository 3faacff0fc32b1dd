/*
 * Turns live MIDI into notes for a single voice and, from the same input, keeps a chord root per
 * host bar and builds takes for the editor. beginBlock stores the clock and settings the other
 * methods read, so it comes first; the scan calls then fill the bar memory behind rootForBar,
 * regionActive and followNewRoot. runCapture fixes the capture position before noteOn and noteOff
 * place notes by it, and endCaptureBlock tests the length after them. An ended Take stays pending
 * until publishTakes copies it into a TakeExchange, whose busy flag guards the slots between the
 * audio thread and the editor.
 */
#include "playback/LiveInput.h"

#include "playback/Scales.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace vt
{
namespace
{
constexpr int kPlayed = 0, kCaptured = 1;

bool inMidiRange (int note) noexcept { return note >= 0 && note <= 127; }
} // namespace

bool wellFormedMidi (const std::uint8_t* d, int size) noexcept
{
    if (d == nullptr || size < 1 || d[0] < 0x80)
        return false;
    int dataEnd = size;
    if (d[0] == 0xF0)
    {
        if (size < 2 || d[size - 1] != 0xF7)
            return false;
        // The end byte 0xF7 is itself above 0x7F, so it is checked above and kept out of the 7-bit
        // test below.
        dataEnd = size - 1;
    }
    else
    {
        const int s = d[0];
        const int length = s < 0xC0 ? 3 : s < 0xE0 ? 2 : s < 0xF0 ? 3 : s == 0xF2 ? 3 : (s == 0xF1 || s == 0xF3) ? 2 : 1;
        if (size != length)
            return false;
    }
    for (int i = 1; i < dataEnd; ++i)
        if (d[i] >= 0x80)
            return false;
    return true;
}

LiveEvent decodeLiveEvent (const std::uint8_t* d, int size) noexcept
{
    // A data byte of 0x80 or more is no note (masked, 0x80 would have played note 0).
    if (! wellFormedMidi (d, size) || size < 2)
        return {};
    const int status = d[0] & 0xF0;
    const int a = d[1], b = size >= 3 ? d[2] : 0;
    if (status == 0x90)
        return b > 0 ? LiveEvent { LiveEvent::noteOn, a, b } : LiveEvent { LiveEvent::noteOff, a, 0 };
    if (status == 0x80)
        return { LiveEvent::noteOff, a, 0 };
    // The controller number travels in `value`; `note` stays 0.
    if (status == 0xB0 && (a == 120 || a == 123))
        return { LiveEvent::silence, 0, a };
    // The low seven bits come first on the wire: data bytes 0x00, 0x40 give 64 * 128 + 0 = 8192,
    // the wheel's centre.
    if (status == 0xE0)
        return { LiveEvent::pitchWheel, 0, b * 128 + a };
    return {};
}

bool followStartsLine (float midiMode, bool hostPlaying, bool hasPosition, bool captureRunning, bool lineHasNotes,
                       bool regionActive, bool stopAllRequested) noexcept
{
    // The thresholds sit halfway between whole settings: up to 0.5 never starts the line, up to
    // 1.5 ignores the region, and above that the region must be active.
    if (! hostPlaying || midiMode <= 0.5f || ! hasPosition || captureRunning || ! lineHasNotes || stopAllRequested)
        return false;
    return midiMode <= 1.5f || regionActive;
}

// ---- takes ----

void Take::clear() noexcept
{
    count = 0;
    open.fill (-1);
    pending = false;
}

// `key` indexes `open` unchecked, so callers must pass 0..127. The key's old note is closed before
// its slot number is overwritten, otherwise its end would stay -1. In a full take the open note is
// left alone and still waits for its close.
void Take::add (int key, const RecNote& n) noexcept
{
    if (count >= kMaxNotes)
        return;
    close (key, n.start);
    notes[(size_t) count] = n;
    open[(size_t) key] = count++;
}

void Take::close (int key, double at) noexcept
{
    if (const int slot = open[(size_t) key]; slot >= 0)
    {
        notes[(size_t) slot].end = at;
        open[(size_t) key] = -1;
    }
}

void Take::closeAll (double at) noexcept
{
    for (int key = 0; key < 128; ++key)
        close (key, at);
}

TakeExchange::TakeExchange()
{
    // Reserved here so that tryPublish can fill the slots on the audio thread without allocating.
    for (auto& s : slots)
        s.notes.reserve ((size_t) Take::kMaxNotes);
}

bool TakeExchange::tryPublish (const Take& t) noexcept
{
    if (busy.exchange (true, std::memory_order_acquire))
        return false;
    // A newer take of the same source replaces one that has not been collected yet.
    auto& s = slots[t.source == 1 ? kCaptured : kPlayed];
    // The slot's capacity holds a whole take, so this copy never allocates.
    s.notes.assign (t.notes.begin(), t.notes.begin() + t.count);
    s.bars = t.bars;
    s.source = t.source;
    s.offset = t.offset;
    s.gen = gen.fetch_add (1) + 1;
    s.fresh = true;
    busy.store (false, std::memory_order_release);
    return true;
}

void TakeExchange::lock() noexcept
{
    // The audio thread holds the flag only for one copy of at most 512 notes.
    while (busy.exchange (true, std::memory_order_acquire))
        std::this_thread::yield();
}

std::vector<TakeExchange::Published> TakeExchange::collect()
{
    std::vector<Published> out;
    out.reserve (slots.size());
    lock();
    for (auto& s : slots)
        if (s.fresh)
        {
            // Copied, not moved: moving would take the slot's reserved buffer away, and the next
            // tryPublish would have to allocate.
            out.push_back (s);
            s.fresh = false;
        }
    unlock();
    std::sort (out.begin(), out.end(), [] (const Published& a, const Published& b) { return a.gen < b.gen; });
    return out;
}

void TakeExchange::markSeen()
{
    lock();
    for (auto& s : slots)
        s.fresh = false;
    unlock();
}

// ---- the live input ----

LiveInput::LiveInput() noexcept
{
    forgetBars();
    // Take::clear leaves `source` alone, so setting it once is enough for every later take.
    recTake.source = kPlayed;
    capTake.source = kCaptured;
}

int LiveInput::lockToKey (int note, int keyRoot, int scale) noexcept
{
    const auto& sc = kScales[(size_t) std::clamp (scale, 0, (int) kScales.size() - 1)];
    auto inScale = [&] (int m) {
        const int pc = ((m - keyRoot) % 12 + 12) % 12;
        for (int i = 0; i < sc.size; ++i)
            if (sc.steps[(size_t) i] == pc)
                return true;
        return false;
    };
    if (inScale (note))
        return note;
    // Six steps each way reach all twelve pitch classes, so only a scale with no matching step
    // falls through to the unchanged note. The result can lie just outside 0..127; noteOn clamps
    // it.
    for (int d = 1; d <= 6; ++d)
    {
        if (inScale (note - d))
            return note - d;
        if (inScale (note + d))
            return note + d;
    }
    return note;
}

// Collects pitch classes as bits, then tries each as a root, upward from the lowest note's class,
// looking for a fifth plus a major or minor third. Notes 52, 55, 60 have classes 4, 7, 0; class 0
// fits, so the result is 52 - 4 = 48. With fewer than three classes, or no triad, the lowest note
// is returned.
int LiveInput::chordRoot (const int* notes, int count) noexcept
{
    if (count <= 0)
        return -1;
    int low = notes[0];
    unsigned present = 0;
    for (int i = 0; i < count; ++i)
    {
        low = std::min (low, notes[i]);
        present |= 1u << (unsigned) ((notes[i] % 12 + 12) % 12);
    }
    int distinct = 0;
    for (unsigned m = present; m != 0; m &= m - 1)
        ++distinct;
    if (distinct < 3)
        return low;
    auto has = [present] (int pc) { return (present >> (unsigned) (pc % 12)) & 1u; };
    const int lowPc = (low % 12 + 12) % 12;
    for (int k = 0; k < 12; ++k)
    {
        const int pc = (lowPc + k) % 12;
        if (has (pc) && has (pc + 7) && (has (pc + 4) || has (pc + 3)))
            return low - ((lowPc - pc + 12) % 12);
    }
    return low;
}

void LiveInput::forgetBars() noexcept
{
    for (auto& s : bars)
        s.bar = -1;
}

void LiveInput::beginBlock (const LiveClock& c, const LiveSettings& s) noexcept
{
    clock = c;
    settings = s;
    if (! c.playing)
    {
        keyDown.fill (false);
        keysDown = 0;
        // Far enough back that regionActive is false until a note-on arrives, and that the jump
        // test below cannot fire.
        lastNoteOnPos = -1e9;
        forgetBars();
        root = -1;
    }
    else if (lastNoteOnPos - 1.0 > c.pos16)
    {
        // The host jumped back before the last note-on: what was heard belongs to another time.
        lastNoteOnPos = -1e9;
        // Held keys and the current root survive the jump, so rootForBar still has its fallback.
        forgetBars();
    }
}

int LiveInput::slotRoot (const BarSlot& s) const noexcept
{
    // Notes at the bar line or after it decide; a pickup note before it counts only alone.
    int near[kBarEntries];
    int n = 0;
    for (int i = 0; i < s.count; ++i)
        if (s.x[(size_t) i] >= -0.25f)
            near[n++] = s.note[(size_t) i];
    return n > 0 ? chordRoot (near, n) : chordRoot (s.note.data(), s.count);
}

void LiveInput::scanNoteOn (int note, int offset) noexcept
{
    const double t = offset / clock.s16 + clock.pos16;
    // A note up to 1.5 16ths early belongs to the coming bar: with 16 to a bar, t = 14.6 gives bar
    // 1 and x = -1.4 below.
    const auto bar = (long long) std::floor ((t + 1.5) / clock.barLen);
    auto& s = bars[(size_t) (((bar % kBarSlots) + kBarSlots) % kBarSlots)];
    const bool had = s.bar == bar;
    if (! had)
    {
        s.bar = bar;
        s.count = 0;
        s.root = -1;
    }
    const double x = t - (double) bar * clock.barLen;
    // Notes from the first two 16ths build the chord; a later one is kept only when the bar has
    // none yet, so melody notes don't change its root.
    if ((x < 2.0 && s.count < kBarEntries) || (x >= 2.0 && s.count == 0))
    {
        s.note[(size_t) s.count] = note;
        s.x[(size_t) s.count] = (float) x;
        ++s.count;
    }
    const int r = slotRoot (s);
    if (! had || r != s.root)
    {
        s.root = r;
        newRoot = bar;
    }
    root = r;

    lastNoteOnPos = std::max (lastNoteOnPos, clock.pos16);
    // A repeated note-on counts once, which keeps keysDown equal to the number of set flags.
    if (inMidiRange (note) && ! keyDown[(size_t) note])
    {
        keyDown[(size_t) note] = true;
        ++keysDown;
    }
}

void LiveInput::scanNoteOff (int note) noexcept
{
    if (inMidiRange (note) && keyDown[(size_t) note])
    {
        keyDown[(size_t) note] = false;
        --keysDown;
    }
}

bool LiveInput::regionActive() const noexcept
{
    return keysDown > 0 || clock.barLen * 2.0 > clock.pos16 - lastNoteOnPos;
}

int LiveInput::rootForBar (long long hostBar) const
{
    // Bars eight apart share a slot (2 and 10, for example), so the stored bar number must match
    // before its root is used.
    const auto& s = bars[(size_t) (((hostBar % kBarSlots) + kBarSlots) % kBarSlots)];
    return s.bar == hostBar && s.root >= 0 ? s.root : root;
}

// ---- capture ----

bool LiveInput::runCapture (int requestBars) noexcept
{
    // Cancelling a running capture keeps what was taken: finishCapture marks it pending just as at
    // full length.
    if (requestBars < 1)
    {
        const bool ended = captureActive;
        if (ended)
            finishCapture();
        capState = 0;
        return ended;
    }
    if (clock.playing && clock.hasPosition)
    {
        const double t = clock.pos16;
        if (captureActive)
        {
            if (t < captureLastPos - 0.5) // the host jumped back (a loop): the take ends there
            {
                // captureReached has not been overwritten for this block yet, so held notes end
                // where the host was before the jump.
                finishCapture();
                return true;
            }
        }
        else
        {
            // The previous capture still waits for the page: this one stays armed a block.
            if (capTake.pending)
            {
                capState = 1;
                return false;
            }
            double barStart = clock.barStart16 ? *clock.barStart16 : std::floor (t / clock.barLen) * clock.barLen;
            // A bar start left behind (a block run in pieces, a host that lags) moves up to t's bar.
            if (t - barStart >= clock.barLen)
                barStart += std::floor ((t - barStart) / clock.barLen) * clock.barLen;
            // Just after a bar line the capture still takes that bar; later it waits for the next.
            // With 16 to a bar, t = 32.5 starts at 32, while t = 33 starts at 48 and capturePos
            // runs up from -15.
            captureStart = t - barStart < 0.75 ? barStart : barStart + clock.barLen;
            captureActive = true;
            captureTaken = std::min (requestBars, 32);
            capTake.clear();
            capState = 2;
        }
        capturePos = captureReached = t - captureStart;
        captureLastPos = t;
        capProgress = std::clamp (capturePos / (captureTaken * 16.0), 0.0, 1.0);
        return false;
    }
    if (captureActive)
    {
        finishCapture();
        return true;
    }
    capState = 1;
    return false;
}

bool LiveInput::endCaptureBlock (int n) noexcept
{
    if (! captureActive)
        return false;
    // Runs after the block's notes because finishing clears captureActive, and noteOn and noteOff
    // would then skip the take.
    captureReached = capturePos + n / clock.s16;
    if (captureReached < captureTaken * 16.0)
        return false;
    finishCapture();
    return true;
}

void LiveInput::finishCapture() noexcept
{
    // Held notes end where the capture ended: at its length, or where the host left it.
    const double length = captureTaken * 16.0;
    capTake.closeAll (std::min (captureReached, length));
    capTake.bars = captureTaken;
    // The start's place within a loop of the take's length; the second fmod brings negative starts
    // into range. For two bars, a start of 80 gives 16, and so does -16.
    capTake.offset = std::fmod (std::fmod (captureStart, length) + length, length);
    capTake.pending = true;
    captureActive = false;
    capState = 0;
    capProgress = 0.0;
}

// ---- recording ----

void LiveInput::startRecording (int barsToRecord) noexcept
{
    recTake.clear();
    recElapsed = 0.0;
    recBars = barsToRecord;
    recording = true;
}

bool LiveInput::advanceRecording (int n) noexcept
{
    if (! recording)
        return false;
    recElapsed += n;
    // The extra 16 is the count-in: two bars end after 48 16ths, and noteOn and noteOff subtract
    // the same 16 to place notes.
    if (recElapsed / clock.s16 < recBars * 16.0 + 16.0)
        return false;
    recTake.closeAll (recBars * 16.0);
    recTake.bars = recBars;
    recTake.offset = 0.0;
    recTake.pending = true;
    recording = false;
    return true;
}

void LiveInput::publishTakes (TakeExchange& ex) noexcept
{
    for (auto* t : { &capTake, &recTake })
        if (t->pending && ex.tryPublish (*t))
            t->pending = false;
}

// ---- notes ----

void LiveInput::noteOn (int note, float velocity, bool fromHost, int offset, const VoiceParams& p, LiveVoice& voice,
                        FastRandom& rng) noexcept
{
    const bool inRange = inMidiRange (note);
    // The capture stores the host's own note and velocity, before key lock, octave move and
    // variation; the recording further down stores the values played.
    if (fromHost && inRange && captureActive)
    {
        const double at = offset / clock.s16 + capturePos;
        if (at >= -0.75 && at < captureTaken * 16.0)
            capTake.add (note, { at, -1.0, note, velocity, false });
    }
    // The follow settings replace the host's notes while it plays (they still fed the memory).
    if (fromHost && settings.midiMode > 0.5f && clock.playing && ! captureActive)
        return;

    int pitch = settings.keyLock ? lockToKey (note, settings.root, settings.scale) : note;
    bool moved = false;
    if (settings.octChance > rng.nextFloat() * 100.0f)
    {
        const int o = settings.octDir == 0 ? -12 : settings.octDir == 2 ? 12 : (rng.nextFloat() < 0.5f ? -12 : 12);
        // An octave move that would leave 16..67 goes the other way: 60 + 12 = 72 is too high, so
        // 48 is played.
        pitch = pitch + o >= 16 && pitch + o <= 67 ? pitch + o : pitch - o;
        moved = true;
    }
    // A key moved up from the top of the range stays a MIDI note.
    pitch = std::clamp (pitch, 0, 127);

    bool slide = false;
    // With glide off, a key struck over a held one can still slide, but only by slideChance and
    // while the voice sounds.
    if (held >= 1 && settings.glide)
        slide = true;
    else if (voice.liveSounding())
        slide = settings.slideChance > rng.nextFloat() * 100.0f;

    if (held < kMaxHeld)
        stack[(size_t) held++] = { note, pitch };
    velocity *= 1.0f - rng.nextFloat() * settings.human / 100.0f;
    voice.liveNoteOn (offset, pitch, velocity, slide, p, note, (slide ? 1 : 0) + (moved ? 2 : 0));

    if (inRange && recording)
    {
        const double at = recElapsed / clock.s16 - 16.0;
        if (at >= -0.5 && at < recBars * 16.0)
            recTake.add (note, { at, -1.0, pitch, velocity, slide });
    }
}

void LiveInput::noteOff (int note, bool fromHost, int offset, const VoiceParams& p, LiveVoice& voice) noexcept
{
    if (inMidiRange (note))
    {
        if (fromHost && captureActive)
            capTake.close (note, offset / clock.s16 + capturePos);
        if (recording)
            recTake.close (note, recElapsed / clock.s16 - 16.0);
    }

    // Searched from the newest key down. Host keys that noteOn turned away were never stacked, so
    // their note-offs end here without touching the voice.
    int i = held - 1;
    while (i >= 0 && stack[(size_t) i].note != note)
        --i;
    if (i < 0)
        return;
    const bool newest = i == held - 1;
    std::copy (stack.begin() + i + 1, stack.begin() + held, stack.begin() + i);
    --held;
    if (! newest)
        return; // the voice keeps the newer key
    if (held == 0)
    {
        voice.liveRelease (offset, p.rel);
        return;
    }
    const auto& back = stack[(size_t) held - 1];
    // Returns to the pitch stored at note-on, so key lock and the octave draw are not repeated;
    // the original velocity is not kept, hence the fixed 0.8.
    voice.liveNoteOn (offset, back.pitch, 0.8f, settings.glide, p, back.note, settings.glide ? 1 : 0);
}

// Also clears the host keys that regionActive counts, which silence leaves alone, and makes no
// call to the voice.
void LiveInput::forgetKeys() noexcept
{
    held = 0;
    keyDown.fill (false);
    keysDown = 0;
}

void LiveInput::silence (int sample, const VoiceParams& p, LiveVoice& voice) noexcept
{
    held = 0;
    voice.liveRelease (sample, p.rel);
}

void LiveInput::followNewRoot (std::optional<double> now, FollowNote& note, const LineScheduler& line,
                               const LineContext& ctx, int sample, LiveVoice& voice) noexcept
{
    if (newRoot < -999 || ! note.active)
        return;
    const double barLine = (double) newRoot * clock.barLen;
    // Spent before the position test, so each new root is weighed against one sounding note only;
    // -1000 means none waits.
    newRoot = -1000;
    // The same window in which scanNoteOn gathers a bar's chord: for a bar line at 32, notes from
    // 30.5 up to but not including 34.
    if (note.pos < barLine - 1.5 || note.pos >= barLine + 2.0)
        return;
    const int shift = line.followShift (note.step, note.pos, ctx);
    if (shift == note.shift)
        return;
    // A note that has sounded a while glides to the new root; one that just began restarts on it.
    const bool sounded = (now ? *now : note.pos) - note.pos >= 0.25;
    // Built from the untransposed base, so successive shifts replace each other instead of adding
    // up.
    const int pitch = std::clamp (note.base + shift, 0, 127);
    voice.liveNoteOn (sample, pitch, note.vel, sounded || note.slide, ctx.params, pitch, sounded ? 1 : 0);
    note.shift = shift;
}
} // namespace vt

#include <doctest/doctest.h>

#include "playback/LiveInput.h"

#include <cmath>
#include <vector>

using vt::LiveInput;

namespace
{
struct Heard
{
    bool on;
    int sample, pitch;
    float vel;
    bool slide;
    int src, flags;
};

/** Records what the live input plays; `sounding` follows its own notes. */
struct FakeVoice : vt::LiveVoice
{
    std::vector<Heard> heard;
    bool sounding = false;
    void liveNoteOn (int s, int pitch, float vel, bool slide, const vt::VoiceParams&, int src, int flags) override
    {
        heard.push_back ({ true, s, pitch, vel, slide, src, flags });
        sounding = true;
    }
    void liveRelease (int s, float) override
    {
        heard.push_back ({ false, s, -1, 0.0f, false, -1, 0 });
        sounding = false;
    }
    bool liveSounding() const noexcept override { return sounding; }
    const Heard& last() const { return heard.back(); }
};

constexpr double kS16 = 6000.0; // 48 kHz at 120 BPM

vt::LiveClock clockAt (double pos16, bool playing = true, std::optional<double> barStart = std::nullopt)
{
    vt::LiveClock c;
    c.s16 = kS16;
    c.playing = playing;
    c.hasPosition = true;
    c.pos16 = pos16;
    c.barStart16 = barStart;
    return c;
}

/** No randomness in the way: no octave moves, no slide chance, no velocity variation. */
vt::LiveSettings plain (float midiMode = 0.0f)
{
    vt::LiveSettings s;
    s.human = 0.0f;
    s.midiMode = midiMode;
    return s;
}

struct Live
{
    LiveInput in;
    FakeVoice voice;
    vt::FastRandom rng { 7 };
    vt::VoiceParams vp;
    vt::LiveSettings settings = plain();

    void block (double pos16, bool playing = false) { in.beginBlock (clockAt (pos16, playing), settings); }
    void on (int note, float vel = 1.0f, bool fromHost = true, int offset = 0) { in.noteOn (note, vel, fromHost, offset, vp, voice, rng); }
    void off (int note, bool fromHost = true, int offset = 0) { in.noteOff (note, fromHost, offset, vp, voice); }
};
} // namespace

TEST_CASE ("live: key lock plays the nearest scale note, one below before one above")
{
    struct Case
    {
        int note, root, scale, want;
    };
    const Case cases[] = {
        { 61, 9, 0, 60 }, // A minor: C# -> C
        { 70, 9, 0, 69 }, // A minor: Bb -> A
        { 69, 9, 0, 69 }, // in the scale: unchanged
        { 66, 0, 6, 65 }, // C minor pentatonic: F# -> F (one below wins)
        { 61, 0, 7, 60 }, // C major pentatonic: C# -> C
        { 65, 0, 7, 64 }, // C major pentatonic: F -> E
        { 6, 0, 0, 5 },   // low notes too
    };
    for (const auto& c : cases)
    {
        CAPTURE (c.note);
        CAPTURE (c.scale);
        CHECK (LiveInput::lockToKey (c.note, c.root, c.scale) == c.want);
    }
    Live l;
    l.settings.keyLock = true;
    l.block (0);
    l.on (61);
    CHECK (l.voice.last().pitch == 60);
    CHECK (l.voice.last().src == 61);
}

TEST_CASE ("live: held keys, last-note priority, back to the held key at 0.8")
{
    SUBCASE ("Glide: C then E, E released returns to C with a glide")
    {
        Live l;
        l.block (0);
        l.on (48);
        CHECK_FALSE (l.voice.last().slide); // the voice was silent
        l.on (52);
        CHECK (l.voice.last().slide);
        CHECK (l.voice.last().flags == 1);
        l.off (52, true, 100);
        REQUIRE (l.voice.heard.size() == 3);
        CHECK (l.voice.last().on);
        CHECK (l.voice.last().pitch == 48);
        CHECK (l.voice.last().vel == doctest::Approx (0.8f));
        CHECK (l.voice.last().slide);
        CHECK (l.voice.last().sample == 100);
        l.off (48, true, 200);
        CHECK_FALSE (l.voice.last().on);
        CHECK (l.voice.last().sample == 200);
        CHECK (l.in.heldCount() == 0);
    }
    SUBCASE ("releasing the older key leaves the newer one sounding")
    {
        Live l;
        l.block (0);
        l.on (48);
        l.on (52);
        l.off (48);
        CHECK (l.voice.heard.size() == 2);
        CHECK (l.in.heldCount() == 1);
        l.off (52);
        CHECK_FALSE (l.voice.last().on);
    }
    SUBCASE ("Retrigger: the second key slides only by the slide chance, the return does not slide")
    {
        for (float chance : { 0.0f, 100.0f })
        {
            Live l;
            l.settings.glide = false;
            l.settings.slideChance = chance;
            l.block (0);
            l.on (48);
            l.on (52);
            CHECK (l.voice.last().slide == (chance > 50.0f));
            l.off (52);
            CHECK_FALSE (l.voice.last().slide);
        }
    }
    SUBCASE ("a note-off for a key that is not held does nothing")
    {
        Live l;
        l.block (0);
        l.on (48);
        l.off (50);
        CHECK (l.voice.heard.size() == 1);
    }
}

TEST_CASE ("live: octave moves stay in the bass range, velocity variation lowers the velocity")
{
    struct Case
    {
        int dir, note, want;
    };
    const Case cases[] = { { 0, 40, 28 }, { 0, 20, 32 }, { 2, 40, 52 }, { 2, 60, 48 }, { 2, 127, 115 }, { 0, 125, 127 } };
    for (const auto& c : cases)
    {
        CAPTURE (c.note);
        CAPTURE (c.dir);
        Live l;
        l.settings.octChance = 100.0f;
        l.settings.octDir = c.dir;
        l.block (0);
        l.on (c.note);
        CHECK (l.voice.last().pitch == c.want);
        CHECK (l.voice.last().flags == 2);
        CHECK (l.voice.last().src == c.note);
    }
    Live l;
    l.settings.human = 50.0f;
    l.block (0);
    for (int i = 0; i < 50; ++i)
    {
        l.on (40, 1.0f);
        CHECK (l.voice.last().vel <= 1.0f);
        CHECK (l.voice.last().vel > 0.5f);
        l.off (40);
    }
}

TEST_CASE ("live: more than 32 held keys sound but are not stacked")
{
    Live l;
    l.block (0);
    for (int k = 0; k < 34; ++k)
        l.on (30 + k);
    CHECK (l.in.heldCount() == 32);
    CHECK (l.voice.last().pitch == 63);
    l.off (63); // not stacked: the voice keeps it
    CHECK (l.voice.last().pitch == 63);
    l.off (61); // the newest stacked key: back to the one below
    CHECK (l.voice.last().pitch == 60);
}

TEST_CASE ("live: chord roots of the notes at a bar line")
{
    struct Case
    {
        std::vector<int> notes;
        int want;
    };
    const Case cases[] = {
        { { 48, 52, 55 }, 48 }, // C3-E3-G3
        { { 43, 48, 52 }, 36 }, // G2-C3-E3: the root class at or below the lowest note
        { { 48, 50 }, 48 },     // two pitch classes: the lowest
        { { 45, 48, 52 }, 45 }, // A minor
        { { 48, 50, 53 }, 48 }, // no triad: the lowest
        { {}, -1 },
    };
    for (const auto& c : cases)
    {
        CAPTURE (c.want);
        CHECK (LiveInput::chordRoot (c.notes.data(), (int) c.notes.size()) == c.want);
    }
}

TEST_CASE ("live: the per-bar memory places notes around the bar line")
{
    // Each case: host notes at 16th positions near the bar line at 16; the root of bar 1
    // and of bar 0 afterwards.
    struct Case
    {
        const char* what;
        std::vector<std::pair<double, int>> notes;
        int bar1, bar0;
    };
    const Case cases[] = {
        { "a chord on the line", { { 16.0, 48 }, { 16.0, 52 }, { 16.0, 55 } }, 48, -1 },
        { "one 16th early belongs to the next bar, ignored beside a note on the line", { { 15.0, 43 }, { 16.0, 48 } }, 48, -1 },
        { "0.25 early still counts", { { 15.75, 43 }, { 16.0, 48 } }, 43, -1 },
        { "alone, an early note is the root", { { 15.0, 43 } }, 43, -1 },
        { "1.5 early belongs to the next bar", { { 14.5, 43 }, { 17.0, 48 } }, 48, -1 },
        { "1.75 early belongs to the bar before", { { 14.25, 43 }, { 16.5, 48 } }, 48, 43 },
        { "late in the bar only when the bar had none", { { 20.0, 40 }, { 22.0, 45 } }, 40, -1 },
    };
    for (const auto& c : cases)
    {
        CAPTURE (c.what);
        Live l;
        for (const auto& [pos, note] : c.notes)
        {
            l.block (pos, true);
            l.in.scanNoteOn (note, 0);
        }
        CHECK (l.in.rootForBar (1) == c.bar1);
        // A bar the memory does not hold answers the current root.
        CHECK (l.in.rootForBar (0) == (c.bar0 >= 0 ? c.bar0 : l.in.currentRoot()));
    }
}

TEST_CASE ("live: a new root marks its bar once, region activity follows keys and the last two bars")
{
    Live l;
    l.block (16.0, true);
    l.in.scanNoteOn (48, 0);
    CHECK (l.in.newRootBar() == 1);
    CHECK (l.in.regionActive());
    l.in.scanNoteOff (48);
    // Same root again in bar 1: nothing new.
    l.block (18.0, true);
    LiveInput copy = l.in;
    l.in.scanNoteOn (48, 0);
    l.in.scanNoteOff (48);
    CHECK (l.in.newRootBar() == 1);
    // Within two bars of the last note-on the region is active; after it, not.
    l.block (16.0 + 31.0, true);
    CHECK (l.in.regionActive());
    l.block (18.0 + 33.0, true);
    CHECK_FALSE (l.in.regionActive());
    // A held key keeps it active however long ago it started.
    l.in.scanNoteOn (40, 0);
    l.block (18.0 + 200.0, true);
    CHECK (l.in.regionActive());
    // The host stopping forgets the keys, the notes and the root.
    l.block (0.0, false);
    CHECK_FALSE (l.in.regionActive());
    CHECK (l.in.currentRoot() == -1);
    // A jump back before the last note-on forgets the bars (but not the held keys).
    copy.beginBlock (clockAt (2.0), plain());
    CHECK (copy.rootForBar (1) == copy.currentRoot());
}

TEST_CASE ("live: the follow settings replace host notes only while the host plays")
{
    for (float mode : { 0.0f, 1.0f, 2.0f, 3.0f })
        for (bool playing : { false, true })
        {
            CAPTURE (mode);
            CAPTURE (playing);
            Live l;
            l.settings = plain (mode);
            l.block (0, playing);
            l.on (40);
            const bool played = ! l.voice.heard.empty();
            CHECK (played == (mode < 0.5f || ! playing));
            // Audition notes from the page always play.
            l.on (45, 0.85f, false);
            CHECK (l.voice.last().pitch == 45);
        }
}

TEST_CASE ("live: when the follow setting starts the line")
{
    struct Case
    {
        float mode;
        bool playing, pos, capture, notes, region, stop, want;
    };
    const Case cases[] = {
        { 1, true, true, false, true, false, false, true },  // everywhere
        { 0, true, true, false, true, true, false, false },  // off: the region plays itself
        { 1, false, true, false, true, true, false, false }, // host stopped
        { 1, true, false, false, true, true, false, false }, // no position
        { 1, true, true, true, true, true, false, false },   // a capture runs
        { 1, true, true, false, false, true, false, false }, // an empty line
        { 2, true, true, false, true, false, false, false }, // where the region is: silent region
        { 2, true, true, false, true, true, false, true },
        { 3, true, true, false, true, true, false, true },
        { 3, true, true, false, true, true, true, false },   // "stopAll"
    };
    for (const auto& c : cases)
    {
        CAPTURE (c.mode);
        CHECK (vt::followStartsLine (c.mode, c.playing, c.pos, c.capture, c.notes, c.region, c.stop) == c.want);
    }
}

TEST_CASE ("live: MIDI events as the live input reads them")
{
    struct Case
    {
        std::vector<std::uint8_t> bytes;
        vt::LiveEvent::Kind kind;
        int note, value;
    };
    using K = vt::LiveEvent;
    const Case cases[] = {
        { { 0x93, 60, 100 }, K::noteOn, 60, 100 },
        { { 0x90, 60, 0 }, K::noteOff, 60, 0 },
        { { 0x85, 61, 64 }, K::noteOff, 61, 0 },
        { { 0xB2, 123, 0 }, K::silence, 0, 123 },
        { { 0xB0, 120, 0 }, K::silence, 0, 120 },
        { { 0xB0, 7, 100 }, K::none, 0, 0 },
        { { 0xE0, 0, 64 }, K::pitchWheel, 0, 8192 },
        { { 0xF8 }, K::none, 0, 0 },
        { { 0x90, 60 }, K::none, 0, 0 },
        // Data bytes are 7-bit: a message with a byte of 0x80 or more is no event (masked,
        // 90 80 64 would have played note 0, 90 3C FF note 60 at full velocity).
        { { 0x90, 0x80, 0x64 }, K::none, 0, 0 },
        { { 0x90, 0x3C, 0xFF }, K::none, 0, 0 },
        { { 0x80, 0xBC, 0x00 }, K::none, 0, 0 },
        { { 0xB0, 0xFB, 0x00 }, K::none, 0, 0 },
        { { 0xE0, 0x00, 0xC0 }, K::none, 0, 0 },
        { { 0x90, 60, 100, 0 }, K::none, 0, 0 },
    };
    for (const auto& c : cases)
    {
        CAPTURE (c.bytes[0]);
        const auto e = vt::decodeLiveEvent (c.bytes.data(), (int) c.bytes.size());
        CHECK (e.kind == c.kind);
        CHECK (e.note == c.note);
        CHECK (e.value == c.value);
    }
}

TEST_CASE ("capture: armed mid-bar it starts at this bar line or the next")
{
    struct Case
    {
        double pos;
        std::optional<double> barStart;
        double wantStart;
    };
    const Case cases[] = { { 16.5, 16.0, 16.0 }, { 16.8, 16.0, 32.0 }, { 16.5, std::nullopt, 16.0 }, { 16.8, std::nullopt, 32.0 } };
    for (const auto& c : cases)
    {
        CAPTURE (c.pos);
        LiveInput in;
        in.beginBlock (clockAt (c.pos, true, c.barStart), plain (1));
        CHECK_FALSE (in.runCapture (1));
        CHECK (in.captureState() == 2);
        CHECK (in.captureRunning());
        // The progress is 0 until the start bar arrives, then counts over the bar.
        in.beginBlock (clockAt (c.wantStart + 4.0, true), plain (1));
        in.runCapture (1);
        CHECK (in.captureProgress() == doctest::Approx (0.25));
    }
    LiveInput stopped;
    stopped.beginBlock (clockAt (3.0, false), plain (1));
    stopped.runCapture (2);
    CHECK (stopped.captureState() == 1); // armed until the host plays
}

namespace
{
/** Drives a capture of `bars` bars from position 0 in blocks of 16ths, with one host note per beat. */
struct Capturing : Live
{
    vt::TakeExchange ex;
    double pos = 0.0;
    void step (int requestBars, double advance16, const std::vector<std::pair<int, int>>& notes = {})
    {
        in.beginBlock (clockAt (pos, true, std::floor (pos / 16.0) * 16.0), settings);
        bool ended = in.runCapture (requestBars);
        for (const auto& [note, offset] : notes)
        {
            if (note > 0)
                on (note, 0.5f, true, offset);
            else
                off (-note, true, offset);
        }
        ended |= in.endCaptureBlock ((int) (advance16 * kS16));
        if (ended)
            in.publishTakes (ex);
        pos += advance16;
    }
};
} // namespace

TEST_CASE ("capture: the host's notes become a take, with held notes ended at the length")
{
    Capturing c;
    c.settings = plain (1);
    c.step (1, 1.0, { { 40, 0 } });            // 0..1: note at 0
    c.step (1, 1.0, { { -40, 3000 } });        // ends at 1.5
    c.step (1, 13.0, { { 43, 0 }, { 43, 6000 } }); // 2: then the same key again at 3 closes the first
    c.step (1, 1.0);                            // 15..16: the length is reached
    const auto takes = c.ex.collect();
    REQUIRE (takes.size() == 1);
    const auto& t = takes[0];
    CHECK (t.source == 1);
    CHECK (t.bars == 1);
    CHECK (t.offset == 0.0);
    REQUIRE (t.notes.size() == 3);
    CHECK (t.notes[0].start == 0.0);
    CHECK (t.notes[0].end == 1.5);
    CHECK (t.notes[0].note == 40);
    CHECK (t.notes[0].velocity == 0.5f);
    CHECK (t.notes[1].start == 2.0);
    CHECK (t.notes[1].end == 3.0);
    CHECK (t.notes[2].start == 3.0);
    CHECK (t.notes[2].end == 16.0);
    CHECK (c.in.captureState() == 0);
    CHECK_FALSE (c.in.captureRunning());
}

TEST_CASE ("capture: a host loop back or a cancel delivers what was captured so far")
{
    for (bool cancel : { false, true })
    {
        CAPTURE (cancel);
        Capturing c;
        c.settings = plain (1);
        c.step (2, 4.0, { { 40, 0 } });
        c.step (2, 4.0);
        if (cancel)
            c.step (0, 4.0);
        else
        {
            c.pos = 0.0; // the host loops back to the start
            c.step (2, 4.0);
        }
        const auto takes = c.ex.collect();
        REQUIRE (takes.size() == 1);
        CHECK (takes[0].bars == 2);
        REQUIRE (takes[0].notes.size() == 1);
        CHECK (takes[0].notes[0].end == 8.0); // where the capture ended
    }
}

TEST_CASE ("capture: the offset is the start within the take's length, and host notes sound while it runs")
{
    Capturing c;
    c.settings = plain (1);
    c.pos = 40.0; // starts at 48: 48 mod 32 = 16
    c.step (2, 8.0);
    c.step (2, 1.0, { { 45, 0 } });
    CHECK (c.voice.last().pitch == 45); // the follow setting does not silence a capture
    c.step (0, 1.0);
    const auto takes = c.ex.collect();
    REQUIRE (takes.size() == 1);
    CHECK (takes[0].offset == 16.0);
    CHECK (takes[0].notes[0].start == 0.0);
}

namespace
{
/** A recording of `bars` bars at 120 BPM, advanced by whole 16ths or parts of them. */
struct Recording : Live
{
    vt::TakeExchange ex;
    explicit Recording (int bars)
    {
        block (0);
        in.startRecording (bars);
    }
    bool advance (double sixteenths)
    {
        const bool done = in.advanceRecording ((int) std::lround (sixteenths * kS16));
        if (done)
            in.publishTakes (ex);
        return done;
    }
};
} // namespace

TEST_CASE ("recording: notes just before the count-in ends are kept, earlier ones are not")
{
    Recording r (1);
    r.advance (16.0 - 0.6);
    r.on (40, 1.0f, false); // page audition notes are recorded too
    r.off (40, false);
    r.advance (0.2);
    r.on (43, 1.0f, false);
    r.advance (0.4 + 4.0);
    r.off (43, false);
    r.on (45);
    r.on (45); // the same key again: the first one ends here
    CHECK_FALSE (r.advance (11.0));
    CHECK (r.advance (1.0));
    const auto takes = r.ex.collect();
    REQUIRE (takes.size() == 1);
    const auto& t = takes[0];
    CHECK (t.source == 0);
    CHECK (t.bars == 1);
    REQUIRE (t.notes.size() == 3);
    CHECK (t.notes[0].start == doctest::Approx (-0.4));
    CHECK (t.notes[0].end == doctest::Approx (4.0));
    CHECK (t.notes[0].note == 43);
    CHECK (t.notes[1].start == doctest::Approx (4.0));
    CHECK (t.notes[1].end == doctest::Approx (4.0));
    CHECK (t.notes[2].end == 16.0); // held to the end
    for (const auto& n : t.notes)
        CHECK (n.end >= 0.0);
    CHECK_FALSE (r.in.recordingRuns());
}

TEST_CASE ("recording: the played pitch, velocity and slide are recorded (a stopped recording is not handed over)")
{
    Recording r (1);
    r.settings.keyLock = true; // A minor
    r.block (0);
    r.advance (16.0);
    r.on (61);
    r.on (64);
    r.in.stopRecording();
    r.advance (20.0);
    CHECK (r.ex.collect().empty());
    const auto& take = r.in.recordTake();
    REQUIRE (take.count == 2);
    CHECK (take.notes[0].note == 60);
    CHECK_FALSE (take.notes[0].slide);
    CHECK (take.notes[1].slide);
}

TEST_CASE ("takes: a capture and a recording at once each keep their own notes")
{
    Capturing c;
    c.settings = plain (1);
    c.in.startRecording (1);
    c.in.advanceRecording ((int) (16 * kS16));
    c.step (1, 2.0, { { 40, 0 } });
    c.on (50, 1.0f, false); // a page note: recorded, never captured
    c.in.advanceRecording ((int) (16 * kS16));
    c.in.publishTakes (c.ex);
    c.step (1, 14.0);
    const auto takes = c.ex.collect();
    REQUIRE (takes.size() == 2);
    CHECK (takes[0].source == 0);
    CHECK (takes[1].source == 1);
    REQUIRE (takes[0].notes.size() == 2);
    CHECK (takes[0].notes[1].note == 50);
    REQUIRE (takes[1].notes.size() == 1);
    CHECK (takes[1].notes[0].note == 40);
}

TEST_CASE ("takes: a take that meets a busy hand-off waits for a later block")
{
    /** The editor in the middle of a collect. */
    struct Exchange : vt::TakeExchange
    {
        void hold() { lock(); }
        void letGo() { unlock(); }
    };
    Recording r (1);
    r.advance (16.0);
    r.on (40);
    r.in.advanceRecording ((int) (16 * kS16));
    REQUIRE (r.in.recordTake().pending);
    Exchange ex;
    ex.hold();
    r.in.publishTakes (ex);
    CHECK (r.in.recordTake().pending); // kept, not dropped
    CHECK (ex.gen == 0);
    ex.letGo();
    r.in.publishTakes (ex); // the next block
    CHECK_FALSE (r.in.recordTake().pending);
    const auto first = ex.collect();
    REQUIRE (first.size() == 1);
    CHECK (first[0].notes.size() == 1);
    CHECK (ex.collect().empty()); // handed over once
    CHECK (ex.gen == 1);
    // A new recording waits for nothing once the old take is handed over.
    r.in.startRecording (1);
    CHECK (r.in.recordTake().count == 0);
}

TEST_CASE ("live: a MIDI message is well formed with its status's data bytes, all 7-bit")
{
    struct Case
    {
        std::vector<std::uint8_t> bytes;
        bool ok;
    };
    const Case cases[] = {
        { { 0x90, 60, 100 }, true },
        { { 0x90, 0x80, 100 }, false },
        { { 0x90, 60, 0x80 }, false },
        { { 0x90, 60 }, false },          // a data byte missing
        { { 0x90, 60, 100, 1 }, false },  // one too many
        { { 0x3C, 100 }, false },         // no status byte
        { { 0xC5, 7 }, true },
        { { 0xC5, 0x87 }, false },
        { { 0xE0, 0x7F, 0x7F }, true },
        { { 0xF8 }, true },
        { { 0xF2, 1, 2 }, true },
        { { 0xF3, 0x81 }, false },
        { { 0xF0, 0x7D, 1, 2, 0xF7 }, true },
        { { 0xF0, 0x7D, 0x81, 0xF7 }, false },
        { { 0xF0, 0x7D, 1, 2 }, false },  // no end byte
        { { 0xFF, 0x51, 3, 7, 0xA1, 0x20 }, false }, // a file's meta event is no wire message
    };
    for (const auto& c : cases)
    {
        CAPTURE (c.bytes.size());
        CAPTURE ((int) c.bytes[0]);
        CHECK (vt::wellFormedMidi (c.bytes.data(), (int) c.bytes.size()) == c.ok);
    }
    CHECK_FALSE (vt::wellFormedMidi (nullptr, 3));
}

#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

#include "playback/FastRandom.h"
#include "playback/LineScheduler.h"
#include "playback/VoiceParams.h"

namespace vt
{
/** One recorded or captured note, in 16ths from the take's start; `end` is -1 while held. */
struct RecNote
{
    double start = 0.0, end = 0.0;
    int note = 40;
    float velocity = 0.8f;
    bool slide = false;
};

/** Where live notes sound: the mono voice, or the MIDI output voice of the MIDI-effect build.
    Every call also tells the page which note plays. */
class LiveVoice
{
public:
    virtual ~LiveVoice() = default;
    /** Plays `pitch` from `sample`; the page is shown `pitch`, its incoming note `src` and
        `flags` (bit 0 slide, bit 1 moved by an octave). */
    virtual void liveNoteOn (int sample, int pitch, float velocity, bool slide, const VoiceParams& p, int src, int flags) = 0;
    /** Releases the voice from `sample`; the page is shown that no note plays. */
    virtual void liveRelease (int sample, float rel) = 0;
    /** A note is held (attack or sustain), so a new key may slide from it. */
    virtual bool liveSounding() const noexcept = 0;
};

/** A MIDI event as the live input reads it. */
struct LiveEvent
{
    enum Kind : int { none, noteOn, noteOff, silence, pitchWheel };
    Kind kind = none;
    int note = 0;     ///< note-on and note-off
    int value = 0;    ///< note-on velocity 1..127; pitch wheel 0..16383
};

/** A MIDI message as the wire carries it: a status byte, exactly the data bytes that status
    takes (a system exclusive message up to its end byte 0xF7), and every data byte 7-bit. */
bool wellFormedMidi (const std::uint8_t* data, int size) noexcept;

/** Reads one short MIDI message (any channel): note-on (velocity > 0), note-off (0x8n or a
    note-on with velocity 0), controllers 120 and 123 (silence), the pitch wheel. A message
    that is not well formed reads as none. */
LiveEvent decodeLiveEvent (const std::uint8_t* data, int size) noexcept;

/** The host's clock for one block (or piece of a block). */
struct LiveClock
{
    double s16 = 6000.0;   ///< samples per 16th
    bool playing = false;
    bool hasPosition = false;
    double pos16 = 0.0;    ///< host position in 16ths at the block start (0 without a position)
    std::optional<double> barStart16; ///< the host's last bar start in 16ths, when it gives one
    double barLen = 16.0;  ///< bar length in 16ths
};

/** The parameters that shape live notes, read once a block. */
struct LiveSettings
{
    bool keyLock = false;
    int scale = 0, root = 9;
    float octChance = 0.0f; ///< 0..100
    int octDir = 1;         ///< 0 down, 1 both, 2 up
    bool glide = true;      ///< "Held notes": Glide (else Retrigger)
    float slideChance = 0.0f, human = 6.0f;
    float midiMode = 1.0f;  ///< the follow setting, 0..3
};

/** When the follow setting starts the line (the host plays with a position, no capture runs
    and a line with notes is installed): everywhere, or only while the region plays. */
bool followStartsLine (float midiMode, bool hostPlaying, bool hasPosition, bool captureRunning, bool lineHasNotes,
                       bool regionActive, bool stopAllRequested) noexcept;

/** A capture or a recording: its notes, the open note of each incoming key, and once it has
    ended the values it is handed to the page with until that hand-off succeeds. */
struct Take
{
    static constexpr int kMaxNotes = 512;
    std::array<RecNote, kMaxNotes> notes {};
    int count = 0;
    std::array<int, 128> open {}; ///< per incoming key, the slot of its open note (-1 none)
    bool pending = false;         ///< ended, not yet handed to the page
    int bars = 2, source = 0;     ///< source 1 captured from the host, 0 played
    double offset = 0.0;

    Take() noexcept { clear(); }
    void clear() noexcept;
    /** Starts the key's note `n`, ending its open note at n.start (nothing past 512 notes). */
    void add (int key, const RecNote& n) noexcept;
    /** Ends the key's open note at `at`. */
    void close (int key, double at) noexcept;
    void closeAll (double at) noexcept;
};

/** The hand-off of finished takes to the editor: one slot per source, so a capture and a
    recording that end close together both arrive. The audio thread only tries the flag. */
class TakeExchange
{
public:
    struct Published
    {
        std::vector<RecNote> notes;
        int bars = 2, source = 0;
        double offset = 0.0;
        int gen = 0;
        bool fresh = false;
    };

    TakeExchange();
    /** Audio thread: copies an ended take for the editor; false (nothing changed) while the
        editor is reading. Never waits, never allocates. */
    bool tryPublish (const Take& t) noexcept;
    /** Message thread: the takes published since the last collect, oldest first. */
    std::vector<Published> collect();
    /** Message thread: forgets what is waiting (the page starts anew). */
    void markSeen();

    std::atomic<int> gen { 0 }; ///< bumped by every publish

protected:
    /** The editor's side of the flag (it waits; the audio thread never does). */
    void lock() noexcept;
    void unlock() noexcept { busy.store (false, std::memory_order_release); }

private:
    std::atomic<bool> busy { false };
    std::array<Published, 2> slots;
};

/** Live MIDI from the host and audition notes from the page: mono last-note priority with
    key lock, octave moves, slides and velocity variation; the per-bar memory of host notes
    with its chord roots and region activity for the follow settings; capture of the host's
    region and count-in recording. Audio thread only; no allocation, no lock. */
class LiveInput : public FollowRoots
{
public:
    static constexpr int kMaxHeld = 32, kBarSlots = 8, kBarEntries = 8;

    LiveInput() noexcept;

    // ---- once a block (or piece), before any note ----
    /** The block's clock and settings; forgets the host keys and per-bar notes when the host
        stopped, or jumped back before the last note-on. */
    void beginBlock (const LiveClock& c, const LiveSettings& s) noexcept;
    /** The block's host note-on at `offset` feeds the per-bar memory, chord roots and held keys. */
    void scanNoteOn (int note, int offset) noexcept;
    void scanNoteOff (int note) noexcept;
    /** Keys are held, or a host note started within the last two bars. */
    bool regionActive() const noexcept;

    // ---- capture of the host's region ----
    /** The capture state machine for this block; `requestBars` is the page's request (0 none
        or cancel). True when a capture ended in it (the request is then spent). */
    bool runCapture (int requestBars) noexcept;
    /** After the block's notes: true when the capture reached its length within n samples. */
    bool endCaptureBlock (int n) noexcept;
    bool captureRunning() const noexcept { return captureActive; }
    int captureState() const noexcept { return capState; }
    double captureProgress() const noexcept { return capProgress; }

    // ---- count-in recording (the processor's record mode) ----
    /** Empties the record take and starts a one-bar count-in followed by `bars` bars. */
    void startRecording (int bars) noexcept;
    /** Ends the recording without handing it over (a new request or "stopAll"). */
    void stopRecording() noexcept { recording = false; }
    bool recordingRuns() const noexcept { return recording; }
    double recordElapsed() const noexcept { return recElapsed; }
    int recordBars() const noexcept { return recBars; }
    /** Advances the recording by n samples; true when count-in plus bars have elapsed (the
        take is then ended and waits for the hand-off). */
    bool advanceRecording (int n) noexcept;

    // ---- notes ----
    void noteOn (int note, float velocity, bool fromHost, int offset, const VoiceParams& p, LiveVoice& voice, FastRandom& rng) noexcept;
    void noteOff (int note, bool fromHost, int offset, const VoiceParams& p, LiveVoice& voice) noexcept;
    /** Controllers 120 and 123: no key is held and the voice is released. */
    void silence (int sample, const VoiceParams& p, LiveVoice& voice) noexcept;
    int heldCount() const noexcept { return held; }
    /** No key is held any more (the voice was reset elsewhere). */
    void forgetKeys() noexcept;

    /** "Follow my region's notes": when a new chord root was heard at the bar line where the
        sounding line note started, that note moves to the new root (it glides when it has
        sounded a while, else restarts on it). Called only while the follow setting plays the
        line and "midiMode" asks for the region's notes (until then a new root waits). `now`
        is the host position in 16ths. */
    void followNewRoot (std::optional<double> now, FollowNote& note, const LineScheduler& line,
                        const LineContext& ctx, int sample, LiveVoice& voice) noexcept;

    /** The chord root kept for that host bar, else the current one; -1 when none. */
    int rootForBar (long long hostBar) const override;
    int currentRoot() const noexcept { return root; }
    long long newRootBar() const noexcept { return newRoot; }

    /** Hands the ended takes to the editor; a take that could not go now stays for a later block. */
    void publishTakes (TakeExchange& ex) noexcept;
    const Take& captureTake() const noexcept { return capTake; }
    const Take& recordTake() const noexcept { return recTake; }

    /** The played pitch of an incoming note under key lock (nearest scale note, one below first). */
    static int lockToKey (int note, int root, int scale) noexcept;
    /** The chord root of a bar's notes: the lowest, or the root of a triad among them at or below it. */
    static int chordRoot (const int* notes, int count) noexcept;

private:
    struct HeldKey
    {
        int note, pitch;
    };
    struct BarSlot
    {
        long long bar = -1;
        int count = 0;
        std::array<int, kBarEntries> note {};
        std::array<float, kBarEntries> x {};
        int root = -1;
    };

    void forgetBars() noexcept;
    int slotRoot (const BarSlot& s) const noexcept;
    void finishCapture() noexcept;

    LiveClock clock;
    LiveSettings settings;

    std::array<HeldKey, kMaxHeld> stack {};
    int held = 0;

    std::array<bool, 128> keyDown {};
    int keysDown = 0;
    double lastNoteOnPos = -1e9;
    std::array<BarSlot, kBarSlots> bars {};
    int root = -1;
    long long newRoot = -1000;

    Take capTake, recTake;
    bool captureActive = false;
    int capState = 0, captureTaken = 0;
    double capProgress = 0.0, captureStart = 0.0, capturePos = 0.0, captureLastPos = 0.0, captureReached = 0.0;

    bool recording = false;
    double recElapsed = 0.0;
    int recBars = 2;
};
} // namespace vt

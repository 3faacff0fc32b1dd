#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <optional>

#include "playback/AuditionRing.h"
#include "playback/LineScheduler.h"
#include "playback/LiveInput.h"
#include "playback/MidiBufferSink.h"
#include "playback/MidiVoicePlayer.h"
#include "playback/MonoVoice.h"
#include "playback/NoteEvents.h"
#include "playback/OutputShaping.h"
#include "playback/Pattern.h"
#include "playback/VoicePlayer.h"
#include "playback/VoiceSetup.h"
#include "listening/ChromaAnalyser.h"
#include "listening/SideChainDetector.h"
#include "listening/Stem.h"
#include "processor/ProcessorSignals.h"
#include "shell/KeepAlive.h"
#include "shell/Parameters.h"

#ifndef TARNWELL_MIDI_FX
 #define TARNWELL_MIDI_FX 0
#endif

/** The audio processor the host creates for each instance. It owns the units
    under Source/ and wires them; their algorithms live in those units. Its members
    are defined by stage in this folder (Processor*.cpp); the values it shares across
    threads are its ProcessorSignals. */
class TarnwellProcessor : public juce::AudioProcessor, public tw::ProcessorSignals
{
public:
    TarnwellProcessor();
    ~TarnwellProcessor() override;

    static constexpr bool isMidiFxBuild = TARNWELL_MIDI_FX != 0;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return isMidiFxBuild; }
    bool isMidiEffect() const override { return isMidiFxBuild; }
    /** Made by createTarnwellEditor, which the editor defines: the processor knows its
        window only through that function. */
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return "Default"; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override;
    void setStateInformation (const void*, int) override;
    bool isBusesLayoutSupported (const BusesLayout&) const override;

    // Parameters
    static juce::AudioProcessorValueTreeState::ParameterLayout createLayout();
    static const juce::StringArray& paramIds();
    vt::VoiceParams readParams() const noexcept;
    /** What the voice plays with, for one WAV render: the parameters and vary settings
        as the audio callback reads them, and the duck amount. */
    vt::VoiceSetup voiceSetup() const noexcept;
    float param (int index) const noexcept { return tw::paramValue (paramValues, index, paramDefaults[(size_t) index]); }

    // Keep-alive hand-off: every object published to the audio thread passes through here.
    template <typename T>
    std::shared_ptr<const T> keep (std::shared_ptr<T> p) { return keepList.keep (std::move (p)); }
    void sweepKeepList() { keepList.sweep(); }
    size_t keepListSize() const { return keepList.size(); }
    bool keepTimerRunning() const { return keepTimer.isTimerRunning(); }

    // User messages (toasts); any thread but the audio thread.
    void toast (const juce::String& text);
    /** Takes the oldest queued message, or an empty string. */
    juce::String popToast();

    // Per-user folders (computed only; nothing is created).
    static juce::File appSupportFolder();
    static juce::File brandFolder();
    static juce::File midiFolder();
    static juce::File musicFolder();

    // Lines written to files (message thread). The written file, or an empty file and `error`.
    juce::File writeMidi (const juce::var& item, const juce::File& target, juce::String& error);
    /** Renders the line into a 24-bit stereo WAV file in the plug-in's own sound. */
    juce::File writeWav (const juce::var& item, const juce::File& target, juce::String& error);
    /** The file a writer writes for `target` (a folder or a full path) and a line's name. */
    static juce::File exportTarget (const juce::File& target, const juce::String& name, const juce::String& extension);

    double currentSampleRate() const noexcept { return sampleRateNow; }

    // Files brought in (message thread): dropped on the window or chosen with "Load MIDI file".
    /** Stores a whole upload in the music folder and loads it as a line or a stem; failures are toasts. */
    void saveDroppedFile (const juce::String& name, const juce::MemoryBlock& bytes);
    /** Reads a MIDI file's bass part for the page ("import"); failures are toasts and keep the last import. */
    void loadMidiFile (const juce::File& file);
    /** Takes the import waiting for the page (void when none). */
    juce::var takeImport();

    /** Where the voice reports its note events (the test harness); null in a host. */
    void setNoteEventSink (vt::NoteEventSink* s) noexcept { noteSink.store (s); }

    juce::AudioProcessorValueTreeState params;

    // Side-chain listeners: the detectors run on the audio thread, the chroma tables are
    // written by the chroma worker; the editor reads their atomics (also through the
    // references below).
    using HitBand = vt::HitBand;
    using ChromaJob = vt::ChromaJob;
    vt::SideChainDetector sideChain;
    vt::ChromaAnalyser chroma;

    // The listeners' own counters and flags, under the names the editor reads (the
    // processor's other shared values are its ProcessorSignals).
    std::atomic<int>& chromaReset = chroma.chromaReset;
    std::atomic<double>& kickAgo = sideChain.kickAgo;
    std::atomic<bool>& inputPresent = sideChain.inputPresent;
    std::atomic<float>& inputPeakDb = sideChain.inputPeakDb;
    std::atomic<int>& kickGen = sideChain.kickGen;
    std::atomic<int>& hitsGen = sideChain.hitsGen;
    std::atomic<int>& chromaGen = chroma.chromaGen;
    /** The chroma worker's sleep: its wake-ups and whether it sleeps now (tests, benches). */
    const vt::WorkerWake& chromaWorkerWake() const noexcept { return chromaJobs.consumerWake(); }

    /** A note from the page's keyboard or piano roll, played at the next block; false when
        the queue is full (the note is dropped). Message thread. */
    bool auditionNote (int note, float velocity, bool on) noexcept { return uiNotes.push ({ note, velocity, on }); }

    // Page texts kept in the plug-in state; the native side never reads inside them.
    enum class PageText { cap, studio, skin };
    /** Replaces a stored page text; true when it changed. Message thread. */
    bool setPageText (PageText which, const juce::String& text);
    juce::String pageText (PageText which) const;

    /** The last line the page sent, as sent (returned to the page in "init" and saved). */
    juce::var patternForPage() const;
    void setPatternForPage (const juce::var& v);

    // Lines (message thread).
    /** Builds a line from a "pattern" object; it takes over at the audio thread's next block. */
    void setPatternFromVar (const juce::var& v);
    /** As setPatternFromVar, but while the line plays it waits for the line's next 16-step boundary. */
    void setPatternAtBar (const juce::var& v);
    /** The sounding notes of the last line built (octave moves and slides decided). */
    std::vector<vt::PassNote> passNotesForPage() const;

    // Stems and their analysis (ProcessorStems.cpp). Message thread, except
    // setAnalysis, which the analysis job also calls.
    /** Reads and installs a stem from an audio file (the chooser and dropped files come
        here); on failure a user message is queued and everything stays as it was.
        True when the stem was installed. */
    bool loadStemFile (const juce::File& file, bool analyse);
    /** Installs the built-in demo stem. */
    void loadDemo (bool analyse);
    /** Cancels a running analysis and queues a new one for the current stem. */
    void startAnalysis();
    /** Installs a finished or restored analysis: its tone, its resynthesis list and its JSON. */
    void setAnalysis (const vt::AnalysisResult& r, bool fresh);
    /** The analysis JSON, its fresh flag and the stem's display name. The fresh flag is
        cleared only when `takeFresh` (the caller delivered the analysis). */
    juce::var getAnalysisVar (bool& fresh, juce::String& name, bool takeFresh = true);
    /** Plays a factory wave (`h`: up to 32 weights); an empty or silent one clears it. */
    void setToneShape (const juce::var& h, const juce::String& name, bool notifyHost);
    /** Back to the analysed tone. */
    void clearToneShape (bool notifyHost);
    /** The shape the voice plays now (null before the first analysis or factory wave). */
    std::shared_ptr<const vt::ToneShape> currentToneShape() const { return toneShape.load(); }
    std::shared_ptr<const vt::StemData> currentStem() const { return stem.load(); }
    std::shared_ptr<const std::vector<vt::SeqEvent>> currentResynthesis() const { return resynthEvents.load(); }
    /** Tells the host that state other than the parameters changed. */
    void notifyStateChanged();

    // Stem identity and the page forms kept in the saved state (message thread).
    /** The stem's name as shown: a missing file's name carries a note that it is missing. */
    juce::String stemDisplayName() const;
    juce::String stemFilePath() const;
    bool stemIsDemoStem() const;
    /** The analysis in page form (void when none) and the tone-shape text and name. */
    juce::var analysisForPage() const;
    juce::String toneShapeText() const;
    juce::String toneShapeName() const;

private:
    class KeepTimer : public juce::Timer
    {
    public:
        explicit KeepTimer (TarnwellProcessor& p) : owner (p) {}
        void timerCallback() override { owner.sweepKeepList(); }

    private:
        TarnwellProcessor& owner;
    };

    /** Measures the side chain's harmony from the queued hops ("Tarnwell chords"). */
    class ChromaWorker : public juce::Thread
    {
    public:
        explicit ChromaWorker (TarnwellProcessor& p) : juce::Thread ("Tarnwell chords"), owner (p) {}
        void run() override;

    private:
        TarnwellProcessor& owner;
    };

    static BusesProperties makeBuses();

    // ---- audio callback (ProcessorAudio.cpp) ----
    /** What the host's play head says at the start of a piece of the block. */
    struct Transport
    {
        double bpm = 120.0;
        bool playing = false;
        std::optional<double> ppq;
        std::optional<double> barStartPpq; ///< the host's last bar start, in quarters
        double barSteps = 16.0;
        bool offline = false;
    };
    Transport readTransport();
    /** One piece of at most the work buffer's size; `midiOffset` is its first sample in the host block. */
    void processPiece (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi, int midiOffset, int n,
                       const Transport& t);
    void stageDuckGains (int n, const Transport& t, const int* kickOnsets, int kickCount);
    // ---- side-chain listeners (ProcessorListening.cpp) ----
    /** Stage 4: the kick, hit and chroma listeners over the side chain of this piece. */
    void stageSideChain (juce::AudioBuffer<float>& buffer, int n, const Transport& t);
    /** Resets the detectors, sizes the chroma tables for the rate and starts the worker. */
    void prepareListeners();
    void stopChromaWorker();
    void stageLineHandOff (const vt::VoiceParams& vp);
    void stageModeMachine (const Transport& t, const vt::VoiceParams& vp);
    void stageSubBlocks (const juce::MidiBuffer& midi, int midiOffset, int n, const Transport& t, const vt::VoiceParams& vp);
    void modeWorkLine (int start, int n, const Transport& t, const vt::VoiceParams& vp);
    void modeWorkRecord (int n, const Transport& t, const vt::VoiceParams& vp);
    void addClick (float* out, int n);
    void stageOutputShaping (juce::AudioBuffer<float>& buffer, int n, const Transport& t);
    // ---- live MIDI input (ProcessorLive.cpp) ----
    /** Stage 3: the host's keys and per-bar notes of this piece, and regionActive. */
    void stageLiveScan (const juce::MidiBuffer& midi, int midiOffset, int n, const Transport& t);
    /** Stage 9: the capture state machine, before any note of the piece. */
    void stageCapture();
    /** Stage 11: the page's audition notes. */
    void stageAuditionNotes (const vt::VoiceParams& vp);
    /** Stage 12.1: one host MIDI event at `sample` of the piece. */
    void handleMidiEvent (const juce::MidiMessageMetadata& m, int sample, const vt::VoiceParams& vp);
    /** Stage 12.2: the sounding line note moves to a chord root heard at its bar line. */
    void stageFollowRoot (int start, const Transport& t, const vt::VoiceParams& vp);
    // ---- the MIDI-effect build's MIDI output (ProcessorMidiOut.cpp) ----
    /** Before the block's first piece: an empty output buffer for the voice, and the reset's
        or the carried note-offs at its start. */
    void beginMidiOut (int samples);
    /** After the block's last piece: the output replaces the host's MIDI; the meter. */
    void endMidiOut (juce::MidiBuffer& midi);
    /** Stage 12.1 of the MIDI-effect build: the host's notes play the voice on their
        channel, everything else goes through to the output at its own sample. */
    void handleMidiFxEvent (const juce::MidiMessageMetadata& m, int sample, const vt::VoiceParams& vp);
    /** Stage 13: a capture that reaches its length; finished takes go to the page. */
    void stageCaptureEnd (int n);
    /** Stage 10.1, request 4: a new recording may empty the record take, which is false
        while the last recording still waits for the page. */
    bool recordingCanStart() noexcept;
    vt::LiveSettings liveSettings() const noexcept;
    double samplesPer16th (const Transport& t) const noexcept { return sampleRateNow * 60.0 / t.bpm * 0.25; }

    vt::LineContext lineContext (const Transport& t, const vt::VoiceParams& vp) const;
    vt::VarySettings varySettings() const noexcept;
    void installPattern (std::shared_ptr<const vt::Pattern> p, const vt::VoiceParams& vp);
    void releaseVoice (int sample, const vt::VoiceParams& vp) { player.release (sample, vp.rel); }
    void leaveMode (int sample, const vt::VoiceParams& vp);
    bool startLine();

    // ---- stems in the callback (ProcessorStemPlay.cpp) ----
    /** Stage 7: hands the voice the tone shape, tilted by the Bright knob, when either changed. */
    void stageToneShape (const vt::VoiceParams& vp);
    /** Requests 1 (the stem) and 2 (its resynthesis); false when their material is missing. */
    bool startStemMode (int request);
    /** Mode 2's work for a sub-block: the resynthesis events up to its end. */
    void modeWorkResynth (int start, int n, const vt::VoiceParams& vp);
    /** Mode 1: the stem itself, added after the voice. */
    void addStemAudition (float* out, int n);
    /** Lets go of the stem and the list once their mode has ended (the keep list frees them). */
    void releaseStemMaterial() noexcept;

    // ---- stems (ProcessorStems.cpp) ----
    /** Publishes a stem with its identity and drops the page's factory wave. */
    void installStem (std::shared_ptr<const vt::StemData> s, const juce::String& name, const juce::String& path, bool demo,
                      bool analyse);
    /** setAnalysis for the analysis job `job` (-1: any caller): dropped unless that job is
        still the newest, decided under the same lock as the swap. */
    bool publishAnalysis (const vt::AnalysisResult& r, bool fresh, int job);
    /** Stops a running analysis (waiting up to 4 s) so that no older job publishes. */
    void cancelAnalysis();
    /** The saved stem and analysis, from the properties already read from a saved state. */
    void restoreStem (bool demo, const juce::String& path, const juce::String& name, const juce::var& analysis);
    /** The saved factory wave ("shape" text and "shapeName"). */
    void restoreToneShape (const juce::String& shapeText, const juce::String& name);

    // ---- lines (ProcessorLine.cpp) ----
    std::shared_ptr<const vt::Pattern> buildPattern (const juce::var& v);

    tw::ParamPointers paramValues {};
    std::array<float, tw::kNumParams> paramDefaults {}; ///< in their units, read in place of a non-finite value
    std::atomic<vt::NoteEventSink*> noteSink { nullptr };
    double sampleRateNow = 44100.0;
    int preparedBlock = 512;

    tw::KeepList keepList;
    KeepTimer keepTimer { *this };

    // Lines: the two hand-off slots (pendingPattern, pendingAtBar), the last build's
    // sounding notes and the message thread's random source.
    vt::PatternSlots lineSlots;
    mutable juce::SpinLock passLock;
    std::vector<vt::PassNote> passSnapshot;
    juce::Random lineRandom;

    // Audio thread only.
    vt::MonoVoice voice;
    // The MIDI-effect build plays through the MIDI output voice into the block's buffer.
    vt::MidiOutVoice midiVoice;
    juce::MidiBuffer midiOut;
    tw::MidiBufferSink midiOutSink { midiOut };
    using Player = std::conditional_t<isMidiFxBuild, vt::MidiVoicePlayer, vt::VoicePlayer>;
    Player player { [this]() -> auto& {
                       if constexpr (isMidiFxBuild)
                           return midiVoice;
                       else
                           return voice;
                   }(),
                    { lastNote, lastNoteSrc, lastNoteFlags, noteGen } };
    vt::LineScheduler scheduler;
    vt::LiveInput live;
    vt::AuditionRing uiNotes;
    int captureRequest = 0; ///< the request the running capture was read from
    vt::FastRandom liveRandom { (std::uint64_t) juce::Random::getSystemRandom().nextInt64() };
    std::vector<float> monoBuffer;
    vt::Duck duck;
    vt::PhoneFilter phoneFilter;
    vt::Limiter limiter;
    int activeMode = 0;
    bool autoStarted = false, wasPlaying = false;
    double pitchBend = 1.0;
    std::array<bool, 64> clickDone {};
    int clickLeft = 0;
    double clickPhase = 0.0, clickFreq = 1760.0;
    float clickAmp = 0.0f, clickEnv = 0.0f;

    // Side-chain hand-off to the chroma worker: the audio thread's ring and the job queue.
    vt::ChromaJobQueue chromaJobs;
    vt::ChromaFeed chromaFeed;
    ChromaWorker chromaWorker { *this };

    // Stem identity and page data of the saved state. A restored stem whose file is gone
    // keeps its stored name; only its display name says that it is missing.
    juce::String stemPath, stemName;
    bool stemIsDemo = false, stemMissing = false;
    // Also decides, with the shape slots below, which shape sounds: the page's choice and a
    // finishing analysis never overwrite each other.
    mutable juce::CriticalSection shapeLock;
    juce::var analysisVar;
    bool analysisFresh = false;
    juce::String shapeJson, shapeName;

    // Published to the audio thread (through the keep list).
    std::atomic<std::shared_ptr<const vt::StemData>> stem;
    std::atomic<std::shared_ptr<const vt::ToneShape>> toneShape, analysisShape, pageShape;
    std::atomic<std::shared_ptr<const std::vector<vt::SeqEvent>>> resynthEvents;
    /** Bumped by every new or cancelled analysis: a job publishes only while it is the newest. */
    std::atomic<int> analysisJob { 0 };

    // Audio thread only: what stage 7 last gave the voice, and the stem modes' clocks.
    std::shared_ptr<const vt::ToneShape> appliedShape;
    float appliedShapeKey = 0.0f;
    std::shared_ptr<const vt::StemData> playingStem;
    std::shared_ptr<const std::vector<vt::SeqEvent>> playingResynth;
    double stemPos = 0.0, resynthTime = 0.0;
    size_t resynthIndex = 0;

    mutable juce::CriticalSection pageTextLock;
    juce::String skinName { "wennet" }, capJson, studioJson;
    juce::var patternVar;

    juce::CriticalSection importLock;
    juce::var importVar;

    juce::CriticalSection toastLock;
    juce::StringArray toasts;

    juce::AudioFormatManager audioFormats;
    juce::ThreadPool analysisPool { juce::ThreadPoolOptions {}.withNumberOfThreads (1).withThreadName ("Tarnwell analysis") };
    std::atomic<bool> analysisAbort { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TarnwellProcessor)
};

/** The editor for `processor`: defined in Source/editor. */
juce::AudioProcessorEditor* createTarnwellEditor (TarnwellProcessor& processor);

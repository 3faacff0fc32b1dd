#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

#include "playback/NoteEvents.h"
#include "shell/KeepAlive.h"
#include "shell/Parameters.h"

#ifndef TARNWELL_MIDI_FX
 #define TARNWELL_MIDI_FX 0
#endif

/** The audio processor the host creates for each instance. It owns the units
    under Source/ and wires them; their algorithms live in those units. */
class TarnwellProcessor : public juce::AudioProcessor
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
    float param (int index) const noexcept { return tw::paramValue (paramValues, index); }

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
    /** The file a writer writes for `target` (a folder or a full path) and a line's name. */
    static juce::File exportTarget (const juce::File& target, const juce::String& name, const juce::String& extension);

    double currentSampleRate() const noexcept { return sampleRateNow; }

    /** Where the voice reports its note events (the test harness); null in a host. */
    void setNoteEventSink (vt::NoteEventSink* s) noexcept { noteSink.store (s); }

    juce::AudioProcessorValueTreeState params;

    // Flags set by the page or the audio thread.
    std::atomic<bool> bounceDetected { false };
    std::atomic<bool> phoneMode { false };
    std::atomic<float> phoneLevel { -1.0f };
    bool bounceHintShown = false; // message thread only

    // Requests from the page, read by the audio thread.
    std::atomic<int> modeRequest { -1 };
    std::atomic<bool> stopAllRequest { false };
    std::atomic<int> captureBars { 0 };
    std::atomic<int> chromaReset { 0 };

    // Published counters and values (written by the audio thread or the workers,
    // read by the editor's timer).
    std::atomic<int> analysisState { 0 };
    std::atomic<float> analysisProgress { 0.0f };
    std::atomic<int> analysisGen { 0 };
    std::atomic<float> outputMeter { 0.0f };
    std::atomic<int> playMode { 0 };
    std::atomic<bool> autoPlaying { false };
    std::atomic<double> playPos { 0.0 };
    std::atomic<int> noteGen { 0 };
    std::atomic<int> lastNote { -1 };
    std::atomic<int> lastNoteSrc { -1 };
    std::atomic<int> lastNoteFlags { 0 };
    std::atomic<double> hostBpm { 120.0 };
    std::atomic<bool> hostPlaying { false };
    std::atomic<int> passGen { 0 };
    std::atomic<int> recGen { 0 };
    std::atomic<int> importGen { 0 };
    std::atomic<int> stateGen { 0 };
    std::atomic<int> captureState { 0 };
    std::atomic<double> captureProgress { 0.0 };
    std::atomic<int> kickAgo { -100 };
    std::atomic<bool> inputPresent { false };
    std::atomic<float> inputPeakDb { -120.0f };
    std::atomic<int> abSwitches { 0 };
    std::atomic<double> hostPpq { -1.0 };
    std::atomic<double> barSteps { 16.0 };
    std::atomic<bool> regionActive { false };
    std::atomic<int> kickGen { 0 };
    std::atomic<int> hitsGen { 0 };
    std::atomic<int> chromaGen { 0 };

    // Page texts kept in the plug-in state; the native side never reads inside them.
    enum class PageText { cap, studio, skin };
    /** Replaces a stored page text; true when it changed. Message thread. */
    bool setPageText (PageText which, const juce::String& text);
    juce::String pageText (PageText which) const;
    std::atomic<int> editorWidth { 1320 };

    /** The last line the page sent, as sent (returned to the page in "init" and saved). */
    juce::var patternForPage() const;
    void setPatternForPage (const juce::var& v);

private:
    class KeepTimer : public juce::Timer
    {
    public:
        explicit KeepTimer (TarnwellProcessor& p) : owner (p) {}
        void timerCallback() override { owner.sweepKeepList(); }

    private:
        TarnwellProcessor& owner;
    };

    static BusesProperties makeBuses();

    tw::ParamPointers paramValues {};
    std::atomic<vt::NoteEventSink*> noteSink { nullptr };
    double sampleRateNow = 44100.0;
    int preparedBlock = 512;

    tw::KeepList keepList;
    KeepTimer keepTimer { *this };

    mutable juce::CriticalSection pageTextLock;
    juce::String skinName { "wennet" }, capJson, studioJson;
    juce::var patternVar;

    juce::CriticalSection toastLock;
    juce::StringArray toasts;

    juce::AudioFormatManager audioFormats;
    juce::ThreadPool analysisPool { juce::ThreadPoolOptions {}.withNumberOfThreads (1).withThreadName ("Tarnwell analysis") };
    std::atomic<bool> analysisAbort { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TarnwellProcessor)
};

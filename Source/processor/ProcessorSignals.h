#pragma once

#include <atomic>

#include "playback/LiveInput.h"

namespace tw
{
/** What the processor shares across threads as plain values: the page's requests that
    the audio thread reads, and the counters and values that the audio thread and the
    workers publish for the editor's timer. Every member is an atomic (or, for finished
    takes, a hand-off the audio thread only tries), so any thread may read them; the
    processor inherits them, so they are read as its own members. */
struct ProcessorSignals
{
    // Flags set by the page or the audio thread.
    std::atomic<bool> bounceDetected { false };
    std::atomic<bool> phoneMode { false };
    std::atomic<float> phoneLevel { -1.0f };
    bool bounceHintShown = false; // message thread only

    // Requests from the page, read by the audio thread.
    std::atomic<int> modeRequest { -1 };
    std::atomic<bool> stopAllRequest { false };
    std::atomic<int> captureBars { 0 };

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
    /** Finished captures and recordings on their way to the page ("recorded"). */
    vt::TakeExchange recTakes;
    std::atomic<int>& recGen = recTakes.gen;
    std::atomic<int> importGen { 0 };
    std::atomic<int> stateGen { 0 };
    std::atomic<int> captureState { 0 };
    std::atomic<double> captureProgress { 0.0 };
    std::atomic<int> abSwitches { 0 };
    std::atomic<double> hostPpq { -1.0 };
    std::atomic<double> barSteps { 16.0 };
    std::atomic<bool> regionActive { false };
    /** The window's width, saved with the state and restored. */
    std::atomic<int> editorWidth { 1320 };
};
} // namespace tw

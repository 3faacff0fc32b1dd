#pragma once

#include <array>
#include <atomic>
#include <vector>

#include "listening/ChromaFeed.h"
#include "listening/ChromaFilters.h"

namespace vt
{
/** The worker side of the side-chain harmony analysis: measures twelve pitch classes
    over five octaves per job and accumulates them per half bar and per beat of the
    installed line and per half bar of a 32-bar song span, forgetting older passes of a
    line position when its harmony changes. The worker is the only writer of the tables;
    every table value is an atomic, so the editor may read them at any time. */
class ChromaAnalyser
{
public:
    static constexpr int kSlotRows = 64;   ///< half bars of the line
    static constexpr int kBeatRows = 128;  ///< beats of the line
    static constexpr int kSongRows = 64;   ///< half bars of a 512-16th song span
    static constexpr int kPitches = 60;    ///< MIDI 36 (C2) to 95 (B6)

    using Row = std::array<std::atomic<float>, 12>;

    ChromaAnalyser();

    /** Windows and pitch coefficients for a rate. The worker must not be running. The
        accumulated tables are kept. */
    void prepare (double sampleRate);

    /** Analyses one job and updates the tables (worker thread). */
    void analyseFrame (const ChromaJob& job);

    /** Analyses and releases the oldest waiting job; false when the queue is empty
        (worker thread). */
    bool analyseNext (ChromaJobQueue& queue);

    /** Takes jobs one by one until the queue is empty or stop is set; returns how many
        were analysed (worker thread). */
    int drain (ChromaJobQueue& queue, const std::atomic<bool>* stop = nullptr);

    /** The averaged tables as the "chroma" message carries them (any thread). */
    struct View
    {
        std::vector<float> chroma, tonal, beats, song, songTonal;
        std::vector<int> songFrames;
        int slots = 0, heard = 0, beatSlots = 0;
    };
    View view() const;

    // Tables: written by the worker only.
    std::array<Row, kSlotRows> slotSum;
    std::array<std::atomic<float>, kSlotRows> slotWeight, slotTonal, slotTotal;
    std::array<std::atomic<int>, kSlotRows> slotFrames;
    std::array<Row, kBeatRows> beatSum;
    std::array<std::atomic<float>, kBeatRows> beatWeight;
    std::array<Row, kSongRows> songSum;
    std::array<std::atomic<float>, kSongRows> songWeight, songTonal, songTotal;
    std::array<std::atomic<int>, kSongRows> songFrames;
    std::atomic<int> chromaGen { 0 };
    /** Line length and reset count the tables were made for (the editor reads them). */
    std::atomic<int> lastLineLength { 0 }, lastResetCount { 0 };

    /** Bumped by the page's reset request; the next job carries it (message thread). */
    std::atomic<int> chromaReset { 0 };

private:
    /** One pass of the loop over a beat or half bar (worker only). */
    struct PassRecord
    {
        double lastFrame = -1e9;
        std::array<float, 12> passSum {};
        float passWeight = 0.0f;
        float passTonal = 0.0f, passTotal = 0.0f;
        int passFrames = 0, prevPassFrames = 0;
        std::array<float, 12> onsetSum {}, prevOnsetSum {};
        bool armed = false;
    };

    void resetTables (bool song);
    void beginPass (PassRecord& rec, double limit16, double hop16, float rowWeight) const;
    bool changed (PassRecord& beat, int b) const;

    double rate = 44100.0;
    ChromaSizes sz;
    ChromaFilters filters;
    double frameCounter = 0.0;
    std::array<PassRecord, kBeatRows> beatRecords;
    std::array<PassRecord, kSlotRows> slotRecords;
};
} // namespace vt

// The processor's stems: loading a file or the demo, the analysis job, the hand-over of a
// finished analysis, and the switch between the analysed tone and a factory wave.
#include "processor/TarnwellProcessor.h"

#include "listening/BassAnalyzer.h"
#include "listening/ListeningMessages.h"
#include "listening/StemFiles.h"

namespace
{
const char* const kMissingSuffix = " (file not found, A/B unavailable)";

juce::String oneLineJson (const juce::var& v)
{
    return juce::JSON::toString (v, juce::JSON::FormatOptions {}.withSpacing (juce::JSON::Spacing::none));
}
} // namespace

bool TarnwellProcessor::loadStemFile (const juce::File& file, bool analyse)
{
    auto read = tw::readStemFile (file, audioFormats);
    if (read.stem == nullptr)
    {
        toast (read.error);
        return false;
    }
    installStem (std::move (read.stem), file.getFileName(), file.getFullPathName(), false, analyse);
    return true;
}

void TarnwellProcessor::loadDemo (bool analyse)
{
    // One synthesis per process: every load yields the same samples anyway.
    static const std::shared_ptr<const vt::StemData> demo = tw::demoStem();
    installStem (demo, tw::demoStemName(), {}, true, analyse);
}

void TarnwellProcessor::installStem (std::shared_ptr<const vt::StemData> s, const juce::String& name, const juce::String& path,
                                     bool demo, bool analyse)
{
    stem.store (keep (std::move (s)));
    {
        const juce::ScopedLock sl (shapeLock);
        stemName = name;
        stemPath = path;
        stemIsDemo = demo;
        stemMissing = false;
    }
    // A factory wave left in pageShape would win over the new stem's tone in publishAnalysis.
    // Until a new analysis arrives, the tone of the previous one sounds.
    clearToneShape (false);
    if (analyse)
        startAnalysis();
}

void TarnwellProcessor::cancelAnalysis()
{
    {
        const juce::ScopedLock sl (shapeLock);
        // Bumped under the lock that publishAnalysis holds for its check and swap, so a job either
        // publishes before this point or finds its number out of date.
        analysisJob += 1;
    }
    analysisAbort = true;
    analysisPool.removeAllJobs (true, 4000);
    // Lowered again for the next job. A job that outlasts the 4 s wait may miss the flag, but its
    // old number still keeps its result out.
    analysisAbort = false;
    // Nobody analyses now: a cancelled analysis must not look as if it were still running.
    int running = 1;
    // The exchange succeeds only from state 1, so a finished result (2 or 3) stays as it is.
    analysisState.compare_exchange_strong (running, 0);
}

void TarnwellProcessor::startAnalysis()
{
    auto s = stem.load();
    if (s == nullptr)
        return;
    // Cancelling comes first: it would turn the 1 set below back into 0, and it bumps the number
    // that the new job has to carry.
    cancelAnalysis();
    analysisState = 1;
    analysisProgress = 0.0f;
    const int job = analysisJob.load();
    // The job holds its own reference to the stem, so the samples stay alive even if another load
    // replaces the slot meanwhile.
    analysisPool.addJob ([this, s, job] {
        auto result = vt::analyzeBass (s->samples.data(), (int) s->samples.size(), s->sampleRate, &analysisProgress,
                                       &analysisAbort);
        if (analysisAbort.load())
            return;
        result.truncated = s->truncated;
        publishAnalysis (result, true, job);
    });
}

void TarnwellProcessor::setAnalysis (const vt::AnalysisResult& r, bool fresh)
{
    publishAnalysis (r, fresh, -1);
}

bool TarnwellProcessor::publishAnalysis (const vt::AnalysisResult& r, bool fresh, int job)
{
    // Everything is built before the lock, which is then held only for the swap.
    auto shape = keep (std::make_shared<vt::ToneShape> (r.profile));
    auto events = keep (std::make_shared<std::vector<vt::SeqEvent>> (vt::resynthesisEvents (r)));
    auto json = tw::analysisToVar (r);

    const juce::ScopedLock sl (shapeLock);
    // Job -1 skips this test. If job 4 finishes after a newer load has moved the number to 5, its
    // result is dropped here with nothing changed.
    if (job >= 0 && job != analysisJob.load())
        return false; // a newer load or restore has taken over
    analysisVar = std::move (json);
    analysisFresh = fresh;
    analysisShape.store (shape);
    // While a factory wave is set it keeps sounding; the analysed shape waits in analysisShape
    // until clearToneShape brings it back.
    auto page = pageShape.load();
    toneShape.store (page != nullptr ? page : shape);
    resynthEvents.store (events);
    analysisGen += 1;
    // A job ends in 2 when it found notes and in 3 when it found none. With job -1 the state is
    // left alone, which is why restoreStem sets it.
    if (job >= 0)
        analysisState = r.notes.empty() ? 3 : 2;
    return true;
}

juce::var TarnwellProcessor::getAnalysisVar (bool& fresh, juce::String& name, bool takeFresh)
{
    // One lock covers the JSON, the flag and the name so that they belong together.
    // stemDisplayName takes it again, which juce::CriticalSection allows on the same thread.
    const juce::ScopedLock sl (shapeLock);
    fresh = analysisFresh;
    if (takeFresh)
        analysisFresh = false;
    name = stemDisplayName();
    return analysisVar;
}

void TarnwellProcessor::setToneShape (const juce::var& h, const juce::String& name, bool notifyHost)
{
    const auto* values = h.getArray();
    vt::ToneShape weights {};
    std::vector<double> numbers;
    // An entry that is not a number counts as 0 instead of being skipped, so later weights keep
    // their positions: [1, "x", 0.5] gives 1, 0, 0.5.
    if (values != nullptr)
        for (const auto& v : *values)
            numbers.push_back (v.isInt() || v.isInt64() || v.isDouble() || v.isBool() ? (double) v : 0.0);
    if (! vt::pageShapeWeights (numbers, weights))
    {
        clearToneShape (notifyHost);
        return;
    }
    auto shape = keep (std::make_shared<vt::ToneShape> (weights));
    {
        // Both shape slots and the saved text change together, so a finishing analysis sees either
        // the old choice or the new one, not a mix.
        const juce::ScopedLock sl (shapeLock);
        pageShape.store (shape);
        toneShape.store (shape);
        shapeJson = oneLineJson (h);
        shapeName = name;
    }
    if (notifyHost)
        notifyStateChanged();
}

void TarnwellProcessor::clearToneShape (bool notifyHost)
{
    bool hadPageShape = false;
    {
        const juce::ScopedLock sl (shapeLock);
        // The exchange also tells whether a wave was set, so clearing when there is none sends the
        // host no notice.
        hadPageShape = pageShape.exchange (nullptr) != nullptr;
        // Before the first analysis there is no tone to go back to, and toneShape keeps its value.
        if (auto analysed = analysisShape.load())
            toneShape.store (analysed);
        shapeJson.clear();
        shapeName.clear();
    }
    if (notifyHost && hadPageShape)
        notifyStateChanged();
}

void TarnwellProcessor::notifyStateChanged()
{
    updateHostDisplay (ChangeDetails {}.withProgramChanged (true).withNonParameterStateChanged (true));
}

juce::String TarnwellProcessor::stemDisplayName() const
{
    const juce::ScopedLock sl (shapeLock);
    return stemMissing ? stemName + kMissingSuffix : stemName;
}

juce::String TarnwellProcessor::stemFilePath() const
{
    const juce::ScopedLock sl (shapeLock);
    return stemPath;
}

bool TarnwellProcessor::stemIsDemoStem() const
{
    const juce::ScopedLock sl (shapeLock);
    return stemIsDemo;
}

void TarnwellProcessor::restoreStem (bool demo, const juce::String& path, const juce::String& name, const juce::var& analysis)
{
    // A saved analysis stands in for a new one: a job queued here would publish over it when it
    // finished.
    const bool hasAnalysis = analysis.getDynamicObject() != nullptr; // an array is no analysis
    if (demo)
        loadDemo (! hasAnalysis);
    else if (path.isNotEmpty() && tw::isRegularFile (path))
        loadStemFile (juce::File (path), ! hasAnalysis);
    else if (path.isNotEmpty())
    {
        // The file is gone: no stem to play, but its name and analysis stay, and the name
        // is stored as it was so that saving again gives the same state.
        stem.store (nullptr);
        const juce::ScopedLock sl (shapeLock);
        stemPath = path;
        stemIsDemo = false;
        stemName = name.isNotEmpty() ? name : juce::File (path).getFileName();
        stemMissing = true;
    }
    if (hasAnalysis)
    {
        setAnalysis (tw::analysisFromVar (analysis), false);
        analysisState = 2;
    }
}

// This has to run after restoreStem, because installing a stem clears the page's shape.
void TarnwellProcessor::restoreToneShape (const juce::String& shapeText, const juce::String& name)
{
    if (shapeText.isNotEmpty())
        setToneShape (juce::JSON::parse (shapeText), name, false);
    else
        clearToneShape (false);
}

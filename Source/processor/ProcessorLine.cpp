// Lines from the page: built on the message thread, kept alive and handed to the audio thread.
#include "processor/TarnwellProcessor.h"

#include "playback/PatternVar.h"

// Each new line is built against the pass notes of the one before it: buildPattern copies
// passSnapshot, builds, stores the new pass there and raises passGen. Both setters hand the result
// to lineSlots, at once or for the bar.
std::shared_ptr<const vt::Pattern> TarnwellProcessor::buildPattern (const juce::var& v)
{
    const auto raw = vt::rawPatternFromVar (v);
    setPatternForPage (v);

    std::vector<vt::PassNote> previous;
    {
        // Held just for the copy, and again for the store, so the build itself does not run under
        // the spin lock.
        const juce::SpinLock::ScopedLockType sl (passLock);
        previous = passSnapshot;
    }
    vt::PassChances chances;
    chances.octChance = param (tw::pOct);
    chances.slideChance = param (tw::pSlide);
    chances.octDir = (int) std::lround (param (tw::pOctDir));
    auto p = vt::buildPattern (raw, previous, chances, [this] { return lineRandom.nextFloat(); });
    {
        const juce::SpinLock::ScopedLockType sl (passLock);
        passSnapshot = p->pass;
    }
    passGen += 1;
    return p;
}

void TarnwellProcessor::setPatternFromVar (const juce::var& v)
{
    lineSlots.publish (keep (buildPattern (v)));
}

void TarnwellProcessor::setPatternAtBar (const juce::var& v)
{
    if (playMode.load() != 3)
    {
        setPatternFromVar (v);
        return;
    }
    lineSlots.publishAtBar (keep (buildPattern (v)));
}

std::vector<vt::PassNote> TarnwellProcessor::passNotesForPage() const
{
    const juce::SpinLock::ScopedLockType sl (passLock);
    return passSnapshot;
}

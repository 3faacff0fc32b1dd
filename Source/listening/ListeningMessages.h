#pragma once

#include <juce_core/juce_core.h>

#include "listening/AnalysisResult.h"
#include "listening/ChromaAnalyser.h"
#include "listening/SideChainDetector.h"

namespace tw
{
/** The analysis JSON as a var (the page, the saved state and "analysis" use it). */
juce::var analysisToVar (const vt::AnalysisResult& r);

/** The analysis read back from its JSON (a saved state), field by field: an absent or
    null key takes its stored default (hopS 0.01, cutMult 16, no attack measured, ...),
    a present one is converted to the field's type. */
vt::AnalysisResult analysisFromVar (const juce::var& v);

/** "kick": `hist`, `off` (32 numbers each) and `len`. */
juce::DynamicObject::Ptr kickMessage (const vt::SideChainDetector& d);

/** "hits": `mid` and `hi`, 32 numbers each. */
juce::DynamicObject::Ptr hitsMessage (const vt::SideChainDetector& d);

/** "chroma": the line rows, beat rows and song rows divided by their weights. */
juce::DynamicObject::Ptr chromaMessage (const vt::ChromaAnalyser& c);
} // namespace tw

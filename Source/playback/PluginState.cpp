// The saved plug-in state: the parameter tree with the instance's other data as
// properties, one line of XML in JUCE's binary wrapper. Both builds use the same tree type,
// so a state saved by one restores in the other.
#include "shell/TarnwellProcessor.h"

#include <cmath>

namespace
{
juce::String jsonLine (const juce::var& v)
{
    return v.isVoid() || v.isUndefined() ? juce::String ("null") : juce::JSON::toString (v, true);
}
} // namespace

juce::var TarnwellProcessor::analysisForPage() const
{
    const juce::ScopedLock sl (shapeLock);
    return analysisVar;
}

juce::String TarnwellProcessor::toneShapeText() const
{
    const juce::ScopedLock sl (shapeLock);
    return shapeJson;
}

juce::String TarnwellProcessor::toneShapeName() const
{
    const juce::ScopedLock sl (shapeLock);
    return shapeName;
}

void TarnwellProcessor::getStateInformation (juce::MemoryBlock& dest)
{
    auto state = params.copyState();
    state.setProperty ("stemPath", stemPath, nullptr);
    state.setProperty ("stemName", stemName, nullptr);
    state.setProperty ("stemIsDemo", stemIsDemo, nullptr);
    {
        const juce::ScopedLock sl (shapeLock);
        state.setProperty ("analysis", jsonLine (analysisVar), nullptr);
    }
    state.setProperty ("cap", pageText (PageText::cap), nullptr);
    state.setProperty ("pattern", jsonLine (patternForPage()), nullptr);
    state.setProperty ("studio", pageText (PageText::studio), nullptr);
    state.setProperty ("skin", pageText (PageText::skin), nullptr);
    {
        const juce::ScopedLock sl (shapeLock);
        state.setProperty ("shape", shapeJson, nullptr);
        state.setProperty ("shapeName", shapeName, nullptr);
    }
    state.setProperty ("w", editorWidth.load(), nullptr);
    state.setProperty ("version", JucePlugin_VersionString, nullptr);
    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, dest);
}

void TarnwellProcessor::setStateInformation (const void* data, int size)
{
    // 1. Only this format with this tree type (in any letter case); anything else changes nothing.
    if (data == nullptr || size <= 8)
        return;
    auto xml = getXmlFromBinary (data, size);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (params.state.getType().toString()))
        return;
    const auto saved = juce::ValueTree::fromXml (*xml);
    if (! saved.isValid())
        return;

    // 2. A parameter the block does not know comes back at its default, not its current value;
    // so does one whose value is not a finite number (JUCE's parameters would keep a NaN).
    juce::ValueTree tree (params.state.getType());
    tree.copyPropertiesAndChildrenFrom (saved, nullptr);
    for (auto* p : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
        {
            const auto id = ranged->getParameterID();
            const auto def = ranged->convertFrom0to1 (ranged->getDefaultValue());
            auto child = tree.getChildWithProperty ("id", id);
            if (! child.isValid())
            {
                child = juce::ValueTree ("PARAM");
                child.setProperty ("id", id, nullptr);
                child.setProperty ("value", def, nullptr);
                tree.appendChild (child, nullptr);
            }
            else if (! std::isfinite ((double) child.getProperty ("value", def)))
                child.setProperty ("value", def, nullptr);
        }

    // 3. The parameters take the tree's values.
    params.replaceState (tree);

    // 4. The page's texts and the window width.
    setPageText (PageText::skin, tree.getProperty ("skin", "wennet").toString());
    setPageText (PageText::cap, tree.getProperty ("cap", juce::String()).toString());
    setPageText (PageText::studio, tree.getProperty ("studio", juce::String()).toString());
    editorWidth = (int) tree.getProperty ("w", 1320);

    // 5. A running analysis stops before the stem and the analysis are restored.
    cancelAnalysis();

    // 6.-8. The saved analysis (page form), the stem it belongs to, and the analysis installed.
    restoreStem ((bool) tree.getProperty ("stemIsDemo", false), tree.getProperty ("stemPath", juce::String()).toString(),
                 tree.getProperty ("stemName", juce::String()).toString(),
                 juce::JSON::parse (tree.getProperty ("analysis", juce::String()).toString()));

    // 9. The tone shape.
    restoreToneShape (tree.getProperty ("shape", juce::String()).toString(),
                      tree.getProperty ("shapeName", juce::String()).toString());

    // 10. The line takes over at once; "null" (or anything but an object) means no line at all.
    const auto pattern = juce::JSON::parse (tree.getProperty ("pattern", juce::String()).toString());
    if (pattern.isObject())
        setPatternFromVar (pattern);
    else
    {
        lineSlots.clear();
        setPatternForPage ({});
        {
            const juce::SpinLock::ScopedLockType sl (passLock);
            passSnapshot.clear();
        }
        passGen += 1;
    }

    // 11.
    stateGen += 1;
}

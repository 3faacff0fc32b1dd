// The saved plug-in state: the parameter tree with the instance's other data as
// properties, one line of XML in JUCE's binary wrapper. Both builds use the same tree type,
// so a state saved by one restores in the other.
#include "processor/TarnwellProcessor.h"

#include "shell/GuardedJson.h"
#include "shell/StateXml.h"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <unordered_map>

#include "playback/WholeNumber.h"

namespace
{
// What a saved state may hold: generous for the largest the page and the analyser make (a
// 90 s stem's analysis is well under 1 MB, a line of 32 bars under 200 KB), with a wide
// margin; a part past its limit is left out, a block past its limit is not read at all.
constexpr size_t kMaxStateBytes = 128u << 20;
constexpr size_t kMaxNameBytes = 64u << 10; // a path, a name, a skin
const tw::JsonLimits kAnalysisLimits { 16u << 20 };
const tw::JsonLimits kLineLimits { 4u << 20 };
const tw::JsonLimits kStudioLimits { 16u << 20 };
const tw::JsonLimits kCapLimits { 1u << 20 };
const tw::JsonLimits kShapeLimits { 256u << 10 };

/** The XML text of a block in JUCE's binary wrapper (the same bytes JUCE's own reader
    takes), or nothing when the block is not one. */
std::optional<std::string_view> xmlTextOfBlock (const void* data, int size)
{
    if (data == nullptr || size <= 8)
        return std::nullopt;
    const auto* bytes = static_cast<const char*> (data);
    if (juce::ByteOrder::littleEndianInt (bytes) != 0x21324356) // "VC2!"
        return std::nullopt;
    const auto length = (int) juce::ByteOrder::littleEndianInt (bytes + 4);
    if (length <= 0)
        return std::nullopt;
    std::string_view text (bytes + 8, (size_t) std::min (size - 8, length));
    return text.substr (0, text.find ('\0')); // JUCE's text ends at a NUL too
}

/** A number written as text (a parameter value, the width), or nothing when the text is
    not one finite number. */
std::optional<double> numberIn (const juce::String& text)
{
    const auto t = text.trim();
    const char* from = t.toRawUTF8();
    const char* end = from + t.getNumBytesAsUTF8();
    if (from != end && *from == '+')
        ++from;
    double v = 0.0;
    const auto [ptr, ec] = std::from_chars (from, end, v);
    if (ec != std::errc() || ptr != end || ! std::isfinite (v))
        return std::nullopt;
    return v;
}

/** The root's attributes of a saved state, each decoded only when asked for and held to its
    limit. Attributes this version does not read are never decoded and never kept. */
class SavedState
{
public:
    explicit SavedState (const tw::StateXml& x) : xml (x) {}

    /** A saved text, or `fallback` when it is absent or longer than `maxBytes` (then it is
        named in `refused` as `what`). */
    juce::String text (std::string_view key, size_t maxBytes, const juce::String& fallback, const char* what)
    {
        const auto* a = xml.root.find (key);
        if (a == nullptr)
            return fallback;
        // No reference is longer than ten characters for one byte of text.
        if (a->raw.size() / 10 > maxBytes)
            return refuse (what, fallback);
        const auto decoded = tw::decodeXmlText (a->raw);
        if (decoded.size() > maxBytes)
            return refuse (what, fallback);
        return juce::String::fromUTF8 (decoded.data(), (int) decoded.size());
    }

    /** A saved JSON text parsed: void when absent or unreadable; past `limits` it is also
        named in `refused`. */
    juce::var json (std::string_view key, const tw::JsonLimits& limits, const char* what)
    {
        const auto t = text (key, limits.maxBytes, {}, what);
        tw::JsonCheck check = tw::JsonCheck::ok;
        auto v = tw::parseGuardedJson (t, limits, &check);
        if (check == tw::JsonCheck::tooLarge)
            refuse (what, {});
        return v;
    }

    /** A page's JSON text kept as text: empty past `limits` (named in `refused`); text that
        merely does not parse is kept as written, so the page can hold a damaged project. */
    juce::String jsonText (std::string_view key, const tw::JsonLimits& limits, const char* what)
    {
        const auto t = text (key, limits.maxBytes, {}, what);
        return tw::checkJsonText (t, limits) == tw::JsonCheck::tooLarge ? refuse (what, {}) : t;
    }

    /** What was left out, for the user. */
    juce::StringArray refused;

private:
    juce::String refuse (const char* what, const juce::String& fallback)
    {
        refused.addIfNotAlreadyThere (what);
        return fallback;
    }

    const tw::StateXml& xml;
};

/** The parameter tree a saved state gives: exactly one "PARAM" child per parameter, in the
    order the block saved them (parameters it lacks follow in creation order), from the first
    saved entry with that id when it holds one finite number (its text kept as saved), and
    otherwise the parameter's default. Other children, later entries with the same id and
    the root's attributes are not carried into the tree. */
juce::ValueTree paramTreeOf (const tw::StateXml& xml, const juce::AudioProcessor& processor, const juce::Identifier& type)
{
    std::unordered_map<std::string, juce::RangedAudioParameter*> byId;
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            byId.emplace (ranged->getParameterID().toStdString(), ranged);

    juce::ValueTree tree (type);
    auto add = [&tree] (juce::RangedAudioParameter& p, const juce::String& savedValue) {
        juce::ValueTree child ("PARAM");
        child.setProperty ("id", p.getParameterID(), nullptr);
        if (numberIn (savedValue).has_value())
            child.setProperty ("value", savedValue, nullptr);
        else
            child.setProperty ("value", p.convertFrom0to1 (p.getDefaultValue()), nullptr);
        tree.appendChild (child, nullptr);
    };
    for (const auto& child : xml.children)
    {
        const auto* id = child.find ("id");
        if (child.name != "PARAM" || id == nullptr || id->raw.size() > 256)
            continue;
        const auto it = byId.find (tw::decodeXmlText (id->raw));
        if (it == byId.end() || it->second == nullptr)
            continue;
        const auto* value = child.find ("value");
        add (*it->second, value != nullptr && value->raw.size() <= 64 ? juce::String (tw::decodeXmlText (value->raw)) : juce::String());
        it->second = nullptr; // taken: a later entry with this id is not read
    }
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            if (byId[ranged->getParameterID().toStdString()] != nullptr)
                add (*ranged, {});
    return tree;
}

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
    {
        // The stem's fields change under this lock when a stem loads on another thread.
        const juce::ScopedLock sl (shapeLock);
        state.setProperty ("stemPath", stemPath, nullptr);
        state.setProperty ("stemName", stemName, nullptr);
        state.setProperty ("stemIsDemo", stemIsDemo, nullptr);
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
    // 1. Only this format with this tree type (in any letter case); anything else changes
    // nothing. The text is read in one pass, before anything is changed.
    const auto text = xmlTextOfBlock (data, size);
    if (! text.has_value())
        return;
    if (text->size() > kMaxStateBytes)
    {
        toast ("This project's saved Tarnwell state is too large to read, so nothing of it was restored.");
        return;
    }
    const auto xml = tw::readStateXml (*text);
    if (! xml.has_value()
        || ! juce::String::fromUTF8 (xml->root.name.data(), (int) xml->root.name.size())
                 .equalsIgnoreCase (params.state.getType().toString()))
        return;
    SavedState saved (*xml);

    // 2. A parameter the block does not know, or whose value is not a finite number, comes
    // back at its default, not its current value (JUCE's parameters would keep a NaN).
    auto tree = paramTreeOf (*xml, *this, params.state.getType());

    // 3. The parameters take the tree's values.
    params.replaceState (tree);

    // 4. The page's texts and the window width.
    setPageText (PageText::skin, saved.text ("skin", kMaxNameBytes, "wennet", "the skin"));
    setPageText (PageText::cap, saved.jsonText ("cap", kCapLimits, "the capture settings"));
    setPageText (PageText::studio, saved.jsonText ("studio", kStudioLimits, "the project's page"));
    editorWidth = vt::wholeNumber (numberIn (saved.text ("w", 64, {}, "the window size")).value_or (1320.0), 1320);

    // 5. A running analysis stops before the stem and the analysis are restored.
    cancelAnalysis();

    // 6.-8. The saved analysis (page form), the stem it belongs to, and the analysis installed.
    restoreStem ((bool) juce::var (saved.text ("stemIsDemo", 64, "0", "the stem")),
                 saved.text ("stemPath", kMaxNameBytes, {}, "the stem"), saved.text ("stemName", kMaxNameBytes, {}, "the stem"),
                 saved.json ("analysis", kAnalysisLimits, "the stem analysis"));

    // 9. The tone shape.
    const auto shapeText = saved.jsonText ("shape", kShapeLimits, "the tone shape");
    restoreToneShape (shapeText, shapeText.isNotEmpty() ? saved.text ("shapeName", kMaxNameBytes, {}, "the tone shape") : juce::String());

    // 10. The line takes over at once; "null" (or anything but an object) means no line at all.
    const auto pattern = saved.json ("pattern", kLineLimits, "the line");
    if (pattern.getDynamicObject() != nullptr)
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
    if (! saved.refused.isEmpty())
        toast ("Part of this project's saved state couldn't be read and was left out: "
               + saved.refused.joinIntoString (", ") + ".");
}

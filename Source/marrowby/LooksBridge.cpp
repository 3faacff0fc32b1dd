/*
 * Carries look choices between a web page and the look files. A page event reaches handle(), which
 * saves first or goes straight to answer(); that reads the files again and emits the state, so the
 * page hears what is stored rather than what it sent.
 */
#include "marrowby/LooksBridge.h"

namespace marrowby::looks
{
namespace
{
juce::String textOf (const juce::var& v)
{
    return v.isString() ? v.toString() : juce::String();
}

// Numbers are true unless zero, but of strings only the exact "true" counts: the number 1 gives
// true, the string "1" false.
bool boolOr (const juce::var& v, bool absent)
{
    if (v.isVoid() || v.isUndefined())
        return absent;
    if (v.isBool() || v.isInt() || v.isInt64() || v.isDouble())
        return (bool) v;
    return v.isString() && v.toString() == "true";
}
} // namespace

const juce::Identifier WebLooksBridge::eventId { "mblook" };

WebLooksBridge::WebLooksBridge (juce::String productName, juce::File makerFolder) : looks (std::move (productName), std::move (makerFolder)) {}

juce::WebBrowserComponent::Options WebLooksBridge::addTo (juce::WebBrowserComponent::Options options, Emit e)
{
    emit = std::move (e);
    return options.withEventListener (eventId, [this] (const juce::var& v) { handle (v); });
}

void WebLooksBridge::handle (const juce::var& m)
{
    if (m.getDynamicObject() == nullptr)
        return;
    const auto type = textOf (m["type"]);
    if (type == "save")
    {
        // A message without the flag counts as changed, so save() still compares the shared
        // values.
        const bool sharedChanged = boolOr (m["sharedChanged"], true);
        looks.save (textOf (m["plugin"]), textOf (m["shared"]), boolOr (m["sharedOn"], false), sharedChanged);
        answer();
    }
    else if (type == "load")
        answer();
}

void WebLooksBridge::answer()
{
    if (! emit)
        return;
    const auto s = looks.load();
    auto* o = new juce::DynamicObject();
    juce::var v (o);
    o->setProperty ("type", "state");
    o->setProperty ("plugin", s.plugin);
    o->setProperty ("shared", s.shared);
    o->setProperty ("sharedOn", s.sharedOn);
    emit (v);
}
} // namespace marrowby::looks

#pragma once

#include <juce_core/juce_core.h>

#include "processor/TarnwellProcessor.h"

namespace twtest
{
/** The plug-in's saved state as the host stores it. */
inline juce::MemoryBlock saveOf (TarnwellProcessor& p)
{
    juce::MemoryBlock b;
    p.getStateInformation (b);
    return b;
}

/** The XML text inside a saved state (JUCE's binary wrapper: a magic, a length, the text, a zero). */
inline juce::String xmlTextOf (const juce::MemoryBlock& b)
{
    return juce::String::fromUTF8 (static_cast<const char*> (b.getData()) + 8, (int) b.getSize() - 9);
}

/** A saved state made of XML text, wrapped as JUCE wraps it. */
inline juce::MemoryBlock blockOfXml (const juce::String& xml)
{
    juce::MemoryBlock b;
    juce::MemoryOutputStream out (b, false);
    out.write ("VC2!", 4);
    const auto utf8 = xml.toUTF8();
    const auto len = (int) utf8.sizeInBytes() - 1;
    out.writeInt (len);
    out.write (utf8.getAddress(), (size_t) len);
    out.writeByte (0);
    return b;
}
/** A saved state with some of its properties replaced (or added). */
inline juce::MemoryBlock withProperties (const juce::MemoryBlock& saved,
                                         std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    auto xml = juce::parseXML (xmlTextOf (saved));
    for (const auto& [name, value] : properties)
        xml->setAttribute (name, value.toString());
    return blockOfXml (xml->toString (juce::XmlElement::TextFormat().singleLine()));
}

/** A parameter's value and its default, in its own units. */
inline float paramValueOf (TarnwellProcessor& p, const char* id)
{
    auto* prm = dynamic_cast<juce::RangedAudioParameter*> (p.params.getParameter (id));
    return prm->convertFrom0to1 (prm->getValue());
}

inline float paramDefaultOf (TarnwellProcessor& p, const char* id)
{
    auto* prm = dynamic_cast<juce::RangedAudioParameter*> (p.params.getParameter (id));
    return prm->convertFrom0to1 (prm->getDefaultValue());
}

/** Sets a parameter, in its own units, as the host would. */
inline void setParam (TarnwellProcessor& p, const char* id, float v)
{
    auto* prm = p.params.getParameter (id);
    prm->setValueNotifyingHost (prm->convertTo0to1 (v));
}
} // namespace twtest

#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw
{
/** One attribute as written: its name and its value with the references still in it. */
struct XmlAttribute
{
    std::string_view name, raw;
};

/** An element's name and attributes, pointing into the text that was read. */
struct XmlTag
{
    std::string_view name;
    std::vector<XmlAttribute> attributes;

    /** The first attribute of that name (the one JUCE's reader would give), or nothing. */
    const XmlAttribute* find (std::string_view attributeName) const noexcept;
};

/** The saved state's shape: a root element and its child elements. */
struct StateXml
{
    XmlTag root;
    std::vector<XmlTag> children;
};

/** Reads the saved state's XML in one pass, without recursion, so a state of any size or
    nesting costs time in proportion to its length and no stack. Elements below the root's
    children, text, comments and processing instructions are skipped (but must be
    well-formed); what follows the root element is ignored. Nothing when the text is not
    well-formed XML. The result points into `text`. */
std::optional<StateXml> readStateXml (std::string_view text);

/** An attribute's value with its character and entity references resolved, as UTF-8 in
    which any invalid sequence has become U+FFFD. An unknown entity stays as written, as
    JUCE's reader leaves it; a NUL character is dropped. */
std::string decodeXmlText (std::string_view raw);
} // namespace tw

#pragma once

#include <juce_core/juce_core.h>

#include <initializer_list>
#include <utility>

namespace marrowby::looks
{
/** The look choices: this product's own, the maker-wide shared one and whether
    every plug-in of the maker opens in the shared one. "" means none stored. */
struct LooksState
{
    juce::String plugin, shared;
    bool sharedOn = false;

    bool operator== (const LooksState& o) const { return plugin == o.plugin && shared == o.shared && sharedOn == o.sharedOn; }
};

/** The look files: "Look.settings" in the maker's folder, one folder per product
    and "Shared" for the maker-wide choice. Nothing is cached: every call reads or
    writes the files, which other plug-ins of the maker share. */
class Store
{
public:
    /** `makerFolder` is the maker's folder under the application-data root. */
    explicit Store (juce::String productName, juce::File makerFolder = defaultMakerFolder());

    /** The maker's folder under the user's application-data root ($XDG_CONFIG_HOME/Marrowby here). */
    static juce::File defaultMakerFolder();

    /** The look file of the folder `name` (the product name or "Shared"). */
    juce::File file (const juce::String& name) const;

    /** The named attribute of the document's root element; "" when the file does not
        parse, has no root element or lacks the attribute. */
    static juce::String read (const juce::File& file, const juce::String& attribute);

    /** Writes a "MarrowbyLook" document with the attributes in order, through a
        temporary sibling that then replaces the file; false leaves the file as it was. */
    static bool write (const juce::File& file, std::initializer_list<std::pair<juce::String, juce::String>> attributes);

    LooksState load() const;

    /** Stores the product's look; the shared file only when `sharedChanged` and its
        values differ from the stored ones. */
    void save (const juce::String& plugin, const juce::String& shared, bool sharedOn, bool sharedChanged) const;

    const juce::String& productName() const { return product; }

private:
    juce::String product;
    juce::File maker;
};
} // namespace marrowby::looks

#include "marrowby/LookStore.h"

#include "io/ExportFiles.h"
#include "platform/Folders.h"
#include "platform/MakeFolders.h"

namespace marrowby::looks
{
namespace
{
const juce::String sharedName { "Shared" };
} // namespace

Store::Store (juce::String productName, juce::File makerFolder) : product (std::move (productName)), maker (std::move (makerFolder)) {}

juce::File Store::defaultMakerFolder()
{
    const auto roots = tw::currentFolderRoots();
    return juce::File (juce::String::fromUTF8 (roots.appData.c_str())).getChildFile ("Marrowby");
}

juce::File Store::file (const juce::String& name) const
{
    return maker.getChildFile (name).getChildFile ("Look.settings");
}

namespace
{
// The document's root element, or none when the file is missing or does not parse.
// Only the root's attributes count; its name is not checked.
std::unique_ptr<juce::XmlElement> rootOf (const juce::File& f)
{
    if (! f.existsAsFile())
        return {};
    // JUCE reads a cut-off document as far as it goes (even an unclosed root tag);
    // a cut-off file is not a stored choice.
    const auto text = f.loadFileAsString();
    if (! text.trimEnd().endsWithChar ('>'))
        return {};
    juce::XmlDocument doc (text);
    auto xml = doc.getDocumentElement();
    if (xml == nullptr || doc.getLastParseError().isNotEmpty())
        return {};
    return xml;
}

juce::String attributeOf (const std::unique_ptr<juce::XmlElement>& root, const juce::String& attribute)
{
    return root != nullptr ? root->getStringAttribute (attribute) : juce::String();
}
} // namespace

juce::String Store::read (const juce::File& f, const juce::String& attribute)
{
    return attributeOf (rootOf (f), attribute);
}

bool Store::write (const juce::File& f, std::initializer_list<std::pair<juce::String, juce::String>> attributes)
{
    juce::XmlElement root ("MarrowbyLook");
    for (const auto& [name, value] : attributes)
        root.setAttribute (name, value);
    if (! tw::makeFolders (f.getParentDirectory()))
        return false;
    // JUCE's default text format: UTF-8 declaration, "\r\n" line ends, attributes wrapped at 60.
    const auto text = root.toString().toStdString();
    return tw::replaceFileWithData (f, text.data(), text.size(), 4096);
}

LooksState Store::load() const
{
    LooksState s;
    s.plugin = read (file (product), "look");
    // One parse for both of the shared file's attributes.
    const auto shared = rootOf (file (sharedName));
    s.shared = attributeOf (shared, "look");
    s.sharedOn = attributeOf (shared, "on") == "1";
    return s;
}

void Store::save (const juce::String& plugin, const juce::String& shared, bool sharedOn, bool sharedChanged) const
{
    write (file (product), { { "look", plugin } });
    if (! sharedChanged)
        return;
    const auto stored = rootOf (file (sharedName));
    if (attributeOf (stored, "look") != shared || (attributeOf (stored, "on") == "1") != sharedOn)
        write (file (sharedName), { { "look", shared }, { "on", sharedOn ? "1" : "0" } });
}
} // namespace marrowby::looks

// Loads a built plug-in through JUCE's hosting classes, as a host does: scan,
// instantiate, check buses and parameters, process, save and restore, destroy.
#include <juce_audio_processors/juce_audio_processors.h>

#include <iostream>
#include <vector>

namespace
{
int failures = 0;

void expect (bool ok, const juce::String& what)
{
    std::cout << (ok ? "  ok   " : "  FAIL ") << what << "\n";
    if (! ok)
        ++failures;
}


/** The plug-in's own state inside what the host saved: JUCE's VST3 host keeps it in an XML
    element (JUCE's base64, followed by the wrapper's own data), its LV2 host in a quoted
    string of the state's Turtle text. */
struct HostState
{
    juce::String format;
    juce::MemoryBlock saved;

    /** The host's state with the plug-in's block replaced by `block`. */
    juce::MemoryBlock with (const juce::MemoryBlock& block) const
    {
        if (format == "vst3")
        {
            auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
            auto* component = xml->getChildByName ("IComponent");
            juce::MemoryBlock mine;
            mine.fromBase64Encoding (component->getAllSubText());
            juce::MemoryBlock joined (block);
            joined.append (static_cast<const char*> (mine.getData()) + ownSize (mine), mine.getSize() - ownSize (mine));
            component->deleteAllTextElements();
            component->addTextElement (joined.toBase64Encoding());
            juce::MemoryBlock out;
            juce::AudioProcessor::copyXmlToBinary (*xml, out);
            return out;
        }
        const auto text = saved.toString();
        const auto [from, to] = literal (text);
        const auto turtle = text.substring (0, from) + block.toBase64Encoding() + text.substring (to);
        return juce::MemoryBlock (turtle.toRawUTF8(), turtle.getNumBytesAsUTF8());
    }

    /** The plug-in's block as the host saved it. */
    juce::MemoryBlock own() const
    {
        juce::MemoryBlock b;
        if (format == "vst3")
        {
            auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
            b.fromBase64Encoding (xml->getChildByName ("IComponent")->getAllSubText());
            b.setSize (ownSize (b));
        }
        else
        {
            const auto text = saved.toString();
            const auto [from, to] = literal (text);
            b.fromBase64Encoding (text.substring (from, to));
        }
        return b;
    }

private:
    static size_t ownSize (const juce::MemoryBlock& b)
    {
        const auto* d = static_cast<const unsigned char*> (b.getData());
        const size_t len = (size_t) d[4] | ((size_t) d[5] << 8) | ((size_t) d[6] << 16) | ((size_t) d[7] << 24);
        return std::min (b.getSize(), 8 + len + 1);
    }

    /** Where the quoted "<size>.<base64>" literal of the plug-in's block stands. */
    static std::pair<int, int> literal (const juce::String& text)
    {
        for (int q = text.indexOfChar ('"'); q >= 0; q = text.indexOfChar (q + 1, '"'))
        {
            int i = q + 1;
            while (juce::CharacterFunctions::isDigit (text[i]))
                ++i;
            if (i > q + 1 && text[i] == '.')
                return { q + 1, text.indexOfChar (q + 1, '"') };
        }
        return { 0, 0 };
    }
};

juce::String repeated (const juce::String& s, int n)
{
    juce::MemoryOutputStream out;
    for (int i = 0; i < n; ++i)
        out << s;
    return out.toString();
}

/** The XML text with one root attribute's written value replaced by `raw`. */
juce::String withAttribute (const juce::String& xml, const juce::String& name, const juce::String& raw)
{
    const auto key = " " + name + "=\"";
    const int at = xml.indexOf (key);
    if (at < 0)
        return xml;
    const int from = at + key.length();
    return xml.substring (0, from) + raw + xml.substring (xml.indexOf (from, "\""));
}

juce::MemoryBlock blockOfXml (const juce::String& xml)
{
    juce::MemoryBlock b;
    juce::MemoryOutputStream out (b, false);
    out.write ("VC2!", 4);
    out.writeInt ((int) xml.getNumBytesAsUTF8());
    out.write (xml.toRawUTF8(), xml.getNumBytesAsUTF8());
    out.writeByte (0);
    return b;
}

/** Hostile saved states a damaged project could hold, each made from the plug-in's own. */
std::vector<std::pair<juce::String, juce::String>> hostileStates (const juce::String& xml)
{
    std::vector<std::pair<juce::String, juce::String>> cases;
    const auto deep = "{&quot;a&quot;:" + repeated ("[", 60000) + repeated ("]", 60000) + "}";
    for (auto* attribute : { "analysis", "pattern", "studio", "cap", "shape" })
        cases.push_back ({ juce::String ("deep JSON in ") + attribute, withAttribute (xml, attribute, deep) });
    const int firstParam = xml.indexOf ("<PARAM ");
    cases.push_back ({ "XML nested 22,000 deep", xml.substring (0, firstParam) + repeated ("<a>", 22000) + repeated ("</a>", 22000)
                                                   + xml.substring (firstParam) });
    juce::MemoryOutputStream line;
    line << "{&quot;bars&quot;:1,&quot;notes&quot;:[";
    while (line.getDataSize() < (50u << 20))
        line << "{&quot;step&quot;:0,&quot;m&quot;:40},";
    line << "1]}";
    cases.push_back ({ "a 50 MB line", withAttribute (xml, "pattern", line.toString()) });
    juce::MemoryOutputStream attrs;
    for (int i = 0; i < 100000; ++i)
        attrs << " u" << i << "=\"" << i << "\"";
    const int version = xml.indexOf (" version=");
    cases.push_back ({ "100,000 unknown attributes", xml.substring (0, version) + attrs.toString() + xml.substring (version) });
    cases.push_back ({ "duplicate parameters with NaN and Infinity",
                       xml.replace ("</Tarnwell>", R"(<PARAM id="cut" value="NaN"/><PARAM id="vol" value="Infinity"/></Tarnwell>)")
                           .replace (R"(<PARAM id="atk" value=")", R"(<PARAM id="atk" value="nan" x=")") });
    auto wrong = xml;
    for (auto* attribute : { "stemPath", "stemName", "stemIsDemo", "analysis", "cap", "pattern", "studio", "skin", "shape", "shapeName", "w" })
        wrong = withAttribute (wrong, attribute, "[1,{&quot;x&quot;:true},&quot;&#x1F600;&quot;,-1e999]");
    cases.push_back ({ "every attribute of the wrong type", wrong });
    return cases;
}

/** Each hostile state restored through the host: no crash, no hang, finite output; then the
    plug-in's good state restores and plays again. */
void checkHostileStates (juce::AudioPluginInstance& plugin, const juce::String& formatName, const juce::MemoryBlock& hostSaved,
                         juce::AudioProcessorParameter& filter, float savedFilter)
{
    const HostState host { formatName, hostSaved };
    const auto own = host.own();
    const auto xml = juce::String::fromUTF8 (static_cast<const char*> (own.getData()) + 8, (int) own.getSize() - 9);
    expect (xml.startsWith ("<?xml") && xml.contains ("<Tarnwell "), "the plug-in's own state found in the host's");
    juce::AudioBuffer<float> buffer (std::max (2, std::max (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels())), 256);
    juce::MidiBuffer midi;
    auto play = [&] {
        bool finite = true;
        for (int b = 0; b < 20; ++b)
        {
            buffer.clear();
            midi.clear();
            if (b == 1)
                midi.addEvent (juce::MidiMessage::noteOn (1, 45, (juce::uint8) 100), 0);
            plugin.processBlock (buffer, midi);
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    finite &= std::isfinite (buffer.getSample (c, i));
        }
        return finite;
    };
    for (const auto& [what, text] : hostileStates (xml))
    {
        const auto state = host.with (blockOfXml (text));
        const auto t0 = juce::Time::getMillisecondCounterHiRes();
        plugin.setStateInformation (state.getData(), (int) state.getSize());
        const auto ms = juce::Time::getMillisecondCounterHiRes() - t0;
        juce::MemoryBlock again;
        plugin.getStateInformation (again);
        expect (play() && again.getSize() > 0, what + ": restored in " + juce::String (ms, 0) + " ms, output finite, saved again ("
                                                   + juce::String ((int) again.getSize()) + " bytes)");
    }
    filter.setValueNotifyingHost (savedFilter < 0.5f ? 0.9f : 0.1f);
    plugin.setStateInformation (hostSaved.getData(), (int) hostSaved.getSize());
    const bool finite = play();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    if (formatName == "vst3")
        expect (std::abs (filter.getValue() - savedFilter) < 1e-4f && finite, "the next good state restores and plays");
    else
        expect (finite, "the next good state restores and plays");
}

int check (const juce::String& formatName, const juce::String& path, bool midiFx)
{
    juce::AudioPluginFormatManager formats;
    std::unique_ptr<juce::AudioPluginFormat> format;
    if (formatName == "vst3")
        format = std::make_unique<juce::VST3PluginFormat>();
    else
        format = std::make_unique<juce::LV2PluginFormat>();
    auto* fmt = format.get();
    formats.addFormat (format.release());

    juce::OwnedArray<juce::PluginDescription> types;
    fmt->findAllTypesForFile (types, path);
    expect (types.size() == 1, "one plug-in type in " + path);
    if (types.isEmpty())
        return 1;
    const auto& desc = *types[0];
    const juce::String wantName = midiFx ? "Tarnwell MIDI" : "Tarnwell";
    expect (desc.name == wantName, "name is " + desc.name);
    expect (desc.manufacturerName == "Marrowby", "maker is " + desc.manufacturerName);
    if (! midiFx)
        expect (desc.isInstrument, "instrument");
    else
        expect (! desc.isInstrument && ! desc.category.containsIgnoreCase ("Instrument"),
                "a MIDI effect, not an instrument (category " + desc.category + ")");

    juce::String error;
    auto plugin = formats.createPluginInstance (desc, 48000.0, 256, error);
    expect (plugin != nullptr, "instantiated " + error);
    if (plugin == nullptr)
        return 1;

    std::cout << "  buses: in " << plugin->getBusCount (true) << " out " << plugin->getBusCount (false)
              << ", channels in " << plugin->getTotalNumInputChannels() << " out " << plugin->getTotalNumOutputChannels() << "\n";
    if (midiFx)
    {
        expect (plugin->getTotalNumInputChannels() == 0, "MIDI effect takes no audio");
        expect (plugin->producesMidi() || formatName == "lv2", "MIDI effect produces MIDI");
    }
    else
    {
        expect (plugin->getTotalNumOutputChannels() == 2, "stereo output");
        expect (plugin->getTotalNumInputChannels() == 2, "stereo side-chain input");
    }
    expect (plugin->acceptsMidi(), "accepts MIDI");

    const auto& ps = plugin->getParameters();
    int named = 0;
    for (auto* p : ps)
        if (p->getName (100) != "Bypass" && ! p->getName (100).startsWith ("MIDI CC"))
            ++named; // VST3 stands in MIDI controllers and bypass as parameters
    expect (named == 37, "37 parameters (saw " + juce::String (named) + ")");
    bool foundDuck = false, foundFilter = false;
    for (auto* p : ps)
    {
        foundDuck |= p->getName (100) == "Duck";
        foundFilter |= p->getName (100) == "Filter";
    }
    expect (foundDuck && foundFilter, "parameters Duck and Filter present");

    plugin->prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (std::max (2, std::max (plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels())), 256);
    juce::MidiBuffer midi;
    bool finite = true;
    for (int b = 0; b < 50; ++b)
    {
        buffer.clear();
        midi.clear();
        if (b == 2)
            midi.addEvent (juce::MidiMessage::noteOn (1, 45, (juce::uint8) 100), 10);
        if (b == 20)
            midi.addEvent (juce::MidiMessage::noteOff (1, 45), 0);
        plugin->processBlock (buffer, midi);
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                finite &= std::isfinite (buffer.getSample (c, i));
    }
    expect (finite, "50 blocks processed, output finite");

    // Save, change a parameter, restore: the saved value comes back.
    juce::AudioProcessorParameter* filter = nullptr;
    for (auto* p : ps)
        if (p->getName (100) == "Filter")
            filter = p;
    const float before = filter->getValue();
    juce::MemoryBlock state;
    plugin->getStateInformation (state);
    expect (state.getSize() > 0, "state saved (" + juce::String ((int) state.getSize()) + " bytes)");
    filter->setValueNotifyingHost (before < 0.5f ? 0.9f : 0.1f);
    plugin->setStateInformation (state.getData(), (int) state.getSize());
    // Some formats report restored values to the host from the next block.
    buffer.clear();
    midi.clear();
    for (int b = 0; b < 4; ++b)
    {
        buffer.clear();
        midi.clear();
        plugin->processBlock (buffer, midi);
    }
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    juce::MemoryBlock again;
    plugin->getStateInformation (again);
    // JUCE's LV2 host neither reports restored values back nor keeps the
    // plug-in's chunk byte-for-byte, so the round trip is checked through VST3;
    // LV2 must restore without harm and still save.
    if (formatName == "vst3")
    {
        expect (std::abs (filter->getValue() - before) < 1e-4f, "state restored (parameter)");
        expect (again == state, "state restored (saved again, same bytes)");
    }
    else
        expect (again.getSize() > 0, "state restored and saved again");

    checkHostileStates (*plugin, formatName, state, *filter, before);

    plugin->releaseResources();
    plugin.reset();
    expect (true, "destroyed");
    return failures;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 4)
    {
        std::cerr << "usage: tw_host_check vst3|lv2 <bundle> instrument|midifx\n";
        return 2;
    }
    juce::ScopedJuceInitialiser_GUI init;
    const int r = check (argv[1], juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]).getFullPathName(),
                         juce::String (argv[3]) == "midifx");
    std::cout << (r == 0 ? "host check passed\n" : "host check FAILED\n");
    return r == 0 ? 0 : 1;
}

// Loads a built plug-in through JUCE's hosting classes, as a host does: scan,
// instantiate, check buses and parameters, process, save and restore, destroy.
#include <juce_audio_processors/juce_audio_processors.h>

#include <iostream>

namespace
{
int failures = 0;

void expect (bool ok, const juce::String& what)
{
    std::cout << (ok ? "  ok   " : "  FAIL ") << what << "\n";
    if (! ok)
        ++failures;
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

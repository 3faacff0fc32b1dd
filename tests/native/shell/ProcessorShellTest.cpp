/*
 * Tests the plugin processor from the host's side: bus layouts, the parameter table, the values
 * readParams hands on, the toast queue, the keep list and the folder names. The tests that need a
 * processor build their own, so a parameter changed in one does not leak into another. Parameters
 * are set through the host-notifying call in normalised form and read back in their own units.
 */
#include <doctest/doctest.h>

#include "ProcessorHarness.h"

using Set = juce::AudioChannelSet;

TEST_CASE ("processor: buses and the bus rule")
{
    TarnwellProcessor p;
    juce::AudioProcessor::BusesLayout layout;
    // One source serves both builds, and this flag picks the branch. The MIDI-effect build has no
    // buses, so it checks its own rule and leaves early.
    if (TarnwellProcessor::isMidiFxBuild)
    {
        CHECK (p.getBusCount (false) == 0);
        CHECK (p.getBusCount (true) == 0);
        CHECK (p.getName() == "Tarnwell MIDI");
        CHECK (p.producesMidi());
        CHECK (p.isMidiEffect());
        CHECK (p.getTailLengthSeconds() == 0.5);
        CHECK (p.isBusesLayoutSupported (layout)); // no output bus at all
        layout.outputBuses.add (Set::stereo());
        CHECK (p.isBusesLayoutSupported (layout));
        // The entry added above is replaced in place, so the layout still has exactly one output
        // bus: stereo passes, disabled passes, mono does not.
        layout.outputBuses.getReference (0) = Set::disabled();
        CHECK (p.isBusesLayoutSupported (layout));
        layout.outputBuses.getReference (0) = Set::mono();
        CHECK_FALSE (p.isBusesLayoutSupported (layout));
        // The checks below look up bus 0 in each direction, which would be a null pointer in a
        // build with no buses.
        return;
    }
    CHECK (p.getName() == "Tarnwell");
    CHECK_FALSE (p.producesMidi());
    CHECK (p.acceptsMidi());
    // REQUIRE ends the test on a wrong count, because the lines below dereference the buses.
    REQUIRE (p.getBusCount (false) == 1);
    REQUIRE (p.getBusCount (true) == 1);
    CHECK (p.getBus (false, 0)->getName() == "Output");
    CHECK (p.getBus (true, 0)->getName() == "Sidechain");
    CHECK (p.getBus (false, 0)->getDefaultLayout() == Set::stereo());
    CHECK (p.getBus (true, 0)->getDefaultLayout() == Set::stereo());

    struct Case
    {
        Set out, side;
        bool ok;
    };
    // The accepted rows have a stereo or mono output, with a side chain that matches it or is
    // switched off. A disabled side chain is fine, but a disabled main output is refused, unlike
    // in the MIDI-effect build.
    const Case cases[] = {
        { Set::stereo(), Set::stereo(), true },
        { Set::stereo(), Set::disabled(), true },
        { Set::mono(), Set::mono(), true },
        { Set::create5point1(), Set::stereo(), false },
        { Set::stereo(), Set::createLCR(), false },
        { Set::disabled(), Set::stereo(), false },
    };
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout l;
        l.outputBuses.add (c.out);
        l.inputBuses.add (c.side);
        // The message names both channel sets, since the loop would otherwise not show which row
        // failed.
        CHECK_MESSAGE (p.isBusesLayoutSupported (l) == c.ok, c.out.getDescription() << " / " << c.side.getDescription());
    }
    // No side-chain bus at all (a host that offers only the output).
    juce::AudioProcessor::BusesLayout outputOnly;
    outputOnly.outputBuses.add (Set::stereo());
    CHECK (p.isBusesLayoutSupported (outputOnly));
    outputOnly.outputBuses.getReference (0) = Set::create5point1();
    CHECK_FALSE (p.isBusesLayoutSupported (outputOnly));

    // The tail follows the release, held to 0.5..3 s.
    auto* rel = p.params.getParameter ("rel");
    // setValueNotifyingHost takes a 0 to 1 value, so the release is converted from its own units
    // first. At the top of the range, 1, the tail is 2.55; at the bottom, 0.005, it rests on the
    // 0.5 floor.
    rel->setValueNotifyingHost (rel->convertTo0to1 (1.0f));
    CHECK (p.getTailLengthSeconds() == doctest::Approx (2.55));
    rel->setValueNotifyingHost (rel->convertTo0to1 (0.005f));
    CHECK (p.getTailLengthSeconds() == doctest::Approx (0.5));
}

TEST_CASE ("processor: the 37 parameters")
{
    TarnwellProcessor p;
    const auto& ids = TarnwellProcessor::paramIds();
    // Both counts are hard requirements because the loops below index the ids and the host's list
    // up to 36.
    REQUIRE (ids.size() == 37);
    REQUIRE (p.getParameters().size() == 37);
    struct Row
    {
        const char* id;
        const char* name;
        float lo, hi, def;
        int version;
    };
    // Every parameter, in the host's order: id, name, range in its own units (choices
    // and switches by index), default and version.
    const Row rows[] = {
        { "tilt", "Bright", -1, 1, 0, 1 },
        { "sub", "Sub", 0, 1, 0.15f, 1 },
        { "drive", "Drive", 0, 1, 0.15f, 1 },
        { "pick", "Pick noise", 0, 1, 0.2f, 1 },
        { "cut", "Filter", 1, 48, 16, 1 },
        { "res", "Resonance", 0.3f, 14, 0.9f, 1 },
        { "env", "Pluck", 0, 1, 0.3f, 1 },
        { "fdec", "Pluck decay", 0.02f, 2, 0.25f, 1 },
        { "atk", "Attack", 0.001f, 0.2f, 0.004f, 1 },
        { "dec", "Decay", 0.02f, 2, 0.25f, 1 },
        { "sus", "Sustain", 0, 1, 0.65f, 1 },
        { "rel", "Release", 0.005f, 1, 0.05f, 1 },
        { "glide", "Glide", 0.005f, 0.5f, 0.07f, 1 },
        { "slide", "Slide chance", 0, 100, 0, 1 },
        { "oct", "Octave chance", 0, 100, 0, 1 },
        { "human", "Velocity variation", 0, 50, 6, 1 },
        { "velb", "Velocity to tone", 0, 1, 0.4f, 1 },
        { "vol", "Output", 0, 1, 0.8f, 1 },
        { "root", "Key root", 0, 11, 9, 1 },
        { "scale", "Scale", 0, 7, 0, 1 },
        { "octDir", "Octave direction", 0, 2, 1, 1 },
        { "legato", "Held notes", 0, 1, 0, 1 },
        { "keyLock", "Key lock", 0, 1, 0, 1 },
        { "midiMode", "Logic MIDI", 0, 3, 1, 1 },
        { "vary", "Vary each note", 0, 1, 0, 1 },
        { "varyAmt", "Vary amount", 0, 100, 40, 1 },
        { "varyTone", "Vary tone", 0, 1, 1, 1 },
        { "varyDrive", "Vary drive", 0, 1, 1, 1 },
        { "varyLen", "Vary length", 0, 1, 1, 1 },
        { "varyOct", "Vary octave", 0, 1, 1, 1 },
        { "varySlide", "Vary slide", 0, 1, 1, 1 },
        { "varySeed", "Vary seed", 1, 9999, 1, 1 },
        { "detune", "Detune", 0, 1, 0, 2 },
        { "depth", "Depth", -1, 1, 0, 3 },
        { "phone", "Read on phones", 0, 1, 0, 4 },
        { "mids", "Mids", 0, 1, 0, 5 },
        { "duck", "Duck", 0, 1, 0, 6 },
    };
    // Adding a parameter means adding a row here too; this stops the test before the loop compares
    // ids against a table of another length.
    REQUIRE (std::size (rows) == 37);
    for (size_t i = 0; i < std::size (rows); ++i)
        CHECK (ids[(int) i] == rows[i].id);
    for (const auto& r : rows)
    {
        // Prints the parameter's id with any failure in this pass of the loop.
        CAPTURE (r.id);
        auto* rp = dynamic_cast<juce::RangedAudioParameter*> (p.params.getParameter (r.id));
        REQUIRE (rp != nullptr);
        // The argument is a maximum length, set far above the longest name so that nothing is cut
        // off.
        CHECK (rp->getName (100) == r.name);
        CHECK (rp->getVersionHint() == r.version);
        CHECK (rp->getNormalisableRange().start == doctest::Approx (r.lo));
        CHECK (rp->getNormalisableRange().end == doctest::Approx (r.hi));
        // The default is held normalised, so it goes through the range and back and picks up a
        // little rounding. For the filter's 16 the tolerance is about 0.0017, as doctest scales
        // epsilon by one plus the value.
        CHECK (rp->convertFrom0to1 (rp->getDefaultValue()) == doctest::Approx (r.def).epsilon (1e-4));
        // The raw value is already in the parameter's own units, so it is compared without
        // conversion. This also shows that a new processor starts at its defaults.
        CHECK (p.params.getRawParameterValue (r.id)->load() == doctest::Approx (r.def).epsilon (1e-4));
    }
    // Host-facing order is the id list's order.
    for (int i = 0; i < 37; ++i)
        CHECK (dynamic_cast<juce::AudioProcessorParameterWithID*> (p.getParameters()[i])->paramID == ids[i]);

    // The default index is 9, and counting from C at 0 that lands on A.
    auto* root = dynamic_cast<juce::AudioParameterChoice*> (p.params.getParameter ("root"));
    REQUIRE (root != nullptr);
    CHECK (root->getCurrentChoiceName() == "A");
    auto* mode = dynamic_cast<juce::AudioParameterChoice*> (p.params.getParameter ("midiMode"));
    CHECK (mode->getCurrentChoiceName() == "Replace with variation");
    // Four choices match the range 0 to 3 in the table above.
    CHECK (mode->choices.size() == 4);
    auto* scale = dynamic_cast<juce::AudioParameterChoice*> (p.params.getParameter ("scale"));
    CHECK (scale->choices[7] == "Major pentatonic");
    // The whole list is compared because a choice is held as an index: moving one name would give
    // an existing value another meaning even though the range stays the same.
    CHECK (scale->choices.joinIntoString (",")
           == "Minor,Major,Dorian,Phrygian,Mixolydian,Harmonic minor,Minor pentatonic,Major pentatonic");
    CHECK (root->choices.joinIntoString (",") == "C,C#,D,Eb,E,F,F#,G,Ab,A,Bb,B");
    CHECK (mode->choices.joinIntoString (",")
           == "Play notes,Replace with variation,Replace where the region plays,Follow the region's notes");
    CHECK (dynamic_cast<juce::AudioParameterChoice*> (p.params.getParameter ("octDir"))->choices.joinIntoString (",")
           == "Down,Both,Up");
    CHECK (dynamic_cast<juce::AudioParameterChoice*> (p.params.getParameter ("legato"))->choices.joinIntoString (",")
           == "Glide,Retrigger");
    // The range alone cannot tell a switch from other kinds: "legato" also runs from 0 to 1 but is
    // a two-way choice, and "sub" is continuous.
    for (auto* id : { "keyLock", "vary", "varyTone", "varyDrive", "varyLen", "varyOct", "varySlide" })
        CHECK_MESSAGE (dynamic_cast<juce::AudioParameterBool*> (p.params.getParameter (id)) != nullptr, id);
    CHECK (dynamic_cast<juce::AudioParameterInt*> (p.params.getParameter ("varySeed")) != nullptr);

    // A log range gives 0.5 at the geometric mean of its ends.
    auto* cut = p.params.getParameter ("cut");
    // The ends are 1 and 48, so the midpoint is the square root of 48, about 6.93; a linear range
    // would give 24.5.
    CHECK (cut->convertFrom0to1 (0.5f) == doctest::Approx (std::sqrt (48.0)).epsilon (1e-4));
    CHECK (cut->convertTo0to1 (std::sqrt (48.0f)) == doctest::Approx (0.5).epsilon (1e-4));
}

TEST_CASE ("processor: readParams applies the depth macro to the live values")
{
    TarnwellProcessor p;
    // Takes a value in the parameter's own units and normalises it, as a host would send it.
    auto set = [&] (const char* id, float v) {
        auto* q = p.params.getParameter (id);
        q->setValueNotifyingHost (q->convertTo0to1 (v));
    };
    // Depth is still at its default of 0 here, so the macro must leave the defaults as they are.
    auto plain = p.readParams();
    CHECK (plain.cut == doctest::Approx (16.0).epsilon (1e-4));
    CHECK (plain.vol == doctest::Approx (0.8));
    set ("depth", 1.0f);
    set ("tilt", 0.9f);
    set ("pick", 0.8f);
    auto v = p.readParams();
    // Both were raised past their limit and cut to it, so exact equality holds.
    CHECK (v.tilt == 1.0f);
    CHECK (v.pick == 1.0f);
    // 3.5 dB is a factor of 1.496, so 0.8 becomes about 1.197. The result may exceed the
    // parameter's own maximum of 1, so code that uses it must not assume that range.
    CHECK (v.vol == doctest::Approx (0.8 * 1.496).epsilon (0.001));
}

TEST_CASE ("processor: toasts leave in order, one at a time")
{
    TarnwellProcessor p;
    p.toast ("one");
    p.toast ("two");
    p.toast ("three");
    // The first pop must give "one", so a new processor may not have queued a toast of its own.
    CHECK (p.popToast() == "one");
    CHECK (p.popToast() == "two");
    CHECK (p.popToast() == "three");
    // Popping an empty queue gives an empty string, which is how a caller knows to stop.
    CHECK (p.popToast().isEmpty());
}

TEST_CASE ("processor: the keep-alive timer runs where a message loop exists, and sweeps")
{
    TarnwellProcessor p;
    CHECK (p.keepTimerRunning());
    // What the demo stem and its analysis published stays counted in the base.
    REQUIRE (twtest::waitForAnalysis (p));
    // Sweeping before counting removes entries nobody holds any more; otherwise the later sweep
    // would drop them too and the difference from the base would be wrong.
    p.sweepKeepList();
    const auto base = p.keepListSize();
    // This pointer stays in scope, so its entry must survive the sweep. The next call's result is
    // discarded, leaving the list as sole owner, so that entry goes: base plus 2 becomes base plus
    // 1.
    auto held = p.keep (std::make_shared<int> (1));
    p.keep (std::make_shared<int> (2));
    CHECK (p.keepListSize() == base + 2);
    p.sweepKeepList();
    CHECK (p.keepListSize() == base + 1);
}

TEST_CASE ("processor: both builds name the same folders")
{
    // The product folder is "Tarnwell" in the MIDI-effect build too.
    CHECK (TarnwellProcessor::appSupportFolder().getFileName() == "Tarnwell");
    CHECK (TarnwellProcessor::brandFolder().getFileName() == "Brand");
    // The two folders are siblings: the brand folder sits beside the product folder, not inside
    // it.
    CHECK (TarnwellProcessor::brandFolder().getParentDirectory() == TarnwellProcessor::appSupportFolder().getParentDirectory());
    CHECK (TarnwellProcessor::midiFolder().getParentDirectory().getFileName() == "Tarnwell");
}

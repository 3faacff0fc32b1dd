/*
 * Drives the import actions against a fake desktop that keeps the chooser's callback, so the test
 * decides when and with what the chooser is answered. Chosen files reach the test through the
 * loader callback, which collects them in `loaded`.
 */
#include <doctest/doctest.h>

#include "io/ImportActions.h"
#include "FakeDesktop.h"
#include "TempFolder.h"

TEST_CASE ("import actions: \"loadMidi\" opens the MIDI chooser and loads what was chosen")
{
    twtest::TempFolder t;
    twtest::FakeDesktop desktop;
    juce::Array<juce::File> loaded;
    auto actions = std::make_unique<tw::ImportActions> ([&loaded] (const juce::File& f) { loaded.add (f); }, desktop);

    auto message = [] (const char* type) {
        auto* o = new juce::DynamicObject();
        o->setProperty ("type", type);
        return juce::var (o);
    };
    CHECK_FALSE (actions->handle (message ("export")));
    CHECK (actions->handle (message ("loadMidi")));
    REQUIRE (desktop.choosers.size() == 1);
    const auto& r = desktop.choosers[0].request;
    CHECK (r.title == "Load a bassline from a MIDI file");
    CHECK (r.start == juce::File::getSpecialLocation (juce::File::userMusicDirectory));
    CHECK (r.patterns == "*.mid;*.midi");
    CHECK (r.flags == (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles));

    const auto file = t.root.getChildFile ("line.mid");
    file.replaceWithText ("x");
    desktop.answerChooser(); // cancelled
    // The same stored callback is answered again, now with a path that was never created, and the
    // loader must not hear of it either.
    desktop.answerChooser (t.root.getChildFile ("gone.mid"));
    CHECK (loaded.isEmpty());
    desktop.answerChooser (file);
    CHECK (loaded == juce::Array<juce::File> { file });

    // An answer after the window closed does nothing.
    actions->chooseMidi();
    // The desktop still holds the second chooser's callback, so it runs after its owner is
    // destroyed.
    actions.reset();
    desktop.answerChooser (file);
    CHECK (loaded.size() == 1);
}

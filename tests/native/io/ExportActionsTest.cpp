/*
 * Checks how lines leave the program as MIDI or audio files, and what the user is told about it. A
 * case hands items to ExportActions, directly or as a page message, then looks at the files on
 * disk, the calls the FakeDesktop recorded and the toasts. Choosers and overwrite questions wait
 * until the case answers them, and the writing they guard happens after that answer. The writers,
 * the toasts and the MIDI folder reach ExportActions through its Services, which lets one case add
 * an audio writer that the fixture lacks.
 */
#include <doctest/doctest.h>

#include "io/ExportActions.h"
#include "io/ExportFiles.h"
#include "FakeDesktop.h"
#include "TempFolder.h"

namespace
{
juce::var json (const char* text) { return juce::JSON::parse (juce::String::fromUTF8 (text)); }

// Makes an item with a single note, which is enough for the writer to produce a file. The name is
// pasted into the JSON text unescaped, so it must not contain quotes or backslashes.
juce::var line (const juce::String& name)
{
    return json (("{\"name\":\"" + name + "\",\"bars\":1,\"notes\":[{\"s\":0,\"l\":2,\"m\":40,\"v\":0.9}]}").toRawUTF8());
}

// The empty note list is what makes the writer fail with "That line is empty."
juce::var emptyLine (const juce::String& name) { return json (("{\"name\":\"" + name + "\",\"notes\":[]}").toRawUTF8()); }

// An empty list still gives an array value, which differs from a value that is no list at all;
// both are tried below.
juce::var listOf (std::initializer_list<juce::var> items)
{
    juce::Array<juce::var> a;
    for (const auto& i : items)
        a.add (i);
    return a;
}

// The returned var shares ownership of the new object by reference count, so nothing has to delete
// it. Without a key the message carries its type alone.
juce::var message (const char* type, const char* key = nullptr, const juce::var& value = {})
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("type", type);
    if (key != nullptr)
        o->setProperty (key, value);
    return juce::var (o);
}

/** Export actions over a MIDI folder in a fresh temporary tree, with the real
    MIDI writer, a recording desktop and the toasts collected. */
struct ExportFixture
{
    // Must stay the first member: root is initialised from it, and midi from root.
    twtest::TempFolder temp;
    juce::File root = temp.root;
    juce::File midi = root.getChildFile ("Music/Marrowby/Tarnwell/MIDI");
    juce::StringArray toasts;
    twtest::FakeDesktop desktop;
    // Declared last, so it is destroyed before the desktop and the toasts that it refers to. A
    // case may also reset it early to play a closed window.
    std::unique_ptr<tw::ExportActions> actions;

    ExportFixture() { actions = std::make_unique<tw::ExportActions> (services(), desktop); }

    // The lambdas capture this, so the fixture must not be copied or moved while they are in use.
    // writeWav is left unset, and the audio case relies on that.
    tw::ExportActions::Services services()
    {
        tw::ExportActions::Services s;
        s.writeMidi = [this] (const juce::var& item, const juce::File& target, juce::String& error) {
            return tw::writeMidiFile (item, target, midi, 120.0, error);
        };
        s.toast = [this] (const juce::String& t) { toasts.add (t); };
        s.midiFolder = [this] { return midi; };
        return s;
    }

    // Folder listings come in no fixed order, so the names are sorted to be comparable with a
    // literal list. The sort is by character code, which puts "X(2).mid" before "X.mid" because
    // "(" comes before ".".
    juce::StringArray namesIn (const juce::File& folder) const
    {
        juce::StringArray names;
        for (const auto& f : folder.findChildFiles (juce::File::findFiles, false))
            names.add (f.getFileName());
        names.sort (false);
        return names;
    }
};

const int folderFlags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories;
// The chooser's overwrite warning covers the name as typed. If an extension is added afterwards,
// ExportActions has to ask again through the desktop's confirm.
const int saveFlags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::warnAboutOverwriting;
} // namespace

TEST_CASE ("export: quick export numbers a taken name, shows the last file and counts what was written")
{
    ExportFixture fx;
    // Both items share a name within one batch, so the second must notice the file the first has
    // just written. The folder is shown once, after the batch, with the last file.
    fx.actions->exportItems (listOf ({ line ("Tarnwell X"), line ("Tarnwell X") }), "quick");
    CHECK (fx.namesIn (fx.midi) == juce::StringArray { "Tarnwell X(2).mid", "Tarnwell X.mid" });
    REQUIRE (fx.desktop.reveals.size() == 1);
    CHECK (fx.desktop.reveals[0] == fx.midi.getChildFile ("Tarnwell X(2).mid"));
    CHECK (fx.toasts == juce::StringArray { "2 MIDI files saved. Drag from the file browser onto a Logic track." });

    // Files written are counted, not items asked for; the last written file is shown.
    fx.toasts.clear();
    fx.desktop.reveals.clear();
    fx.actions->exportItems (listOf ({ emptyLine ("Tarnwell E"), line ("Tarnwell Y"), line ("Tarnwell Z") }), "quick");
    CHECK (fx.toasts == juce::StringArray { "2 MIDI files saved. Drag from the file browser onto a Logic track." });
    CHECK (fx.desktop.reveals == juce::Array<juce::File> { fx.midi.getChildFile ("Tarnwell Z.mid") });

    fx.toasts.clear();
    // A single file gets the singular wording here, unlike the folder export further down.
    fx.actions->exportItems (listOf ({ line ("Tarnwell One") }), "quick");
    CHECK (fx.toasts == juce::StringArray { "1 MIDI file saved. Drag from the file browser onto a Logic track." });
}

TEST_CASE ("export: a line's name is a file name in the folder, never a path, and fits the file system")
{
    ExportFixture fx;
    juce::String longName;
    for (int i = 0; i < 100; ++i)
        longName += juce::String::fromUTF8 ("\xe9\x9f\xb3"); // 100 CJK characters, 300 bytes
    // Dragged kept lines are named by the user's card: "~x" would be x's home folder.
    fx.actions->exportItems (listOf ({ line ("~x"), line ("~nobody"), line (longName), line (longName) }), "quick");
    const auto names = fx.namesIn (fx.midi);
    REQUIRE (names.size() == 4);
    CHECK (names.contains ("~x.mid"));
    CHECK (names.contains ("~nobody.mid"));
    for (const auto& n : names)
    {
        CAPTURE (n);
        CHECK (n.getNumBytesAsUTF8() <= 241); // 255 with the temporary file's own additions
    }
    CHECK (fx.toasts == juce::StringArray { "4 MIDI files saved. Drag from the file browser onto a Logic track." });

    // A name typed in the save chooser, written with the extension added, stays in its folder.
    fx.toasts.clear();
    const auto folder = fx.root.getChildFile ("Typed");
    folder.createDirectory();
    fx.actions->exportItems (listOf ({ line ("Tarnwell A") }), "file");
    // The path is built as text, since getChildFile would read "~y" as an absolute path and lose
    // the folder.
    fx.desktop.answerChooser (juce::File (folder.getFullPathName() + "/~y")); // as a chooser gives it
    CHECK (fx.namesIn (folder) == juce::StringArray { "~y.mid" });
    CHECK (fx.toasts == juce::StringArray { "Saved ~y.mid. Drag it from the file browser onto a Logic track." });
}

TEST_CASE ("export: a quick export of an empty line says so and shows nothing")
{
    ExportFixture fx;
    // With nothing written, the writer's own error becomes the toast and there is no file to show.
    fx.actions->exportItems (listOf ({ emptyLine ("Tarnwell E") }), "quick");
    CHECK (fx.toasts == juce::StringArray { "That line is empty." });
    CHECK (fx.desktop.reveals.isEmpty());
    CHECK (fx.namesIn (fx.midi).isEmpty());

    // No items, or items that are not a list: nothing at all.
    fx.toasts.clear();
    fx.actions->exportItems (listOf ({}), "quick");
    // "file" would normally open a chooser, so the empty chooser list below shows that a value
    // that is no list is dropped before that point.
    fx.actions->exportItems (juce::var ("nope"), "file");
    CHECK (fx.toasts.isEmpty());
    CHECK (fx.desktop.choosers.empty());
}

TEST_CASE ("export: several items without a destination go to a chosen folder")
{
    ExportFixture fx;
    juce::Array<juce::var> eight;
    for (int i = 0; i < 8; ++i)
        eight.add (line ("Tarnwell V" + juce::String (i + 1)));
    // The message without `how` counts as "file", and eight items cannot go to one file.
    CHECK (fx.actions->handle (message ("export", "items", eight)));
    REQUIRE (fx.desktop.choosers.size() == 1);
    const auto& r = fx.desktop.choosers[0].request;
    CHECK (r.title == "Choose a folder for the MIDI files");
    CHECK (r.start == fx.midi);
    CHECK (r.patterns.isEmpty());
    CHECK (r.flags == folderFlags);

    const auto chosen = fx.root.getChildFile ("Picked");
    chosen.createDirectory();
    fx.desktop.answerChooser (chosen);
    CHECK (fx.namesIn (chosen).size() == 8);
    CHECK (fx.toasts == juce::StringArray { "8 MIDI files saved to Picked." });
    CHECK (fx.desktop.reveals.isEmpty()); // the folder is not shown
}

TEST_CASE ("export: the folder chooser's answers")
{
    ExportFixture fx;
    // Made in advance because an answer that is not an existing folder is ignored. doctest runs
    // the case afresh for each subcase, so the folder and the fixture are new each time.
    const auto chosen = fx.root.getChildFile ("Picked");
    chosen.createDirectory();

    SUBCASE ("one item: the plural anyway")
    {
        fx.actions->exportItems (listOf ({ line ("Tarnwell A") }), "folder");
        fx.desktop.answerChooser (chosen);
        CHECK (fx.toasts == juce::StringArray { "1 MIDI files saved to Picked." });
    }
    SUBCASE ("nothing written: the writer's error")
    {
        // Two items fail but one toast appears: the error is reported once for the whole batch.
        fx.actions->exportItems (listOf ({ emptyLine ("Tarnwell A"), emptyLine ("Tarnwell B") }), "folder");
        fx.desktop.answerChooser (chosen);
        CHECK (fx.toasts == juce::StringArray { "That line is empty." });
    }
    SUBCASE ("cancelled, or not a folder: nothing")
    {
        fx.actions->exportItems (listOf ({ line ("Tarnwell A"), line ("Tarnwell B") }), "folder");
        // An answer without a file stands for a cancelled chooser. The same chooser is then
        // answered again, with a folder that doesn't exist, so one export covers both refusals.
        fx.desktop.answerChooser();
        fx.desktop.answerChooser (fx.root.getChildFile ("missing"));
        CHECK (fx.toasts.isEmpty());
        CHECK (fx.namesIn (chosen).isEmpty());
    }
    SUBCASE ("the window closed before the answer: nothing")
    {
        fx.actions->exportItems (listOf ({ line ("Tarnwell A"), line ("Tarnwell B") }), "folder");
        // The chooser is still open when its owner is destroyed. The late answer must find that
        // out and do nothing, instead of using the dead object.
        fx.actions.reset();
        fx.desktop.answerChooser (chosen);
        CHECK (fx.toasts.isEmpty());
        CHECK (fx.namesIn (chosen).isEmpty());
    }
}

TEST_CASE ("export: saving one line to a named file")
{
    ExportFixture fx;
    // The colon and the slash are dropped from the suggested name, so "Funk: B/2" is offered as
    // "Funk B2.mid".
    fx.actions->exportItems (listOf ({ line ("Tarnwell Funk: B/2") }), "file");
    REQUIRE (fx.desktop.choosers.size() == 1);
    const auto& r = fx.desktop.choosers[0].request;
    CHECK (r.title == "Save as MIDI");
    CHECK (r.start == fx.midi.getChildFile ("Tarnwell Funk B2.mid"));
    CHECK (r.patterns == "*.mid");
    CHECK (r.flags == saveFlags);
    CHECK (fx.midi.isDirectory()); // made before the chooser opens

    struct Case
    {
        const char* typed;
        const char* written;
    };
    // A missing or different extension becomes .mid, while one that already says so in another
    // case is left alone: "take.MID" keeps its capitals. The chooser opened above is answered anew
    // in each round, so the pending export has to keep its item.
    for (const auto c : { Case { "groove", "groove.mid" }, Case { "groove.txt", "groove.mid" }, Case { "take.MID", "take.MID" } })
    {
        CAPTURE (c.typed);
        fx.toasts.clear();
        // A folder per typed name is needed because "groove" and "groove.txt" both end up as
        // groove.mid. In a shared folder the second would raise the overwrite question instead of
        // being saved.
        const auto folder = fx.root.getChildFile (juce::String ("Save-") + c.typed);
        folder.createDirectory();
        fx.desktop.answerChooser (folder.getChildFile (c.typed));
        CHECK (fx.namesIn (folder) == juce::StringArray { c.written });
        CHECK (fx.toasts == juce::StringArray { juce::String ("Saved ") + c.written + ". Drag it from the file browser onto a Logic track." });
    }

    // A cancelled chooser says nothing.
    fx.toasts.clear();
    fx.desktop.answerChooser();
    CHECK (fx.toasts.isEmpty());
}

TEST_CASE ("export: a name typed without .mid is checked for overwriting after the extension is added")
{
    ExportFixture fx;
    const auto folder = fx.root.getChildFile ("Songs");
    folder.createDirectory();
    const auto existing = folder.getChildFile ("groove.mid");
    // The text serves as a marker: as long as it can be read back, nothing has been written over
    // the file.
    existing.replaceWithText ("keep me");

    fx.actions->exportItems (listOf ({ line ("Tarnwell A") }), "file");
    fx.desktop.answerChooser (folder.getChildFile ("groove"));
    // The chooser warned about "groove", which does not exist; "groove.mid" does.
    REQUIRE (fx.desktop.confirms.size() == 1);
    CHECK (fx.desktop.confirms[0].file == existing);
    CHECK (existing.loadFileAsString() == "keep me");
    CHECK (fx.toasts.isEmpty());

    // Refusing leaves the file as it was and says nothing, just like a cancelled chooser.
    fx.desktop.confirms[0].done (false);
    CHECK (existing.loadFileAsString() == "keep me");
    CHECK (fx.toasts.isEmpty());

    fx.actions->exportItems (listOf ({ line ("Tarnwell A") }), "file");
    // Replacing an extension needs the same question as adding one, since "groove.txt" also turns
    // into the existing groove.mid.
    fx.desktop.answerChooser (folder.getChildFile ("groove.txt"));
    REQUIRE (fx.desktop.confirms.size() == 2);
    fx.desktop.confirms[1].done (true);
    // "MThd" opens a standard MIDI file, so the marker text has been replaced by a real export.
    CHECK (existing.loadFileAsString().startsWith ("MThd"));
    CHECK (fx.toasts == juce::StringArray { "Saved groove.mid. Drag it from the file browser onto a Logic track." });

    // A name typed with its extension was the chooser's own question: no second one.
    fx.actions->exportItems (listOf ({ line ("Tarnwell A") }), "file");
    fx.desktop.answerChooser (existing);
    // The count is still 2, so the earlier answers account for both questions.
    CHECK (fx.desktop.confirms.size() == 2);
}

TEST_CASE ("export: a file that cannot be written is reported, not announced as saved")
{
    ExportFixture fx;
    // A plain file stands where the target's folder would have to be, so the write can't succeed.
    // The toast gives the full path, unlike the one for a saved file, which has just the name.
    const auto blocker = fx.root.getChildFile ("not-a-folder");
    blocker.replaceWithText ("x");
    const auto target = blocker.getChildFile ("groove.mid");
    fx.actions->exportItems (listOf ({ line ("Tarnwell A") }), "file");
    fx.desktop.answerChooser (target);
    CHECK (fx.toasts == juce::StringArray { "Couldn't write " + target.getFullPathName() });
}

TEST_CASE ("drag: each drag writes a new file into the drag folder and drags it out")
{
    ExportFixture fx;
    fx.actions->handle (message ("drag", "item", line ("Tarnwell Card")));
    // The same line dragged again gets a new numbered file even though its content hasn't changed.
    // The file from the first drag stays as it was.
    fx.actions->handle (message ("drag", "item", line ("Tarnwell Card")));
    const auto dragged = fx.midi.getChildFile ("Dragged");
    CHECK (fx.actions->dragFolder() == dragged);
    CHECK (fx.namesIn (dragged) == juce::StringArray { "Tarnwell Card(2).mid", "Tarnwell Card.mid" });
    REQUIRE (fx.desktop.drags.size() == 2);
    CHECK (fx.desktop.drags[1] == juce::StringArray { dragged.getChildFile ("Tarnwell Card(2).mid").getFullPathName() });
    // A drag that was accepted needs no toast and no file browser.
    CHECK (fx.toasts.isEmpty());
    CHECK (fx.desktop.reveals.isEmpty());
}

TEST_CASE ("drag: a refused drag shows the drag folder and names the file")
{
    ExportFixture fx;
    // Makes the fake desktop turn the drag down. The file is written before the drag is tried, so
    // it is still there for the user to drag by hand.
    fx.desktop.acceptDrags = false;
    fx.actions->dragItem (line ("Tarnwell Card"), false);
    const auto dragged = fx.midi.getChildFile ("Dragged");
    CHECK (fx.desktop.reveals == juce::Array<juce::File> { dragged }); // the folder, not the file
    CHECK (fx.toasts == juce::StringArray {
                            "Logic didn't accept a drag from here, so the file is open in the file browser: drag Tarnwell Card.mid onto a track." });
    CHECK (dragged.getChildFile ("Tarnwell Card.mid").existsAsFile());

    fx.toasts.clear();
    fx.actions->dragItem (emptyLine ("Tarnwell Card"), false);
    CHECK (fx.toasts == juce::StringArray { "That line is empty." });
    // The one entry is the refused attempt from above. The empty line fails in the writer, so no
    // second drag is started.
    CHECK (fx.desktop.drags.size() == 1);
}

TEST_CASE ("audio: saving and dragging use the audio writer when there is one")
{
    ExportFixture fx;
    fx.actions->saveAudio (line ("Tarnwell A"));
    // The second argument picks audio (true) or MIDI (false).
    fx.actions->dragItem (line ("Tarnwell A"), true);
    CHECK (fx.toasts.isEmpty()); // no audio renderer: nothing to do
    CHECK (fx.desktop.drags.empty());

    // This copy still sends its toasts to the fixture, because the lambdas captured it. Just the
    // audio writer is added, and the second ExportActions shares the same fake desktop.
    auto s = fx.services();
    juce::Array<juce::File> targets;
    // The audio writer is given a folder, picks the file name itself and returns the file it made.
    // What is shown, named or dragged afterwards is that returned file, not the target. targets is
    // captured by reference and is declared before withAudio, so it outlives it.
    s.writeWav = [&targets] (const juce::var&, const juce::File& target, juce::String&) {
        targets.add (target);
        auto f = target.getChildFile ("Tarnwell A.wav");
        f.replaceWithText ("RIFF");
        return f;
    };
    tw::ExportActions withAudio (s, fx.desktop);
    withAudio.handle (message ("saveAudio", "item", line ("Tarnwell A")));
    const auto audio = fx.midi.getChildFile ("Audio");
    CHECK (targets == juce::Array<juce::File> { audio });
    CHECK (fx.desktop.reveals == juce::Array<juce::File> { audio.getChildFile ("Tarnwell A.wav") });
    CHECK (fx.toasts == juce::StringArray { "Saved Tarnwell A.wav. Drag it from the file browser onto an audio track." });

    withAudio.handle (message ("dragAudio", "item", line ("Tarnwell A")));
    // Dragged audio goes to the same folder as dragged MIDI, while saved audio has the Audio
    // folder to itself.
    CHECK (targets[1] == fx.midi.getChildFile ("Dragged"));
    REQUIRE (fx.desktop.drags.size() == 1);
}

TEST_CASE ("reveal: the MIDI folder is made, then shown, other messages are not ours")
{
    ExportFixture fx;
    // The fixture only names this folder, so its existence after the message shows that "reveal"
    // created it.
    CHECK_FALSE (fx.midi.exists());
    CHECK (fx.actions->handle (message ("reveal")));
    CHECK (fx.midi.isDirectory());
    CHECK (fx.desktop.reveals == juce::Array<juce::File> { fx.midi });

    CHECK_FALSE (fx.actions->handle (message ("pattern")));
    // A value that is no object has no type to read, and handle must turn it down in the same way
    // as an unknown type.
    CHECK_FALSE (fx.actions->handle (juce::var (3)));
    // The comparison depends on order, so a new message type has to be added here in the same
    // position as in messageTypes().
    CHECK (tw::ExportActions::messageTypes() == juce::StringArray { "export", "drag", "dragAudio", "saveAudio", "reveal" });
}

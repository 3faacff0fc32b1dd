/*
 * Builds MIDI files in memory, hands them to LibraryService's reader and checks the item or
 * failure record that comes back. Most cases turn an Smf into bytes and go through a read helper
 * into readMidiData; the disk case calls readMidi on files instead. Note lists are flattened to
 * text by num and notesOf, so one string comparison covers starts, ends, keys and velocities.
 * Tables of small inputs pin single rules, random tracks from dawTrack are compared with JUCE's
 * own reading in juceNotes, and damaged bytes are held to invariants. The random cases use fixed
 * seeds, so a failing round comes back on the next run.
 */
#include <doctest/doctest.h>

#include "LibraryFixtures.h"
#include "TempFolder.h"
#include "library/LibraryService.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdio>
#include <sys/stat.h>

using twtest::Smf;

namespace
{
// The path is made from the name under a folder that need not exist: readMidiData works on the
// bytes it is given, and name and path are there for the record.
juce::var read (const Smf& smf, const juce::String& name = "a.mid")
{
    return tw::LibraryService::readMidiData (smf.bytes(), name, "/x/" + name);
}

// For input an Smf can't express, such as cut or mutated bytes. Name and path are fixed, and the
// failure table checks for exactly these two.
juce::var read (const std::vector<juce::uint8>& bytes)
{
    return tw::LibraryService::readMidiData (juce::MemoryBlock (bytes.data(), bytes.size()), "a.mid", "/x/a.mid");
}

// %g keeps six significant digits and drops trailing zeros: 1.0 becomes "1" and 1/64 becomes
// "0.015625" in full. Expected strings must be written in that form, and differences beyond the
// sixth digit don't show.
juce::String num (double v)
{
    char text[32];
    std::snprintf (text, sizeof (text), "%g", v);
    return text;
}

// [start, end, note, velocity] as text, to compare whole lists at once.
juce::String notesOf (const juce::var& entry)
{
    // The notes are dereferenced without a check, so the entry must hold an array. A note [0, 0.5,
    // 36, 127] becomes "0-0.5:36/127", and the list keeps the reader's order, which makes order
    // part of every comparison.
    juce::StringArray out;
    for (const auto& n : *entry["notes"].getArray())
        out.add (num ((double) n[0]) + "-" + num ((double) n[1]) + ":" + n[2].toString() + "/" + n[3].toString());
    return out.joinIntoString (" ");
}

// `fill` writes straight into the Smf's one track through a reference, which is why it can run
// before the Smf is returned. Format 0 suits a single track.
Smf oneTrack (const std::function<void (std::vector<juce::uint8>&)>& fill, int format = 0)
{
    Smf smf;
    smf.format = format;
    fill (smf.track());
    return smf;
}

// Exactly `count` notes, each one tick long and starting one tick after the last one ended, so no
// key is still sounding when it comes round again. The keys cycle through 40 to 79 on channel 1.
Smf manyNotes (int count)
{
    return oneTrack ([count] (auto& t) {
        for (int i = 0; i < count; ++i)
        {
            Smf::event (t, 1, { 0x90, 40 + i % 40, 100 });
            Smf::event (t, 1, { 0x80, 40 + i % 40, 0 });
        }
    });
}
} // namespace

// One file track that carries two channels must come back as two entries, since programs, drums
// and notes belong to a channel. The low half of a status byte counts channels from 0: 0x91 is
// channel 2 and 0x99 is channel 10.
TEST_CASE ("reader: a type-0 file with bass on channel 2 and drums on channel 10")
{
    auto smf = oneTrack ([] (auto& t) {
        Smf::meta (t, 0, 0x03, "First name");
        // A time signature stores its denominator as a power of two, so the 3 here means 8.
        Smf::meta (t, 0, 0x58, std::string ("\x06\x03\x18\x08", 4)); // 6/8
        Smf::event (t, 0, { 0xc1, 33 });
        Smf::event (t, 0, { 0xc1, 34 }); // a second program change: the first counts
        Smf::event (t, 0, { 0x91, 36, 90 });
        Smf::event (t, 0, { 0x99, 36, 127 });
        // The Smf default is 96 ticks to a quarter. The drum note ends at tick 48, which is 0.5,
        // and the bass note 48 ticks later at 96, which is 1.0 and also the length of the item.
        Smf::event (t, 48, { 0x89, 36, 0 });
        Smf::event (t, 48, { 0x81, 36, 0 });
        Smf::meta (t, 0, 0x03, "Bass"); // the last name counts
    });
    const auto item = read (smf);
    REQUIRE (! item.hasProperty ("error"));
    // The property names are joined in the order they were set, so an added, dropped or moved
    // property fails the check, not just a wrong value.
    juce::StringArray keys;
    for (const auto& p : item.getDynamicObject()->getProperties())
        keys.add (p.name.toString());
    CHECK (keys.joinIntoString (",") == "name,path,hash,ppq,format,timeSigs,lengthQ,tracks");
    CHECK (item["ppq"] == juce::var (96));
    CHECK (item["format"] == juce::var (0));
    REQUIRE (item["timeSigs"].size() == 1);
    CHECK ((double) item["timeSigs"][0][0] == 0.0);
    CHECK (item["timeSigs"][0][1] == juce::var (6));
    CHECK (item["timeSigs"][0][2] == juce::var (8));
    CHECK ((double) item["lengthQ"] == doctest::Approx (1.0));
    const auto& tracks = *item["tracks"].getArray();
    REQUIRE (tracks.size() == 2);
    // `index` is the track's place in the file, counted from 0, while `channel` counts from 1.
    // Both entries come from the same file track and share index 0.
    CHECK (tracks[0]["index"] == juce::var (0));
    CHECK (tracks[1]["index"] == juce::var (0));
    CHECK (tracks[0]["channel"] == juce::var (2));
    CHECK (tracks[0]["program"] == juce::var (33));
    CHECK (tracks[0]["drum"] == juce::var (false));
    CHECK (tracks[0]["name"] == juce::var ("Bass"));
    CHECK (tracks[1]["channel"] == juce::var (10));
    // No program change was sent on channel 10; -1 marks that, since 0 is a real program.
    CHECK (tracks[1]["program"] == juce::var (-1));
    CHECK (tracks[1]["drum"] == juce::var (true));
    CHECK (notesOf (tracks[0]) == "0-1:36/90");
    CHECK (notesOf (tracks[1]) == "0-0.5:36/127");
}

// Each row is one track and the note list it must give, at 96 ticks to a quarter. A lone note-on
// at tick 96 starts at 1 and gets a default length of 0.25, so it reads "1-1.25".
TEST_CASE ("reader: how notes begin and end, a retrigger after a doubled or left-over note-off too")
{
    struct Case
    {
        const char* what;
        std::function<void (std::vector<juce::uint8>&)> events;
        const char* notes;
    };
    const Case cases[] = {
        { "a note-on without a note-off lasts a 16th",
          [] (auto& t) { Smf::event (t, 96, { 0x90, 40, 80 }); }, "1-1.25:40/80" },
        { "a note-off at the same tick lasts 1/64 of a quarter",
          [] (auto& t) { Smf::event (t, 0, { 0x90, 40, 80 }); Smf::event (t, 0, { 0x80, 40, 0 }); }, "0-0.015625:40/80" },
        { "velocity 0 is a note-off, with running status",
          [] (auto& t) { Smf::event (t, 0, { 0x90, 40, 80 }); Smf::event (t, 24, { 40, 0 }); }, "0-0.25:40/80" },
        { "back to back with the new note-on first: the off ends the earlier note",
          [] (auto& t) {
              // At tick 96 key 40 has both the old note and the new one when the off arrives. The
              // off goes to the older, giving 0-1, and the off at tick 192 is left for the newer,
              // giving 1-2.
              Smf::event (t, 0, { 0x90, 40, 80 });
              Smf::event (t, 96, { 0x90, 40, 81 });
              Smf::event (t, 0, { 0x80, 40, 0 });
              Smf::event (t, 96, { 0x80, 40, 0 });
          },
          "0-1:40/80 1-2:40/81" },
        { "a second note-on of a sounding key ends the first there",
          [] (auto& t) { Smf::event (t, 0, { 0x90, 40, 80 }); Smf::event (t, 48, { 0x90, 40, 90 }); Smf::event (t, 48, { 0x80, 40, 0 }); },
          "0-0.5:40/80 0.5-1:40/90" },
        { "notes stay in file order, each with its own key",
          [] (auto& t) {
              // Key 45 is struck first but released last. The list follows the note-ons, so it
              // stays ahead of key 40 although both end at tick 192.
              Smf::event (t, 0, { 0x90, 45, 10 });
              Smf::event (t, 0, { 0x90, 40, 20 });
              Smf::event (t, 192, { 0x80, 40, 0 });
              Smf::event (t, 0, { 0x80, 45, 0 });
          },
          "0-2:45/10 0-2:40/20" },
        { "sysex, other metas and controllers are passed over; running status survives them",
          [] (auto& t) {
              Smf::event (t, 0, { 0x90, 40, 80 });
              Smf::event (t, 0, { 0xf0, 3, 1, 2, 0xf7 });
              Smf::meta (t, 0, 0x01, "text");
              // Two data bytes with no status byte: the 0x90 from before the sysex and the text
              // event still applies, and velocity 0 makes this the note-off at tick 96.
              Smf::event (t, 96, { 40, 0 });
              Smf::event (t, 0, { 0xb0, 7, 100 });
          },
          "0-1:40/80" },
        // Repeated notes of one key as DAWs write them.
        { "a note-off written twice before the retrigger",
          [] (auto& t) {
              // The first off at tick 96 ends the note. The second finds nothing sounding and must
              // be forgotten; if it were kept for the note-on that follows on the same tick, that
              // note would shrink to the minimum length instead of lasting to tick 192.
              Smf::event (t, 0, { 0x90, 40, 80 });
              Smf::event (t, 96, { 0x80, 40, 0 });
              Smf::event (t, 0, { 0x80, 40, 0 });
              Smf::event (t, 0, { 0x90, 40, 81 });
              Smf::event (t, 96, { 0x80, 40, 0 });
          },
          "0-1:40/80 1-2:40/81" },
        { "a note-off left from two overlapping notes of the key",
          [] (auto& t) {
              Smf::event (t, 0, { 0x90, 40, 80 });
              Smf::event (t, 48, { 0x90, 40, 81 }); // overlaps: it ends the first
              Smf::event (t, 48, { 0x80, 40, 0 });  // the first's off ends the second
              Smf::event (t, 96, { 0x80, 40, 0 });  // left over, on the retrigger's tick
              Smf::event (t, 0, { 0x90, 40, 82 });
              Smf::event (t, 96, { 0x80, 40, 0 });
          },
          "0-0.5:40/80 0.5-1:40/81 2-3:40/82" },
        { "quarter notes retriggered with the new note-on first",
          [] (auto& t) {
              // Each later pass strikes the key again and only then writes the off for the note
              // before it. The off after the loop ends the fourth note at tick 384, which is 4
              // quarters.
              for (int i = 0; i < 4; ++i)
              {
                  Smf::event (t, i == 0 ? 0 : 96, { 0x90, 36, 90 + i });
                  if (i > 0)
                      Smf::event (t, 0, { 0x80, 36, 0 });
              }
              Smf::event (t, 96, { 0x80, 36, 0 });
          },
          "0-1:36/90 1-2:36/91 2-3:36/92 3-4:36/93" },
    };
    for (const auto& c : cases)
    {
        CAPTURE (c.what);
        const auto item = read (oneTrack (c.events));
        // Stops the case before the entry is indexed, as notesOf would dereference a null array if
        // the reader had returned a failure record.
        REQUIRE (item["tracks"].size() == 1);
        CHECK (notesOf (item["tracks"][0]) == c.notes);
    }
}

TEST_CASE ("reader: files that are not usable become failure records")
{
    // Each track holds one valid note, so a refusal comes from the header values or the later
    // edits, not from a lack of notes. The division is written as 16 raw bits; a set top bit, as
    // in 0xe728, marks SMPTE timing.
    auto withHeader = [] (int format, int tracks, int division) {
        Smf smf;
        smf.format = format;
        smf.ppq = division;
        for (int i = 0; i < tracks; ++i)
            Smf::event (smf.track(), 0, { 0x90, 40, 80 });
        return smf.bytes();
    };
    auto bytesOf = [] (const juce::MemoryBlock& b) {
        return std::vector<juce::uint8> ((const juce::uint8*) b.getData(), (const juce::uint8*) b.getData() + b.getSize());
    };
    // 38 bytes: a 14-byte header and two tracks of 8 + 4. Dropping the last byte leaves the second
    // track with 3 of the 4 bytes it declares, and adding one leaves a byte that belongs to no
    // chunk.
    auto good = bytesOf (withHeader (1, 2, 96));
    auto truncated = good;
    truncated.pop_back();
    auto trailing = good;
    trailing.push_back (0);
    // A whole valid file follows the 16 wrapper bytes, so this row shows that the reader goes by
    // the first bytes and doesn't search for "MThd" further in.
    std::vector<juce::uint8> riff { 'R', 'I', 'F', 'F', 0, 0, 0, 0, 'R', 'M', 'I', 'D', 'd', 'a', 't', 'a' };
    riff.insert (riff.end(), good.begin(), good.end());
    struct Case
    {
        const char* what;
        std::vector<juce::uint8> bytes;
        const char* error;
    };
    const Case cases[] = {
        { "an RMID wrapper", riff, "Not a standard MIDI file." },
        { "13 bytes", std::vector<juce::uint8> (good.begin(), good.begin() + 13), "Not a standard MIDI file." },
        { "a WAV file", { 'R', 'I', 'F', 'F', 1, 2, 3, 4, 'W', 'A', 'V', 'E', 0, 0, 0, 0 }, "Not a standard MIDI file." },
        { "a track cut short", truncated, "The MIDI data is damaged or truncated." },
        { "bytes after the last track", trailing, "The MIDI data is damaged or truncated." },
        { "type 0 with two tracks", bytesOf (withHeader (0, 2, 96)), "The MIDI data is damaged or truncated." },
        { "type 3", bytesOf (withHeader (3, 1, 96)), "The MIDI data is damaged or truncated." },
        { "SMPTE timing", bytesOf (withHeader (1, 1, 0xe728)), "Uses SMPTE timing, which can't be placed on bars. Re-export it with beat (PPQ) timing." },
        { "type 2", bytesOf (withHeader (2, 2, 96)), "MIDI type 2 (separate songs in one file) isn't supported." },
        { "no notes", bytesOf (oneTrack ([] (auto& t) { Smf::event (t, 0, { 0x80, 40, 0 }); Smf::event (t, 0, { 0x90, 40, 0 }); }).bytes()),
          "The file has no notes." },
    };
    for (const auto& c : cases)
    {
        CAPTURE (c.what);
        // The 13-byte row is one short of a full header. In the "no notes" row a stray off and a
        // velocity-0 note-on are both valid events, yet neither counts as a note.
        const auto r = read (c.bytes);
        CHECK (r["error"] == juce::var (c.error));
        CHECK (r["name"] == juce::var ("a.mid"));
        CHECK (r["path"] == juce::var ("/x/a.mid"));
        // 64 hex digits are a full SHA-256, so refused bytes are hashed as well. With the size
        // check below, a failure record is exactly error, name, path and hash, with no half-read
        // fields left in it.
        CHECK (r["hash"].toString().length() == 64);
        CHECK (r.getDynamicObject()->getProperties().size() == 4);
    }
}

TEST_CASE ("reader: 500,000 notes are read, one more fails the whole file")
{
    // Both sizes come from maxMidiNotes, but the error text spells the number out, so changing the
    // constant means changing the message too. All the notes are on one channel and therefore in
    // one entry.
    const auto limit = read (manyNotes (tw::LibraryService::maxMidiNotes));
    REQUIRE (limit["tracks"].size() == 1);
    CHECK (limit["tracks"][0]["notes"].size() == tw::LibraryService::maxMidiNotes);
    CHECK (read (manyNotes (tw::LibraryService::maxMidiNotes + 1))["error"] == juce::var ("More than 500,000 notes, skipped."));
}

TEST_CASE ("reader: the hash is the SHA-256 of the bytes, whatever the file is called")
{
    const auto smf = manyNotes (3);
    const auto a = read (smf, "one.mid"), b = read (smf, "two.MID");
    CHECK (a["hash"] == b["hash"]);
    CHECK (a["name"] == juce::var ("one.mid"));
    // The digest of "abc" as every SHA-256 gives it.
    const char abc[] = "abc";
    // The length 3 leaves out the string's terminating zero, which would change the digest. These
    // bytes are no MIDI file, and the failure record still carries their hash.
    CHECK (tw::LibraryService::readMidiData (juce::MemoryBlock (abc, 3), "x", "y")["hash"]
           == juce::var ("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    auto changed = smf;
    // The track starts with delta 1, 0x90, key 40 and velocity 100, so index 3 is the first note's
    // velocity. The file stays valid and the same length, with a single byte changed.
    changed.tracks[0][3] = 41;
    CHECK (read (changed)["hash"] != a["hash"]);
}

TEST_CASE ("reader: files on disk, up to 20,971,520 bytes")
{
    twtest::TempFolder tmp;
    // A whole file of exactly the limit: one note, then a text event filling the rest.
    const auto limit = tw::LibraryService::maxMidiBytes;
    Smf smf;
    smf.format = 0;
    auto& t = smf.track();
    Smf::event (t, 0, { 0x90, 40, 80 });
    // What surrounds the text: file header 14, track header 8, the note's 4 bytes, then the meta's
    // delta 1, 0xff and type 2, and its length 4, in all 33. The length takes 4 bytes because the
    // text is over 2,097,151 bytes long. t.size() has to be read here, before the text event is
    // added.
    const size_t fixed = 14 + 8 + t.size() + 1 + 2 + 4;
    Smf::meta (t, 0, 0x01, std::string ((size_t) limit - fixed, 'x'));
    const auto bytes = smf.bytes();
    // Confirms the sum above; a file a byte short would pass the next check without testing the
    // limit.
    REQUIRE ((juce::int64) bytes.getSize() == limit);
    const auto atLimit = tmp.root.getChildFile ("big.mid");
    atLimit.replaceWithData (bytes.getData(), bytes.getSize());
    CHECK (tw::LibraryService::readMidi (atLimit)["tracks"].size() == 1);

    const auto over = tmp.root.getChildFile ("over.mid");
    over.create();
    // truncate extends the empty file to one byte over the limit without writing any data. Its
    // content is no MIDI at all, so the expected message shows that the size is judged first.
    REQUIRE (::truncate (over.getFullPathName().toRawUTF8(), (off_t) limit + 1) == 0);
    const auto refused = tw::LibraryService::readMidi (over);
    CHECK (refused["error"] == juce::var ("Larger than 20 MB, skipped."));
    CHECK (refused["hash"] == juce::var ("")); // never read

    CHECK (tw::LibraryService::readMidi (tmp.root.getChildFile ("gone.mid"))["error"] == juce::var ("The file is missing."));
    CHECK (tw::LibraryService::readMidi (tmp.root)["error"] == juce::var ("The file is missing."));
    // Nothing ever writes to this pipe, so a plain blocking open for reading would wait forever
    // and hang the test run.
    const auto fifo = tmp.root.getChildFile ("pipe.mid");
    REQUIRE (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0644) == 0);
    const auto fromPipe = tw::LibraryService::readMidi (fifo); // returns at once: never opened for reading
    CHECK (fromPipe["error"] == juce::var ("Couldn't read the file."));
    CHECK (fromPipe["path"] == juce::var (fifo.getFullPathName()));
}

namespace
{
/** One track as a DAW writes it: notes of a few keys on one or two channels, with retriggers
    (a note starting on the tick where the one before it of its key ends), notes of one key
    that overlap, and note-offs written twice. At a tick the note-offs come first, except
    that a retrigger after a note that sounds alone is sometimes written with its note-on
    first. Every note lasts at least a tick. */
struct DawCounts
{
    // Totals over all tracks of a run. `onFirst` counts a subset of `retriggers`; a note is never
    // both a retrigger and an overlap, since it starts either on the end of the one before or
    // ahead of it.
    int retriggers = 0, onFirst = 0, overlaps = 0, twice = 0;
};

// Appends to `t` and adds to `counts`. Notes are first drawn key by key with absolute ticks, then
// all events are sorted and written as deltas, since a track must run forward in time.
void dawTrack (juce::Random& rng, std::vector<juce::uint8>& t, DawCounts& counts)
{
    struct Ev
    {
        juce::int64 tick;
        int order; // 0 an off, 1 an on, -1 an on written before the offs of its tick
        int ch, key, vel;
        // Decides the order of events that tie on tick and order, and also picks which offs are
        // written as velocity-0 note-ons.
        double draw;
    };
    std::vector<Ev> events;
    // The two draws may be equal, in which case the whole track uses one channel.
    const int channels[] = { rng.nextInt (16), rng.nextInt (16) };
    for (int k = 0, keys = 2 + rng.nextInt (4), first = 28 + rng.nextInt (20); k < keys; ++k)
    {
        // Keys lie 3 apart and so differ within a track; even on a shared channel, one key's offs
        // can't end another key's notes.
        const int ch = channels[rng.nextInt (2)], key = first + 3 * k; // each key its own sequence
        // A prevEnd of -1 lies before any start, so the first note of a key is neither a retrigger
        // nor an overlap.
        juce::int64 start = rng.nextInt (100), prevEnd = -1;
        bool prevAlone = false;
        // Ends strictly rise within a key. If the last note ended at 50 and this one starts at 20
        // and draws an end of 25, it is stretched to 51.
        for (int i = 0, notes = 5 + rng.nextInt (30); i < notes; ++i)
        {
            // A note that overlaps the one before it of its key also ends after it.
            const juce::int64 end = std::max (start + 1 + rng.nextInt (150), prevEnd + 1);
            const bool retrigger = start == prevEnd;
            // prevAlone matters because offs carry no note identity. With the new note-on written
            // first, a doubled or left-over off on that tick would reach the new note after the
            // old one was ended, and the expected pairing would be unclear.
            const bool onFirst = retrigger && prevAlone && rng.nextInt (2) == 0;
            const bool twice = rng.nextInt (5) == 0;
            events.push_back ({ start, onFirst ? -1 : 1, ch, key, 1 + rng.nextInt (127), rng.nextDouble() });
            events.push_back ({ end, 0, ch, key, 0, rng.nextDouble() });
            if (twice)
                events.push_back ({ end, 0, ch, key, 0, rng.nextDouble() });
            counts.retriggers += retrigger ? 1 : 0;
            counts.onFirst += onFirst ? 1 : 0;
            counts.twice += twice ? 1 : 0;
            counts.overlaps += start < prevEnd ? 1 : 0;
            // The next note: a retrigger, one that overlaps this one, or one after a rest.
            const int how = rng.nextInt (3);
            // An overlap starts strictly inside this note: from 10 to 14 the draw gives 11, 12 or
            // 13. A one-tick note has no inside, and nextInt needs a range above 0, so it falls
            // through to a start after a rest.
            const juce::int64 next = how == 0 ? end : how == 1 && end - start > 1 ? start + 1 + rng.nextInt ((int) (end - start - 1)) : end + 1 + rng.nextInt (80);
            // A retrigger may be written on-first only after a note that sounds alone to its end.
            prevAlone = ! twice && next >= end && (start > prevEnd || (retrigger && ! onFirst));
            prevEnd = end;
            start = next;
        }
    }
    // Within a tick the on-first notes (-1) come before the offs (0) and the other ons (1). Ties
    // go by the random draw, which mixes the keys.
    std::stable_sort (events.begin(), events.end(), [] (const Ev& a, const Ev& b) {
        return a.tick != b.tick ? a.tick < b.tick : a.order != b.order ? a.order < b.order : a.draw < b.draw;
    });
    juce::int64 at = 0;
    for (const auto& e : events)
    {
        // About three in ten offs become 0x90 with velocity 0. An off's `vel` is already 0, so
        // only the status byte differs.
        const bool zeroVelocityOff = e.order == 0 && e.draw < 0.3;
        Smf::event (t, (juce::uint32) (e.tick - at), { (e.order == 0 && ! zeroVelocityOff ? 0x80 : 0x90) | e.ch, e.key, e.vel });
        at = e.tick;
    }
}

/** The notes JUCE's reader gives, as the item lists them: [start, end, key, velocity] in
    quarters, a note without a note-off lasting a 16th, none shorter than 1/64. */
juce::String juceNotes (const juce::MemoryBlock& bytes, int ppq)
{
    juce::MidiFile reference;
    juce::MemoryInputStream in (bytes, false);
    // The second argument has JUCE pair note-ons with note-offs, which the key-up lookups below
    // depend on. Timestamps stay in ticks and are divided by ppq.
    if (! reference.readFrom (in, true))
        return "JUCE could not read it";
    juce::StringArray entries;
    // Tracks in file order, then channels from 1 to 16, empty ones left out. The reader's entries
    // must come in this same order, because the caller compares the joined text.
    for (int tr = 0; tr < reference.getNumTracks(); ++tr)
        for (int ch = 1; ch <= 16; ++ch)
        {
            const auto& seq = *reference.getTrack (tr);
            juce::StringArray notes;
            for (int i = 0; i < seq.getNumEvents(); ++i)
                if (const auto& m = seq.getEventPointer (i)->message; m.isNoteOn() && m.getChannel() == ch)
                {
                    const double q = m.getTimeStamp() / ppq;
                    // An index of -1 means no matching note-off, and the default of 0.25 applies.
                    // The floor of 1/64 comes afterwards: at 947 ticks to a quarter, a one-tick
                    // note is lengthened to 0.015625.
                    const double end = seq.getIndexOfMatchingKeyUp (i) >= 0 ? seq.getTimeOfMatchingKeyUp (i) / ppq : q + 0.25;
                    notes.add (num (q) + "-" + num (std::max (end, q + 0.015625)) + ":" + juce::String (m.getNoteNumber()) + "/"
                               + juce::String (m.getVelocity()));
                }
            if (! notes.isEmpty())
                entries.add (juce::String (tr) + "." + juce::String (ch) + " " + notes.joinIntoString (" "));
        }
    return entries.joinIntoString ("\n");
}
} // namespace

TEST_CASE ("reader: pairs notes as JUCE's reader does, on files as DAWs write them")
{
    juce::Random rng (77);
    DawCounts counts;
    for (int round = 0; round < 400; ++round)
    {
        Smf smf;
        // 48 to 947 ticks to a quarter, so most starts and ends are not round fractions.
        smf.ppq = 48 + rng.nextInt (900);
        for (int tr = 0, n = 1 + rng.nextInt (3); tr < n; ++tr)
            dawTrack (rng, smf.track(), counts);
        const auto bytes = smf.bytes();
        const auto item = tw::LibraryService::readMidiData (bytes, "r.mid", "/r.mid");
        REQUIRE (item["tracks"].isArray());
        juce::StringArray got;
        // The same "track.channel notes" form juceNotes builds, with the index from 0 and the
        // channel from 1.
        for (const auto& e : *item["tracks"].getArray())
            got.add (e["index"].toString() + "." + e["channel"].toString() + " " + notesOf (e));
        CAPTURE (round);
        CHECK (got.joinIntoString ("\n") == juceNotes (bytes, smf.ppq));
    }
    // What DAWs write is all there.
    CHECK (counts.retriggers > 1000);
    // Without these floors, a change to the generator could stop producing a shape and the
    // comparison would go on passing without covering it.
    CHECK (counts.onFirst > 200);
    CHECK (counts.overlaps > 1000);
    CHECK (counts.twice > 1000);
}

TEST_CASE ("reader: a track name that is not UTF-8 is read as Latin-1")
{
    // Raw name bytes and the text expected. Latin-1 maps a byte to the code point of the same
    // number, so 0xE4 alone becomes U+00E4. ED A0 80 has the form of UTF-8 but encodes a
    // surrogate, so the whole name falls back and each byte becomes its own character.
    const std::pair<std::string, juce::String> names[] = {
        { "B\xE4ss", juce::String (juce::CharPointer_UTF8 ("B\xC3\xA4ss")) },
        { "Synth \xA9 \xC0 la", juce::String (juce::CharPointer_UTF8 ("Synth \xC2\xA9 \xC3\x80 la")) },
        { "B\xC3\xA4ss", juce::String (juce::CharPointer_UTF8 ("B\xC3\xA4ss")) }, // UTF-8 stays UTF-8
        { "\xED\xA0\x80x", juce::String (juce::CharPointer_UTF8 ("\xC3\xAD\xC2\xA0\xC2\x80x")) }, // no surrogates in UTF-8
    };
    for (const auto& [bytes, text] : names)
    {
        CAPTURE (text);
        const auto item = read (oneTrack ([&] (auto& t) {
            Smf::meta (t, 0, 0x03, bytes);
            // The note is needed: a file without one gives a failure record, which has no tracks
            // to take a name from.
            Smf::event (t, 0, { 0x90, 40, 80 });
        }));
        CHECK (item["tracks"][0]["name"].toString() == text);
    }
}

TEST_CASE ("reader: a fuzzed corpus of broken files gives items or failure records, never a crash")
{
    juce::Random rng (2024);
    std::vector<std::vector<juce::uint8>> seeds;
    // One type-0 file with a single track and three type-1 files with three tracks each, all
    // valid, so that most mutations get past the header and reach the event parsing.
    for (int s = 0; s < 4; ++s)
    {
        Smf smf;
        smf.format = s == 0 ? 0 : 1;
        for (int tr = 0; tr < (s == 0 ? 1 : 3); ++tr)
        {
            auto& t = smf.track();
            Smf::meta (t, 0, 0x03, "Track");
            Smf::meta (t, 0, 0x58, std::string ("\x04\x02\x18\x08", 4));
            for (int i = 0; i < 30; ++i)
            {
                Smf::event (t, (juce::uint32) rng.nextInt (100), { 0x90 | (i % 3), 30 + i, 90 });
                Smf::event (t, (juce::uint32) rng.nextInt (100), { 0x80 | (i % 3), 30 + i, 0 });
            }
        }
        const auto b = smf.bytes();
        seeds.emplace_back ((const juce::uint8*) b.getData(), (const juce::uint8*) b.getData() + b.getSize());
    }
    int items = 0, failures = 0;
    // Any input must give either a failure with a message or an item whose values are in range;
    // which of the two is only counted. The hash is required in both cases, even for no bytes at
    // all.
    auto check = [&] (const std::vector<juce::uint8>& bytes) {
        const auto r = read (bytes);
        REQUIRE (r.isObject());
        CHECK (r["hash"].toString().length() == 64);
        if (r.hasProperty ("error"))
        {
            ++failures;
            CHECK (r["error"].toString().isNotEmpty());
            return;
        }
        ++items;
        double longest = 0.0;
        for (const auto& e : *r["tracks"].getArray())
        {
            const int ch = e["channel"];
            CHECK ((ch >= 1 && ch <= 16));
            for (const auto& n : *e["notes"].getArray())
            {
                CHECK ((double) n[1] >= (double) n[0] + 0.015625);
                CHECK (((int) n[2] >= 0 && (int) n[2] < 128 && (int) n[3] >= 1 && (int) n[3] < 128));
                longest = std::max (longest, (double) n[1]);
            }
        }
        // Compared exactly, without a tolerance: lengthQ has to be the latest note end itself, not
        // a separately rounded figure.
        CHECK ((double) r["lengthQ"] == longest);
    };
    for (const auto& seed : seeds)
    {
        // The cut starts at 0, so an empty input is tried as well.
        for (size_t cut = 0; cut < seed.size(); cut += 3) // every truncation
            check (std::vector<juce::uint8> (seed.begin(), seed.begin() + (long) cut));
        for (int i = 0; i < 1500; ++i)
        {
            auto b = seed;
            // One to eight edits. Each erases at most one byte and the seeds are hundreds of bytes
            // long, so `b` never runs empty and nextInt always has a valid range.
            for (int flips = 1 + rng.nextInt (8); --flips >= 0;)
            {
                const auto at = (size_t) rng.nextInt ((int) b.size());
                switch (rng.nextInt (4))
                {
                    case 0: b[at] = (juce::uint8) rng.nextInt (256); break;
                    case 1: b[at] ^= (juce::uint8) (1 << rng.nextInt (8)); break;
                    // An inserted byte has its top bit set, so it can pass for a status byte or
                    // lengthen a variable-length number, and it shifts everything after it against
                    // the declared track length.
                    case 2: b.insert (b.begin() + (long) at, (juce::uint8) (0x80 + rng.nextInt (128))); break;
                    default: b.erase (b.begin() + (long) at); break;
                }
            }
            check (b);
        }
    }
    // Hostile shapes: huge lengths, endless same-tick traffic that a quadratic reader
    // would never finish.
    check ({ 'M', 'T', 'h', 'd', 0xff, 0xff, 0xff, 0xff, 0, 1, 0, 1, 0, 96 });
    // The header claims 65,535 tracks and the first claims 0x7fffffff bytes with nothing behind
    // it. Memory must not be reserved on the word of either number.
    check ({ 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0xff, 0xff, 0, 96, 'M', 'T', 'r', 'k', 0x7f, 0xff, 0xff, 0xff });
    const auto sameTick = oneTrack ([] (auto& t) {
        for (int i = 0; i < 400000; ++i)
        {
            // Each off is for the key one ahead, last struck 127 passes before, so over a hundred
            // notes stay sounding at once, all on tick 0. 400,000 notes stay under the 500,000
            // limit, so the file isn't refused for its count.
            Smf::event (t, 0, { 0x90, i % 128, 100 });
            Smf::event (t, 0, { 0x80, (i + 1) % 128, 0 });
        }
    });
    const auto sameTickBytes = sameTick.bytes();
    const auto* first = (const juce::uint8*) sameTickBytes.getData();
    check (std::vector<juce::uint8> (first, first + sameTickBytes.getSize()));
    // Both outcomes must have occurred, or one branch of `check` would never have been tried.
    CHECK (items > 0);
    CHECK (failures > 0);
}

#include "io/MidiImport.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace tw
{
namespace
{
const char* const drumWords[] = { "drum", "kick", "snare", "hat", "perc", "beat", "cymbal", "clap", "tom" };
const char* const otherWords[] = { "piano", "key", "pad", "lead", "string", "vox", "vocal", "chord",
                                   "organ", "melody", "guitar", "brass", "flute" };

bool holds (const juce::String& name, const char* word) { return name.containsIgnoreCase (word); }

// A word starts at the text's start, after a character that is not a letter, or where
// a lower-case letter is followed by a capital ("HiHat").
bool startsWord (const juce::String& name, int i)
{
    if (i == 0)
        return true;
    const auto prev = name[i - 1], here = name[i];
    return ! juce::CharacterFunctions::isLetter (prev)
           || (juce::CharacterFunctions::isLowerCase (prev) && juce::CharacterFunctions::isUpperCase (here));
}

bool holdsWordStart (const juce::String& name, const char* word)
{
    for (int i = name.indexOfIgnoreCase (word); i >= 0; i = name.indexOfIgnoreCase (i + 1, word))
        if (startsWord (name, i))
            return true;
    return false;
}

// A damaged file can put a byte of 128 or more where a note number or velocity goes.
bool isNoteOn (const juce::MidiMessage& m)
{
    return m.isNoteOn() && m.getNoteNumber() < 128 && m.getVelocity() < 128;
}

bool isNoteOff (const juce::MidiMessage& m)
{
    return m.isNoteOff() && m.getNoteNumber() < 128;
}

juce::String trackName (const juce::MidiMessageSequence& track)
{
    for (const auto* e : track)
        if (e->message.isTrackNameEvent())
            if (auto text = e->message.getTextFromTextMetaEvent(); text.isNotEmpty())
                return text;
    return {};
}

std::vector<ImportPart> collectParts (const juce::MidiFile& file, int ppq)
{
    std::vector<ImportPart> parts;
    for (int t = 0; t < file.getNumTracks(); ++t)
    {
        const auto& track = *file.getTrack (t);
        const auto name = trackName (track);
        int programs[17];
        std::fill (std::begin (programs), std::end (programs), -1);
        for (const auto* e : track)
            if (e->message.isProgramChange())
                programs[e->message.getChannel()] = e->message.getProgramChangeNumber();

        for (const auto* e : track)
        {
            const auto& m = e->message;
            if (! isNoteOn (m)) // a velocity-0 note-on is a note-off
                continue;
            const int ch = m.getChannel();
            auto it = std::find_if (parts.begin(), parts.end(), [t, ch] (const ImportPart& p) { return p.track == t && p.channel == ch; });
            if (it == parts.end())
            {
                parts.push_back ({ t, ch, name, -1, {}, {} });
                it = parts.end() - 1;
            }
            it->pitches.push_back (m.getNoteNumber());
            it->onsets.insert ((juce::int64) std::llround (m.getTimeStamp() * 64.0 / ppq));
            if (programs[ch] >= 0)
                it->program = programs[ch];
        }
    }
    return parts;
}

juce::var noteVar (double start, double end, int m, double v)
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("start", start);
    o->setProperty ("end", end);
    o->setProperty ("m", m);
    o->setProperty ("v", v);
    return juce::var (o);
}

// The chosen part's notes on the 16th grid, from the start of the bar of the first note.
juce::Array<juce::var> partNotes (const juce::MidiMessageSequence& track, int channel, int ppq)
{
    juce::MidiMessageSequence part;
    for (const auto* e : track)
        if ((isNoteOn (e->message) || isNoteOff (e->message)) && e->message.getChannel() == channel)
            part.addEvent (e->message);
    part.updateMatchedPairs();

    // In floating point: a file with 1 to 3 ticks per quarter has a 16th under one tick.
    const double t16 = ppq / 4.0;
    double first = 0.0;
    bool any = false;
    for (const auto* e : part)
        if (e->message.isNoteOn())
        {
            first = any ? std::min (first, e->message.getTimeStamp() / t16) : e->message.getTimeStamp() / t16;
            any = true;
        }
    const double origin = 16.0 * std::floor (first / 16.0);

    std::map<juce::int64, juce::var> ordered;
    for (const auto* e : part)
    {
        if (! e->message.isNoteOn())
            continue;
        const double start = e->message.getTimeStamp() / t16 - origin;
        const double end = e->noteOffObject != nullptr ? e->noteOffObject->message.getTimeStamp() / t16 - origin : start + 1.0;
        const int m = e->message.getNoteNumber();
        ordered[(juce::int64) std::llround (start * 4.0) * 128 + m] = noteVar (start, end, m, e->message.getVelocity() / 127.0);
    }
    juce::Array<juce::var> notes;
    for (auto& [key, note] : ordered)
        notes.add (note);
    return notes;
}

MidiImportResult failure (juce::String text)
{
    return { {}, std::move (text) };
}
} // namespace

bool isDrumPartName (const juce::String& name)
{
    if (holds (name, "bass"))
        return false;
    return std::any_of (std::begin (drumWords), std::end (drumWords), [&name] (const char* w) { return holdsWordStart (name, w); });
}

double bassPartScore (const ImportPart& part)
{
    auto sorted = part.pitches;
    std::sort (sorted.begin(), sorted.end());
    const int median = sorted.empty() ? 0 : sorted[sorted.size() / 2];
    const double notes = (double) part.pitches.size();
    const double onsetCount = (double) std::max<size_t> (1, part.onsets.size());
    const bool bass = holds (part.name, "bass");

    double score = 0.0;
    if (part.program >= 32 && part.program <= 39)
        score += 120.0;
    if (bass)
        score += 80.0;
    if (median >= 24 && median <= 55)
        score += 35.0;
    if (notes / onsetCount <= 1.15)
        score += 25.0;
    if (! bass && std::any_of (std::begin (otherWords), std::end (otherWords), [&part] (const char* w) { return holds (part.name, w); }))
        score -= 60.0;
    score -= 2.0 * (std::max (median, 52) - 52);
    score += std::min (notes / 10000.0, 1.0);
    return score;
}

MidiImportResult readMidiImport (const void* data, size_t size, const juce::String& fileName)
{
    juce::MemoryInputStream in (data, size, false);
    juce::MidiFile file;
    if (size == 0 || ! file.readFrom (in, false))
        return failure ("Couldn't read " + fileName + " as a MIDI file.");
    const int ppq = file.getTimeFormat();
    if (ppq <= 0)
        return failure (fileName + " uses SMPTE timing, which Tarnwell can't place on bars.");

    const auto parts = collectParts (file, ppq);
    const ImportPart* best = nullptr;
    double bestScore = -1.0e9;
    for (const auto& p : parts)
    {
        if (p.channel == 10 || isDrumPartName (p.name))
            continue;
        if (const double s = bassPartScore (p); s > bestScore)
        {
            bestScore = s;
            best = &p;
        }
    }
    if (best == nullptr)
        return failure (parts.empty() ? fileName + " has no notes." : fileName + " has only drums, no bass part to load.");

    auto* o = new juce::DynamicObject();
    o->setProperty ("kind", "midi");
    o->setProperty ("name", juce::File::createFileWithoutCheckingPath (fileName).getFileNameWithoutExtension());
    o->setProperty ("notes", partNotes (*file.getTrack (best->track), best->channel, ppq));
    return { juce::var (o), {} };
}

MidiImportResult readMidiImportFile (const juce::File& file)
{
    const auto name = file.getFileName();
    if (file.getSize() > maxMidiImportBytes)
        return failure ("Couldn't read " + name + " as a MIDI file: it is larger than 20 MB.");
    juce::MemoryBlock bytes;
    if (! file.existsAsFile() || ! file.loadFileAsData (bytes))
        return failure ("Couldn't read " + name + " as a MIDI file.");
    return readMidiImport (bytes.getData(), bytes.getSize(), name);
}
} // namespace tw

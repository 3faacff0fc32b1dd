#pragma once

#include <juce_core/juce_core.h>

namespace tw
{
/** A failure record in place of a library item: {`name`, `path`, `hash`, `error`}, all text. */
juce::var fail (const juce::String& name, const juce::String& path, const juce::String& hash, const juce::String& error);

/** The Knowledge Library's side of the disk for the page: the user's Knowledge folder
    (its documents are KnowledgeStore's) and MIDI files read into plain JSON items.
    Static and stateless; safe on any thread. */
struct LibraryService
{
    /** The product's application-support folder / "Knowledge" (created on the first save or reveal). */
    static juce::File knowledgeFolder();

    /** Files above this size are refused without being opened. */
    static constexpr juce::int64 maxMidiBytes = 20LL * 1024 * 1024;
    /** A file with more notes than this fails whole. */
    static constexpr int maxMidiNotes = 500000;

    /** A regular file read into an item (see readMidiData) or a failure record; a pipe or
        device is never opened for reading, so it cannot block. */
    static juce::var readMidi (const juce::File& file);

    /** A Standard MIDI File's bytes as an item {`name`, `path`, `hash`, `ppq`, `format`,
        `timeSigs`, `lengthQ`, `tracks`}, one track entry per track and channel with notes,
        times in quarter notes; or a failure record with the reason for the user. Runs in
        time linear in the size of the file, whatever the bytes are. */
    static juce::var readMidiData (const juce::MemoryBlock& bytes, const juce::String& name, const juce::String& path);
};
} // namespace tw

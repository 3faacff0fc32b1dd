#pragma once

#include <juce_core/juce_core.h>

namespace tw
{
/** The file a writer writes for `target`: a path that is not an existing folder
    and already ends in `extension` (with its dot, any case) is used as it is;
    otherwise the line's name, made legal, in `target` when it is an existing
    folder, else in `midiFolder` (created when missing), numbered "(2)", "(3)" ...
    when the name is taken. */
juce::File exportTarget (const juce::File& target, const juce::String& name, const juce::String& extension,
                         const juce::File& midiFolder);

/** Writes all of data, then flushes; true only when the stream reports no failure
    at either step (a full disk shows at the flush) and the file on disk is as long
    as what was written to it. */
bool writeAndFlush (juce::FileOutputStream& out, const void* data, size_t size);

/** Moves `written` (a finished temporary sibling) over `target` in one rename, so
    `target` is never missing on the way (JUCE's move deletes it first). False when
    the rename fails; `target` is then as it was. */
bool moveOver (const juce::File& written, const juce::File& target);

/** Writes data through a hidden temporary sibling that then replaces `file`.
    On any failure returns false and leaves an existing `file` as it was; the
    temporary file is removed in every case. */
bool replaceFileWithData (const juce::File& file, const void* data, size_t size, int bufferSize);

/** Writes the page's export item as a Standard MIDI File at the host tempo.
    Returns the written file, or an empty file with `error` set to the user's
    message ("That line is empty." or "Couldn't write " and the path). */
juce::File writeMidiFile (const juce::var& item, const juce::File& target, const juce::File& midiFolder,
                          double hostBpm, juce::String& error);
} // namespace tw

#pragma once

#include <juce_core/juce_core.h>

namespace marrowby
{
/** The per-user record of what the update checks learned, one record per
    plug-in slug, shared by every plug-in of the maker. */
struct UpdateState
{
    /** MARROWBY_UPDATE_STATE when set, else Marrowby/Updates/state.json in the
        per-user application data folder. */
    static juce::File file();

    /** A copy of the slug's record; void when there is none or the file cannot be read. */
    static juce::var load (const juce::String& slug);

    /** Replaces the slug's record and keeps every other one. The file is
        written to a temporary sibling of its own and renamed into place, so a
        reader never sees half a file. Returns false when nothing was written. */
    static bool save (const juce::String& slug, const juce::var& record);
};

/** The process-wide lock that load and save hold. */
juce::CriticalSection& stateLock();
} // namespace marrowby

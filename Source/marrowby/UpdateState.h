#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace marrowby
{
/** The per-user record of what the update checks learned, one record per
    plug-in slug, shared by every plug-in of the maker. */
struct UpdateState
{
    /** MARROWBY_UPDATE_STATE when set, else Marrowby/Updates/state.json in the
        per-user application data folder. */
    static juce::File file();

    /** A copy of the slug's record; void when there is none or the file is not a regular
        file of strict JSON. Never waits for a writer: the file is always replaced whole. */
    static juce::var load (const juce::String& slug);

    /** One read-change-write of the slug's record under the file's lock, which other
        windows, hosts and the maker's other plug-ins take too, so no one's record (a skip)
        is lost: `change` gets the stored record (void when none) and returns the new one.
        Every other record is kept. The file is written to a temporary sibling of its own
        and renamed into place, so a reader never sees half a file. Waits for the lock in
        short steps for up to a minute, or until `giveUp` says so: call it off the message
        thread. Returns false when nothing was written. */
    static bool update (const juce::String& slug, const std::function<juce::var (const juce::var& stored)>& change,
                        const std::function<bool()>& giveUp = {});

    /** update() with a record that does not depend on the stored one. */
    static bool save (const juce::String& slug, const juce::var& record);
};

/** The process-wide lock that load and update hold while they read and write (never while
    they wait for the file's lock). */
juce::CriticalSection& stateLock();
} // namespace marrowby

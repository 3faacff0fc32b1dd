#include "marrowby/UpdateState.h"

#include "marrowby/Versions.h"
#include "io/ExportFiles.h"
#include "platform/FileLock.h"
#include "platform/Folders.h"
#include "platform/MakeFolders.h"


namespace marrowby
{
juce::CriticalSection& stateLock()
{
    static juce::CriticalSection lock;
    return lock;
}

juce::File UpdateState::file()
{
    const auto fromEnv = envValue ("MARROWBY_UPDATE_STATE");
    if (fromEnv.isNotEmpty() && juce::File::isAbsolutePath (fromEnv))
        return juce::File (fromEnv);
    return juce::File (juce::String::fromUTF8 (tw::currentFolderRoots().appData.c_str()))
        .getChildFile ("Marrowby")
        .getChildFile ("Updates")
        .getChildFile ("state.json");
}

static juce::var readWhole (const juce::File& f)
{
    if (! f.existsAsFile())
        return {};
    return juce::JSON::parse (f.loadFileAsString());
}

juce::var UpdateState::load (const juce::String& slug)
{
    const juce::ScopedLock sl (stateLock());
    const auto whole = readWhole (file());
    if (whole.getDynamicObject() == nullptr || ! whole.hasProperty (slug))
        return {};
    return whole[juce::Identifier (slug)].clone();
}

bool UpdateState::save (const juce::String& slug, const juce::var& record)
{
    if (slug.isEmpty())
        return false;
    const juce::ScopedLock sl (stateLock());
    const auto target = file();
    if (! tw::makeFolders (target.getParentDirectory()))
        return false;
    // Other hosts and the maker's other plug-ins write this file too: the
    // read-modify-write holds the file's lock, so no one's record (a skip) is lost.
    const tw::FileLock::Scoped held (tw::FileLock::forFile (target.getSiblingFile ("." + target.getFileName() + ".lock")), 3000);
    if (held.result != tw::FileLock::Result::entered)
        return false;
    auto whole = readWhole (target);
    if (whole.getDynamicObject() == nullptr || whole.isArray())
        whole = juce::var (new juce::DynamicObject());
    whole.getDynamicObject()->setProperty (slug, record);

    const auto text = juce::JSON::toString (whole, false).replace ("\r\n", "\n").replace ("\n", "\r\n");
    // replaceFileWithData writes a temporary file of this writer's own and renames
    // it into place, so two windows saving at once never share one ".tmp".
    const auto bytes = text.toUTF8();
    return tw::replaceFileWithData (target, bytes.getAddress(), (size_t) bytes.sizeInBytes() - 1, 4096);
}
} // namespace marrowby

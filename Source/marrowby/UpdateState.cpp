#include "marrowby/UpdateState.h"

#include "marrowby/Versions.h"
#include "io/ExportFiles.h"
#include "platform/FileLock.h"
#include "platform/Folders.h"
#include "platform/MakeFolders.h"
#include "platform/RegularFile.h"
#include "shell/GuardedJson.h"

namespace marrowby
{
namespace
{
constexpr int kLockStepMs = 200;
constexpr juce::uint32 kLockPatienceMs = 60000;

/** The whole file as JSON, or void. Only a regular file is opened (a pipe or device of
    that name would never end), and JUCE's recursive parser sees only strict JSON within
    the guard's limits. */
juce::var readWhole (const juce::File& f)
{
    const tw::JsonLimits limits;
    juce::MemoryBlock bytes;
    if (tw::readRegularFile (f, (juce::int64) limits.maxBytes, bytes) != tw::FileRead::ok)
        return {};
    return tw::parseGuardedJson (bytes.toString(), limits);
}
} // namespace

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

juce::var UpdateState::load (const juce::String& slug)
{
    const juce::ScopedLock sl (stateLock());
    const auto whole = readWhole (file());
    if (whole.getDynamicObject() == nullptr || ! whole.hasProperty (slug))
        return {};
    return whole[juce::Identifier (slug)].clone();
}

bool UpdateState::update (const juce::String& slug, const std::function<juce::var (const juce::var&)>& change,
                          const std::function<bool()>& giveUp)
{
    if (slug.isEmpty())
        return false;
    const auto target = file();
    // Something else than a file holds the name (a pipe, a device): it is not ours to replace.
    if (target.exists() && ! tw::isRegularFile (target))
        return false;
    if (! tw::makeFolders (target.getParentDirectory()))
        return false;
    const auto lock = tw::FileLock::forFile (target.getSiblingFile ("." + target.getFileName() + ".lock"));
    const auto until = juce::Time::getMillisecondCounter() + kLockPatienceMs;
    for (;;)
    {
        if (giveUp && giveUp())
            return false;
        juce::String error;
        const auto r = lock->enter (kLockStepMs, error);
        if (r == tw::FileLock::Result::entered)
            break;
        if (r == tw::FileLock::Result::cannotOpen || juce::Time::getMillisecondCounter() > until)
            return false;
    }
    const auto release = juce::ScopeGuard { [&] { lock->exit(); } };

    const juce::ScopedLock sl (stateLock());
    auto whole = readWhole (target);
    if (whole.getDynamicObject() == nullptr || whole.isArray())
        whole = juce::var (new juce::DynamicObject());
    const auto stored = whole.hasProperty (slug) ? whole[juce::Identifier (slug)] : juce::var();
    whole.getDynamicObject()->setProperty (slug, change (stored));

    const auto text = juce::JSON::toString (whole, false).replace ("\r\n", "\n").replace ("\n", "\r\n");
    // replaceFileWithData writes a temporary file of this writer's own and renames
    // it into place, so two windows saving at once never share one ".tmp".
    const auto bytes = text.toUTF8();
    return tw::replaceFileWithData (target, bytes.getAddress(), (size_t) bytes.sizeInBytes() - 1, 4096);
}

bool UpdateState::save (const juce::String& slug, const juce::var& record)
{
    return update (slug, [&] (const juce::var&) { return record; });
}
} // namespace marrowby

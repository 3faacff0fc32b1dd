#include "marrowby/Updater.h"

#include "io/ExportFiles.h"
#include "platform/FileLock.h"
#include "platform/InstallerCheck.h"
#include "platform/MakeFolders.h"

#include <juce_cryptography/juce_cryptography.h>

#include <cstdlib>

namespace marrowby
{
namespace
{
constexpr juce::int64 kMostBytes = 419430400; // 400 MiB
constexpr int kReadSize = 65536;
constexpr juce::uint32 kProgressEveryMs = 121;
constexpr juce::uint32 kClaimPatienceMs = 600000;

juce::String withoutPathCharacters (const juce::String& s) { return s.removeCharacters ("/\\:"); }

class InstallJob
{
public:
    std::shared_ptr<Updater::Core> core;
    Updater* updater = nullptr;
    UpdateInfo info;
    juce::File downloadFolder;
    std::function<bool (const juce::File&, juce::String&)> verify;
    std::function<bool (const juce::File&)> openInstaller;

    void run()
    {
        const auto result = work();
        if (const auto ms = std::atoi (envValue ("MARROWBY_TEST_FINISH_DELAY_MS").toRawUTF8()); ms > 0)
            juce::Thread::sleep (juce::jmin (ms, 2000));
        {
            const juce::ScopedLock sl (core->lock);
            core->installing = false;
        }
        Updater::deliver (updater, core, result);
    }

private:
    bool stopped() const { return core->cancel.load() || ! core->alive.load(); }

    juce::var stoppedEvent() const
    {
        return core->alive.load() ? Updater::errorEvent ("download", "Stopped. Nothing was installed.") : juce::var();
    }

    void clearStream (const juce::InputStream* in)
    {
        const juce::ScopedLock sl (core->lock);
        if (core->stream != nullptr && (const void*) core->stream == (const void*) in)
            core->stream = nullptr;
    }

    juce::var work()
    {
        tw::makeFolders (downloadFolder);
        const auto package = downloadFolder.getChildFile (withoutPathCharacters (core->info.name) + "-"
                                                          + withoutPathCharacters (info.latest) + ".pkg");
        const auto part = package.getSiblingFile (package.getFileName() + "."
                                                  + juce::Uuid().toString().substring (0, 12).toLowerCase() + ".part");
        const auto lockName = "MarrowbyUpdate-"
                              + package.getFileName().retainCharacters (
                                  "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-");

        // Claim the package: the lock's mutex keeps out the other windows of this
        // process (both builds in one host too), its flock other hosts. Released
        // only by the job that took it.
        const auto lock = tw::FileLock::forFile (downloadFolder.getChildFile ("." + lockName + ".lock"));
        const auto claimUntil = juce::Time::getMillisecondCounter() + kClaimPatienceMs;
        for (;;)
        {
            if (stopped())
                return stoppedEvent();
            if (juce::Time::getMillisecondCounter() > claimUntil)
                return Updater::errorEvent ("download", "Another window is still downloading this update. Try again when it is done.");
            juce::String error;
            const auto r = lock->enter (200, error);
            if (r == tw::FileLock::Result::entered)
                break;
            if (r == tw::FileLock::Result::cannotOpen)
                return Updater::errorEvent ("download", "Couldn't write to " + downloadFolder.getFullPathName());
        }
        const auto release = juce::ScopeGuard { [&] { lock->exit(); } };
        const auto removePart = juce::ScopeGuard { [&] { part.deleteFile(); } };

        if (! (package.existsAsFile() && Updater::sha256Of (package) == info.sha256))
            if (auto failed = download (package, part); ! failed.isVoid())
                return failed;
        if (tw::installerNeedsDetachedSignature())
            if (auto failed = fetchSignature (package); ! failed.isVoid())
                return failed;

        if (stopped())
            return stoppedEvent();
        juce::String reason;
        if (verify && ! verify (package, reason))
            return Updater::errorEvent ("verify", "Nothing was installed: " + reason + ". The file is in "
                                                      + downloadFolder.getFullPathName() + ".");
        if (stopped())
            return stoppedEvent();
        // The digest again, just before it is handed over: the file is ours only
        // while nothing else replaced it since it was checked.
        if (Updater::sha256Of (package) != info.sha256)
            return Updater::errorEvent ("verify", "The download doesn't match Marrowby's checksum, so it was deleted and nothing was installed.");
        if (openInstaller && openInstaller (package))
        {
            auto* o = new juce::DynamicObject();
            o->setProperty ("type", "installerOpened");
            o->setProperty ("file", package.getFullPathName());
            o->setProperty ("latest", info.latest);
            return juce::var (o);
        }
        return Updater::errorEvent ("open", "Installer didn't open. Double-click " + package.getFileName()
                                                + " in Downloads/Marrowby Updates.");
    }

    juce::var download (const juce::File& package, const juce::File& part)
    {
        part.deleteFile();
        std::unique_ptr<juce::InputStream> in;
        if (auto failed = open (info.url, in); ! failed.isVoid())
            return failed;
        const auto total = info.bytes >= 1 ? info.bytes : in->getTotalLength();
        juce::FileOutputStream out (part, 16384);
        if (! out.openedOk())
        {
            clearStream (in.get());
            return Updater::errorEvent ("download", "Couldn't write to " + downloadFolder.getFullPathName());
        }
        juce::HeapBlock<char> buffer (kReadSize);
        juce::int64 got = 0;
        juce::uint32 lastProgress = 0;
        bool first = true;
        for (;;)
        {
            if (stopped())
            {
                clearStream (in.get());
                return stoppedEvent();
            }
            const int n = in->read (buffer.get(), kReadSize);
            if (n <= 0)
                break;
            if (! out.write (buffer.get(), (size_t) n))
            {
                clearStream (in.get());
                return Updater::errorEvent ("download", "The disk is full or not writable.");
            }
            got += n;
            if (got > kMostBytes)
            {
                clearStream (in.get());
                return Updater::errorEvent ("download", "The download is far bigger than expected, so it was stopped.");
            }
            const auto now = juce::Time::getMillisecondCounter();
            if (first || now - lastProgress >= kProgressEveryMs)
            {
                first = false;
                lastProgress = now;
                auto* o = new juce::DynamicObject();
                o->setProperty ("type", "progress");
                o->setProperty ("got", got);
                o->setProperty ("total", total > 0 ? total : (juce::int64) -1);
                Updater::deliver (updater, core, juce::var (o));
            }
        }
        clearStream (in.get());
        out.flush();
        if (stopped())
            return stoppedEvent();
        if (out.getStatus().failed())
            return Updater::errorEvent ("download", "The download couldn't be saved.");
        const auto written = out.getPosition();
        in.reset();
        if (info.bytes > 0 && (written != info.bytes || part.getSize() != info.bytes))
            return Updater::errorEvent ("download", "The download was cut off. Try again.");
        if (Updater::sha256Of (part) != info.sha256)
            return Updater::errorEvent ("verify", "The download doesn't match Marrowby's checksum, so it was deleted and nothing was installed.");
        // One rename over the old package: never a moment with neither.
        if (std::rename (part.getFullPathName().toRawUTF8(), package.getFullPathName().toRawUTF8()) != 0)
            return Updater::errorEvent ("download", "Couldn't save " + package.getFullPathName());
        return {};
    }

    /** The package's detached signature, from the package's address + ".sig". */
    juce::var fetchSignature (const juce::File& package)
    {
        const auto sig = juce::File (package.getFullPathName() + ".sig");
        std::unique_ptr<juce::InputStream> in;
        if (auto failed = open (info.url + ".sig", in); ! failed.isVoid())
            return failed;
        juce::MemoryBlock data;
        const bool whole = Updater::readLimited (*in, 65536, juce::Time::getMillisecondCounter() + 15000, core->alive, data);
        clearStream (in.get());
        in.reset();
        if (! whole || data.isEmpty() || ! tw::replaceFileWithData (sig, data.getData(), data.getSize(), 65536))
            return Updater::errorEvent ("download", "Couldn't save " + sig.getFullPathName());
        return {};
    }

    /** Opens a package address into `in`; the result event when that failed or the job was stopped. */
    juce::var open (const juce::String& url, std::unique_ptr<juce::InputStream>& in)
    {
        int status = 0;
        in = Updater::openPackageStream (core, url, Updater::agentHeader (core->info), status);
        if (stopped())
        {
            clearStream (in.get());
            return stoppedEvent();
        }
        if (in == nullptr)
            return Updater::errorEvent ("download", "The download didn't start (" + juce::String (status)
                                                        + "). Try again, or get it from the plugin's page.");
        return {};
    }
};
} // namespace

juce::String Updater::sha256Of (const juce::File& file)
{
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return {};
    return juce::SHA256 (in).toHexString().toLowerCase();
}

std::unique_ptr<juce::InputStream> Updater::openPackageStream (const std::shared_ptr<Core>& core,
                                                               const juce::String& url,
                                                               const juce::String& headers, int& status)
{
    status = 0;
    if (! isPackageUrlAllowed (url))
        return {};
    if (url.startsWith ("file://"))
        return openStream (core, juce::URL (url), 15000, headers, status);
    juce::String address = url;
    for (int hop = 0; hop <= 3; ++hop)
    {
        juce::String location;
        if (auto in = openStream (core, juce::URL (address), 15000, headers, status, 0, &location))
            return in;
        const bool redirect = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
        if (! redirect || location.isEmpty())
            return {};
        // Every hop must stay on the maker's https hosts.
        if (location.startsWith ("/") && ! location.startsWith ("//"))
            address = address.upToFirstOccurrenceOf ("://", true, false)
                      + address.fromFirstOccurrenceOf ("://", false, false).upToFirstOccurrenceOf ("/", false, false)
                      + location;
        else
            address = location;
        if (address.startsWith ("file://") || ! isPackageUrlAllowed (address))
            return {};
    }
    return {};
}

void Updater::install()
{
    UpdateInfo last;
    {
        const juce::ScopedLock sl (sharedCore->lock);
        last = sharedCore->last;
    }
    const auto& name = info.name;
    if (! (last.ok && last.newer))
    {
        deliver (this, sharedCore, errorEvent ("download", "There is no newer version to install."));
        return;
    }
    if (last.osTooOld)
    {
        deliver (this, sharedCore, errorEvent ("os", name + " " + last.latest + " needs macOS " + last.minMacOS
                                                         + " or newer. This Mac has macOS " + currentMacOSVersion()
                                                         + ", so " + name + " " + last.current + " stays as it is."));
        return;
    }
    if (! last.canInstall)
    {
        if (openPage)
            openPage (pageUrl (info.slug));
        deliver (this, sharedCore, errorEvent ("download", name + " " + last.latest
                                                               + " can't be installed from here yet, so its page is open in your browser."));
        return;
    }
    {
        const juce::ScopedLock sl (sharedCore->lock);
        if (sharedCore->installing)
            return; // the running job answers the page
        if (sharedCore->checking)
        {
            // Answer all the same, or the page's progress card would wait for nothing.
            deliver (this, sharedCore, errorEvent ("download", "An update check is still running. Try again in a moment."));
            return;
        }
        sharedCore->installing = true;
        sharedCore->manualRequested = false;
    }
    sharedCore->cancel = false;
    auto job = std::make_shared<InstallJob>();
    job->core = sharedCore;
    job->updater = this;
    job->info = last;
    job->downloadFolder = downloadFolder;
    job->verify = verify;
    job->openInstaller = openInstaller;
    runOnPool ([job] { job->run(); });
}

void Updater::cancel()
{
    sharedCore->cancel = true;
    const juce::ScopedLock sl (sharedCore->lock);
    if (sharedCore->installing && sharedCore->stream != nullptr)
        sharedCore->stream->cancel();
}
} // namespace marrowby

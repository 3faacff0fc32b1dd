#include "marrowby/Updater.h"

#include "io/ExportFiles.h"
#include "platform/FileLock.h"
#include "platform/InstallerCheck.h"
#include "platform/MakeFolders.h"

#include <juce_cryptography/juce_cryptography.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace marrowby
{
namespace
{
constexpr juce::int64 kMostBytes = 419430400; // 400 MiB
constexpr juce::uint32 kProgressEveryMs = 121;
constexpr juce::uint32 kClaimPatienceMs = 600000;

constexpr juce::int64 kMostSignatureBytes = 65536;

juce::String withoutPathCharacters (const juce::String& s) { return s.removeCharacters ("/\\:"); }

/** A regular file itself, not a link to one: the job reads, keeps and changes only those. */
bool isOwnRegularFile (const juce::File& f)
{
    struct stat st {};
    return ::lstat (f.getFullPathName().toRawUTF8(), &st) == 0 && S_ISREG (st.st_mode);
}

/** Takes every execute bit off a regular file of the folder (never through a link), so no
    double-click in the file browser runs a package, whatever became of it. */
void dropExecuteBits (const juce::File& f)
{
    const int fd = ::open (f.getFullPathName().toRawUTF8(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat st {};
    if (::fstat (fd, &st) == 0 && S_ISREG (st.st_mode) && (st.st_mode & 0111) != 0)
        ::fchmod (fd, st.st_mode & 07666);
    ::close (fd);
}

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
    bool stopped() const { return core->cancel.load() || ! core->alive.load() || Updater::shuttingDown(); }

    juce::var stoppedEvent() const
    {
        return core->alive.load() ? Updater::errorEvent ("download", "Stopped. Nothing was installed.") : juce::var();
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
        const auto neverExecutable = juce::ScopeGuard { [&] {
            dropExecuteBits (package);
            dropExecuteBits (signatureOf (package));
        } };

        // Only a file of the folder itself is reused or replaced: a link of that name is
        // removed, never followed out of the folder.
        for (const auto& f : { package, signatureOf (package) })
            if (! isOwnRegularFile (f) && ::unlink (f.getFullPathName().toRawUTF8()) != 0 && errno != ENOENT)
                return Updater::errorEvent ("download", "Couldn't save " + f.getFullPathName());
        dropExecuteBits (package);
        if (! (isOwnRegularFile (package) && Updater::sha256Of (package) == info.sha256))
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

    static juce::File signatureOf (const juce::File& package) { return juce::File (package.getFullPathName() + ".sig"); }

    /** A request for one of the answer's files; every redirect hop must be allowed too. */
    tw::HttpGet request (const juce::String& url) const
    {
        tw::HttpGet r;
        r.url = url;
        r.headers = { Updater::agentHeader (core->info) };
        r.connectTimeoutMs = 15000;
        r.hopAllowed = [sources = core->sources] (const juce::String& hop) {
            return ! hop.startsWith ("file://") && isPackageUrlAllowed (hop, sources);
        };
        r.stop = [this] { return stopped(); };
        return r;
    }

    /** The error for a transfer that did not end with the whole body. */
    juce::var transferFailed (const tw::HttpResult& result) const
    {
        if (result.outcome == tw::HttpOutcome::stopped || stopped())
            return stoppedEvent();
        if (result.bytes == 0)
            return Updater::errorEvent ("download", "The download didn't start (" + juce::String (result.status)
                                                        + "). Try again, or get it from the plugin's page.");
        return Updater::errorEvent ("download", "The download was cut off. Try again.");
    }

    juce::var download (const juce::File& package, const juce::File& part)
    {
        if (! isPackageUrlAllowed (info.url, core->sources))
            return Updater::errorEvent ("download", "The download didn't start (0). Try again, or get it from the plugin's page.");
        part.deleteFile();
        juce::FileOutputStream out (part, 16384);
        if (! out.openedOk())
            return Updater::errorEvent ("download", "Couldn't write to " + downloadFolder.getFullPathName());

        // Never more than the feed's size (a server that sends more is stopped there), and
        // never more than 400 MiB when the feed gives none.
        const bool claimed = info.bytes > 0 && info.bytes <= kMostBytes;
        juce::int64 got = 0, total = info.bytes > 0 ? info.bytes : 0, reported = 0;
        juce::uint32 lastProgress = 0;
        // The first bytes at once, then at most one progress event per 121 ms, and one as
        // soon as that much time has passed since bytes came, however few: a slow
        // download still shows that it moves.
        auto report = [&] {
            const auto now = juce::Time::getMillisecondCounter();
            if (got == reported || (reported > 0 && now - lastProgress < kProgressEveryMs))
                return;
            reported = got;
            lastProgress = now;
            auto* o = new juce::DynamicObject();
            o->setProperty ("type", "progress");
            o->setProperty ("got", got);
            o->setProperty ("total", total > 0 ? total : (juce::int64) -1);
            Updater::deliver (updater, core, juce::var (o));
        };
        bool writeFailed = false;
        auto r = request (info.url);
        r.maxBytes = claimed ? info.bytes : kMostBytes;
        r.onData = [&] (const char* data, size_t size, juce::int64 announced) {
            if (total <= 0 && announced > 0)
                total = announced;
            if (! out.write (data, size))
            {
                writeFailed = true;
                return false;
            }
            got += (juce::int64) size;
            report();
            return true;
        };
        r.onTick = report;
        const auto result = Updater::transfer (core, std::move (r));
        out.flush();
        if (stopped())
            return stoppedEvent();
        if (writeFailed)
            return Updater::errorEvent ("download", "The disk is full or not writable.");
        if (result.outcome == tw::HttpOutcome::tooLarge)
            return Updater::errorEvent ("download", claimed ? "The download is bigger than it should be, so it was stopped and nothing was installed."
                                                            : "The download is far bigger than expected, so it was stopped.");
        if (result.outcome != tw::HttpOutcome::complete)
            return transferFailed (result);
        if (out.getStatus().failed())
            return Updater::errorEvent ("download", "The download couldn't be saved.");
        const auto written = out.getPosition();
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
        const auto sig = signatureOf (package);
        juce::MemoryBlock data;
        auto r = request (info.url + ".sig");
        r.deadline = juce::Time::getMillisecondCounter() + 15000;
        r.maxBytes = kMostSignatureBytes;
        r.onData = [&data] (const char* bytes, size_t size, juce::int64) {
            data.append (bytes, size);
            return true;
        };
        const auto result = Updater::transfer (core, std::move (r));
        if (stopped())
            return stoppedEvent();
        // No signature is that large: it is the server's, not the maker's.
        if (result.outcome == tw::HttpOutcome::tooLarge)
            return Updater::errorEvent ("verify", "Nothing was installed: the installer's signature was refused. The file is in "
                                                      + downloadFolder.getFullPathName() + ".");
        if (result.outcome != tw::HttpOutcome::complete)
            return transferFailed (result);
        if (! tw::replaceFileWithData (sig, data.getData(), data.getSize(), 65536))
            return Updater::errorEvent ("download", "Couldn't save " + sig.getFullPathName());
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
    runJob (sharedCore, [job] { job->run(); });
}

void Updater::cancel()
{
    // The transfer looks at it at least every 50 ms.
    sharedCore->cancel = true;
}
} // namespace marrowby

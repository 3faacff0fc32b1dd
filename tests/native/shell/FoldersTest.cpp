/*
 * Checks how the product's folders are worked out and how folders are made on a real disk. The
 * lookup cases, left out on Apple platforms, give resolveFolderRoots an environment built from a
 * map and pass the roots on to productFolders. The others call makeFolders below a temporary home,
 * which is deleted when its object goes out of scope.
 */
#include <doctest/doctest.h>

#include <filesystem>
#include <fstream>
#include <atomic>
#include <map>
#include <thread>
#include <vector>
#include <unistd.h>

#include "platform/Folders.h"

namespace fs = std::filesystem;

namespace
{
tw::EnvLookup envOf (std::map<std::string, std::string> vars)
{
    // The map is captured by value because the lookup outlives the argument. An unset name gives
    // an empty string, so unset and empty look the same to the caller.
    return [vars] (const char* n) {
        auto it = vars.find (n);
        return it == vars.end() ? std::string() : it->second;
    };
}

struct TempHome
{
    // The process id keeps parallel runs apart, since an unseeded rand() repeats its sequence in
    // each process; rand() separates the homes within one run.
    fs::path dir = fs::temp_directory_path() / ("tw-home-" + std::to_string (::getpid()) + "-" + std::to_string (rand()));
    TempHome() { fs::create_directories (dir); }
    ~TempHome() { fs::remove_all (dir); }
};
} // namespace

#if ! defined(__APPLE__)
TEST_CASE ("folders: XDG roots and defaults")
{
    TempHome h;
    const std::string home = h.dir.string();
    struct Case
    {
        std::map<std::string, std::string> env;
        std::string appSupport, music;
    };
    // The third case has a relative XDG_CONFIG_HOME, which is ignored in favour of the default, as
    // the XDG rules ask.
    const Case cases[] = {
        { { { "HOME", home } }, home + "/.config/Marrowby/Tarnwell", home + "/Music/Marrowby/Tarnwell" },
        { { { "HOME", home }, { "XDG_CONFIG_HOME", home + "/cfg" } }, home + "/cfg/Marrowby/Tarnwell", home + "/Music/Marrowby/Tarnwell" },
        { { { "HOME", home }, { "XDG_CONFIG_HOME", "relative/cfg" } }, home + "/.config/Marrowby/Tarnwell", home + "/Music/Marrowby/Tarnwell" },
        { { { "HOME", home }, { "XDG_MUSIC_DIR", home + "/Tunes" } }, home + "/.config/Marrowby/Tarnwell", home + "/Tunes/Marrowby/Tarnwell" },
    };
    for (const auto& c : cases)
    {
        const auto f = tw::productFolders (tw::resolveFolderRoots (envOf (c.env)));
        CHECK (f.appSupport == c.appSupport);
        CHECK (f.music == c.music);
        CHECK (f.midi == c.music + "/MIDI");
    }
}

TEST_CASE ("folders: the music folder from user-dirs.dirs, and nothing is created")
{
    TempHome h;
    const std::string home = h.dir.string();
    fs::create_directories (h.dir / ".config");
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before the lookup below reads it.
    std::ofstream (h.dir / ".config" / "user-dirs.dirs") << "# comment\nXDG_MUSIC_DIR=\"$HOME/Muziek\"\n";
    const auto f = tw::productFolders (tw::resolveFolderRoots (envOf ({ { "HOME", home } })));
    CHECK (f.music == home + "/Muziek/Marrowby/Tarnwell");
    CHECK (f.brand == home + "/.config/Marrowby/Brand");
    CHECK_FALSE (fs::exists (f.appSupport));
    CHECK_FALSE (fs::exists (f.music));
    CHECK_FALSE (fs::exists (f.brand));
}
#endif

TEST_CASE ("folders: windows making one deep folder at the same moment all succeed")
{
    TempHome h;
    for (int round = 0; round < 40; ++round)
    {
        const auto target = (h.dir / std::to_string (round) / "Downloads" / "Marrowby Updates" / "deep").string();
        std::atomic<int> ready { 0 }, failed { 0 };
        std::vector<std::thread> windows;
        for (int w = 0; w < 6; ++w)
            windows.emplace_back ([&] {
                // Each thread reports in and spins until all six have, so the calls start nearly
                // together. Every round has a new target with four missing levels to compete for.
                ++ready;
                while (ready.load() < 6) {}
                if (! tw::makeFolders (target))
                    ++failed;
            });
        for (auto& t : windows)
            t.join();
        CHECK (failed.load() == 0);
        CHECK (fs::is_directory (target));
    }
}

TEST_CASE ("folders: a file in the way, or nothing named, is no folder")
{
    TempHome h;
    std::ofstream (h.dir / "file") << "x";
    CHECK_FALSE (tw::makeFolders ((h.dir / "file").string()));
    CHECK_FALSE (tw::makeFolders ((h.dir / "file" / "below").string()));
    CHECK_FALSE (tw::makeFolders (""));
    // Doubled and trailing slashes must not count as empty folder names.
    CHECK (tw::makeFolders (h.dir.string() + "//a//b/"));
    CHECK (fs::is_directory (h.dir / "a" / "b"));
    CHECK (tw::makeFolders (h.dir.string())); // already there
}

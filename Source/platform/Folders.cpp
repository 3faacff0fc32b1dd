/*
 * Works out the per-user folders for settings, brand files and music, and creates folders on
 * request. currentFolderRoots feeds the real environment into resolveFolderRoots, and
 * productFolders appends the product's levels to the result. These steps only compute paths, so a
 * folder need not exist until makeFolders has succeeded for it.
 */
#include "platform/Folders.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>

namespace tw
{
namespace
{
std::string join (std::string a, const std::string& b)
{
    while (a.size() > 1 && a.back() == '/')
        a.pop_back();
    return a + "/" + b;
}

bool isAbsolute (const std::string& p) { return ! p.empty() && p[0] == '/'; }

std::string trim (const std::string& s)
{
    const auto b = s.find_first_not_of (" \t\r\n");
    if (b == std::string::npos)
        return {};
    const auto e = s.find_last_not_of (" \t\r\n");
    return s.substr (b, e - b + 1);
}

// XDG_MUSIC_DIR="$HOME/Music" in user-dirs.dirs; relative values are ignored as the XDG rules say.
std::string musicFromUserDirs (const std::string& configHome, const std::string& home)
{
    // A missing file makes the first getline fail, so the result is empty and the caller falls
    // back to its default.
    std::ifstream in (join (configHome, "user-dirs.dirs"));
    std::string line;
    while (std::getline (in, line))
    {
        line = trim (line);
        if (line.rfind ("XDG_MUSIC_DIR", 0) != 0)
            continue;
        auto eq = line.find ('=');
        if (eq == std::string::npos)
            continue;
        auto v = trim (line.substr (eq + 1));
        // The size test stops a single quote character from counting as both the opening and the
        // closing one.
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"')
            v = v.substr (1, v.size() - 2);
        // With home "/home/x", "$HOME/Music" becomes "/home/x/Music".
        if (v.rfind ("$HOME", 0) == 0)
            v = home + v.substr (5);
        // In user-dirs.dirs, a value equal to the home folder means that folder is switched off,
        // so it is passed over.
        if (isAbsolute (v) && v != home && v != home + "/")
            return v;
    }
    return {};
}
} // namespace

FolderRoots resolveFolderRoots (const EnvLookup& env)
{
    std::string home = env ("HOME");
    if (home.empty())
        home = "/tmp";
    FolderRoots r;
#if defined(__APPLE__)
    r.appData = join (join (home, "Library"), "Application Support");
    r.music = join (home, "Music");
#else
    const std::string xdgConfig = env ("XDG_CONFIG_HOME");
    // Must be set before the music lookup, which reads user-dirs.dirs from this same folder.
    r.appData = isAbsolute (xdgConfig) ? xdgConfig : join (home, ".config");
    const std::string xdgMusic = env ("XDG_MUSIC_DIR");
    if (isAbsolute (xdgMusic))
        r.music = xdgMusic;
    else if (auto fromFile = musicFromUserDirs (r.appData, home); ! fromFile.empty())
        r.music = fromFile;
    else
        r.music = join (home, "Music");
#endif
    return r;
}

FolderRoots currentFolderRoots()
{
    return resolveFolderRoots ([] (const char* name) {
        // A std::string must not be built from null, so an unset variable becomes empty and is
        // treated like an empty one.
        const char* v = std::getenv (name);
        return std::string (v != nullptr ? v : "");
    });
}

ProductFolders productFolders (const FolderRoots& roots)
{
    ProductFolders f;
    const auto maker = join (roots.appData, "Marrowby");
    f.appSupport = join (maker, "Tarnwell");
    f.brand = join (maker, "Brand");
    f.music = join (join (roots.music, "Marrowby"), "Tarnwell");
    f.midi = join (f.music, "MIDI");
    return f;
}

bool makeFolders (const std::string& path)
{
    if (path.empty())
        return false;
    const auto isFolder = [] (const std::string& p) {
        struct stat st {};
        return ::stat (p.c_str(), &st) == 0 && S_ISDIR (st.st_mode);
    };
    // Each level from the top: EEXIST means someone (maybe another window) made it.
    for (auto slash = path.find ('/', 1);; slash = path.find ('/', slash + 1))
    {
        const auto level = path.substr (0, slash);
        // "/a//b" tries "/a", skips "/a/" and then tries "/a//b". Errors other than EEXIST, such
        // as a read-only parent, are forgiven when the level is already a folder.
        if (! level.empty() && level.back() != '/' && ::mkdir (level.c_str(), 0755) != 0 && errno != EEXIST)
            if (! isFolder (level))
                return false;
        if (slash == std::string::npos)
            break;
    }
    // EEXIST is also reported for a plain file of that name, so the full path is checked once
    // more.
    return isFolder (path);
}
} // namespace tw

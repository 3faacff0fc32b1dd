#pragma once

#include <functional>
#include <string>

namespace tw
{
/** The per-user roots the product's folders hang from. */
struct FolderRoots
{
    std::string appData; // the application-support folder (macOS: ~/Library/Application Support)
    std::string music;   // the user's music folder
};

using EnvLookup = std::function<std::string (const char*)>;

/** Linux: XDG_CONFIG_HOME (default ~/.config) and XDG_MUSIC_DIR from the
    environment or user-dirs.dirs (default ~/Music). macOS: the Library and
    Music folders under HOME. Computes paths only; creates nothing. */
FolderRoots resolveFolderRoots (const EnvLookup& env);

/** resolveFolderRoots over the process environment. */
FolderRoots currentFolderRoots();

/** The product's folder names below the roots: the same for both builds. */
struct ProductFolders
{
    std::string appSupport, brand, music, midi;
};
ProductFolders productFolders (const FolderRoots& roots);

/** Makes `path` and its missing parents; true when it is a folder afterwards. Another
    window or process making the same folders at the same moment is success, not an
    error (a plain check-then-make loses that race and fails half-way down). */
bool makeFolders (const std::string& path);
} // namespace tw

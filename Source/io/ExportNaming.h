#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace tw
{
/** The name every written line falls back to. */
inline constexpr const char* kDefaultLineName = "Tarnwell line";

/** The most bytes (UTF-8) a file's name may take here: the file system's 255, less what
    the hidden temporary sibling every file is written through adds ("." before its name,
    "_temp" and up to eight hex digits before its extension). */
inline constexpr size_t kMaxFileNameBytes = 255 - 14;

/** `s` cut to at most `maxBytes` bytes, never inside a UTF-8 character. */
std::string cutToBytes (const std::string& s, size_t maxBytes);

/** The file-name form of a name given by a user or a file (UTF-8): the characters
    " # @ , ; : < > * ^ | ? \ / removed, and a name over kMaxFileNameBytes cut at a
    character boundary, keeping an extension of up to 11 bytes. May come out empty. */
std::string fileNameChars (const std::string& name);

/** A file name made from a line's name: fileNameChars, and "Tarnwell line" when nothing
    but spaces is left, so a file never goes nameless. */
std::string legalFileName (const std::string& name);

/** `base` + `extension`, with `base` cut at a character boundary so the whole takes at
    most kMaxFileNameBytes. */
std::string fitFileName (const std::string& base, const std::string& extension);

/** True when fileName ends in extension (with its dot, e.g. ".mid"), whatever the case. */
bool hasExtension (const std::string& fileName, const std::string& extension);

/** fileName with extension in place of its own one (groove.txt -> groove.mid),
    or added when it has none; unchanged when it already has it in any case. */
std::string withExtension (const std::string& fileName, const std::string& extension);

/** The first of base + extension, base(2) + extension, base(3) + extension ...
    that `taken` says is free, each fitted to kMaxFileNameBytes (fitFileName). A base
    that already ends in a bracketed number counts on from that number. */
std::string freeFileName (const std::string& base, const std::string& extension,
                          const std::function<bool (const std::string&)>& taken);
} // namespace tw

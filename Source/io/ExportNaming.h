#pragma once

#include <functional>
#include <string>

namespace tw
{
/** The name every written line falls back to. */
inline constexpr const char* kDefaultLineName = "Tarnwell line";

/** A file name made from a line's name (UTF-8): the characters " # @ , ; : < > * ^ | ? \ /
    are removed and a name over 128 characters is cut, keeping a short extension.
    A name left empty becomes "Tarnwell line", so a file never goes nameless. */
std::string legalFileName (const std::string& name);

/** True when fileName ends in extension (with its dot, e.g. ".mid"), whatever the case. */
bool hasExtension (const std::string& fileName, const std::string& extension);

/** fileName with extension in place of its own one (groove.txt -> groove.mid),
    or added when it has none; unchanged when it already has it in any case. */
std::string withExtension (const std::string& fileName, const std::string& extension);

/** The first of base + extension, base(2) + extension, base(3) + extension ...
    that `taken` says is free. A base that already ends in a bracketed number
    counts on from that number. */
std::string freeFileName (const std::string& base, const std::string& extension,
                          const std::function<bool (const std::string&)>& taken);
} // namespace tw

/*
 * Turns the page's loosely typed export object into the plain struct the MIDI writer takes. Each
 * number passes through one reader that puts a default in place of an absent or non-finite value,
 * and integers are then clamped as well. Notes keep the order of the page's array.
 */
#include "io/ExportItemVar.h"

#include "playback/WholeNumber.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tw
{
namespace
{
double number (const juce::var& obj, const char* key, double fallback)
{
    const auto& v = obj[key];
    if (v.isVoid() || v.isUndefined())
        return fallback;
    const double d = (double) v;
    return std::isfinite (d) ? d : fallback;
}

// Integers are read as numbers first so that a huge value clamps instead of overflowing.
int integer (const juce::var& obj, const char* key, int fallback, int lo, int hi)
{
    return std::clamp (vt::wholeNumber (number (obj, key, (double) fallback), fallback), lo, hi);
}
} // namespace

juce::String exportItemName (const juce::var& item)
{
    const auto& name = item["name"];
    return (name.isVoid() || name.isUndefined()) ? juce::String (vt::ExportItem().name) : name.toString();
}

vt::ExportItem exportItemFromVar (const juce::var& item)
{
    vt::ExportItem out;
    out.swing = number (item, "swing", 0.0);
    out.push = number (item, "push", 0.0);
    out.bars = integer (item, "bars", 0, 0, 100000);
    out.name = exportItemName (item).toStdString();

    if (const auto* notes = item["notes"].getArray())
    {
        out.notes.reserve ((size_t) notes->size());
        for (const auto& n : *notes)
        {
            vt::ExportNote note;
            note.s = number (n, "s", 0.0);
            note.l = number (n, "l", 0.0);
            note.nd = number (n, "nd", 0.0);
            // Half the int range leaves headroom: two such values can be added without overflow.
            note.m = integer (n, "m", 0, std::numeric_limits<int>::min() / 2, std::numeric_limits<int>::max() / 2);
            // Clamped while still a double, since converting one beyond float's range is
            // undefined.
            note.v = (float) juce::jlimit (-10.0, 10.0, number (n, "v", 0.85));
            note.sl = (bool) n["sl"];
            // Only 1 sets the flag; the clamp turns 7 into 2, which reads as false.
            note.ti = integer (n, "ti", 0, -2, 2) == 1;
            out.notes.push_back (note);
        }
    }
    return out;
}
} // namespace tw

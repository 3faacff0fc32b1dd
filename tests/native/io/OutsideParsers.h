#pragma once

// Reads written MIDI files with tools that share no code with ours: Debian's
// midicsv and python3-mido, run as child processes.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include <unistd.h>

namespace twtest
{
inline std::string runCapture (const std::string& command)
{
    std::string out;
    if (FILE* p = ::popen (command.c_str(), "r"))
    {
        char buf[4096];
        size_t n;
        while ((n = std::fread (buf, 1, sizeof (buf), p)) > 0)
            out.append (buf, n);
        ::pclose (p);
    }
    return out;
}

/** A file under the temporary folder, removed with the object. */
struct TempMidi
{
    std::filesystem::path path;
    explicit TempMidi (const std::vector<uint8_t>& bytes)
    {
        static int counter = 0;
        path = std::filesystem::temp_directory_path()
               / ("tw-midi-" + std::to_string (::getpid()) + "-" + std::to_string (++counter) + ".mid");
        std::ofstream (path, std::ios::binary).write (reinterpret_cast<const char*> (bytes.data()), (std::streamsize) bytes.size());
    }
    ~TempMidi() { std::filesystem::remove (path); }
};

/** midicsv's rows, each as its comma-separated fields with spaces trimmed. */
inline std::vector<std::vector<std::string>> midicsvRows (const std::string& midicsv, const std::vector<uint8_t>& bytes)
{
    TempMidi f (bytes);
    std::vector<std::vector<std::string>> rows;
    std::istringstream in (runCapture ("'" + midicsv + "' '" + f.path.string() + "' 2>&1"));
    std::string line;
    while (std::getline (in, line))
    {
        std::vector<std::string> fields;
        std::string field;
        std::istringstream ls (line);
        while (std::getline (ls, field, ','))
        {
            const auto b = field.find_first_not_of (' ');
            fields.push_back (b == std::string::npos ? std::string() : field.substr (b));
        }
        rows.push_back (fields);
    }
    return rows;
}

/** mido's reading: the first line "type ticks_per_beat tracks", then one line per
    message of track 0: "absolute_tick kind fields...". */
inline std::string midoDump (const std::string& python, const std::vector<uint8_t>& bytes)
{
    TempMidi f (bytes);
    const std::string script =
        "import sys, mido\n"
        "m = mido.MidiFile(sys.argv[1])\n"
        "print(m.type, m.ticks_per_beat, len(m.tracks))\n"
        "t = 0\n"
        "for msg in m.tracks[0]:\n"
        "    t += msg.time\n"
        "    if msg.type in ('note_on', 'note_off'): print(t, msg.type, msg.channel, msg.note, msg.velocity)\n"
        "    elif msg.type == 'set_tempo': print(t, 'tempo', msg.tempo)\n"
        "    elif msg.type == 'time_signature': print(t, 'timesig', msg.numerator, msg.denominator, msg.clocks_per_click, msg.notated_32nd_notes_per_beat)\n"
        "    elif msg.type == 'track_name': print(t, 'name', msg.name.encode('latin-1').decode('utf-8'))\n"
        "    elif msg.type == 'end_of_track': print(t, 'end')\n"
        "    else: print(t, msg.type)\n";
    const auto scriptPath = f.path.string() + ".py";
    std::ofstream (scriptPath) << script;
    auto out = runCapture ("PYTHONIOENCODING=utf-8 '" + python + "' '" + scriptPath + "' '" + f.path.string() + "' 2>&1");
    std::filesystem::remove (scriptPath);
    return out;
}
} // namespace twtest

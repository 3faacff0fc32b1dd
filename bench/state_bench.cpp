// Restore and save times of the plug-in state as its size grows: an analysis of many notes
// (the JSON-in-attributes that used to make the restore quadratic), a huge line, a hundred
// thousand unknown attributes, and the page's stored project parsed when the window opens.
#include "shell/GuardedJson.h"
#include "processor/TarnwellProcessor.h"

#include "../tests/harness/StateBlocks.h"

#include <chrono>
#include <cstdio>

namespace
{
double msSince (std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - t0).count();
}

juce::String baseXml()
{
    TarnwellProcessor p;
    juce::MemoryBlock b;
    p.getStateInformation (b);
    return juce::String::fromUTF8 (static_cast<const char*> (b.getData()) + 8, (int) b.getSize() - 9);
}

/** An analysis in page form with `notes` notes and a pitch frame per 10 ms. */
juce::String analysisOf (int notes)
{
    juce::MemoryOutputStream o;
    o << "{\"notes\":[";
    for (int i = 0; i < notes; ++i)
        o << (i ? "," : "") << "{\"t0\":" << i * 0.25 << ",\"t1\":" << i * 0.25 + 0.2 << ",\"mf\":40.12,\"m\":40,\"db\":-12.5,\"slide\":false,\"trans\":0}";
    o << "],\"midi\":[";
    for (int i = 0; i < notes * 25; ++i)
        o << (i ? "," : "") << "40.25";
    o << "],\"hopS\":0.01,\"bpm\":100}";
    return o.toString();
}

void row (const char* what, const juce::String& xml)
{
    const auto block = twtest::blockOfXml (xml);
    TarnwellProcessor p;
    auto t0 = std::chrono::steady_clock::now();
    p.setStateInformation (block.getData(), (int) block.getSize());
    const double restore = msSince (t0);
    juce::MemoryBlock again;
    t0 = std::chrono::steady_clock::now();
    p.getStateInformation (again);
    const double save = msSince (t0);
    std::printf ("%-44s %9.2f MB %10.1f ms %10.1f ms %9.2f MB\n", what, (double) block.getSize() / 1048576.0, restore, save,
                 (double) again.getSize() / 1048576.0);
}
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI init;
    const auto base = baseXml();
    // JUCE's String::replace is quadratic itself: escape in one pass.
    auto withAttr = [&] (const char* name, const juce::String& json) {
        juce::MemoryOutputStream escaped;
        for (auto* c = json.toRawUTF8(); *c != 0; ++c)
            if (*c == '"')
                escaped << "&quot;";
            else
                escaped.writeByte (*c);
        const auto key = juce::String (name) + "=\"null\"";
        const int at = base.indexOf (key);
        return base.substring (0, at) + name + "=\"" + escaped.toString() + "\"" + base.substring (at + key.length());
    };
    std::setvbuf (stdout, nullptr, _IONBF, 0);
    std::printf ("%-44s %12s %13s %13s %12s\n", "state", "size", "restore", "save", "saved");
    for (int notes : { 1000, 20000, 50000, 100000 })
        row (("analysis of " + juce::String (notes) + " notes").toRawUTF8(), withAttr ("analysis", analysisOf (notes)));

    juce::MemoryOutputStream line;
    line << "{\"bars\":1,\"notes\":[";
    for (int i = 0; i < 800000; ++i)
        line << (i ? "," : "") << "{\"step\":" << (i % 16) << ",\"len\":1,\"m\":40}";
    line << "]}";
    row ("a line of 50 MB (left out)", withAttr ("pattern", line.toString()));

    juce::MemoryOutputStream attrs;
    for (int i = 0; i < 100000; ++i)
        attrs << " u" << i << "=\"&quot;" << i << "&quot;\"";
    const int at = base.indexOf (" version=");
    row ("100,000 unknown root attributes", base.substring (0, at) + attrs.toString() + base.substring (at));

    // The window's first message parses the stored project: the worst a text within the
    // limits can make JUCE's parser do (objects full to the member limit, 16 MB).
    juce::MemoryOutputStream studio;
    studio << "[";
    for (int o = 0; studio.getDataSize() < (15u << 20); ++o)
    {
        studio << (o ? "," : "") << "{";
        for (int k = 0; k < 256; ++k)
            studio << (k ? "," : "") << "\"k" << k << "\":1";
        studio << "}";
    }
    studio << "]";
    const auto text = studio.toString();
    auto t0 = std::chrono::steady_clock::now();
    const auto parsed = tw::parseGuardedJson (text, {});
    std::printf ("%-44s %9.2f MB %10.1f ms (parsed: %s)\n", "stored project at the member limit", (double) text.getNumBytesAsUTF8() / 1048576.0,
                 msSince (t0), parsed.isArray() ? "yes" : "no");
    return 0;
}

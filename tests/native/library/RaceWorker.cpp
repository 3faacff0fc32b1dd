// One of several processes saving one Knowledge document at once, as windows in
// several hosts do (race.sh starts four and checks the result):
//   tw_library_race work <folder> <worker> <saves>   prints "ack <record> <rev>" per acknowledged save
//   tw_library_race check <folder> <ack file> <strict>
// Each save adds one record; a conflict is merged (the stored records plus this one)
// and saved again on the stored revision, as the page does.
#include "LibraryFixtures.h"
#include "library/KnowledgeStore.h"

#include <iostream>
#include <set>
#include <unistd.h>

namespace
{
int work (const juce::File& folder, const juce::String& worker, int saves)
{
    const tw::KnowledgeStore store (folder);
    for (int i = 0; i < saves; ++i)
    {
        const auto record = worker + "-" + juce::String (i);
        juce::String error;
        const int rev = twtest::saveRecord (store, record, error);
        if (rev < 0)
        {
            std::cerr << "save failed: " << error << "\n";
            return 1;
        }
        const auto line = ("ack " + record + " " + juce::String (rev) + "\n").toStdString();
        if (::write (1, line.data(), line.size()) != (ssize_t) line.size())
            return 1;
    }
    return 0;
}

int check (const juce::File& folder, const juce::File& acks, bool strict)
{
    const tw::KnowledgeStore store (folder);
    juce::var stored;
    if (juce::JSON::parse (store.documentFile ("library").loadFileAsString(), stored).failed() || ! stored.isObject())
    {
        std::cerr << "the document does not read\n";
        return 1;
    }
    juce::StringArray lines;
    acks.readLines (lines);
    lines.removeEmptyStrings();
    std::set<int> revs;
    int missing = 0;
    for (const auto& line : lines)
    {
        const auto parts = juce::StringArray::fromTokens (line, " ", "");
        revs.insert (parts[2].getIntValue());
        if (! (bool) stored["records"][juce::Identifier (parts[1])])
            ++missing;
    }
    const int finalRev = tw::KnowledgeStore::revisionOf (stored);
    std::cout << lines.size() << " acknowledged saves, final revision " << finalRev << ", " << missing << " missing\n";
    bool ok = missing == 0 && (int) revs.size() == lines.size() && finalRev >= lines.size();
    if (strict)
    {
        const auto backupRev = tw::KnowledgeStore::revisionOf (juce::JSON::parse (store.backupFile ("library").loadFileAsString()));
        const auto leftovers = folder.findChildFiles (juce::File::findFiles, false, "*.tmp").size();
        std::cout << "backup revision " << backupRev << ", " << leftovers << " temporary files left\n";
        ok = ok && finalRev == lines.size() && backupRev == finalRev - 1 && leftovers == 0;
    }
    return ok ? 0 : 1;
}
} // namespace

int main (int argc, char** argv)
{
    const juce::String mode = argc > 1 ? argv[1] : "";
    if (mode == "work" && argc == 5)
        return work (juce::File (argv[2]), argv[3], juce::String (argv[4]).getIntValue());
    if (mode == "check" && argc == 5)
        return check (juce::File (argv[2]), juce::File (argv[3]), juce::String (argv[4]) == "1");
    std::cerr << "usage: tw_library_race work <folder> <worker> <saves> | check <folder> <acks> <strict>\n";
    return 2;
}

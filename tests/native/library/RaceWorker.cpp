// One of several processes saving one Knowledge document at once, as windows in
// several hosts do (race.sh starts four and checks the result):
//   tw_library_race work <folder> <worker> <saves>   prints "ack <record> <rev>" per acknowledged save
//   tw_library_race window <folder> <worker> <saves> <ready file>
//                                                    the same through a window's library bridge (its
//                                                    store thread, the page's text pieces); makes the
//                                                    ready file just before its first save
//   tw_library_race hold <folder> <ready files...>   holds the save lock until every ready file is
//                                                    there, and for 3.5 s more
//   tw_library_race check <folder> <ack file> <strict>
// Each save adds one record; a conflict is merged (the stored records plus this one)
// and saved again on the stored revision, as the page does.
#include "LibraryFixtures.h"
#include "PostedCalls.h"
#include "library/KnowledgeStore.h"
#include "library/LibraryBridge.h"

#include <fcntl.h>
#include <iostream>
#include <set>
#include <sys/file.h>
#include <unistd.h>

namespace
{
bool ack (const juce::String& record, int rev)
{
    const auto line = ("ack " + record + " " + juce::String (rev) + "\n").toStdString();
    return ::write (1, line.data(), line.size()) == (ssize_t) line.size();
}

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
        if (! ack (record, rev))
            return 1;
    }
    return 0;
}

// The page's side of each save: the stored document with this window's records merged in,
// sent as text in two pieces on the revision it read.
int window (const juce::File& folder, const juce::String& worker, int saves, const juce::File& ready)
{
    juce::ScopedJuceInitialiser_GUI juce;
    twtest::PostedCalls posted;
    juce::var answer;
    tw::LibraryBridge::Services services;
    services.send = [&answer] (const juce::String& type, juce::DynamicObject::Ptr o) {
        if (type != "libraryPiece")
        {
            o->setProperty ("type", type);
            answer = juce::var (o.get());
        }
    };
    services.toast = [] (const juce::String&) {};
    services.knowledgeFolder = [folder] { return folder; };
    services.chooserStart = [folder] { return folder; };
    services.post = posted.poster();
    tw::LibraryBridge bridge (services);
    juce::var doc (new juce::DynamicObject());
    int rev = 0;
    for (int i = 0; i < saves; ++i)
    {
        const auto record = worker + "-" + juce::String (i);
        for (int attempt = 0;; ++attempt)
        {
            if (doc["records"].getDynamicObject() == nullptr)
                doc.getDynamicObject()->setProperty ("records", juce::var (new juce::DynamicObject()));
            doc["records"].getDynamicObject()->setProperty (record, true);
            doc.getDynamicObject()->removeProperty ("_rev");
            const auto text = juce::JSON::toString (doc, true);
            if (i == 0 && attempt == 0)
                ready.create();
            for (const auto& [piece, more] : { std::pair { text.substring (0, text.length() / 2), true }, std::pair { text.substring (text.length() / 2), false } })
            {
                auto m = juce::JSON::parse (R"({"type":"librarySave","key":"library"})");
                m.getDynamicObject()->setProperty ("text", piece);
                m.getDynamicObject()->setProperty ("more", more);
                m.getDynamicObject()->setProperty ("baseRev", rev);
                bridge.handle (m);
            }
            answer = juce::var();
            posted.settle (bridge);
            if (answer["type"] == juce::var ("librarySaved"))
            {
                rev = answer["rev"];
                break;
            }
            if (answer["type"] != juce::var ("libraryConflict") || attempt > 10000)
            {
                std::cerr << "save failed: " << juce::JSON::toString (answer, true) << "\n";
                return 1;
            }
            juce::MemoryOutputStream stored; // a small document comes whole, as base64 text
            juce::Base64::convertFromBase64 (stored, answer["data"].toString());
            doc = juce::JSON::parse (stored.toString());
            rev = tw::KnowledgeStore::revisionOf (doc);
        }
        if (! ack (record, rev))
            return 1;
    }
    return 0;
}

int hold (const juce::File& folder, const juce::StringArray& readyFiles)
{
    folder.createDirectory();
    const int fd = ::open (tw::KnowledgeStore (folder).lockFile().getFullPathName().toRawUTF8(), O_RDWR | O_CREAT, 0644);
    if (fd < 0 || ::flock (fd, LOCK_EX) != 0)
        return 1;
    std::cout << "held" << std::endl;
    for (const auto& f : readyFiles)
        while (! juce::File (f).exists())
            juce::Thread::sleep (5);
    juce::Thread::sleep (3500); // longer than the three seconds a save once waited
    ::close (fd);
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
    if (mode == "window" && argc == 6)
        return window (juce::File (argv[2]), argv[3], juce::String (argv[4]).getIntValue(), juce::File (argv[5]));
    if (mode == "hold" && argc >= 3)
    {
        juce::StringArray ready;
        for (int i = 3; i < argc; ++i)
            ready.add (argv[i]);
        return hold (juce::File (argv[2]), ready);
    }
    if (mode == "check" && argc == 5)
        return check (juce::File (argv[2]), juce::File (argv[3]), juce::String (argv[4]) == "1");
    std::cerr << "usage: tw_library_race work <folder> <worker> <saves> | window <folder> <worker> <saves> <ready>"
                 " | hold <folder> <ready...> | check <folder> <acks> <strict>\n";
    return 2;
}

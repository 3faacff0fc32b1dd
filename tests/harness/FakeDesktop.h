#pragma once

#include <functional>
#include <vector>

#include "platform/Desktop.h"

namespace twtest
{
/** A desktop that records what it was asked and opens nothing: choosers and
    replace questions wait until the test answers them. */
class FakeDesktop : public tw::Desktop
{
public:
    struct Chooser
    {
        tw::ChooserRequest request;
        std::function<void (const juce::Array<juce::File>&)> done;
    };
    struct Confirm
    {
        juce::File file;
        std::function<void (bool)> done;
    };

    juce::Array<juce::File> reveals;
    juce::StringArray urls;
    juce::Array<juce::File> documents;
    std::vector<Chooser> choosers;
    std::vector<Confirm> confirms;
    std::vector<juce::StringArray> drags;
    bool acceptDrags = true;
    /** Told of every call: its name ("reveal", "choose", "confirm", "drag", "url", "document") and its files. */
    std::function<void (const juce::String& call, const juce::StringArray& paths)> onCall;

    void reveal (const juce::File& f) override
    {
        reveals.add (f);
        tell ("reveal", { f.getFullPathName() });
    }
    bool openUrl (const juce::String& url) override
    {
        urls.add (url);
        tell ("url", { url });
        return true;
    }
    bool openDocument (const juce::File& f) override
    {
        documents.add (f);
        tell ("document", { f.getFullPathName() });
        return true;
    }
    void choose (const tw::ChooserRequest& r, std::function<void (const juce::Array<juce::File>&)> done) override
    {
        choosers.push_back ({ r, std::move (done) });
        tell ("choose", { r.start.getFullPathName() });
    }
    void confirmReplace (const juce::File& f, std::function<void (bool)> done) override
    {
        confirms.push_back ({ f, std::move (done) });
        tell ("confirm", { f.getFullPathName() });
    }
    bool dragFilesOut (const juce::StringArray& paths) override
    {
        drags.push_back (paths);
        tell ("drag", paths);
        return acceptDrags;
    }

    /** Answers the latest chooser with one file, or with none (cancelled). */
    void answerChooser (const juce::File& f = {})
    {
        juce::Array<juce::File> results;
        if (f != juce::File())
            results.add (f);
        choosers.back().done (results);
    }

private:
    void tell (const juce::String& call, const juce::StringArray& paths)
    {
        if (onCall)
            onCall (call, paths);
    }
};
} // namespace twtest

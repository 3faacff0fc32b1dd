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

    void reveal (const juce::File& f) override { reveals.add (f); }
    bool openUrl (const juce::String& url) override { urls.add (url); return true; }
    bool openDocument (const juce::File& f) override { documents.add (f); return true; }
    void choose (const tw::ChooserRequest& r, std::function<void (const juce::Array<juce::File>&)> done) override
    {
        choosers.push_back ({ r, std::move (done) });
    }
    void confirmReplace (const juce::File& f, std::function<void (bool)> done) override
    {
        confirms.push_back ({ f, std::move (done) });
    }
    bool dragFilesOut (const juce::StringArray& paths) override
    {
        drags.push_back (paths);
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
};
} // namespace twtest

#pragma once

#include <juce_core/juce_core.h>

#include <vector>

#include "FakeDesktop.h"
#include "editor/EditorHost.h"

namespace twtest
{
/** A window for the editor core: records what it emits and takes resizes. */
class FakeEditorHost : public tw::EditorHost
{
public:
    struct Event
    {
        juce::String id;
        juce::var payload;
        juce::String type() const { return payload["type"].toString(); }
    };

    bool visible = true;
    int width = 1320, height = 825;
    int fit = 2560; // the widest window the screen takes
    int firstClickRuns = 0;
    std::vector<Event> events;
    std::function<void (const Event&)> onEmit;
    FakeDesktop fakeDesktop;

    tw::Desktop& desktop() override { return fakeDesktop; }

    bool pageVisible() const override { return visible; }
    void emitToPage (const juce::Identifier& id, const juce::var& payload) override
    {
        // Page messages cross the bridge as JSON: keep a copy the sender cannot change.
        Event e { id.toString(), juce::JSON::parse (juce::JSON::toString (payload, true)) };
        events.push_back (e);
        if (onEmit)
            onEmit (e);
    }
    int windowWidth() const override { return width; }
    int widestFit() const override { return fit; }
    void setWindowSize (int w, int h) override
    {
        width = w;
        height = h;
    }
    bool takeFirstClick() override
    {
        ++firstClickRuns;
        return true;
    }
    int quitRequests = 0;
    void quitApplication() override { ++quitRequests; }

    std::vector<Event> ofType (const juce::String& t) const
    {
        std::vector<Event> r;
        for (const auto& e : events)
            if (e.type() == t)
                r.push_back (e);
        return r;
    }
};
} // namespace twtest

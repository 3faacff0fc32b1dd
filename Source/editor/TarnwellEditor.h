#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include "editor/EditorCore.h"
#include "editor/EditorHost.h"
#include "marrowby/LooksBridge.h"
#include "marrowby/WebUpdateBridge.h"
#include "platform/Desktop.h"

class TarnwellProcessor;

/** The plug-in window: one web view showing the embedded page, the native end of
    the message bridge and the 33 ms state push (the logic lives in EditorCore). */
class TarnwellEditor : public juce::AudioProcessorEditor,
                       private juce::Timer,
                       private tw::EditorHost
{
public:
    explicit TarnwellEditor (TarnwellProcessor&);
    ~TarnwellEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    tw::EditorCore& core() { return editorCore; }

    /** Opens the logo chooser; a stored logo shows in the page at once. */
    void chooseLogo();

private:
    /** Only the embedded page may load in this view (and so talk to the bridge). */
    class PageView : public juce::WebBrowserComponent
    {
    public:
        using juce::WebBrowserComponent::WebBrowserComponent;
        bool pageAboutToLoad (const juce::String& url) override;
    };

    void timerCallback() override;
    bool pageVisible() const override;
    void emitToPage (const juce::Identifier& eventId, const juce::var& payload) override;
    int windowWidth() const override { return getWidth(); }
    void setWindowSize (int w, int h) override { setBounds (getX(), getY(), w, h); }
    int widestFit() const override;
    /** Shrinks the window once it is shown when its frame makes it larger than the screen. */
    void fitToScreen();
    bool takeFirstClick() override;
    tw::Desktop& desktop() override { return *desktopOfWindow; }
    void quitApplication() override;

    juce::WebBrowserComponent::Options makeOptions();

    TarnwellProcessor& processor;
    std::unique_ptr<tw::Desktop> desktopOfWindow; // before the core, which takes it
    tw::EditorCore editorCore;
    // Before the web view: its listener is part of the view's options.
    marrowby::WebUpdateBridge updateBridge { marrowby::thisPlugin(),
                                             [this] (const juce::Identifier& id, const juce::var& v) { emitToPage (id, v); } };
    // The product registers its looks under one name in both builds, so they share one choice.
    marrowby::looks::WebLooksBridge looks { "Tarnwell" };
    PageView webView;
    bool fittedOnScreen = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TarnwellEditor)
};

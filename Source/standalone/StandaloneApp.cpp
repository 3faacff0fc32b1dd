// The Standalone app: JUCE's own plug-in window, audio set-up and state file (the same
// "~/.config/<name>.settings" as before), in an application that also ends cleanly when the
// system asks: SIGTERM and SIGINT end it as the window's close does, saving the plug-in's
// state first, and so does Ctrl+Q (Cmd+Q on macOS), from the window or from the page.
#include <juce_core/system/juce_TargetPlatform.h>
#include <juce_audio_plugin_client/detail/juce_CheckSettingMacros.h>
#include <juce_audio_plugin_client/detail/juce_IncludeSystemHeaders.h>
#include <juce_audio_plugin_client/detail/juce_IncludeModuleHeaders.h>
#include <juce_audio_plugin_client/detail/juce_PluginUtilities.h>
#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_extra/juce_gui_extra.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include "standalone/QuitSignals.h"

namespace
{
/** The plug-in's window; Ctrl+Q there quits the app. (Keys typed into the page reach the page,
    which asks for the same through its "quit" message.) */
class Window final : public juce::StandaloneFilterWindow
{
public:
    using StandaloneFilterWindow::StandaloneFilterWindow;

    bool keyPressed (const juce::KeyPress& key) override
    {
        if (key == juce::KeyPress ('q', juce::ModifierKeys::commandModifier, 0))
        {
            if (auto* app = juce::JUCEApplicationBase::getInstance())
                app->systemRequestedQuit();
            return true;
        }
        return StandaloneFilterWindow::keyPressed (key);
    }
};

class App final : public juce::JUCEApplication
{
public:
    App()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = juce::CharPointer_UTF8 (JucePlugin_Name);
        options.filenameSuffix = ".settings";
        options.osxLibrarySubFolder = "Application Support";
       #if JUCE_LINUX || JUCE_BSD
        options.folderName = "~/.config";
       #endif
        appProperties.setStorageParameters (options);
    }

    const juce::String getApplicationName() override { return juce::CharPointer_UTF8 (JucePlugin_Name); }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
            pluginHolder = makeHolder(); // no display: the plug-in runs without a window
        else
        {
            window = std::make_unique<Window> (getApplicationName(),
                                               juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                                               makeHolder());
            window->setVisible (true);
        }
        // After JUCE's own SIGINT handler (which quits without saving): ours takes its place.
        signals = std::make_unique<tw::QuitSignals> ([this] { systemRequestedQuit(); });
    }

    void shutdown() override
    {
        signals = nullptr;
        pluginHolder = nullptr;
        window = nullptr;
        appProperties.saveIfNeeded();
    }

    /** The window's close, a signal, Ctrl+Q: the state is saved, then the app quits. */
    void systemRequestedQuit() override
    {
        if (pluginHolder != nullptr)
            pluginHolder->savePluginState();
        if (window != nullptr)
            window->pluginHolder->savePluginState();
        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            // A dialog was open: it closes first, then the quit comes again.
            juce::Timer::callAfterDelay (100, [] {
                if (auto* app = juce::JUCEApplicationBase::getInstance())
                    app->systemRequestedQuit();
            });
            return;
        }
        quit();
    }

private:
    std::unique_ptr<juce::StandalonePluginHolder> makeHolder()
    {
       #ifdef JucePlugin_PreferredChannelConfigurations
        constexpr juce::StandalonePluginHolder::PluginInOuts channels[] { JucePlugin_PreferredChannelConfigurations };
        const juce::Array<juce::StandalonePluginHolder::PluginInOuts> channelConfig (channels, juce::numElementsInArray (channels));
       #else
        const juce::Array<juce::StandalonePluginHolder::PluginInOuts> channelConfig;
       #endif
        return std::make_unique<juce::StandalonePluginHolder> (appProperties.getUserSettings(), false, juce::String {}, nullptr,
                                                               channelConfig, false);
    }

    juce::ApplicationProperties appProperties;
    std::unique_ptr<Window> window;
    std::unique_ptr<juce::StandalonePluginHolder> pluginHolder;
    std::unique_ptr<tw::QuitSignals> signals;
};
} // namespace

JUCE_CREATE_APPLICATION_DEFINE (App)

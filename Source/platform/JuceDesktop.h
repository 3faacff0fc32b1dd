#pragma once

#include "platform/Desktop.h"

namespace tw
{
/** The parts of the desktop that JUCE provides alike on every system: choosers,
    the replace question and external file drags. Each system's form adds the
    file browser and the default applications. */
class JuceDesktop : public Desktop
{
public:
    explicit JuceDesktop (juce::Component* dragSource) : source (dragSource) {}
    ~JuceDesktop() override;

    void choose (const ChooserRequest& request, std::function<void (const juce::Array<juce::File>&)> done) override;
    void confirmReplace (const juce::File& file, std::function<void (bool)> done) override;
    bool dragFilesOut (const juce::StringArray& paths) override;

private:
    juce::Component* source;
    std::unique_ptr<juce::FileChooser> chooser;
    // Answers that arrive after this object is gone are dropped.
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
};
} // namespace tw

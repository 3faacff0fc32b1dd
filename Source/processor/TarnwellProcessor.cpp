/*
 * Sets up and tears down the plug-in instance and answers the host's general questions about
 * buses, tail and editor. The constructor binds the parameters, readies the audio units with
 * default sizes and loads the demo, whose analysis then runs on a pool thread; the destructor
 * stops every helper before the members go. The rest passes small values between threads: page
 * texts and the pattern under pageTextLock, user messages as a queue under toastLock.
 */
#include "processor/TarnwellProcessor.h"

#include "listening/StemFiles.h"
#include "platform/Folders.h"

// Static because it runs while the base class is being constructed, before any member exists. The
// MIDI-effect build gets no audio buses at all.
TarnwellProcessor::BusesProperties TarnwellProcessor::makeBuses()
{
    BusesProperties buses;
    if (! isMidiFxBuild)
        buses = buses.withOutput ("Output", juce::AudioChannelSet::stereo(), true)
                     .withInput ("Sidechain", juce::AudioChannelSet::stereo(), true);
    return buses;
}

TarnwellProcessor::TarnwellProcessor()
    : juce::AudioProcessor (makeBuses()),
      params (*this, nullptr, "Tarnwell", createLayout())
{
    const auto& ids = paramIds();
    for (int i = 0; i < tw::kNumParams; ++i)
    {
        paramValues[(size_t) i] = params.getRawParameterValue (ids[i]);
        // getDefaultValue is normalised to 0..1, so it is converted to the parameter's own units,
        // the form in which the raw values are read.
        if (auto* p = dynamic_cast<juce::RangedAudioParameter*> (params.getParameter (ids[i])))
            paramDefaults[(size_t) i] = p->convertFrom0to1 (p->getDefaultValue());
    }

    tw::registerStemFormats (audioFormats);

    // The audio thread's buffers exist before the first prepareToPlay.
    monoBuffer.assign ((size_t) (2 * preparedBlock), 0.0f);
    // The units start from the members' initial values, a block of 512 samples at 44100 Hz.
    duck.prepare (preparedBlock);
    phoneFilter.design (sampleRateNow);
    limiter.prepare (sampleRateNow);

    // A juce::Timer needs the message loop, so the sweep runs, once a second, only where a message
    // manager already exists; asking must not create one.
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        keepTimer.startTimer (1000);

    // A new instance plays in the demo's analysed tone as soon as its analysis is in.
    loadDemo (true);
}

TarnwellProcessor::~TarnwellProcessor()
{
    // The worker and the timer both call back into this object, so they stop before any member is
    // destroyed.
    stopChromaWorker();
    keepTimer.stopTimer();
    // Raised before the wait so that a running analysis can end early.
    analysisAbort = true;
    // A job that outlives its time-out is still running: wait on rather than
    // free what it uses.
    while (! analysisPool.removeAllJobs (true, 4000))
        juce::Thread::sleep (10);
}

const juce::String TarnwellProcessor::getName() const
{
    return isMidiFxBuild ? "Tarnwell MIDI" : "Tarnwell";
}

juce::AudioProcessorValueTreeState::ParameterLayout TarnwellProcessor::createLayout()
{
    return tw::createParameterLayout();
}

const juce::StringArray& TarnwellProcessor::paramIds()
{
    return tw::parameterIds();
}

vt::VoiceParams TarnwellProcessor::readParams() const noexcept
{
    return tw::readVoiceParams (paramValues);
}

bool TarnwellProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    // The main output set is asked for only when there is an output bus.
    const auto out = layouts.outputBuses.isEmpty() ? juce::AudioChannelSet() : layouts.getMainOutputChannelSet();
    if (isMidiFxBuild)
        return layouts.outputBuses.isEmpty() || out.isDisabled() || out == juce::AudioChannelSet::stereo();
    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
        return false;
    // Input bus 0 is the side chain. A size of 0 means it is absent or disabled, which is accepted
    // as well as mono and stereo.
    const auto side = layouts.inputBuses.isEmpty() ? juce::AudioChannelSet() : layouts.getChannelSet (true, 0);
    return side.size() == 0 || side == juce::AudioChannelSet::mono() || side == juce::AudioChannelSet::stereo();
}

// prepareToPlay and processBlock: ProcessorAudio.cpp.

double TarnwellProcessor::getTailLengthSeconds() const
{
    if (isMidiFxBuild)
        return 0.5;
    // The release setting is stretched and held between 0.5 and 3 s: 0.1 gives 0.39, raised to
    // 0.5; 0.5 gives 1.35; 1.5 gives 3.75, cut to 3.
    return juce::jlimit (0.5, 3.0, (double) param (tw::pRel) * 2.4 + 0.15);
}

juce::AudioProcessorEditor* TarnwellProcessor::createEditor()
{
    return createTarnwellEditor (*this);
}

bool TarnwellProcessor::hasEditor() const
{
    return true;
}

// getStateInformation and setStateInformation: ProcessorSavedState.cpp.

bool TarnwellProcessor::setPageText (PageText which, const juce::String& text)
{
    const juce::ScopedLock sl (pageTextLock);
    // A reference, so the assignment below writes to the chosen member; skin is the fallback for
    // anything but cap and studio.
    auto& slot = which == PageText::cap ? capJson : which == PageText::studio ? studioJson : skinName;
    if (slot == text)
        return false;
    slot = text;
    return true;
}

juce::String TarnwellProcessor::pageText (PageText which) const
{
    const juce::ScopedLock sl (pageTextLock);
    return which == PageText::cap ? capJson : which == PageText::studio ? studioJson : skinName;
}

juce::var TarnwellProcessor::patternForPage() const
{
    const juce::ScopedLock sl (pageTextLock);
    // The lock guards the var itself; an object or array inside it is shared by reference count,
    // so a caller should treat it as read-only.
    return patternVar;
}

void TarnwellProcessor::setPatternForPage (const juce::var& v)
{
    const juce::ScopedLock sl (pageTextLock);
    patternVar = v;
}

void TarnwellProcessor::toast (const juce::String& text)
{
    const juce::ScopedLock sl (toastLock);
    toasts.add (text);
}

juce::String TarnwellProcessor::popToast()
{
    const juce::ScopedLock sl (toastLock);
    // An empty string marks the end of the queue, so a caller can take messages until it gets one.
    if (toasts.isEmpty())
        return {};
    auto t = toasts[0];
    toasts.remove (0);
    return t;
}

juce::File TarnwellProcessor::appSupportFolder() { return juce::File (tw::productFolders (tw::currentFolderRoots()).appSupport); }
juce::File TarnwellProcessor::brandFolder() { return juce::File (tw::productFolders (tw::currentFolderRoots()).brand); }
juce::File TarnwellProcessor::musicFolder() { return juce::File (tw::productFolders (tw::currentFolderRoots()).music); }
juce::File TarnwellProcessor::midiFolder() { return juce::File (tw::productFolders (tw::currentFolderRoots()).midi); }

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // The host's plug-in wrapper takes ownership of the instance.
    return new TarnwellProcessor();
}

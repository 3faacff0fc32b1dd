// The editor opened and closed many times in the real web view while another thread sets
// random parameter values (as a host's automation does) and an audio thread processes, with
// saves and restores in between: a rare race between the window, the parameters and the
// audio thread has a chance to show (under TW_SANITIZE=1 with the sanitizers watching).
#include <juce_gui_extra/juce_gui_extra.h>

#include <atomic>
#include <csignal>
#include <iostream>
#include <thread>

#include "WebViewTestMain.h"
#include "editor/TarnwellEditor.h"
#include "processor/TarnwellProcessor.h"

namespace
{
class PlayingHead : public juce::AudioPlayHead
{
public:
    std::atomic<double> ppq { 0.0 };
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (120.0);
        info.setPpqPosition (ppq.load());
        info.setTimeSignature (TimeSignature { 4, 4 });
        info.setIsPlaying (true);
        return info;
    }
};

class Stress : private juce::Timer
{
public:
    int result = 0;

    void start (int cyclesToRun)
    {
        cycles = cyclesToRun;
        processor.setPlayHead (&head);
        processor.setRateAndBufferSizeDetails (48000.0, 256);
        processor.prepareToPlay (48000.0, 256);
        processor.setPatternFromVar (juce::JSON::parse (R"({"bars":1,"notes":[{"step":0,"len":2,"m":40},{"step":8,"len":2,"m":47}]})"));
        processor.modeRequest = 3;
        audio = std::thread ([this] { audioLoop(); });
        automation = std::thread ([this] { automationLoop(); });
        startTimer (20);
    }

    void stop()
    {
        stopTimer();
        editor = nullptr;
        running = false;
        audio.join();
        automation.join();
        std::cout << cyclesDone << " windows opened and closed, " << blocks.load() << " blocks processed, "
                  << changes.load() << " parameter changes, output " << (finite.load() ? "finite" : "NOT FINITE") << "\n";
        result = finite.load() && cyclesDone == cycles ? 0 : 1;
    }

private:
    void audioLoop()
    {
        juce::AudioBuffer<float> buffer (std::max (2, processor.getTotalNumInputChannels() + processor.getTotalNumOutputChannels()), 256);
        juce::MidiBuffer midi;
        juce::Random r (1);
        while (running)
        {
            buffer.clear();
            midi.clear();
            if (r.nextInt (40) == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 36 + r.nextInt (24), (juce::uint8) 100), r.nextInt (256));
            processor.processBlock (buffer, midi);
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    if (! std::isfinite (buffer.getSample (c, i)))
                        finite = false;
            head.ppq = head.ppq.load() + 256.0 / 48000.0 * 2.0;
            ++blocks;
            std::this_thread::sleep_for (std::chrono::microseconds (500));
        }
    }

    void automationLoop()
    {
        juce::Random r (2);
        const auto& ps = processor.getParameters();
        while (running)
        {
            ps[r.nextInt (ps.size())]->setValueNotifyingHost (r.nextFloat());
            ++changes;
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
    }

    void timerCallback() override
    {
        const auto now = juce::Time::getMillisecondCounter();
        if (editor == nullptr)
        {
            if (cyclesDone == cycles)
            {
                juce::MessageManager::getInstance()->stopDispatchLoop();
                return;
            }
            editor.reset (processor.createEditor());
            editor->setVisible (true);
            editor->addToDesktop (0);
            openedAt = now;
            openFor = (juce::uint32) random.nextInt ({ 30, 900 });
        }
        else if (now - openedAt > openFor)
        {
            // A host saves and restores the project while the window is open, then closes it.
            juce::MemoryBlock state;
            processor.getStateInformation (state);
            processor.setStateInformation (state.getData(), (int) state.getSize());
            editor = nullptr;
            ++cyclesDone;
        }
    }

    TarnwellProcessor processor;
    PlayingHead head;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::thread audio, automation;
    std::atomic<bool> running { true }, finite { true };
    std::atomic<long> blocks { 0 }, changes { 0 };
    juce::Random random { 3 };
    int cycles = 0, cyclesDone = 0;
    juce::uint32 openedAt = 0, openFor = 0;
};
} // namespace

int main (int argc, char** argv)
{
    return twtest::webViewTestMain (argc, argv, [&] {
        Stress stress;
        stress.start (argc >= 2 ? juce::String (argv[1]).getIntValue() : 40);
        juce::MessageManager::getInstance()->runDispatchLoop();
        stress.stop();
        return stress.result;
    });
}

// Editing in the plug-in's own window, hosted through JUCE's VST3 hosting as a DAW does: a node drag
// and Ctrl+Z given as real pointer and key input on the display, heard by the host as gestures.
#include <juce_audio_processors/juce_audio_processors.h>

#include "e2e/FakeInput.h"
#include "e2e/HostedPlugin.h"
#include "support/DesktopTestSupport.h"
#include "support/HostRecorder.h"

#include <gtest/gtest.h>


namespace
{
constexpr unsigned long controlKey = 0xffe3; // Control_L
constexpr unsigned long zKey = 0x007a;

void pump (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

int indexNamed (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (auto* p : plugin.getParameters())
        if (p->getName (64) == name)
            return p->getParameterIndex();
    return -1;
}
} // namespace

TEST (HostedUndo, ADragAndCtrlZInTheHostedWindowReachTheHostInGestures)
{
    FakeInput input;
    ASSERT_TRUE (input.ready()) << "the X test extension is needed (libxtst6)";

    auto plugin = loadPlugin();
    HostRecorder host;
    plugin->addListener (&host);
    const int on = indexNamed (*plugin, "Band 3 On");
    const int freq = indexNamed (*plugin, "Band 3 Freq");
    const int gain = indexNamed (*plugin, "Band 3 Gain");
    ASSERT_GE (on, 0);
    ASSERT_GE (freq, 0);
    ASSERT_GE (gain, 0);
    auto value = [&] (int index) { return plugin->getParameters()[index]->getValue(); };
    const float freqBefore = value (freq), gainBefore = value (gain), onBefore = value (on);

    std::unique_ptr<juce::AudioProcessorEditor> window (plugin->createEditorIfNeeded());
    ASSERT_NE (window, nullptr);
    ignoreXErrors();
    window->setTopLeftPosition (40, 30);
    window->setVisible (true);
    window->addToDesktop (0);
    pump (400);

    // Band 3 rests off, a Bell at 200 Hz and 0 dB: its node sits a third of the way across the
    // graph (10, 86, 1160 x 468 in the window) on the 0 dB line.
    const auto origin = window->getScreenPosition();
    const auto nodeAt = origin + juce::Point<int> (10 + 1160 / 3, 86 + 468 / 2);
    input.moveTo (nodeAt);
    pump (80);
    input.mouseButton (true);
    pump (80);
    for (int i = 1; i <= 5; ++i)
    {
        input.moveTo (nodeAt + juce::Point<int> (16 * i, -12 * i));
        pump (60);
    }
    input.mouseButton (false);
    pump (200);

    EXPECT_GT (value (on), 0.5f);
    EXPECT_GT (value (freq), freqBefore);
    EXPECT_GT (value (gain), gainBefore);
    for (int index : {on, freq, gain})
        EXPECT_TRUE (host.heardAsOneGesture (index)) << plugin->getParameters()[index]->getName (32);

    host.events.clear();
    input.chord ({controlKey}, zKey);
    pump (300);
    EXPECT_EQ (value (on), onBefore);
    EXPECT_EQ (value (freq), freqBefore);
    EXPECT_EQ (value (gain), gainBefore);
    for (int index : {on, freq, gain})
        EXPECT_TRUE (host.heardAsOneGesture (index)) << plugin->getParameters()[index]->getName (32) << " undone";

    window.reset();
    plugin->removeListener (&host);
}

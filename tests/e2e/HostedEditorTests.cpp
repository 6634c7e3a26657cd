// Opens the plug-in's window through JUCE's VST3 hosting of the built bundle, as a DAW does.
#include <juce_audio_processors/juce_audio_processors.h>

#include "e2e/FakeInput.h"
#include "e2e/HostedPlugin.h"
#include "e2e/ScreenPixels.h"
#include "editor/TavroGlideEditor.h"
#include "processor/TavroGlideProcessor.h"
#include "editor/WindowSettings.h"
#include "support/DesktopTestSupport.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{

/** Puts a host window on screen, as a DAW shows it; the hosted view follows its size only then. */
void showOnDesktop (juce::Component& window)
{
    ignoreXErrors();
    window.setVisible (true);
    window.addToDesktop (0);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
}
} // namespace

TEST (HostedEditor, OpensAtItsDefaultSizeAndReopensAtTheLastOne)
{
    auto plugin = loadPlugin();
    ASSERT_TRUE (plugin->hasEditor());

    std::unique_ptr<juce::AudioProcessorEditor> window (plugin->createEditorIfNeeded());
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getWidth(), 1180);
    EXPECT_EQ (window->getHeight(), 690);

    // The host shows the window, resizes it, closes it and opens it again.
    showOnDesktop (*window);
    window->setSize (1000, 600);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    window.reset();

    std::unique_ptr<juce::AudioProcessorEditor> reopened (plugin->createEditorIfNeeded());
    ASSERT_NE (reopened, nullptr);
    EXPECT_EQ (reopened->getWidth(), 1000);
    EXPECT_EQ (reopened->getHeight(), 600);

    // The size is part of the saved state: a fresh instance given it opens at that size too.
    juce::MemoryBlock state;
    plugin->getStateInformation (state);
    reopened.reset();

    auto other = loadPlugin();
    other->setStateInformation (state.getData(), (int) state.getSize());
    std::unique_ptr<juce::AudioProcessorEditor> third (other->createEditorIfNeeded());
    ASSERT_NE (third, nullptr);
    EXPECT_EQ (third->getWidth(), 1000);
    EXPECT_EQ (third->getHeight(), 600);
}

TEST (HostedIdle, AnIdleWindowLetsTheMessageThreadSleep)
{
    auto plugin = loadPlugin();
    plugin->prepareToPlay (48000, 512); // nothing is played: the window has nothing to show moving
    std::unique_ptr<juce::AudioProcessorEditor> window (plugin->createEditorIfNeeded());
    ASSERT_NE (window, nullptr);
    showOnDesktop (*window);
    // The first paints, then the three seconds after which a window gives back its paint image.
    messageloop::runMessagesFor (3600);

    const long before = messageloop::voluntarySleeps();
    ASSERT_GE (before, 0);
    messageloop::runMessagesFor (1000);
    const long wakes = messageloop::voluntarySleeps() - before;
    // What still wakes the thread, about 100 times a second here: the window's 30 Hz check for
    // changes, the plug-in's 10 Hz housekeeping, and the host's own timers and loop. A frame timer
    // kept running by each window, the host's and the plug-in's, would add 100 a second each on
    // this display.
    EXPECT_LT (wakes, 200);
    window.reset();
}

TEST (HostedIdle, AWindowShowingSoundWakesOnlyForWhatItPaints)
{
    auto plugin = loadPlugin();
    plugin->prepareToPlay (48000, 512);
    std::unique_ptr<juce::AudioProcessorEditor> window (plugin->createEditorIfNeeded());
    ASSERT_NE (window, nullptr);
    showOnDesktop (*window);

    // Noise played into the plug-in at the pace of real time, as a host plays a track: the spectra,
    // the meter and the visualiser move, and the window repaints on every one of its 30 Hz ticks.
    std::atomic<bool> playing { true };
    std::thread player ([&plugin, &playing] {
        auto input = noise (2, 512);
        juce::MidiBuffer midi;
        while (playing.load())
        {
            auto block = input;
            plugin->processBlock (block, midi);
            std::this_thread::sleep_for (std::chrono::microseconds (10667));
        }
    });
    messageloop::runMessagesFor (1500);
    const long before = messageloop::voluntarySleeps();
    messageloop::runMessagesFor (1000);
    const long wakes = messageloop::voluntarySleeps() - before;
    playing = false;
    player.join();

    // What wakes an idle window (about 100 a second here), the repaints' wakes (150 to 165 in all
    // here), and no more: a frame timer left running between the repaints would add 100 a second
    // on this display (about 310 in all).
    ASSERT_GE (before, 0);
    EXPECT_LT (wakes, 220);
    window.reset();
}

TEST (HostedPointer, TheWindowOnScreenShowsExactlyWhatTheEditorDraws)
{
    // The window skips clearing what it repaints (it is opaque): every pixel the host shows must
    // still be the editor's own, none left over from an earlier paint.
    FakeInput input;
    ASSERT_TRUE (input.ready()) << "the X test extension is needed (libxtst6)";
    input.moveTo ({ 1590, 1190 }); // away from the window, so that no control shows a hover
    auto plugin = loadPlugin();
    plugin->prepareToPlay (48000, 512);
    std::unique_ptr<juce::AudioProcessorEditor> window (plugin->createEditorIfNeeded());
    ASSERT_NE (window, nullptr);
    window->setTopLeftPosition (30, 30);
    showOnDesktop (*window);
    messageloop::runMessagesFor (1500);
    const auto shown = screenPixels (window->getScreenBounds());
    ASSERT_TRUE (shown.isValid()) << "the display's pixels could not be read";

    // The same editor, drawn in this process into an image.
    TavroGlideProcessor local;
    local.prepareToPlay (48000, 512);
    std::unique_ptr<juce::AudioProcessorEditor> editor (local.createEditor());
    ASSERT_EQ (editor->getBounds().withZeroOrigin(), window->getBounds().withZeroOrigin());
    // Its first ticks bring the band panel up to date; on a busy machine the timer alone might not
    // have run by the time of the snapshot.
    auto& localWindow = dynamic_cast<TavroGlideEditor&> (*editor);
    for (int tick = 0; tick < 3; ++tick)
        localWindow.timerCallback();
    messageloop::runMessagesFor (300);
    const auto drawn = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);

    int differing = 0;
    juce::Point<int> firstDifference;
    for (int y = 0; y < drawn.getHeight(); ++y)
        for (int x = 0; x < drawn.getWidth(); ++x)
        {
            const auto a = shown.getPixelAt (x, y), b = drawn.getPixelAt (x, y);
            const int difference = std::max ({ std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                                               std::abs (a.getBlue() - b.getBlue()) });
            if (difference > 8 && differing++ == 0)
                firstDifference = { x, y };
        }
    EXPECT_EQ (differing, 0) << "first at " << firstDifference.toString();
    editor.reset();
    window.reset();
}

TEST (HostedPointer, TheSizeMenuScalesTheHostedWindowAndTheHostFollows)
{
    FakeInput input;
    ASSERT_TRUE (input.ready()) << "the X test extension is needed (libxtst6)";
    auto plugin = loadPlugin();
    std::unique_ptr<juce::AudioProcessorEditor> window (plugin->createEditorIfNeeded());
    ASSERT_NE (window, nullptr);
    window->setTopLeftPosition (20, 20);
    showOnDesktop (*window);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);

    // The size button sits in the footer, left of the link: a click opens the menu at the pointer,
    // and the keys choose its fourth entry, 150 %.
    input.moveTo (window->getScreenPosition() + juce::Point<int> (930, 680));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (80);
    input.mouseButton (true);
    input.mouseButton (false);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
    constexpr unsigned long downKey = 0xff54, returnKey = 0xff0d;
    for (int i = 0; i < 4; ++i)
    {
        input.chord ({}, downKey);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (60);
    }
    input.chord ({}, returnKey);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (500);

    EXPECT_EQ (window->getWidth(), 1770);
    EXPECT_EQ (window->getHeight(), 1035);
    window.reset();

    // The scale is the window's own setting: the next window opens at it too.
    std::unique_ptr<juce::AudioProcessorEditor> reopened (plugin->createEditorIfNeeded());
    ASSERT_NE (reopened, nullptr);
    EXPECT_EQ (reopened->getWidth(), 1770);
    reopened.reset();
    WindowSettings::defaultFile().deleteFile(); // later windows in this process open at 100 %
}

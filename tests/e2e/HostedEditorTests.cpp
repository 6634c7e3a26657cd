// Opens the plug-in's window through JUCE's VST3 hosting of the built bundle, as a DAW does.
#include <juce_audio_processors/juce_audio_processors.h>

#include "e2e/HostedPlugin.h"
#include "support/DesktopTestSupport.h"

#include <gtest/gtest.h>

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

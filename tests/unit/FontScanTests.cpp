// The window's first opening must not wait while JUCE opens every installed font. A font folder of
// the test's own, handed to JUCE's scan, shows whether the scan ran: reading a file moves its
// access time on.
#include "editor/TavroGlideEditor.h"
#include "TavroFonts.h"

#include <gtest/gtest.h>

#include <cstdlib>

TEST (FontScan, OpeningAndDrawingTheWindowNeverScansTheInstalledFonts)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("tavro-font-scan-" + juce::Uuid().toString());
    ASSERT_TRUE (folder.createDirectory());
    const auto probe = folder.getChildFile ("probe.ttf");
    ASSERT_TRUE (probe.replaceWithData (TavroFonts::DejaVuSansMono_ttf, (size_t) TavroFonts::DejaVuSansMono_ttfSize));
    const auto longAgo = juce::Time::getCurrentTime() - juce::RelativeTime::days (2);
    const auto readSinceLongAgo = [&] { return probe.getLastAccessTime() > longAgo + juce::RelativeTime::hours (1); };

    ASSERT_TRUE (probe.setLastAccessTime (longAgo));
    juce::MemoryBlock contents;
    probe.loadFileAsData (contents);
    if (!readSinceLongAgo())
    {
        folder.deleteRecursively();
        GTEST_SKIP() << "this file system does not record reads";
    }
    ASSERT_TRUE (probe.setLastAccessTime (longAgo));
    setenv ("JUCE_FONT_PATH", folder.getFullPathName().toRawUTF8(), 1);

    {
        TavroGlideProcessor processor;
        processor.prepareToPlay (48000.0, 512);
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        editor->createComponentSnapshot (editor->getLocalBounds());
    }
    EXPECT_FALSE (readSinceLongAgo()) << "the installed fonts were scanned";

    // A lookup by name does scan them, and the probe sees that.
    juce::Font::findAllTypefaceNames();
    const bool scanSeen = readSinceLongAgo();
    unsetenv ("JUCE_FONT_PATH");
    folder.deleteRecursively();
    if (!scanSeen)
        GTEST_SKIP() << "the fonts were scanned earlier in this process";
}

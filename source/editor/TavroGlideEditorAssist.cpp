// The assistant's editor side: LEARN and GENERATE with the live harvester, ANALYZE FILE and dropped
// files with the file analyzer, the fit strength, writing a fit to the parameters, and the status line.
#include "look/Palette.h"
#include "editor/TavroGlideEditor.h"
#include "engine/Parameters.h"

namespace
{
/** File names the assistant accepts, tested in this order, ignoring case. */
constexpr const char* acceptedWildcards[] = {"*.wav", "*.aif", "*.aiff", "*.flac", "*.mp3", "*.m4a", "*.ogg"};

/** Delay between two looks at whether the audio thread has taken up a stop request. */
constexpr int harvestPollDelayMs = 80;
/** Looks after the first before a stop that the audio thread never took up is forced. */
constexpr int maxHarvestPolls = 8;
/** How long a new analysis waits for the previous job's thread, which has already reported, to end. */
constexpr int threadEndWaitMs = 250;
/** Less learned audio than this is not worth a fit. */
constexpr double minimumLearnedSeconds = 1.0;

bool isAcceptedAudioFile (const juce::String& name)
{
    for (const auto* wildcard : acceptedWildcards)
        if (name.matchesWildcard (wildcard, true))
            return true;
    return false;
}

juce::String chooserPatterns()
{
    juce::StringArray patterns;
    for (const auto* wildcard : acceptedWildcards)
        patterns.add (wildcard);
    return patterns.joinIntoString (";");
}

juce::String joined (const juce::String& first, const juce::String& second)
{
    return first + assist::statusSeparator() + second;
}

juce::String notEnoughLearnedText()
{
    return joined ("Not enough audio learned", "was the song playing?");
}
} // namespace

void TavroGlideEditor::setStatus (const juce::String& text, bool positive)
{
    statusLabel.setText (text, juce::dontSendNotification);
    statusLabel.setColour (juce::Label::textColourId,
                           positive ? Palette::hot.withAlpha (0.85f) : Palette::dimText);
}

//==============================================================================
bool TavroGlideEditor::isInterestedInFileDrag (const juce::StringArray& files)
{
    for (const auto& name : files)
        if (isAcceptedAudioFile (name))
            return true;
    return false;
}

void TavroGlideEditor::fileDragEnter (const juce::StringArray&, int, int)
{
    graph.setDropHighlight (true);
}

void TavroGlideEditor::fileDragExit (const juce::StringArray&)
{
    graph.setDropHighlight (false);
}

void TavroGlideEditor::filesDropped (const juce::StringArray& files, int, int)
{
    graph.setDropHighlight (false);
    for (const auto& name : files)
    {
        if (isAcceptedAudioFile (name))
        {
            analyzeFile (juce::File (name));
            return;
        }
    }
}

void TavroGlideEditor::analyzeClicked()
{
    if (analysisRunning)
        return;

    fileChooser = std::make_unique<juce::FileChooser> ("Analyze a song", juce::File(), chooserPatterns(),
                                                       true, false, nullptr);
    const auto chooserFlags =
        juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
    fileChooser->launchAsync (
        chooserFlags,
        [safeThis = juce::Component::SafePointer<TavroGlideEditor> (this)] (const juce::FileChooser& chooser)
        {
            const auto file = chooser.getResult();
            if (safeThis != nullptr && file.existsAsFile())
                safeThis->analyzeFile (file);
        });
}

void TavroGlideEditor::analyzeFile (const juce::File& file)
{
    if (analysisRunning)
        return;

    const int job = analysisJob + 1;
    auto onDone = [safeThis = juce::Component::SafePointer<TavroGlideEditor> (this),
                   job] (std::shared_ptr<assist::AssistSnapshot> result, juce::String message)
    {
        if (safeThis != nullptr)
            safeThis->analysisFinished (job, std::move (result), message);
    };

    // The previous job has reported; its thread may still be returning from its run, with nothing
    // left to do. Should it not end in time, the request is dropped like any during an analysis.
    if (analyzer.isThreadRunning())
        analyzer.waitForThreadToExit (threadEndWaitMs);
    if (!analyzer.start (file, std::move (onDone)))
        return;

    analysisRunning = true;
    hasSnapshot = false;
    analysisJob = job;
    setStatus ("Analyzing " + file.getFileName() + " 0%", true);
}

void TavroGlideEditor::analysisFinished (int job, std::shared_ptr<assist::AssistSnapshot> result,
                                         const juce::String& message)
{
    if (job != analysisJob)
        return;

    // Cleared before the fit, so the status it shows stays and a strength change from now on fits
    // again, even while the analyzer's thread is still finishing.
    analysisRunning = false;

    if (result == nullptr)
    {
        setStatus (message, false);
        return;
    }

    snapshot = *result;
    hasSnapshot = true;
    generateBandFit();
}

//==============================================================================
void TavroGlideEditor::learnClicked()
{
    if (!learnButton.getToggleState())
    {
        finishLearning (false);
        return;
    }

    learnStartGeneration = processor.learnGeneration.load();
    processor.learnState.store (learnStartRequested);
    hasSnapshot = false;
    setStatus (joined ("Learning", "play the song"), true);
}

void TavroGlideEditor::refreshAssistStatus()
{
    if (analysisRunning)
    {
        const int percent = (int) (analyzer.progress.load() * 100.0f);
        setStatus (joined ("Analyzing", juce::String (percent) + "%"), true);
        return;
    }

    if (processor.learnState.load() == learnLearning)
    {
        const int seconds = (int) processor.harvester.getSecondsLearned();
        setStatus (joined ("Learning", juce::String (seconds) + " s"), true);

        // Also brings a newly opened editor in line with a learn run that is still going on.
        if (!learnButton.getToggleState())
            learnButton.setToggleState (true, juce::dontSendNotification);
    }
}

void TavroGlideEditor::finishLearning (bool generateAfter)
{
    // The exchanges leave a state alone that the audio thread has moved on in the meantime.
    int expected = learnStartRequested;
    if (processor.learnState.compare_exchange_strong (expected, learnIdle))
    {
        // The start was never taken up: no audio arrived.
        setStatus (notEnoughLearnedText(), false);
        return;
    }

    expected = learnLearning;
    processor.learnState.compare_exchange_strong (expected, learnStopRequested);
    pollHarvest (0, generateAfter);
}

void TavroGlideEditor::pollHarvest (int attempt, bool generateAfter)
{
    if (processor.learnState.load() == learnStopRequested)
    {
        if (attempt < maxHarvestPolls)
        {
            juce::Timer::callAfterDelay (
                harvestPollDelayMs,
                [safeThis = juce::Component::SafePointer<TavroGlideEditor> (this), attempt, generateAfter]
                {
                    if (safeThis != nullptr)
                        safeThis->pollHarvest (attempt + 1, generateAfter);
                });
            return;
        }

        // The host stopped processing: end the run here and take what the harvester holds.
        int expected = learnStopRequested;
        processor.learnState.compare_exchange_strong (expected, learnIdle);
    }

    if (processor.learnGeneration.load() == learnStartGeneration ||
        processor.harvester.getSecondsLearned() < minimumLearnedSeconds)
    {
        setStatus (notEnoughLearnedText(), false);
        return;
    }

    snapshot = processor.harvester.snapshot();
    hasSnapshot = true;

    if (generateAfter)
    {
        generateBandFit();
        return;
    }

    setStatus (joined (juce::String ((int) snapshot.secondsLearned()) + " s learned", "press GENERATE"),
               true);
}

//==============================================================================
void TavroGlideEditor::generateClicked()
{
    if (analysisRunning)
        return;

    if (learnButton.getToggleState())
    {
        learnButton.setToggleState (false, juce::dontSendNotification);
        finishLearning (true);
        return;
    }

    generateBandFit();
}

void TavroGlideEditor::generateBandFit (int strength)
{
    if (!hasSnapshot)
    {
        setStatus (joined ("Nothing learned yet", "drop a file or use LEARN"), false);
        return;
    }

    const int s = strength < 0 ? getFitStrength() : juce::jlimit (0, 2, strength);
    const auto result = assist::computeBandFit (snapshot, s);
    if (!result.ok)
    {
        setStatus (result.message, false);
        return;
    }

    applyFit (result, s);
}

void TavroGlideEditor::applyFit (const assist::FitResult& result, int strength)
{
    // A fit is a whole setup: bands it does not write end up off, and the globals neutral. It is
    // one step of the history, and the strength it was made at is part of that step.
    std::vector<std::pair<juce::String, float>> settings;
    settings.reserve (result.params.size());
    for (const auto& write : result.params)
        settings.emplace_back (write.id, write.value);

    auto& edits = processor.edits();
    edits.applySetup ("Fit: " + strengthName (strength), EditKind::fit, settings,
                      [&edits, strength]
                      {
                          edits.setSetting ("fitStrength", strength);
                          edits.setSetting ("presetName", juce::String());
                          edits.setSetting ("presetEdited", false);
                      });
    fitStepSerial = edits.history().currentSerial();

    int band = 0;
    for (const auto& write : result.params)
    {
        if (write.id.startsWith ("b") && write.id.endsWith ("_on"))
        {
            band = juce::jlimit (0, numBands - 1, write.id.substring (1, 2).getIntValue());
            break;
        }
    }
    graph.selectedBand = band;
    graph.repaint();
    attachBand (band);

    fitApplied = true;
    refreshStrengthButtons();
    refreshHistoryButtons();
    setStatus (assist::appliedFitStatus (result), true);
}

//==============================================================================
bool TavroGlideEditor::fitIsUntouched() const
{
    return fitApplied && hasSnapshot && processor.edits().history().currentSerial() == fitStepSerial;
}

void TavroGlideEditor::setFitStrength (int strength)
{
    const int s = juce::jlimit (0, 2, strength);

    // Before any edit after a fit, a strength click fits anew from the same snapshot. Once the
    // user has edited, it only chooses the strength of the next GENERATE and keeps the edits.
    if (fitIsUntouched() && !analysisRunning)
    {
        generateBandFit (s);
        return;
    }

    auto& edits = processor.edits();
    edits.begin ("Fit strength: " + strengthName (s), EditKind::setting);
    edits.setSetting ("fitStrength", s);
    edits.end();
    refreshStrengthButtons();

    if (fitApplied && hasSnapshot && !analysisRunning)
        setStatus (joined (strengthName (s) + " for the next GENERATE", "your edits are kept"), true);
}

int TavroGlideEditor::getFitStrength() const
{
    return juce::jlimit (0, 2, (int) processor.apvts.state.getProperty ("fitStrength", 1));
}

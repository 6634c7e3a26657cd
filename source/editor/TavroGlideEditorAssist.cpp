// The assistant's editor side: LEARN and GENERATE with the live harvester, ANALYZE FILE and dropped
// files with the file analyzer, the fit strength, writing a fit to the parameters, and the status line.
#include "look/Palette.h"
#include "editor/TavroGlideEditor.h"
#include "processor/Parameters.h"
#include "assist/ReferenceMatch.h"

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

void TavroGlideEditor::fileDragEnter (const juce::StringArray&, int x, int y)
{
    showDropTarget (true, {x, y});
}

void TavroGlideEditor::fileDragMove (const juce::StringArray&, int x, int y)
{
    showDropTarget (true, {x, y});
}

void TavroGlideEditor::fileDragExit (const juce::StringArray&)
{
    showDropTarget (false, {});
}

void TavroGlideEditor::showDropTarget (bool dragging, juce::Point<int> position)
{
    const bool overReference = dragging && referenceButton.getBounds().contains (content.getLocalPoint (this, position));
    graph.setDropHighlight (dragging && !overReference);
    if (overReference)
        referenceButton.setColour (juce::TextButton::buttonColourId, Palette::hot.withAlpha (0.45f));
    else
        referenceButton.removeColour (juce::TextButton::buttonColourId);
}

void TavroGlideEditor::filesDropped (const juce::StringArray& files, int x, int y)
{
    showDropTarget (false, {});
    const bool ontoReference = referenceButton.getBounds().contains (content.getLocalPoint (this, juce::Point<int> (x, y)));
    for (const auto& name : files)
    {
        if (isAcceptedAudioFile (name))
        {
            analyzeFile (juce::File (name), ontoReference);
            return;
        }
    }
}

void TavroGlideEditor::analyzeClicked()
{
    chooseFileToAnalyze ("Analyze a song", false);
}

void TavroGlideEditor::chooseReferenceClicked()
{
    chooseFileToAnalyze ("Choose a reference track", true);
}

void TavroGlideEditor::chooseFileToAnalyze (const juce::String& title, bool asReference)
{
    if (analysisRunning)
        return;

    fileChooser = std::make_unique<juce::FileChooser> (title, juce::File(), chooserPatterns(), true, false, nullptr);
    const auto chooserFlags =
        juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
    fileChooser->launchAsync (
        chooserFlags,
        [safeThis = juce::Component::SafePointer<TavroGlideEditor> (this), asReference] (const juce::FileChooser& chooser)
        {
            const auto file = chooser.getResult();
            if (safeThis != nullptr && file.existsAsFile())
                safeThis->analyzeFile (file, asReference);
        });
}

void TavroGlideEditor::analyzeFile (const juce::File& file, bool asReference)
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
    analysingReference = asReference;
    analysingName = file.getFileName();
    // A reference's analysis leaves the track's snapshot as it is: GENERATE matches it afterwards.
    if (!asReference)
        hasSnapshot = false;
    analysisJob = job;
    setStatus ("Analyzing " + juce::String (asReference ? "reference " : "") + file.getFileName() + " 0%", true);
}

void TavroGlideEditor::analysisFinished (int job, std::shared_ptr<assist::AssistSnapshot> result,
                                         const juce::String& message)
{
    if (job != analysisJob)
        return;

    // Cleared before the fit, so the status it shows stays and a strength change from now on fits
    // again, even while the analyzer's thread is still finishing.
    analysisRunning = false;

    if (result == nullptr && analysingReference)
    {
        // A reference is held to its own length; the file's name says which file failed.
        const bool tooShort = message == assist::fileTooShortMessage;
        setStatus (joined (analysingName, tooShort ? assist::referenceTooShortMessage : message), false);
        return;
    }

    if (result == nullptr)
    {
        setStatus (message, false);
        return;
    }

    if (analysingReference)
    {
        referenceAnalysed (*result, analysingName);
        return;
    }

    takeSnapshot (*result);
    generateBandFit();
}

void TavroGlideEditor::takeSnapshot (const assist::AssistSnapshot& learned)
{
    snapshot = learned;
    hasSnapshot = true;
    trackCurve.reset();
    if (snapshot.frameCount > 0)
        trackCurve = assist::makeSpectrumCurve (snapshot);
    graph.setLongTermSpectra (trackCurve, shownReference.has_value() ? std::optional (shownReference->curve)
                                                                      : std::nullopt);
}

//==============================================================================
void TavroGlideEditor::referenceAnalysed (const assist::AssistSnapshot& reference, const juce::String& name)
{
    if (!assist::holdsEnoughForReference (reference))
    {
        setStatus (joined (name, assist::referenceTooShortMessage), false);
        return;
    }

    auto& edits = processor.edits();
    edits.begin ("Reference: " + name, EditKind::setting);
    processor.setMatchReference ({name, assist::makeSpectrumCurve (reference)});
    edits.end();
    refreshReference();
    refreshHistoryButtons();
    setStatus (joined ("Reference: " + name, hasSnapshot ? "GENERATE matches the track to it"
                                                         : "drop the track or LEARN, then GENERATE"),
               true);
}

void TavroGlideEditor::clearReferenceClicked()
{
    if (!shownReference.has_value())
        return;

    auto& edits = processor.edits();
    edits.begin ("Clear reference", EditKind::setting);
    processor.clearMatchReference();
    edits.end();
    refreshReference();
    refreshHistoryButtons();
    setStatus (joined ("Reference cleared", "GENERATE fits to the track's trend"), true);
}

void TavroGlideEditor::refreshReference()
{
    auto stored = processor.getMatchReference();
    const bool same = stored.has_value() == shownReference.has_value()
                   && (!stored.has_value()
                       || (stored->name == shownReference->name && stored->curve.levelDb == shownReference->curve.levelDb));
    if (same)
        return;

    shownReference = std::move (stored);
    if (shownReference.has_value())
    {
        referenceButton.setButtonText (shownReference->name);
        referenceButton.setTooltip ("Reference: " + shownReference->name
                                    + ". GENERATE matches the track's tonal balance to it. Click or drop a file "
                                      "here to choose another.");
    }
    else
    {
        referenceButton.setButtonText ("REFERENCE");
        referenceButton.setTooltip ("Choose a reference track (a finished mix, a record you admire): GENERATE "
                                    "then matches the track's tonal balance to it. You can also drop a file "
                                    "on this button.");
    }
    clearReferenceButton.setVisible (shownReference.has_value());
    graph.setLongTermSpectra (trackCurve, shownReference.has_value() ? std::optional (shownReference->curve)
                                                                      : std::nullopt);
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

    takeSnapshot (processor.harvester.snapshot());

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
    const bool matching = shownReference.has_value();
    const auto result = matching ? assist::computeReferenceMatch (snapshot, shownReference->curve, s)
                                 : assist::computeBandFit (snapshot, s);
    if (!result.ok)
    {
        setStatus (result.message, false);
        return;
    }

    applyFit (result, s, matching);
}

void TavroGlideEditor::applyFit (const assist::FitResult& result, int strength, bool matched)
{
    // A fit is a whole setup: bands it does not write end up off, and the globals neutral. It is
    // one step of the history, and the strength it was made at is part of that step.
    std::vector<std::pair<juce::String, float>> settings;
    settings.reserve (result.params.size());
    for (const auto& write : result.params)
        settings.emplace_back (write.id, write.value);

    auto& edits = processor.edits();
    edits.applySetup ((matched ? "Match: " : "Fit: ") + strengthName (strength), EditKind::fit, settings,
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
    setStatus (matched ? assist::referenceMatchStatus (result) : assist::appliedFitStatus (result), true);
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

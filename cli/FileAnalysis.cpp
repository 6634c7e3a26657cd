/*
 * Runs a file analysis to completion for the command line. problemReading checks that the file
 * opens and decodes before any thread starts. analyseFile starts a FileAnalyzer whose callback
 * fills a shared Completion, then polls until the result arrives or an interrupt is requested,
 * reporting progress each pass. The ostream overload wraps this in a ProgressBar that appears only
 * once progress is first reported.
 */
#include "FileAnalysis.h"

#include "FileChecks.h"
#include "Interrupt.h"
#include "ProgressBar.h"
#include "assist/FileAnalyzer.h"

#include <atomic>

namespace cli
{
namespace
{
/** Why no reader can be made for file, or an empty string. */
juce::String problemReading (const juce::File& file)
{
    if (auto problem = problemOpeningForReading (file); problem.isNotEmpty())
        return problem;

    // A throwaway reader with the basic formats turns an undecodable file into a short message
    // before the analysis starts.
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    if (std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (file)) == nullptr)
        return assist::cantReadFileMessage;
    return {};
}
} // namespace

FileAnalysisResult analyseFile (const juce::File& file, const std::function<void (float)>& onProgress)
{
    if (auto problem = problemReading (file); problem.isNotEmpty())
        return {{}, problem};

    // Shared with the completion call, which may in principle outlive this function's wait.
    struct Completion
    {
        FileAnalysisResult result;
        juce::WaitableEvent done;
        std::atomic<bool> arrived{false};
    };
    // Captured by the callback, so the result and event live as long as either side holds them.
    auto completion = std::make_shared<Completion>();

    assist::FileAnalyzer analyzer;
    const bool started = analyzer.start (
        file,
        [completion] (std::shared_ptr<assist::AssistSnapshot> snapshot, juce::String message)
        {
            completion->result.snapshot = std::move (snapshot);
            completion->result.message = message;
            completion->arrived.store (true);
            completion->done.signal();
        });
    if (!started)
        return {{}, "could not start the analysis thread"};

    auto* messageManager = juce::MessageManager::getInstance();
    const bool onMessageThread = messageManager->isThisTheMessageThread();
    // The loop tests the atomic flag rather than the event. On the message thread it pumps the
    // dispatch loop for 20 ms so queued messages still run; elsewhere it waits on the event for up
    // to 20 ms. Each pass checks for an interrupt and reports progress.
    while (!completion->arrived.load())
    {
        if (interruptRequested())
            return {{}, "interrupted", true}; // the analyzer stops its thread and makes no call
        if (onMessageThread)
            messageManager->runDispatchLoopUntil (20);
        else
            completion->done.wait (20);
        if (onProgress)
            onProgress (analyzer.progress.load());
    }
    // A final 1.0 lets the bar end full even if the last poll saw less.
    if (onProgress)
        onProgress (1.0f);
    return completion->result;
}

FileAnalysisResult analyseFile (const juce::File& file, std::ostream& progress)
{
    std::unique_ptr<ProgressBar> bar;
    auto result = analyseFile (file,
                               [&] (float fraction)
                               {
                                   // Created on the first report, so a failure before the loop
                                   // starts prints no bar.
                                   if (bar == nullptr)
                                       bar = std::make_unique<ProgressBar> (progress, "Analyzing");
                                   bar->update (fraction);
                               });
    // An interrupted run leaves the bar unfinished.
    if (bar != nullptr && !result.interrupted)
        bar->finish();
    return result;
}
} // namespace cli

#include "FileAnalysis.h"

#include "FileChecks.h"
#include "Interrupt.h"
#include "ProgressBar.h"
#include "assist/FileAnalyzer.h"

namespace cli
{
namespace
{
/** Why no reader can be made for file, or an empty string. */
juce::String problemReading (const juce::File& file)
{
    if (auto problem = problemOpeningForReading (file); problem.isNotEmpty())
        return problem;

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    if (std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (file)) == nullptr)
        return assist::cantReadFileMessage;
    return {};
}
} // namespace

FileAnalysisResult analyseFile (const juce::File& file, std::ostream& progress)
{
    if (auto problem = problemReading (file); problem.isNotEmpty())
        return {{}, problem};

    // Shared with the completion call, which may in principle outlive this function's loop.
    auto result = std::make_shared<FileAnalysisResult>();
    auto done = std::make_shared<bool> (false);

    assist::FileAnalyzer analyzer;
    const bool started = analyzer.start (
        file,
        [result, done] (std::shared_ptr<assist::AssistSnapshot> snapshot, juce::String message)
        {
            result->snapshot = std::move (snapshot);
            result->message = message;
            *done = true;
        });
    if (!started)
        return {{}, "could not start the analysis thread"};

    ProgressBar bar (progress, "Analyzing");
    auto* messageManager = juce::MessageManager::getInstance();
    while (!*done)
    {
        if (interruptRequested())
            return {{}, "interrupted", true}; // the analyzer stops its thread and makes no call
        messageManager->runDispatchLoopUntil (20);
        bar.update (analyzer.progress.load());
    }
    bar.finish();
    return *result;
}
} // namespace cli

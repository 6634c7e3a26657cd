#include "FileAnalysis.h"

#include "ProgressBar.h"
#include "assist/FileAnalyzer.h"

namespace cli
{
FileAnalysisResult analyseFile (const juce::File& file, std::ostream& progress)
{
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
        return {{}, "Could not start the analysis thread"};

    ProgressBar bar (progress, "Analyzing");
    auto* messageManager = juce::MessageManager::getInstance();
    while (!*done)
    {
        messageManager->runDispatchLoopUntil (20);
        bar.update (analyzer.progress.load());
    }
    bar.finish();
    return *result;
}
} // namespace cli

/*
 * Turns the input names of a render batch into a list of input and output pairs, and refuses the
 * batch before any rendering starts. extensionForFormat maps a --format word to the extension that
 * BatchNaming carries. outputFileName applies that naming to one input. planBatch builds the items
 * one by one, checking each output's format and bit depth as it goes, then checks the whole list
 * for outputs that hit an input or each other. When it fails, plan may still hold the items built
 * before the failure.
 */
#include "BatchPlan.h"

#include "Command.h"
#include "FileChecks.h"

namespace cli
{
std::optional<juce::String> extensionForFormat (const juce::String& format)
{
    // Trimming and lowercasing lets " FLAC " match and return ".flac"; any other word, including
    // an empty one, gives nullopt.
    const auto lower = format.trim().toLowerCase();
    for (const auto* known : {"wav", "aiff", "flac", "ogg"})
        if (lower == known)
            return "." + lower;
    return std::nullopt;
}

juce::String outputFileName (const juce::File& input, const BatchNaming& naming)
{
    // JUCE extensions keep their dot. With the default suffix and no extension, "take.aiff"
    // becomes "take-glide.aiff"; with ".wav" it becomes "take-glide.wav".
    const auto extension = naming.extension.isNotEmpty() ? naming.extension : input.getFileExtension();
    return input.getFileNameWithoutExtension() + naming.suffix + extension;
}

juce::Result planBatch (const juce::StringArray& inputNames, const BatchNaming& naming, BitDepth depth,
                        std::vector<BatchItem>& plan)
{
    plan.clear();
    // The user-facing name uses the folder as typed, falling back to its full path, with one '/'
    // appended: "out" gives "out/take-glide.wav".
    const auto folderName = naming.outDirName.isNotEmpty() ? naming.outDirName : naming.outDir.getFullPathName();
    const auto prefix = folderName.endsWithChar ('/') ? folderName : folderName + "/";
    for (const auto& name : inputNames)
    {
        BatchItem item;
        item.input = fileFromArgument (name.toStdString());
        item.inputName = name;
        const auto outName = outputFileName (item.input, naming);
        item.output = naming.outDir.getChildFile (outName);
        item.outputName = prefix + outName;

        // The format comes only from the output's extension, so the message separates a missing
        // extension from one no writer handles.
        if (!outputFormatFor (item.output).isValid())
        {
            const auto extension = item.output.getFileExtension();
            return juce::Result::fail (
                item.inputName + ": " +
                (extension.isEmpty() ? juce::String ("no extension to name the output's format")
                                     : "can't write \"" + extension + "\" files") +
                "; choose one with --format wav|aiff|flac|ogg");
        }
        if (auto problem = bitDepthProblem (item.output, depth); problem.isNotEmpty())
            return juce::Result::fail (item.outputName + ": " + problem);
        plan.push_back (item);
    }

    // This runs only after all items exist, so a clash with a later input is still found. Inputs
    // are compared for every j, including j equal to i, which catches an empty suffix with an
    // unchanged extension. Outputs are compared only with earlier ones, so each clashing pair is
    // reported once, earlier input first.
    for (size_t i = 0; i < plan.size(); ++i)
    {
        for (size_t j = 0; j < plan.size(); ++j)
            if (isSameFile (plan[i].output, plan[j].input))
                return juce::Result::fail (plan[i].outputName + ": is the same file as the input " +
                                           plan[j].inputName + "; choose another --suffix or --out-dir");
        for (size_t j = 0; j < i; ++j)
            if (isSameFile (plan[i].output, plan[j].output))
                return juce::Result::fail (plan[j].inputName + " and " + plan[i].inputName + " would both write " +
                                           plan[i].outputName);
    }
    return juce::Result::ok();
}
} // namespace cli

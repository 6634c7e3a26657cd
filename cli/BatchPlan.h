#pragma once

#include "OutputFormat.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace cli
{
/** One file of a render batch: where it comes from and where it goes, as files and as named to
    the user. */
struct BatchItem
{
    juce::File input, output;
    juce::String inputName, outputName;
};

/** How render names its outputs when given a folder (--out-dir, --suffix, --format). */
struct BatchNaming
{
    juce::File outDir;
    /** The folder as the user named it, for messages and output names. */
    juce::String outDirName;
    juce::String suffix = "-glide";
    /** The extension every output takes (".wav", ".aiff", ".flac", ".ogg"), or empty for the input's own. */
    juce::String extension;
};

/** The extension --format names ("wav", "aiff", "flac", "ogg"; any case), or nothing. */
std::optional<juce::String> extensionForFormat (const juce::String& format);

/** The output name of input under naming: the input's stem, the suffix, then the extension. */
juce::String outputFileName (const juce::File& input, const BatchNaming& naming);

/** Plans a batch: one output per input, named by naming, in the order of the inputs (named as the
    user gave them). Fails, before any work, with the message for a usage error when an output
    could not be written in its format or at depth, when two inputs would write the same output,
    or when an output is one of the inputs (however it is reached). */
juce::Result planBatch (const juce::StringArray& inputNames, const BatchNaming& naming, BitDepth depth,
                        std::vector<BatchItem>& plan);
} // namespace cli

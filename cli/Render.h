#pragma once

#include "assist/BandFit.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <ostream>
#include <vector>

namespace cli
{
/** What `render` was asked to do. */
struct RenderRequest
{
    juce::File input;
    juce::File output;
    juce::File pluginBundle;
    /** The input and output as the user named them, for messages (the full paths when empty). */
    juce::String inputName, outputName;
    /** Name of the factory preset to start from, empty for none. */
    juce::String presetName;
    /** That preset's settings (plain values), written first, over the defaults. */
    std::vector<assist::FitParam> presetSettings;
    /** Strength index (0 SOFT, 1 NORMAL, 2 DEEP) of the fit of the input to apply next, if any. */
    std::optional<int> fitStrength;
    /** Plain parameter values written last, in order. */
    std::vector<assist::FitParam> settings;
};

/** Host-sized block the plug-in is run with. */
inline constexpr int renderBlockSize = 512;

/** Every parameter write of a render, in the order they are made over the defaults: the preset's
    settings, then the fit's writes, then the --set values. */
std::vector<assist::FitParam> parameterWrites (const RenderRequest& request, const assist::FitResult& fit);

/** Runs request.input through the hosted plug-in and writes request.output in the format its
    extension names (see OutputFormat.h) with the input's rate and channel count. The plug-in is
    loaded and checked before any analysis. The result appears under its name only when complete:
    it is written to a hidden temporary file beside it and moved into place at the end; on any
    failure, and when SIGINT, SIGTERM or SIGHUP arrives (see Interrupt.h), the temporary file is
    removed and the output left as it was. Failure messages start with the file they concern.
    Reports progress on progress and, on success, what was done on out. */
juce::Result render (const RenderRequest& request, std::ostream& out, std::ostream& progress);
} // namespace cli

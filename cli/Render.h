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
    /** Strength index (0 SOFT, 1 NORMAL, 2 DEEP) of the fit to apply first, if any. */
    std::optional<int> fitStrength;
    /** Plain parameter values written after the fit, in order. */
    std::vector<assist::FitParam> settings;
};

/** Host-sized block the plug-in is run with. */
inline constexpr int renderBlockSize = 512;

/** Runs request.input through the hosted plug-in and writes request.output as a 24-bit WAV file
    with the input's rate and channel count. The result appears under its name only when complete:
    it is written to a temporary file beside it and moved into place at the end. Reports progress
    on progress and, on success, what was done on out. */
juce::Result render (const RenderRequest& request, std::ostream& out, std::ostream& progress);
} // namespace cli

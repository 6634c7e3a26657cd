#pragma once

#include "OutputFormat.h"
#include "assist/BandFit.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <ostream>
#include <vector>

namespace cli
{
/** What `render` was asked to do with one file. */
struct RenderRequest
{
    juce::File input;
    juce::File output;
    juce::File pluginBundle;
    /** The input and output as the user named them, for messages (the full paths when empty). */
    juce::String inputName, outputName;
    /** Name of the preset to start from, empty for none. */
    juce::String presetName;
    /** That preset's settings (plain values), written first, over the defaults. */
    std::vector<assist::FitParam> presetSettings;
    /** Strength index (0 SOFT, 1 NORMAL, 2 DEEP) of the fit of the input to apply next, if any. */
    std::optional<int> fitStrength;
    /** The reference to match the input to, if any: its match (at fitStrength, NORMAL when none is
        given) takes the place of the fit. The name is the reference as the user named it. */
    std::optional<juce::File> matchReference;
    juce::String matchReferenceName;
    /** Plain parameter values written last, in order. */
    std::vector<assist::FitParam> settings;
    /** Sample format of WAV, AIFF and FLAC outputs (FLAC takes no floats; Ogg Vorbis ignores it). */
    BitDepth bits = BitDepth::int24;
    /** Clipping is an error (nothing written) instead of a warning. */
    bool strict = false;
};

/** How a batch of renders runs. */
struct BatchOptions
{
    /** Files rendered at once, each job with its own plug-in instance. */
    int jobs = 1;
    /** No progress line, even on a terminal. */
    bool quiet = false;
};

/** Host-sized block the plug-in is run with. */
inline constexpr int renderBlockSize = 512;

/** Every parameter write of a render, in the order they are made over the defaults: the preset's
    settings, then the fit's writes, then the --set values. */
std::vector<assist::FitParam> parameterWrites (const RenderRequest& request, const assist::FitResult& fit);

/** What to say about samples clipped by an integer output: "N samples clipped (peak +P dBFS)", and
    the remedy, "use --bits 32f, or lower out by D dB". */
juce::String clippingText (juce::int64 clipped, float peak);
juce::String clippingRemedy (float peak);

/** Renders each request: runs its input through the hosted plug-in and writes its output in the
    format its extension names (see OutputFormat.h) with the input's rate and channel count.

    The plug-in (every request names the same bundle) is loaded and checked once before any work;
    each job then keeps an instance of its own for all the files it renders. An output appears under
    its name only when complete: it is written to a hidden temporary file beside it and moved into
    place at the end; on any failure, and when SIGINT, SIGTERM or SIGHUP arrives (see Interrupt.h),
    the temporary file is removed and the output left as it was. A render into integer samples that
    clips is reported as a warning, or with request.strict fails and writes nothing. A file that
    fails does not stop the others.

    What was done (on out), warnings and failures (on err, "tavro-glide: FILE: what went wrong") are
    printed per file in the order of the requests, whatever order the jobs finish in; on a terminal
    err also shows one progress line for the batch. Returns the exit status: exitOk, exitFailed
    when any file failed, or exitInterrupted. */
int renderBatch (const std::vector<RenderRequest>& requests, const BatchOptions& options, std::ostream& out,
                 std::ostream& err);
} // namespace cli

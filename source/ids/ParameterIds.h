#pragma once

#include "ids/BandTypes.h"

#include <juce_core/juce_core.h>

/** ID of the grit's quality choice (a GritQuality), the last parameter. */
inline constexpr const char* gritQualityId = "quality";

/** The seven per-band parameter suffixes, in their host-visible order. */
inline constexpr const char* bandParameterSuffixes[] = {"on", "type", "freq", "gain", "q", "dyn", "ms"};

/** ID of a band parameter: "b" + band index (0..7) + "_" + suffix, e.g. "b3_freq". */
juce::String bandParameterId (int band, juce::StringRef suffix);

/** Default type and frequency (Hz) of each band. */
struct BandDefaults
{
    int type;
    float frequency;
};
inline constexpr BandDefaults bandDefaults[] = {
    {bandHighPass, 30.0f}, {bandLowShelf, 80.0f}, {bandBell, 200.0f},       {bandBell, 500.0f},
    {bandBell, 1200.0f},   {bandBell, 3000.0f},   {bandHighShelf, 8000.0f}, {bandLowPass, 16000.0f},
};

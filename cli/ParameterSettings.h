#pragma once

#include "HostedPlugin.h"
#include "assist/BandFit.h"

#include <juce_core/juce_core.h>

#include <optional>

namespace cli
{
/** Reads a decimal number written in full ("-3", "2.5", "1e3", "+0.5"; blanks around it allowed),
    or nothing for anything else: "1.2.3", "3dB", "", "nan", "inf". */
std::optional<double> parseNumber (const juce::String& text);

/** Reads one --set "ID=VALUE" into a plain value in the parameter's own units, checked against the
    catalogue: continuous parameters take a number inside their range; on/off parameters take the
    whole number 0 or 1; choices (band type, channel mode) take the whole-number index or the
    choice's name in any case, with or without its blank ("bell", "High Shelf", "highshelf").
    The failure message names the parameter and what it takes. */
juce::Result parseSetting (const juce::String& text, const ParameterCatalogue& catalogue,
                           assist::FitParam& setting);

/** The help's description of what --set takes: the IDs, their units and the choice names. */
juce::String settingsHelpText (const ParameterCatalogue& catalogue);
} // namespace cli

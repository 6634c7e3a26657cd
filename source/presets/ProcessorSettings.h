#pragma once

#include "presets/PresetFile.h"

#include <juce_audio_processors/juce_audio_processors.h>

/** The current setup of processor as preset settings: every RangedAudioParameter in the
    processor's order, its ID with its plain value in its own units (the value a float parameter
    holds, a choice's index, 1 for a switch whose value is above one half, else 0). Saved as a preset and loaded again, they give
    every parameter its value back. */
PresetSettings currentSettings (const juce::AudioProcessor& processor);

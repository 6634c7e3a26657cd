#pragma once

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

/** One factory preset: a name for the menu and the parameter settings it makes, in the order they
    are applied. Each setting is a parameter ID and a plain value in that parameter's own units
    (Hz, dB, q, percent, type or mode number), not a normalised one. Anything a preset does not
    list is meant to stay at its default. */
struct FactoryPreset
{
    juce::String name;
    std::vector<std::pair<juce::String, float>> settings;
};

/** The twelve factory presets in menu order. The table is built on the first call and the same
    object is returned by every call. */
const std::vector<FactoryPreset>& factoryPresets();

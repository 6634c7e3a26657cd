#include "presets/ProcessorSettings.h"

PresetSettings currentSettings (const juce::AudioProcessor& processor)
{
    PresetSettings settings;
    for (const auto* parameter : processor.getParameters())
    {
        const auto* ranged = dynamic_cast<const juce::RangedAudioParameter*> (parameter);
        if (ranged == nullptr)
            continue;

        // The value each kind of parameter holds itself, not one recomputed from the normalised
        // value, which a skewed range can move by a rounding step.
        float value = 0.0f;
        if (const auto* f = dynamic_cast<const juce::AudioParameterFloat*> (ranged))
            value = f->get();
        else if (const auto* choice = dynamic_cast<const juce::AudioParameterChoice*> (ranged))
            value = (float) choice->getIndex();
        else if (dynamic_cast<const juce::AudioParameterBool*> (ranged) != nullptr)
            value = ranged->getValue() > 0.5f ? 1.0f : 0.0f; // on above one half, as the engine reads it
        else if (const auto* whole = dynamic_cast<const juce::AudioParameterInt*> (ranged))
            value = (float) whole->get();
        else
            value = ranged->convertFrom0to1 (ranged->getValue());
        settings.emplace_back (ranged->getParameterID(), value);
    }
    return settings;
}

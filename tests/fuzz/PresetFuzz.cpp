// Fuzz target: the preset file reader on arbitrary bytes, as a user's preset folder or
// "render --preset FILE" hands it a file. A refused file has a message and gives no preset. An
// accepted one has a one-line name and finite values; written out again it reads back the same;
// and loaded into a processor (every parameter to its default, then each setting by ID, as the
// window and the command line load presets) it leaves every parameter in range and the audio finite.

#include "FuzzSupport.h"
#include "processor/TavroGlideProcessor.h"
#include "presets/PresetFile.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace
{
constexpr int blockSize = 256;

void load (TavroGlideProcessor& processor, const FactoryPreset& preset)
{
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            ranged->setValueNotifyingHost (ranged->getDefaultValue());
    for (const auto& [id, value] : preset.settings)
        if (auto* parameter = processor.apvts.getParameter (id))
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzz::initialiseJuce();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static TavroGlideProcessor processor;
    static const bool prepared = []
    {
        processor.prepareToPlay (48000.0, blockSize);
        return true;
    }();
    juce::ignoreUnused (prepared);

    const auto read = readPresetData (data, size);
    if (!read.ok)
    {
        fuzz::check (read.error.isNotEmpty(), "a refused file has no message");
        fuzz::check (read.preset.name.isEmpty() && read.preset.settings.empty(), "a refused file gave settings");
        return 0;
    }

    const auto& preset = read.preset;
    fuzz::check (preset.name.isNotEmpty() && preset.name == normalisedPresetName (preset.name),
                 "an accepted name is empty, untrimmed or not one line");
    for (const auto& setting : preset.settings)
        fuzz::check (std::isfinite (setting.second), "an accepted value is not finite");

    const auto text = presetFileText (preset.name, preset.settings);
    const auto again = readPresetData (text.toRawUTF8(), text.getNumBytesAsUTF8());
    fuzz::check (again.ok, "a preset written out again is refused");
    fuzz::check (again.preset.name == preset.name, "a preset written out again has another name");
    fuzz::check (again.preset.settings == preset.settings, "a preset written out again has other settings");

    load (processor, preset);
    for (auto* parameter : processor.getParameters())
    {
        const float value = parameter->getValue();
        fuzz::check (value >= 0.0f && value <= 1.0f, "a loaded parameter is out of range");
    }
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::Random random (1);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < blockSize; ++i)
            buffer.setSample (channel, i, random.nextFloat() - 0.5f);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < blockSize; ++i)
            fuzz::check (std::isfinite (buffer.getSample (channel, i)), "non-finite audio after loading a preset");
    return 0;
}

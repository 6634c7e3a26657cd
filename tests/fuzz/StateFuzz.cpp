// Fuzz target: the processor's setStateInformation on arbitrary bytes, as a host hands it a saved
// session. Whatever the bytes, the processor then processes finite audio (also after an A/B switch),
// saves a state that another instance reloads unchanged, and still loads a good state completely.

#include "FuzzSupport.h"
#include "processor/TavroGlideProcessor.h"

#include <cmath>
#include <cstdio>
#include <cstddef>
#include <cstdint>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;

juce::MemoryBlock savedState (TavroGlideProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

bool sameSettings (TavroGlideProcessor& a, TavroGlideProcessor& b)
{
    const auto& parametersA = a.getParameters();
    const auto& parametersB = b.getParameters();
    if (parametersA.size() != parametersB.size() || a.isBActive() != b.isBActive())
        return false;
    for (int i = 0; i < parametersA.size(); ++i)
        if (parametersA[i]->getValue() != parametersB[i]->getValue())
        {
            std::fprintf (stderr, "%s: %.9g and %.9g\n", parametersA[i]->getName (64).toRawUTF8(),
                          (double) parametersA[i]->getValue(), (double) parametersB[i]->getValue());
            return false;
        }
    return true;
}

void processNoise (TavroGlideProcessor& processor, const char* what)
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::Random random (1);
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int i = 0; i < blockSize; ++i)
            buffer.setSample (channel, i, random.nextFloat() - 0.5f);

    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);

    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int i = 0; i < blockSize; ++i)
            fuzz::check (std::isfinite (buffer.getSample (channel, i)), what);
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzz::initialiseJuce();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    // One processor for the whole run, as a host keeps its instance across session loads: every
    // input starts from the default state, which the previous input must have left loadable.
    static TavroGlideProcessor processor;
    static TavroGlideProcessor reloaded;
    static const auto defaultState = []
    {
        TavroGlideProcessor fresh;
        return savedState (fresh);
    }();
    static const bool prepared = [&]
    {
        processor.prepareToPlay (sampleRate, blockSize);
        return true;
    }();
    juce::ignoreUnused (prepared);

    processor.setStateInformation (defaultState.getData(), (int) defaultState.getSize());
    fuzz::check (savedState (processor) == defaultState, "a good state no longer loads completely");

    processor.setStateInformation (data, (int) size);
    processNoise (processor, "non-finite output after loading the bytes");

    processor.toggleAB();
    processNoise (processor, "non-finite output after switching to the other state");
    processor.toggleAB();
    processNoise (processor, "non-finite output after switching back");

    // The saved state gives another instance the same settings, on both A/B sides. (Its bytes may
    // differ: JUCE writes a parameter's value into the tree only once it has changed.)
    const auto saved = savedState (processor);
    reloaded.setStateInformation (saved.getData(), (int) saved.getSize());
    fuzz::check (sameSettings (reloaded, processor), "the saved state does not reload the same settings");
    processor.toggleAB();
    reloaded.toggleAB();
    fuzz::check (sameSettings (reloaded, processor), "the saved state does not reload the same other A/B side");
    return 0;
}

#pragma once

#include "graph/RealSpectrum.h"
#include "processor/TapRing.h"

#include <juce_dsp/juce_dsp.h>

#include <array>

/** Turns the latest 4096 samples of a tap ring into the graph's display spectrum: 240 smoothed levels
    on the logarithmic 20 Hz to 20 kHz axis, tilted by +4.5 dB per octave around 1 kHz, and three
    smoothed broadband peak levels (low, mid, high) for the visualiser. Runs on the message thread;
    all buffers are members, so analyze allocates nothing. */
class DisplayAnalyzer
{
public:
    static constexpr int numBins = 240;
    static constexpr int fftOrder = 12;
    static constexpr int fftSize = 1 << fftOrder;
    static constexpr int numRegions = 3;
    static constexpr float initialBinDb = -120.0f;
    /** The display's tilt: levels rise by this many dB per octave around 1 kHz, so pink noise is level. */
    static constexpr double tiltDbPerOctave = 4.5;

    /** Lower edge in Hz of display bin i (0..240; bin i ends where bin i + 1 starts). */
    static double binLowHz (int bin) noexcept;
    /** Centre of display bin i in Hz: the geometric mean of its edges. */
    static double binCentreHz (int bin) noexcept;

    /** Takes the ring's latest 4096 samples and moves binDb and bandLevels towards them (fast rise,
        slow fall). A sample rate (Hz) that is not positive changes nothing. Returns whether the
        spectrum moved visibly: some bin above invisibleBelowDb changed by more than 0.01 dB. */
    bool analyze (const TapRing& ring, double sampleRate) noexcept;

    /** True once silence has settled everything: every bin at the floor's level, the region levels at
        zero. While the input stays silent, analyze then returns at once without a transform, since
        the transform would find nothing to change. */
    bool isResting() const noexcept { return resting; }

    /** Levels below this are under the graph's spectrum scale: their changes are not seen. */
    static constexpr float invisibleBelowDb = -80.0f;

    /** Smoothed, tilted level of each display bin in dB. */
    std::array<float, numBins> binDb = filled (initialBinDb);
    /** Smoothed linear peak levels of the regions below 120 Hz, 120 Hz to 2 kHz, and from 2 kHz. */
    std::array<float, numRegions> bandLevels{};

private:
    static constexpr std::array<float, numBins> filled (float value) noexcept
    {
        std::array<float, numBins> levels{};
        for (auto& level : levels)
            level = value;
        return levels;
    }

    /** The transform bins each display bin covers at a sample rate, and each bin's tilt. */
    struct BinLayout
    {
        double sampleRate = 0.0;
        std::array<int, numBins> first{}, last{};
        std::array<float, numBins> tiltDb{};
        std::array<int, numBins> region{};
    };
    void layOutBins (double sampleRate) noexcept;

    RealSpectrum spectrum{fftOrder};
    juce::dsp::WindowingFunction<float> window{(size_t) fftSize, juce::dsp::WindowingFunction<float>::hann,
                                               true, 0.0f};
    void settle() noexcept;

    std::array<float, fftSize> latestBlock{};
    bool resting = false;
    std::array<float, fftSize> windowed{};
    std::array<float, fftSize / 2 + 1> magnitudes{};
    BinLayout layout;
};

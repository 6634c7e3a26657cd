#pragma once

#include "dsp/BandFilterDesign.h"

#include <array>

/** Listening to one band: the signal band-passed at the band's frequency and width, level-matched,
    in place of the full signal. Switching on or off crossfades over fadeSeconds, so it never
    clicks. A plain class the audio thread drives; nothing here allocates once prepared.

    Level match: a band-pass keeps only its share of a music-like (pink) spectrum, about its
    bandwidth in octaves out of ten, so it is raised by the square root of the inverse share, at
    most maxMakeupDb. */
class BandListen
{
public:
    static constexpr int maxChannels = 2;
    static constexpr double fadeSeconds = 0.01;
    static constexpr double maxMakeupDb = 18.0;

    void prepare (double sampleRate) noexcept;
    void reset() noexcept;

    /** Listens to a band at frequency (Hz) and q from now on (crossfading from what was heard), or,
        with on false, fades back to the full signal. Cheap when nothing changes. */
    void setTarget (bool on, double frequency, double q) noexcept;

    /** Replaces channels' samples by what is heard: unchanged while off and settled. */
    void process (float* const* channels, int numChannels, int numSamples) noexcept;

    /** True while the band-pass is heard or fading. */
    bool isActive() const noexcept { return listening || mix > 0.0; }

    /** The band-pass (constant 0 dB peak) of a band's frequency and q at a sample rate, with the
        level-matching gain folded into its numerator. */
    static BiquadCoefficients design (double sampleRate, double frequency, double q) noexcept;
    /** The level-matching gain (linear) for a band of this q. */
    static double makeupGain (double q) noexcept;

private:
    double rate = 48000.0;
    bool listening = false;
    double targetFrequency = 0.0, targetQ = 0.0;
    BiquadCoefficients coefficients;
    std::array<std::array<double, 2>, maxChannels> state{};
    double mix = 0.0; // 0 = the full signal, 1 = the band-pass
    double mixStep = 0.0;
};

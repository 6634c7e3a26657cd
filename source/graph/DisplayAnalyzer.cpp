#include "graph/DisplayAnalyzer.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr float riseFactor = 0.6f;
constexpr float fallFactor = 0.12f;
constexpr float regionRiseFactor = 0.5f;
constexpr float regionFallFactor = 0.08f;
constexpr float floorDb = -140.0f;
constexpr float silentBelowDb = -100.0f;
constexpr double lowRegionEndHz = 120.0;
constexpr double midRegionEndHz = 2000.0;
constexpr int lastUsableFftBin = DisplayAnalyzer::fftSize / 2 - 1;
// A full-scale sine under the normalised Hann window peaks at half the transform size.
constexpr float fullScaleMagnitude = (float) (DisplayAnalyzer::fftSize / 2);

// Samples below this give no transform bin above the floor (the normalised window sums to the
// transform size, so a bin is at most twice the block's peak relative to full scale).
constexpr float silentSampleBelow = 4.0e-8f;
// Region levels below this (-60 dB) change nothing the visualiser or the logo draws.
constexpr float restingRegionLevel = 1.0e-3f;

float tiltAt (double centreHz) noexcept
{
    return (float) (DisplayAnalyzer::tiltDbPerOctave * std::log2 (centreHz / 1000.0));
}

float smoothTowards (float previous, float target, float rise, float fall) noexcept
{
    return previous + (target - previous) * (target > previous ? rise : fall);
}
} // namespace

double DisplayAnalyzer::binLowHz (int bin) noexcept
{
    return 20.0 * std::pow (1000.0, (double) bin / numBins);
}

double DisplayAnalyzer::binCentreHz (int bin) noexcept
{
    return std::sqrt (binLowHz (bin) * binLowHz (bin + 1));
}

bool DisplayAnalyzer::analyze (const TapRing& ring, double sampleRate) noexcept
{
    if (!(sampleRate > 0.0))
        return false;
    bool moved = false;

    ring.noteRead();
    // One read of the write index; samples the audio thread overwrites meanwhile only touch one frame.
    const int writeIndex = ring.writeIndex.load (std::memory_order_relaxed);
    bool silent = true;
    for (int k = 0; k < fftSize; ++k)
    {
        const float x = ring.sample ((writeIndex - fftSize + k) & TapRing::mask);
        latestBlock[(size_t) k] = x;
        // Written so that a NaN counts as sound: such a block is analysed.
        silent = silent && std::abs (x) < silentSampleBelow;
    }
    if (silent && resting)
        return false;
    resting = false;

    std::copy (latestBlock.begin(), latestBlock.end(), windowed.begin());
    window.multiplyWithWindowingTable (windowed.data(), (size_t) fftSize);
    spectrum.magnitudes (windowed.data(), magnitudes.data());
    if (layout.sampleRate != sampleRate)
        layOutBins (sampleRate);

    // The loudest smoothed level in each region: the peak's amplitude is taken from it once, which is
    // the largest of the bins' amplitudes, since the conversion only grows with the level.
    std::array<float, numRegions> loudestDb;
    loudestDb.fill (std::numeric_limits<float>::lowest());
    for (int i = 0; i < numBins; ++i)
    {
        // The peak over the covered transform bins, so a narrow tone keeps its height on wide bins.
        float m = 0.0f;
        for (int k = layout.first[(size_t) i]; k <= layout.last[(size_t) i]; ++k)
            m = std::max (m, magnitudes[(size_t) k]);
        m /= fullScaleMagnitude;

        float level = m > 0.0f ? 20.0f * std::log10 (m) : floorDb;
        if (level < floorDb)
            level = floorDb;

        const auto target = level + layout.tiltDb[(size_t) i];
        auto& smoothed = binDb[(size_t) i];
        const float before = smoothed;
        smoothed = smoothTowards (smoothed, target, riseFactor, fallFactor);
        moved = moved || (std::max (before, smoothed) > invisibleBelowDb && std::abs (smoothed - before) > 0.01f);

        auto& loudest = loudestDb[(size_t) layout.region[(size_t) i]];
        loudest = std::max (loudest, smoothed);
    }

    for (size_t k = 0; k < (size_t) numRegions; ++k)
    {
        const float peak = loudestDb[k] > silentBelowDb ? std::pow (10.0f, loudestDb[k] * 0.05f) : 0.0f;
        bandLevels[k] = smoothTowards (bandLevels[k], peak, regionRiseFactor, regionFallFactor);
    }

    if (silent && !moved
        && std::all_of (bandLevels.begin(), bandLevels.end(), [] (float v) { return v < restingRegionLevel; }))
        settle();
    return moved;
}

void DisplayAnalyzer::layOutBins (double sampleRate) noexcept
{
    const double binWidth = sampleRate * std::pow (2.0, -fftOrder);
    for (int i = 0; i < numBins; ++i)
    {
        const double low = binLowHz (i);
        const double high = binLowHz (i + 1);
        // Clamped before the conversion to int, so that no sample rate can overflow it.
        const int lo = (int) std::clamp (std::trunc (low / binWidth), 1.0, (double) lastUsableFftBin);
        const int hi = std::max (lo, (int) std::clamp (std::ceil (high / binWidth), 1.0, (double) lastUsableFftBin));
        const double centre = std::sqrt (low * high);
        layout.first[(size_t) i] = lo;
        layout.last[(size_t) i] = hi;
        layout.tiltDb[(size_t) i] = tiltAt (centre);
        layout.region[(size_t) i] = centre < lowRegionEndHz ? 0 : (centre < midRegionEndHz ? 1 : 2);
    }
    layout.sampleRate = sampleRate;
}

void DisplayAnalyzer::settle() noexcept
{
    // What endless silence would leave, put in place at once.
    for (int i = 0; i < numBins; ++i)
        binDb[(size_t) i] = floorDb + tiltAt (binCentreHz (i));
    bandLevels.fill (0.0f);
    resting = true;
}

/*
 * Turns a snapshot's summed transform-bin powers into levels on two log-frequency axes: the
 * 240-point matching curve and the 52 distance bands. Both axes read the spectrum through
 * bandPower, which averages mean bin powers across a band, or interpolates between bins where the
 * band is narrower than one bin. makeSpectrumCurve floors and smooths its levels with
 * smoothAlongCurve. contentWeights grades each curve point against the curve's typical level.
 * distanceLevels can first scale every bin by an equaliser response, and spectralDistance compares
 * two band sets after removing their mean offset.
 */
#include "assist/SpectrumCurve.h"

#include <algorithm>
#include <cmath>

namespace assist
{
namespace
{
constexpr double lowestPointHz = 20.0;
constexpr double pointsPerOctave = 24.0;
// A sigma of 2 points at 24 points per octave spans 1/12 octave.
constexpr double curveSigmaPoints = 2.0; // 1/12 octave
constexpr double floorBelowLoudestDb = 90.0;

double meanBinPower (const AssistSnapshot& s, int k) noexcept
{
    // Dividing by at least 1 keeps a frameCount of 0 from dividing by zero.
    return s.sumPower[(size_t) k] / (double) std::max (s.frameCount, 1);
}

double binWidthOf (const AssistSnapshot& s) noexcept
{
    // Flooring the rate at 1 keeps a zero rate from giving a bin width of zero.
    return std::max (s.sampleRate, 1.0) / (2.0 * numSpectrumBins);
}

double levelOf (double power) noexcept
{
    // The 1e-30 keeps log10 finite for zero power, so no level falls below -300 dB.
    return 10.0 * std::log10 (std::max (power, 0.0) + 1.0e-30);
}
} // namespace

double curvePointHz (int i) noexcept
{
    // The half-point offset centres each band: point 0 sits at about 20.3 Hz and point 239 at 20 x
    // 2^(239.5/24), about 20.2 kHz.
    return lowestPointHz * std::pow (2.0, ((double) i + 0.5) / pointsPerOctave);
}

double distanceBandHz (int k) noexcept
{
    // Band 0 is at 40 Hz and band 51 at 40 x 2^8.5, about 14.5 kHz.
    return 40.0 * std::pow (2.0, (double) k / 6.0);
}

double bandPower (const AssistSnapshot& snapshot, double lowHz, double highHz, double centreHz) noexcept
{
    const double binWidth = binWidthOf (snapshot);
    constexpr int lastBin = numSpectrumBins - 1;
    // -1 is the signal that makeSpectrumCurve stops on and distanceLevels clamps to zero power.
    if (centreHz > lastBin * binWidth)
        return -1.0;

    // Bin 0 (DC) is never read.
    const int first = std::max (1, (int) std::ceil (lowHz / binWidth));
    // ceil(highHz / binWidth) - 1 is the last bin centred below highHz, so the range is half-open.
    // With a bin width of 20 Hz, 100..140 Hz gives bins 5 and 6.
    const int last = std::min (lastBin, (int) std::ceil (highHz / binWidth) - 1);
    if (first <= last)
    {
        double sum = 0.0;
        for (int k = first; k <= last; ++k)
            sum += meanBinPower (snapshot, k);
        return sum / (double) (last - first + 1);
    }

    // Narrower than a bin (low frequencies): between the two nearest bins.
    const double position = std::clamp (centreHz / binWidth, 1.0, (double) lastBin);
    // Capping k at lastBin - 1 keeps k + 1 in range when position equals lastBin; t is then 1.
    const int k = std::min ((int) position, lastBin - 1);
    const double t = position - k;
    return meanBinPower (snapshot, k) * (1.0 - t) + meanBinPower (snapshot, k + 1) * t;
}

std::array<double, numCurvePoints> smoothAlongCurve (const std::array<double, numCurvePoints>& in, double sigma,
                                                     int count)
{
    auto out = in;
    count = std::clamp (count, 0, numCurvePoints);
    if (!(sigma > 0.0))
        return out;

    // The kernel reaches 3 sigma but is capped at 63 so that it fits the 64-entry table.
    const int radius = (int) std::ceil (3.0 * sigma);
    std::array<double, 64> kernel{};
    const int usedRadius = std::min (radius, (int) kernel.size() - 1);
    for (int m = 0; m <= usedRadius; ++m)
        kernel[(size_t) m] = std::exp (-0.5 * (double) (m * m) / (sigma * sigma));

    for (int i = 0; i < count; ++i)
    {
        double weighted = 0.0, weights = 0.0;
        // The window is cut at 0 and count - 1, and the sum is divided by the weights actually
        // used. End points are therefore not pulled toward zero.
        for (int k = std::max (0, i - usedRadius); k <= std::min (count - 1, i + usedRadius); ++k)
        {
            const double w = kernel[(size_t) std::abs (k - i)];
            weighted += w * in[(size_t) k];
            weights += w;
        }
        out[(size_t) i] = weighted / std::max (weights, 1e-12);
    }
    return out;
}

SpectrumCurve makeSpectrumCurve (const AssistSnapshot& snapshot)
{
    const double halfStep = std::pow (2.0, 0.5 / pointsPerOctave);
    std::array<double, numCurvePoints> level{};
    int present = 0;
    // -400 lies below any levelOf result, so the first present point always replaces it.
    double loudest = -400.0;
    for (int i = 0; i < numCurvePoints; ++i)
    {
        const double hz = curvePointHz (i);
        const double power = bandPower (snapshot, hz / halfStep, hz * halfStep, hz);
        if (power < 0.0)
            break; // this point and all above it lie past the last bin
        level[(size_t) i] = levelOf (power);
        loudest = std::max (loudest, level[(size_t) i]);
        present = i + 1;
    }

    for (int i = 0; i < present; ++i)
        level[(size_t) i] = std::max (level[(size_t) i], loudest - floorBelowLoudestDb);
    // Points from present on are left out of the smoothing and are then set to absentLevelDb.
    const auto smoothed = smoothAlongCurve (level, curveSigmaPoints, present);

    SpectrumCurve curve;
    for (int i = 0; i < numCurvePoints; ++i)
        curve.levelDb[(size_t) i] = i < present ? (float) smoothed[(size_t) i] : absentLevelDb;
    return curve;
}

std::array<double, numCurvePoints> contentWeights (const SpectrumCurve& curve)
{
    constexpr double fullWithinDb = 35.0, noneBelowDb = 50.0;
    std::array<double, numCurvePoints> tilted{};
    double typical = 0.0, count = 0.0;
    for (int i = 0; i < numCurvePoints; ++i)
    {
        const double hz = curvePointHz (i);
        // Tilting about 1 kHz subtracts 6 dB at 250 Hz and adds 6 dB at 4 kHz.
        tilted[(size_t) i] = curve.levelDb[(size_t) i] + 3.0 * std::log2 (hz / 1000.0);
        if (curve.has (i) && hz >= 100.0 && hz <= 10000.0)
        {
            typical += tilted[(size_t) i];
            count += 1.0;
        }
    }
    // With no present points in 100 Hz..10 kHz, typical stays 0.
    typical /= std::max (count, 1.0);

    std::array<double, numCurvePoints> weights{};
    for (int i = 0; i < numCurvePoints; ++i)
        if (curve.has (i))
            weights[(size_t) i] =
                std::clamp ((tilted[(size_t) i] - (typical - noneBelowDb)) / (noneBelowDb - fullWithinDb), 0.0, 1.0);
    return weights;
}

DistanceLevels distanceLevels (const AssistSnapshot& snapshot, const std::function<double (double)>& gainDb)
{
    const double halfBand = std::pow (2.0, 1.0 / 12.0);
    const double binWidth = binWidthOf (snapshot);
    constexpr int lastBin = numSpectrumBins - 1;

    // Applying the response to each bin is the equaliser's effect on the long-term spectrum.
    AssistSnapshot shaped;
    const AssistSnapshot* source = &snapshot;
    // An empty function leaves the spectrum unshaped and reads the snapshot directly.
    if (gainDb)
    {
        shaped.frameCount = snapshot.frameCount;
        shaped.sampleRate = snapshot.sampleRate;
        // Bin 0 stays 0 in the shaped copy, since bandPower never reads it.
        for (int k = 1; k <= lastBin; ++k)
            shaped.sumPower[(size_t) k] = snapshot.sumPower[(size_t) k] * std::pow (10.0, gainDb (k * binWidth) / 10.0);
        source = &shaped;
    }

    DistanceLevels levels{};
    for (int k = 0; k < numDistanceBands; ++k)
    {
        const double hz = distanceBandHz (k);
        // Clamping at 0 turns the past-last-bin -1 into zero power, so a band above the last bin
        // reads -300 dB.
        levels[(size_t) k] = levelOf (std::max (bandPower (*source, hz / halfBand, hz * halfBand, hz), 0.0));
    }
    return levels;
}

double spectralDistance (const DistanceLevels& a, const DistanceLevels& b) noexcept
{
    double mean = 0.0;
    for (int k = 0; k < numDistanceBands; ++k)
        mean += a[(size_t) k] - b[(size_t) k];
    // Subtracting the mean difference ignores overall level: a copy 6 dB louder everywhere has
    // distance 0.
    mean /= numDistanceBands;

    double sumSquares = 0.0;
    for (int k = 0; k < numDistanceBands; ++k)
    {
        const double d = a[(size_t) k] - b[(size_t) k] - mean;
        sumSquares += d * d;
    }
    return std::sqrt (sumSquares / numDistanceBands);
}

double spectralDistance (const AssistSnapshot& a, const AssistSnapshot& b)
{
    return spectralDistance (distanceLevels (a), distanceLevels (b));
}
} // namespace assist

#include "assist/BandFit.h"

#include "ids/ParameterIds.h"

#include <algorithm>
#include <cmath>

namespace assist
{
namespace detail
{
namespace
{
const double gridRatio = gridHighHz / gridLowHz;
const double gridLogRatio = std::log (gridRatio);
} // namespace

double gridBandEdge (int j) noexcept
{
    return gridLowHz * std::pow (gridRatio, (double) j / numGridBands);
}

double gridBandCentre (int j) noexcept
{
    return std::sqrt (gridBandEdge (j) * gridBandEdge (j + 1));
}

int bandIndexFor (double hz) noexcept
{
    const double position = std::log (hz / gridLowHz) / gridLogRatio * numGridBands;
    // Clamping before rounding gives the same band and keeps lround away from NaN and infinities.
    const double clamped = position > 0.0 ? std::min (position, (double) (numGridBands - 1)) : 0.0;
    return (int) std::lround (clamped);
}

GridArray gaussianSmooth (const GridArray& in, double sigma, int numBands) noexcept
{
    if (!(sigma > 0.0))
        return in;

    numBands = std::clamp (numBands, 0, numGridBands);
    const int radius = (int) std::ceil (3.0 * sigma);
    GridArray out = in;
    for (int i = 0; i < numBands; ++i)
    {
        double weighted = 0.0, weights = 0.0;
        for (int m = -radius; m <= radius; ++m)
        {
            const int k = i + m;
            if (k < 0 || k >= numBands)
                continue;
            const double w = std::exp (-0.5 * (double) (m * m) / (sigma * sigma));
            weighted += w * in[(size_t) k];
            weights += w;
        }
        out[(size_t) i] = weighted / std::max (weights, 1e-9);
    }
    return out;
}

namespace
{
constexpr double smoothingSigma = 3.0;
constexpr double trendOutlierDb = 4.0;

/** A least-squares line through (log2 centre, smoothed level) over the trend range; bands for which
    include() is false are left out. Leaves slope and intercept unchanged with fewer than 5 bands. */
template <typename Include>
void fitTrendPass (SpectrumProfile& p, int first, int last, Include include)
{
    double m = 0.0, sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0;
    for (int j = first; j <= last; ++j)
    {
        const double x = std::log2 (p.centre[(size_t) j]);
        const double y = p.smoothedLevel[(size_t) j];
        if (!include (x, y))
            continue;
        m += 1.0;
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
    }
    if (m > 4.0)
    {
        p.slope = (m * sxy - sx * sy) / std::max (m * sxx - sx * sx, 1e-9);
        p.intercept = (sy - p.slope * sx) / m;
    }
}
} // namespace

SpectrumProfile analyseSpectrum (const AssistSnapshot& snapshot) noexcept
{
    SpectrumProfile p;

    // A rate below 1 Hz (or not a number) would make every bin index meaningless.
    const double rate = snapshot.sampleRate >= 1.0 ? snapshot.sampleRate : 1.0;
    const double binWidth = rate * (1.0 / 4096.0);
    const double frames = (double) std::max (snapshot.frameCount, 1);
    const auto binIndex = [] (double position)
    { return (int) std::clamp (position, 1.0, (double) (numSpectrumBins - 1)); };

    // Below 38.1 kHz the top bands reach past the last bin: the highest read only that bin, and at
    // a file's Nyquist frequency it holds next to nothing, so they would show a missing top end
    // that the audio never had. Only bands wholly below the last bin are measured against the
    // trend. (At a rate so low that no band lies below the last bin, every band is kept.)
    int lastOwnBand = -1;
    for (int j = 0; j < numGridBands; ++j)
        if (gridBandEdge (j + 1) / binWidth <= (double) (numSpectrumBins - 1))
            lastOwnBand = j;
    p.lastBand = lastOwnBand >= 0 ? lastOwnBand : numGridBands - 1;
    const int usedBands = p.lastBand + 1;

    for (int j = 0; j < numGridBands; ++j)
    {
        p.centre[(size_t) j] = gridBandCentre (j);

        // Bin 0 (DC) is never read; at low frequencies several grid bands read the same bins.
        const int kLo = binIndex (std::trunc (gridBandEdge (j) / binWidth));
        const int kHi = binIndex (std::ceil (gridBandEdge (j + 1) / binWidth));
        const int kLast = std::max (kHi, kLo);

        double power = 0.0, powerSq = 0.0;
        for (int k = kLo; k <= kLast; ++k)
        {
            power += snapshot.sumPower[(size_t) k];
            powerSq += snapshot.sumPowerSq[(size_t) k];
        }
        const double count = (double) (kLast - kLo + 1) * frames;
        double meanPower = power / count;
        double meanPowerSq = powerSq / count;
        if (!(meanPower > 0.0))
            meanPower = 0.0;
        if (!(meanPowerSq > 0.0))
            meanPowerSq = 0.0;

        p.level[(size_t) j] = 10.0 * std::log10 (meanPower + 1e-20);
        // E[p^2] / E[p]^2: 1 (0 dB) for a steady band, larger the more its power swings.
        p.fluctuation[(size_t) j] =
            10.0 * std::log10 (std::max (meanPowerSq / std::max (meanPower * meanPower, 1e-40), 1.0));
    }

    p.smoothedLevel = gaussianSmooth (p.level, smoothingSigma, usedBands);
    p.smoothedFluctuation = gaussianSmooth (p.fluctuation, smoothingSigma, usedBands);

    // Two passes: the second ignores the bands far from the first line, so strong resonances and
    // shelves do not tilt the trend they are measured against.
    const int first = bandIndexFor (35.0);
    const int last = std::min (bandIndexFor (16000.0), p.lastBand);
    fitTrendPass (p, first, last, [] (double, double) { return true; });
    const double slope1 = p.slope, intercept1 = p.intercept;
    fitTrendPass (p, first, last,
                  [slope1, intercept1] (double x, double y)
                  { return std::abs (y - (slope1 * x + intercept1)) <= trendOutlierDb; });

    for (int j = 0; j < usedBands; ++j)
        p.deviation[(size_t) j] =
            p.smoothedLevel[(size_t) j] - (p.slope * std::log2 (p.centre[(size_t) j]) + p.intercept);

    return p;
}

double meanDeviation (const SpectrumProfile& profile, double fromHz, double toHz) noexcept
{
    const int from = bandIndexFor (fromHz);
    const int to = std::min (bandIndexFor (toHz), profile.lastBand);
    if (to < from)
        return 0.0;

    double sum = 0.0;
    for (int j = from; j <= to; ++j)
        sum += profile.deviation[(size_t) j];
    return sum / (double) (to - from + 1);
}
} // namespace detail

namespace
{
using detail::bandIndexFor;
using detail::SpectrumProfile;

struct BellCandidate
{
    int band;
    double deviation;
};

class FitWriter
{
public:
    explicit FitWriter (FitResult& r) : result (r) {}

    void write (int band, const char* suffix, double value)
    {
        result.params.push_back ({bandParameterId (band, suffix), (float) value});
    }

    /** Writes on, type, freq, gain (when given) and q of a band and counts the move. */
    void addBand (int index, int type, double frequency, const double* gain, double q)
    {
        write (index, "on", 1.0);
        write (index, "type", (double) type);
        write (index, "freq", frequency);
        if (gain != nullptr)
            write (index, "gain", *gain);
        write (index, "q", q);
        ++result.moveCount;
    }

private:
    FitResult& result;
};

void fitHighPass (const SpectrumProfile& p, FitWriter& out)
{
    double peak = -300.0;
    for (int j = bandIndexFor (30.0); j <= std::min (bandIndexFor (16000.0), p.lastBand); ++j)
        peak = std::max (peak, p.smoothedLevel[(size_t) j]);

    // G: the lowest band within 35 dB of the loudest, where the musical content starts.
    double lowest = 30.0;
    for (int j = 0; j <= p.lastBand; ++j)
    {
        if (p.smoothedLevel[(size_t) j] > peak - 35.0)
        {
            lowest = p.centre[(size_t) j];
            break;
        }
    }

    double frequency = std::clamp (0.72 * lowest, 20.0, 42.0);
    // Rumble piled up under 45 Hz: move up to just under the content, but not above 48 Hz.
    if (detail::meanDeviation (p, 22.0, 45.0) > 2.5)
    {
        const double raised = 0.95 * lowest;
        if (raised >= frequency)
            frequency = std::min (raised, 48.0);
    }

    out.addBand (0, bandHighPass, frequency, nullptr, 0.8);
}

void fitLowShelf (const SpectrumProfile& p, double strength, FitWriter& out)
{
    const double l = detail::meanDeviation (p, 55.0, 180.0);
    if (l > 1.8)
    {
        const double gain = -std::clamp (l * 0.6 * strength, 0.0, 4.0);
        out.addBand (1, bandLowShelf, 120.0, &gain, 0.8);
    }
    else if (l < -2.5)
    {
        const double gain = std::clamp (-l * 0.45 * strength, 0.0, 2.5);
        out.addBand (1, bandLowShelf, 110.0, &gain, 0.8);
    }
}

std::vector<BellCandidate> selectBells (const SpectrumProfile& p)
{
    const auto& dev = p.deviation;
    const int first = bandIndexFor (40.0) + 4;
    const int last = bandIndexFor (14000.0) - 4;

    // Local maxima of |deviation| within +-4 bands; ties do not disqualify each other.
    std::vector<BellCandidate> candidates;
    for (int j = first; j <= last; ++j)
    {
        const double magnitude = std::abs (dev[(size_t) j]);
        if (magnitude < 1.7)
            continue;

        bool isMaximum = true;
        for (int k = std::max (j - 4, 0); k <= std::min (j + 4, detail::numGridBands - 1) && isMaximum; ++k)
            isMaximum = std::abs (dev[(size_t) k]) <= magnitude;

        if (isMaximum)
            candidates.push_back ({j, dev[(size_t) j]});
    }

    std::stable_sort (candidates.begin(), candidates.end(),
                      [] (const BellCandidate& a, const BellCandidate& b)
                      { return std::abs (a.deviation) > std::abs (b.deviation); });

    std::vector<BellCandidate> selected;
    for (const auto& candidate : candidates)
    {
        const bool tooClose = std::any_of (selected.begin(), selected.end(),
                                           [&] (const BellCandidate& s) {
                                               return std::abs (std::log2 (p.centre[(size_t) candidate.band] /
                                                                           p.centre[(size_t) s.band])) < 0.55;
                                           });
        if (tooClose)
            continue;

        selected.push_back (candidate);
        if (selected.size() == 4)
            break;
    }

    std::sort (selected.begin(), selected.end(),
               [] (const BellCandidate& a, const BellCandidate& b) { return a.band < b.band; });
    return selected;
}

void fitBells (const SpectrumProfile& p, double strength, FitWriter& out, FitResult& result)
{
    const auto& dev = p.deviation;
    int band = 2;

    for (const auto& [j, d] : selectBells (p))
    {
        if (band > 5)
            break;

        // Width between the points where the deviation has fallen to half of the peak's.
        const double half = 0.5 * std::abs (d);
        int lower = j, upper = j;
        while (lower > 0 && std::abs (dev[(size_t) lower]) > half)
            --lower;
        while (upper < detail::numGridBands - 1 && std::abs (dev[(size_t) upper]) > half)
            ++upper;
        const double octaves =
            std::log2 (p.centre[(size_t) upper] / std::max (p.centre[(size_t) lower], 1.0));
        const double q = std::clamp (1.41 / std::max (octaves, 0.15), 0.9, 6.0);

        double gain = 0.0, dyn = 0.0;
        bool dynamic = false;
        if (d > 0.0)
        {
            // Peaks that swing strongly from frame to frame are cut partly by the dynamics.
            const double cut = std::clamp (0.8 * d * strength, 0.0, 8.0);
            const double share = std::clamp ((p.smoothedFluctuation[(size_t) j] - 4.0) / 6.0, 0.0, 0.7);
            gain = (1.0 - share) * -cut;
            dyn = std::max (1.6 * share * -cut, -12.0);
            dynamic = share > 0.33;
        }
        else if (d < -2.2)
        {
            gain = std::clamp (-0.5 * d * strength, 0.0, 2.5);
        }
        else
        {
            continue; // a shallow dip is not worth a band
        }

        out.addBand (band, bandBell, p.centre[(size_t) j], &gain, q);
        if (std::abs (dyn) > 0.3)
            out.write (band, "dyn", dyn);
        if (dynamic)
            ++result.dynamicCount;
        ++band;
    }
}

void fitHighShelf (const SpectrumProfile& p, double strength, FitWriter& out)
{
    const double h = detail::meanDeviation (p, 7000.0, 15000.0);
    if (h > 1.6)
    {
        const double gain = -std::clamp (h * 0.6 * strength, 0.0, 4.0);
        out.addBand (6, bandHighShelf, 10000.0, &gain, 0.75);
    }
    else if (h < -2.2)
    {
        const double gain = std::clamp (-h * 0.5 * strength, 0.0, 3.0);
        out.addBand (6, bandHighShelf, 11000.0, &gain, 0.75);
    }
}
} // namespace

double fitStrengthFactor (int strengthIndex) noexcept
{
    switch (strengthIndex)
    {
        case 0:
            return 0.65;
        case 2:
            return 1.35;
        default:
            return 1.0;
    }
}

FitResult computeBandFit (const AssistSnapshot& snapshot, int strengthIndex)
{
    FitResult result;
    if (snapshot.frameCount < 20)
    {
        result.message = notEnoughAudioMessage;
        return result;
    }

    const double strength = fitStrengthFactor (strengthIndex);
    const auto profile = detail::analyseSpectrum (snapshot);

    FitWriter out (result);
    fitHighPass (profile, out);
    fitLowShelf (profile, strength, out);
    fitBells (profile, strength, out, result);
    fitHighShelf (profile, strength, out);

    result.ok = true;
    return result;
}

juce::String statusSeparator()
{
    return juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 "));
}

juce::String appliedFitStatus (const FitResult& result)
{
    auto text = juce::String (result.moveCount) + " moves";
    if (result.dynamicCount > 0)
        text += statusSeparator() + juce::String (result.dynamicCount) + " dynamic";
    return text + statusSeparator() + "fit applied";
}
} // namespace assist

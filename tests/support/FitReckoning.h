#pragma once

// The fit's measurements of a snapshot, reckoned again step by step from their definitions, written
// apart from the fit itself so that its tests have values it did not compute. Plain loops, literal
// grid indices, no shared helpers.

#include "assist/AssistSnapshot.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace fitreckoning
{
constexpr int bands = 168;
using Row = std::array<double, bands>;

// Grid indices of the frequencies the fit names (the log position of each, rounded).
constexpr int at22Hz = 0, at30Hz = 8, at35Hz = 12, at40Hz = 15, at45Hz = 18, at55Hz = 23, at180Hz = 52,
              at7kHz = 143, at14kHz = 160, at15kHz = 162, at16kHz = 164;

inline double edge (int j)
{
    return 22.0 * std::pow (19000.0 / 22.0, j / 168.0);
}

inline double centre (int j)
{
    return std::sqrt (edge (j) * edge (j + 1));
}

struct Reckoning
{
    Row level{}, fluctuation{}, smoothedLevel{}, smoothedFluctuation{}, deviation{};
    double slope = 0.0, intercept = 0.0;

    /** Mean deviation over grid bands from..to inclusive. */
    double meanDeviation (int from, int to) const
    {
        double sum = 0.0;
        for (int j = from; j <= to; ++j)
            sum += deviation[(size_t) j];
        return sum / (to - from + 1);
    }
};

inline Row smooth (const Row& in)
{
    Row out{};
    for (int i = 0; i < bands; ++i)
    {
        double sum = 0.0, weights = 0.0;
        for (int m = -9; m <= 9; ++m)
            if (i + m >= 0 && i + m < bands)
            {
                const double w = std::exp (-0.5 * m * m / 9.0);
                sum += w * in[(size_t) (i + m)];
                weights += w;
            }
        out[(size_t) i] = sum / weights;
    }
    return out;
}

/** Levels, fluctuations, their smoothing, the two-pass trend line over 35 Hz..16 kHz and the
    deviation, for a snapshot whose rate puts every grid band below its last bin (36.6 kHz and up). */
inline Reckoning reckon (const assist::AssistSnapshot& s)
{
    Reckoning r;
    const double binHz = s.sampleRate / 4096.0;
    for (int j = 0; j < bands; ++j)
    {
        const int first = std::clamp ((int) (edge (j) / binHz), 1, 2047);
        const int last = std::max (std::clamp ((int) std::ceil (edge (j + 1) / binHz), 1, 2047), first);
        double p = 0.0, q = 0.0;
        for (int k = first; k <= last; ++k)
        {
            p += s.sumPower[(size_t) k];
            q += s.sumPowerSq[(size_t) k];
        }
        p /= (last - first + 1) * (double) s.frameCount;
        q /= (last - first + 1) * (double) s.frameCount;
        r.level[(size_t) j] = 10.0 * std::log10 (p + 1e-20);
        r.fluctuation[(size_t) j] = 10.0 * std::log10 (std::max (q / std::max (p * p, 1e-40), 1.0));
    }
    r.smoothedLevel = smooth (r.level);
    r.smoothedFluctuation = smooth (r.fluctuation);

    for (int pass = 0; pass < 2; ++pass)
    {
        double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
        for (int j = at35Hz; j <= at16kHz; ++j)
        {
            const double x = std::log2 (centre (j));
            const double y = r.smoothedLevel[(size_t) j];
            if (pass == 1 && std::abs (y - (r.slope * x + r.intercept)) > 4.0)
                continue;
            n += 1;
            sx += x;
            sy += y;
            sxx += x * x;
            sxy += x * y;
        }
        if (n > 4)
        {
            r.slope = (n * sxy - sx * sy) / std::max (n * sxx - sx * sx, 1e-9);
            r.intercept = (sy - r.slope * sx) / n;
        }
    }
    for (int j = 0; j < bands; ++j)
        r.deviation[(size_t) j] = r.smoothedLevel[(size_t) j] - (r.slope * std::log2 (centre (j)) + r.intercept);
    return r;
}

/** One parameter write: ID and value. */
using Write = std::pair<std::string, float>;

struct Fit
{
    std::vector<Write> writes;
    int dynamicBells = 0;
};

/** The whole fit reckoned from the snapshot at strength factor s: its writes, in order, and how many
    bells are flagged dynamic. */
inline Fit reckonFit (const assist::AssistSnapshot& snapshot, double s)
{
    const Reckoning r = reckon (snapshot);
    const Row& dev = r.deviation;
    Fit fit;
    auto& out = fit.writes;
    const auto write = [&out] (int band, const char* suffix, double value)
    {
        std::string id (1, 'b');
        id += std::to_string (band);
        id += '_';
        id += suffix;
        out.emplace_back (id, (float) value);
    };

    // High-pass under the lowest content within 35 dB of the loudest band.
    double peak = -300.0;
    for (int j = at30Hz; j <= at16kHz; ++j)
        peak = std::max (peak, r.smoothedLevel[(size_t) j]);
    double g = 30.0;
    for (int j = 0; j < bands; ++j)
        if (r.smoothedLevel[(size_t) j] > peak - 35.0)
        {
            g = centre (j);
            break;
        }
    double hp = std::clamp (0.72 * g, 20.0, 42.0);
    if (r.meanDeviation (at22Hz, at45Hz) > 2.5 && 0.95 * g >= hp)
        hp = std::min (0.95 * g, 48.0);
    write (0, "on", 1);
    write (0, "type", 0);
    write (0, "freq", hp);
    write (0, "q", 0.8);

    const double low = r.meanDeviation (at55Hz, at180Hz);
    if (low > 1.8 || low < -2.5)
    {
        write (1, "on", 1);
        write (1, "type", 1);
        write (1, "freq", low > 1.8 ? 120 : 110);
        write (1, "gain", low > 1.8 ? -std::clamp (low * 0.6 * s, 0.0, 4.0) : std::clamp (-low * 0.45 * s, 0.0, 2.5));
        write (1, "q", 0.8);
    }

    // Bells: local maxima of |deviation| (+-4 bands) of at least 1.7 dB, strongest first, kept
    // 0.55 octave apart, at most four, then in rising frequency.
    std::vector<int> candidates;
    for (int j = at40Hz + 4; j <= at14kHz - 4; ++j)
    {
        bool maximum = std::abs (dev[(size_t) j]) >= 1.7;
        for (int k = j - 4; k <= j + 4 && maximum; ++k)
            maximum = std::abs (dev[(size_t) k]) <= std::abs (dev[(size_t) j]);
        if (maximum)
            candidates.push_back (j);
    }
    std::stable_sort (candidates.begin(), candidates.end(),
                      [&dev] (int a, int b) { return std::abs (dev[(size_t) a]) > std::abs (dev[(size_t) b]); });
    std::vector<int> chosen;
    for (int j : candidates)
    {
        bool apart = true;
        for (int k : chosen)
            apart = apart && std::abs (std::log2 (centre (j) / centre (k))) >= 0.55;
        if (apart && chosen.size() < 4)
            chosen.push_back (j);
    }
    std::sort (chosen.begin(), chosen.end());

    int band = 2;
    for (int j : chosen)
    {
        const double d = dev[(size_t) j];
        if (d < 0.0 && d >= -2.2)
            continue;
        int lower = j, upper = j;
        while (lower > 0 && std::abs (dev[(size_t) lower]) > 0.5 * std::abs (d))
            --lower;
        while (upper < bands - 1 && std::abs (dev[(size_t) upper]) > 0.5 * std::abs (d))
            ++upper;
        const double q = std::clamp (1.41 / std::max (std::log2 (centre (upper) / centre (lower)), 0.15), 0.9, 6.0);
        double gain = std::clamp (-0.5 * d * s, 0.0, 2.5), dyn = 0.0;
        if (d > 0.0)
        {
            const double cut = std::clamp (0.8 * d * s, 0.0, 8.0);
            const double share = std::clamp ((r.smoothedFluctuation[(size_t) j] - 4.0) / 6.0, 0.0, 0.7);
            gain = -(1.0 - share) * cut;
            dyn = std::max (-1.6 * share * cut, -12.0);
            fit.dynamicBells += share > 0.33 ? 1 : 0;
        }
        write (band, "on", 1);
        write (band, "type", 2);
        write (band, "freq", centre (j));
        write (band, "gain", gain);
        write (band, "q", q);
        if (std::abs (dyn) > 0.3)
            write (band, "dyn", dyn);
        ++band;
    }

    const double high = r.meanDeviation (at7kHz, at15kHz);
    if (high > 1.6 || high < -2.2)
    {
        write (6, "on", 1);
        write (6, "type", 5);
        write (6, "freq", high > 1.6 ? 10000 : 11000);
        write (6, "gain", high > 1.6 ? -std::clamp (high * 0.6 * s, 0.0, 4.0) : std::clamp (-high * 0.5 * s, 0.0, 3.0));
        write (6, "q", 0.75);
    }
    return fit;
}
} // namespace fitreckoning

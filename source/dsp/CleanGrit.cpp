#include "dsp/CleanGrit.h"

#include "dsp/GritKernel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

int CleanGrit::factorFor (double sampleRate) noexcept
{
    int factor = 4;
    while (factor < 16 && sampleRate * factor < 340000.0)
        factor *= 2;
    return factor;
}

void CleanGrit::Delay::prepare (int historySize, int delaySamples)
{
    history = historySize;
    delay = delaySamples;
    buffer.assign ((size_t) (history + chunkSize), 0.0f);
}

void CleanGrit::Delay::clear() noexcept
{
    std::fill (buffer.begin(), buffer.end(), 0.0f);
    pending = 0;
}

const float* CleanGrit::Delay::push (const float* input, int n) noexcept
{
    // The previous chunk joins the history only now, so what the last push returned stayed valid.
    if (pending > 0)
        std::memmove (buffer.data(), buffer.data() + pending, sizeof (float) * (size_t) history);
    std::copy (input, input + n, buffer.begin() + history);
    pending = n;
    return buffer.data() + history - delay;
}

void CleanGrit::Delay::feed (const float* input, int n) noexcept
{
    if (pending > 0)
        std::memmove (buffer.data(), buffer.data() + pending, sizeof (float) * (size_t) history);
    pending = 0;
    if (n >= history)
    {
        std::copy (input + n - history, input + n, buffer.begin());
        return;
    }
    std::memmove (buffer.data(), buffer.data() + n, sizeof (float) * (size_t) (history - n));
    std::copy (input, input + n, buffer.begin() + history - n);
}

void CleanGrit::Delay::keepTail (const float* input, int n) noexcept
{
    std::copy (input + n - history, input + n, buffer.begin());
    pending = 0;
}

void CleanGrit::processFullyWetWithoutGrit (float* wet, const float* dry, int channel, float gain, int n) noexcept
{
    auto& wetLine = wetDelay[(size_t) channel];
    auto& dryLine = dryDelay[(size_t) channel];
    // The first latency samples out come from the wet delay's past, the rest from this chunk moved
    // later by latency; the past is read before the chunk's tail replaces it. Fully wet, the blend
    // is made with the wet signal in place of the dry, as in process; the dry delay only keeps up.
    const float* pastWet = wetLine.latest (latency);
    if (gain == 1.0f)
    {
        // At unity gain the blend gives each sample back as it was: the chunk is only moved later.
        std::copy (pastWet, pastWet + latency, steadyHead.begin());
        wetLine.keepTail (wet, n);
        dryLine.keepTail (dry, n);
        std::memmove (wet + latency, wet, sizeof (float) * (size_t) (n - latency));
        std::copy (steadyHead.begin(), steadyHead.end(), wet);
        return;
    }
    applyMixGainSteady (steadyHead.data(), pastWet, pastWet, 1.0f, gain, latency);
    wetLine.keepTail (wet, n);
    dryLine.keepTail (dry, n);
    applyMixGainSteady (wet + latency, wet, wet, 1.0f, gain, n - latency);
    std::copy (steadyHead.begin(), steadyHead.end(), wet);
}

void CleanGrit::prepare (double sampleRate)
{
    // Flat to 20 kHz, or as near to half the rate as the first stage's steepness allows.
    oversampler.prepare (factorFor (sampleRate), chunkSize, 2, 20000.0 / sampleRate);
    latency = oversampler.getLatency();
    // Enough of the wet signal's past to fill every stage's history when grit starts.
    // A whole number of rows, so that the oversampler takes it in one call.
    primeLength = std::min (chunkSize, (2 * latency + 16 + firRowWidth - 1) / firRowWidth * firRowWidth);
    for (auto& d : dryDelay)
        d.prepare (latency, latency);
    for (auto& d : wetDelay)
        d.prepare (std::max (latency, primeLength), latency);
    highGrit.assign ((size_t) (chunkSize * oversampler.getFactor() / 2), 0.0f);
    primeOutput.assign ((size_t) chunkSize, 0.0f);
    steadyHead.assign ((size_t) latency, 0.0f);
    reset();
}

void CleanGrit::reset() noexcept
{
    oversampler.reset();
    for (auto& d : dryDelay)
        d.clear();
    for (auto& d : wetDelay)
        d.clear();
    oversampling = false;
}

namespace
{
void fillRamp (juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>& ramp, float* values, int n) noexcept
{
    if (!ramp.isSmoothing())
    {
        std::fill (values, values + n, ramp.getTargetValue());
        return;
    }
    for (int i = 0; i < n; ++i)
        values[i] = ramp.getNextValue();
}
} // namespace

void CleanGrit::process (OutputSmoothers& smoothers, float* left, float* right, const float* dryLeft,
                         const float* dryRight, int numSamples) noexcept
{
    float grit[chunkSize];
    float mix[chunkSize];
    float gain[chunkSize];
    const int numChannels = right != nullptr ? 2 : 1;

    for (int start = 0; start < numSamples; start += chunkSize)
    {
        const int n = std::min (chunkSize, numSamples - start);
        if (!oversampling && restsFullyWetWithoutGrit (smoothers) && n >= wetDelay[0].history)
        {
            const float steadyGain = smoothers.outGainSmoothed.getTargetValue();
            processFullyWetWithoutGrit (left + start, dryLeft + start, 0, steadyGain, n);
            if (right != nullptr)
                processFullyWetWithoutGrit (right + start, dryRight + start, 1, steadyGain, n);
            continue;
        }

        const bool gritRamps = smoothers.gritSmoothed.isSmoothing();
        fillRamp (smoothers.gritSmoothed, grit, n);
        bool saturating = grit[0] > 0.0001f;
        bool steadyGrit = true;
        if (gritRamps)
            for (int i = 1; i < n; ++i)
            {
                saturating = saturating || grit[i] > 0.0001f;
                steadyGrit = steadyGrit && grit[i] == grit[0];
            }
        // A mix resting at fully wet reads nothing of the dry signal; its delay only keeps up.
        const bool dryUnused = !smoothers.mixSmoothed.isSmoothing() && smoothers.mixSmoothed.getTargetValue() == 1.0f;
        fillRamp (smoothers.mixSmoothed, mix, n);
        fillRamp (smoothers.outGainSmoothed, gain, n);

        const float normaliser = saturating && steadyGrit ? 1.0f / std::tanh (grit[0] * 15.0f + 1.0f) : 0.0f;
        // A grit that moves gets its value per high-rate sample; a steady one is passed on alone.
        const bool gritPerSample = saturating && !steadyGrit;

        const bool starting = saturating && !oversampling;
        if (starting)
            oversampler.reset();

        float* wet[2] = {left + start, right != nullptr ? right + start : nullptr};
        const float* dry[2] = {dryLeft + start, dryRight != nullptr ? dryRight + start : nullptr};
        for (int channel = 0; channel < numChannels; ++channel)
        {
            auto& wetLine = wetDelay[(size_t) channel];
            // While oversampling, the wet delay only keeps its past for the next start.
            const float* delayedWet = nullptr;
            if (saturating && !starting)
                wetLine.feed (wet[channel], n);
            else
                delayedWet = wetLine.push (wet[channel], n);
            if (saturating)
            {
                if (starting)
                {
                    // Run the filters over the recent past, so they continue the plain delay.
                    oversampler.upsample (channel, wetLine.past (primeLength), primeLength);
                    oversampler.downsample (channel, primeOutput.data(), primeLength);
                }
                // In parts the oversampler takes: the whole rows, then what is left.
                for (int done = 0; done < n;)
                {
                    const int part = n - done >= firRowWidth ? (n - done) / firRowWidth * firRowWidth : n - done;
                    oversampler.upsample (channel, wet[channel] + done, part);
                    if (gritPerSample)
                        oversampler.spreadToTop (grit + done, highGrit.data());
                    const int size = oversampler.topSize();
                    for (int phase = 0; phase < 2; ++phase)
                    {
                        float* samples = oversampler.topPhase (channel, phase);
                        if (gritPerSample)
                            applyGrit (samples, highGrit.data(), normaliser, size);
                        else
                            applyGritSteady (samples, grit[0], normaliser, size);
                    }
                    oversampler.downsample (channel, wet[channel] + done, part);
                    done += part;
                }
            }
            else
            {
                std::copy (delayedWet, delayedWet + n, wet[channel]);
            }

            const float* delayedDry = wet[channel];
            if (dryUnused)
                dryDelay[(size_t) channel].feed (dry[channel], n);
            else
                delayedDry = dryDelay[(size_t) channel].push (dry[channel], n);
            applyGritMixGain (wet[channel], delayedDry, grit, mix, gain, 0.0f, false, n);
        }
        oversampling = saturating;
    }
}

void CleanGrit::delayOnly (float* left, float* right, int numSamples) noexcept
{
    float* channels[2] = {left, right};
    for (int start = 0; start < numSamples; start += chunkSize)
    {
        const int n = std::min (chunkSize, numSamples - start);
        for (int channel = 0; channel < (right != nullptr ? 2 : 1); ++channel)
        {
            float* x = channels[channel] + start;
            const float* delayed = dryDelay[(size_t) channel].push (x, n);
            std::copy (delayed, delayed + n, x);
        }
    }
    // The wet path's plain delay and filters hold a past that no longer follows; start afresh.
    for (auto& d : wetDelay)
        d.clear();
    oversampling = false;
}

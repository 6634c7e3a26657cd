#include "assist/SpectrumHarvester.h"

#include <algorithm>
#include <thread>

namespace assist
{
SpectrumHarvester::SpectrumHarvester()
{
    reset (44100.0);
}

// Sequence protocol: the feeding thread makes the counter odd, changes the sums with relaxed
// stores and makes it even again with a release store. The release fence after the odd store keeps
// the sum stores from becoming visible before it, so a reader that sees the same even value before
// and after its copy saw no part of a write.
void SpectrumHarvester::beginWrite() noexcept
{
    const auto current = sequence.load (std::memory_order_relaxed);
    sequence.store (current + 1, std::memory_order_relaxed);
    std::atomic_thread_fence (std::memory_order_release);
}

void SpectrumHarvester::endWrite() noexcept
{
    const auto current = sequence.load (std::memory_order_relaxed);
    sequence.store (current + 1, std::memory_order_release);
}

void SpectrumHarvester::reset (double newSampleRate) noexcept
{
    fifoPosition = 0;

    beginWrite();
    sampleRate.store (newSampleRate, std::memory_order_relaxed);
    for (int k = 0; k < numSpectrumBins; ++k)
    {
        sumPower[(size_t) k].store (0.0, std::memory_order_relaxed);
        sumPowerSq[(size_t) k].store (0.0, std::memory_order_relaxed);
    }
    frameCount.store (0, std::memory_order_relaxed);
    endWrite();
}

void SpectrumHarvester::push (const float* left, const float* right, int numSamples) noexcept
{
    if (numSamples <= 0 || left == nullptr)
        return;

    int done = 0;
    while (done < numSamples)
    {
        const int take = std::min (numSamples - done, frameSize - fifoPosition);
        float* dest = fifo.data() + fifoPosition;

        if (right == nullptr)
            std::copy (left + done, left + done + take, dest);
        else
            for (int i = 0; i < take; ++i)
                dest[i] = (left[done + i] + right[done + i]) * 0.5f;

        fifoPosition += take;
        done += take;

        if (fifoPosition == frameSize)
        {
            analyzeFrame();
            // 50 % overlap: the newest half becomes the start of the next frame.
            std::copy (fifo.begin() + hopSize, fifo.end(), fifo.begin());
            fifoPosition = frameSize - hopSize;
        }
    }
}

void SpectrumHarvester::analyzeFrame() noexcept
{
    double sumSquares = 0.0;
    for (const float x : fifo)
        sumSquares += (double) x * (double) x;

    if (sumSquares * (1.0 / frameSize) < silenceMeanSquare)
        return;

    // The transform runs outside the write section so that readers are held off only while the
    // sums themselves change.
    std::copy (fifo.begin(), fifo.end(), work.begin());
    std::fill (work.begin() + frameSize, work.end(), 0.0f);
    window.multiplyWithWindowingTable (work.data(), (size_t) frameSize);
    fft.performFrequencyOnlyForwardTransform (work.data(), false);

    beginWrite();
    for (int k = 0; k < numSpectrumBins; ++k)
    {
        const double magnitude = (double) work[(size_t) k];
        const double power = magnitude * magnitude;
        auto& sum = sumPower[(size_t) k];
        auto& sumSq = sumPowerSq[(size_t) k];
        sum.store (sum.load (std::memory_order_relaxed) + power, std::memory_order_relaxed);
        sumSq.store (sumSq.load (std::memory_order_relaxed) + power * power, std::memory_order_relaxed);
    }
    frameCount.fetch_add (1, std::memory_order_relaxed);
    endWrite();
}

void SpectrumHarvester::copyInto (AssistSnapshot& out) const noexcept
{
    for (int k = 0; k < numSpectrumBins; ++k)
    {
        out.sumPower[(size_t) k] = sumPower[(size_t) k].load (std::memory_order_relaxed);
        out.sumPowerSq[(size_t) k] = sumPowerSq[(size_t) k].load (std::memory_order_relaxed);
    }
    out.frameCount = frameCount.load (std::memory_order_relaxed);
    out.sampleRate = sampleRate.load (std::memory_order_relaxed);
}

bool SpectrumHarvester::trySnapshot (AssistSnapshot& out, int maxAttempts) const noexcept
{
    for (int attempt = 0; attempt < maxAttempts; ++attempt)
    {
        const auto before = sequence.load (std::memory_order_acquire);
        if ((before & 1u) != 0)
        {
            std::this_thread::yield();
            continue;
        }

        copyInto (out);

        // Orders the copy's loads before the second look at the counter.
        std::atomic_thread_fence (std::memory_order_acquire);
        if (sequence.load (std::memory_order_relaxed) == before)
            return true;
    }
    return false;
}

AssistSnapshot SpectrumHarvester::snapshot() const noexcept
{
    AssistSnapshot copy;
    if (!trySnapshot (copy, snapshotAttempts))
        copyInto (copy);
    return copy;
}
} // namespace assist

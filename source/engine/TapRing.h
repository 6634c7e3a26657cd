#pragma once

#include <algorithm>
#include <array>
#include <atomic>

/** The most recent 8192 mono samples of a signal, written by the audio thread and read by the
    display analysers. Samples and the write index are relaxed atomics, so a reader never sees a
    torn value and the writer never waits; a reader may see samples of two different blocks. */
struct TapRing
{
    static constexpr int size = 8192;
    static constexpr int mask = size - 1;

    std::array<std::atomic<float>, size> samples{};
    /** Index at which the next sample will be written; the latest is at (writeIndex - 1) & mask. */
    std::atomic<int> writeIndex{0};

    /** Appends the mono mix of a block: (left + right) * 0.5, or left when right is null. */
    void write (const float* left, const float* right, int numSamples) noexcept
    {
        // In runs up to the end of the ring, so that the per-sample work has no index arithmetic.
        int w = writeIndex.load (std::memory_order_relaxed);
        for (int done = 0; done < numSamples;)
        {
            const int run = std::min (numSamples - done, size - w);
            std::atomic<float>* out = samples.data() + w;
            const float* l = left + done;
            if (right != nullptr)
            {
                const float* r = right + done;
                for (int i = 0; i < run; ++i)
                    out[i].store ((l[i] + r[i]) * 0.5f, std::memory_order_relaxed);
            }
            else
            {
                for (int i = 0; i < run; ++i)
                    out[i].store (l[i], std::memory_order_relaxed);
            }
            done += run;
            w = (w + run) & mask;
        }
        writeIndex.store (w, std::memory_order_relaxed);
    }
};

#pragma once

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
        int w = writeIndex.load (std::memory_order_relaxed);
        for (int i = 0; i < numSamples; ++i)
        {
            const float x = right != nullptr ? (left[i] + right[i]) * 0.5f : left[i];
            samples[(size_t) w].store (x, std::memory_order_relaxed);
            w = (w + 1) & mask;
        }
        writeIndex.store (w, std::memory_order_relaxed);
    }
};

#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) && defined(__x86_64__)
    #include <emmintrin.h>
#endif

/** The most recent 8192 mono samples of a signal, written by the audio thread and read by the
    display analysers. The samples are kept two to a relaxed atomic word (sample 2k in the low half
    of word k, 2k + 1 in the high half), so a reader never sees a torn value, the writer never
    waits, and a block takes half as many atomic stores; a reader may see samples of two different
    blocks.

    Readers say so (noteRead) each time they read. When unreadLimit samples have gone by since the
    last read (no window shows the analysers), write skips its work until the next read, and the
    first write after that pause clears the ring, so that a reader coming back sees silence before
    the new samples rather than audio from before the pause. */
struct TapRing
{
    static constexpr int size = 8192;
    static constexpr int mask = size - 1;
    /** About three seconds at 44.1 or 48 kHz. */
    static constexpr int unreadLimit = 1 << 17;

    std::array<std::atomic<std::uint64_t>, size / 2> pairs{};
    /** Index at which the next sample will be written; the latest is at (writeIndex - 1) & mask. */
    std::atomic<int> writeIndex{0};

    /** Called by a reader on each read, from any thread; keeps (or starts again) the writes. */
    void noteRead() const noexcept { reads.fetch_add (1, std::memory_order_relaxed); }

    /** Sample index (0..size - 1). */
    float sample (int index) const noexcept
    {
        const std::uint64_t bits = pairs[static_cast<size_t> (index >> 1)].load (std::memory_order_relaxed);
        return std::bit_cast<float> (static_cast<std::uint32_t> ((index & 1) != 0 ? bits >> 32 : bits));
    }

    /** Sets sample index (0..size - 1), keeping the other sample of its word. Only the one thread
        that writes the ring may call it. */
    void setSample (int index, float value) noexcept
    {
        auto& pair = pairs[static_cast<size_t> (index >> 1)];
        const std::uint64_t bits = pair.load (std::memory_order_relaxed);
        const std::uint64_t half = std::bit_cast<std::uint32_t> (value);
        pair.store ((index & 1) != 0 ? (bits & 0xffffffffu) | (half << 32) : (bits & ~std::uint64_t { 0xffffffffu }) | half,
                    std::memory_order_relaxed);
    }

    /** Appends the mono mix of a block: (left + right) * 0.5, or left when right is null. */
    void write (const float* left, const float* right, int numSamples) noexcept
    {
        if (const std::uint32_t seen = reads.load (std::memory_order_relaxed); seen != readsSeen)
        {
            readsSeen = seen;
            if (unreadSamples >= unreadLimit)
                for (auto& pair : pairs)
                    pair.store (0, std::memory_order_relaxed);
            unreadSamples = 0;
        }
        if (unreadSamples >= unreadLimit)
            return;
        unreadSamples += std::min (numSamples, unreadLimit);
#if defined(__SSE2__) && defined(__x86_64__)
        if (right != nullptr)
        {
            writeStereo (left, right, numSamples);
            return;
        }
#endif
        // The mix is made in plain floats, where it vectorises, a chunk at a time up to the ring's
        // end; whole words are then stored from it, and only a sample left alone at either end of
        // a chunk is merged into its word.
        constexpr int chunk = 128;
        alignas (64) float mono[chunk];
        int w = writeIndex.load (std::memory_order_relaxed);
        for (int done = 0; done < numSamples;)
        {
            const int n = std::min ({ chunk, numSamples - done, size - w });
            const float* l = left + done;
            if (right != nullptr)
            {
                const float* r = right + done;
                for (int i = 0; i < n; ++i)
                    mono[i] = (l[i] + r[i]) * 0.5f;
            }
            else
            {
                std::copy (l, l + n, mono);
            }

            int i = 0;
            if ((w & 1) != 0)
                setSample (w, mono[i++]);
            const int words = (n - i) / 2;
            std::atomic<std::uint64_t>* const out = pairs.data() + ((w + i) >> 1);
            const float* const from = mono + i;
            for (int k = 0; k < words; ++k)
                out[k].store (packPair (from + 2 * k), std::memory_order_relaxed);
            i += 2 * words;
            if (i < n)
                setSample (w + i, mono[i]);

            done += n;
            w = (w + n) & mask;
        }
        writeIndex.store (w, std::memory_order_relaxed);
    }

private:
    mutable std::atomic<std::uint32_t> reads{0};
    // The writer's own: the count of reads it last saw, and the samples written since it changed.
    std::uint32_t readsSeen = 0;
    int unreadSamples = 0;

#if defined(__SSE2__) && defined(__x86_64__)
    /** write for two channels: four samples are mixed in one register and stored as its two words
        straight from it, with no buffer between the mix and the stores. */
    void writeStereo (const float* left, const float* right, int numSamples) noexcept
    {
        const __m128 half = _mm_set1_ps (0.5f);
        int w = writeIndex.load (std::memory_order_relaxed);
        for (int done = 0; done < numSamples;)
        {
            const int n = std::min (numSamples - done, size - w);
            const float* l = left + done;
            const float* r = right + done;
            int i = 0;
            if ((w & 1) != 0)
            {
                setSample (w, (l[0] + r[0]) * 0.5f);
                i = 1;
            }
            std::atomic<std::uint64_t>* out = pairs.data() + ((w + i) >> 1);
            for (; i + 4 <= n; i += 4, out += 2)
            {
                const __m128i bits = _mm_castps_si128 (_mm_mul_ps (_mm_add_ps (_mm_loadu_ps (l + i), _mm_loadu_ps (r + i)), half));
                out[0].store (static_cast<std::uint64_t> (_mm_cvtsi128_si64 (bits)), std::memory_order_relaxed);
                out[1].store (static_cast<std::uint64_t> (_mm_cvtsi128_si64 (_mm_unpackhi_epi64 (bits, bits))),
                              std::memory_order_relaxed);
            }
            if (i + 2 <= n)
            {
                const float pair[2] = { (l[i] + r[i]) * 0.5f, (l[i + 1] + r[i + 1]) * 0.5f };
                (out++)->store (packPair (pair), std::memory_order_relaxed);
                i += 2;
            }
            if (i < n)
                setSample (w + i, (l[i] + r[i]) * 0.5f);
            done += n;
            w = (w + n) & mask;
        }
        writeIndex.store (w, std::memory_order_relaxed);
    }
#endif

    /** The word holding samples at[0] (low half) and at[1] (high half). */
    static std::uint64_t packPair (const float* at) noexcept
    {
        if constexpr (std::endian::native == std::endian::little)
        {
            std::uint64_t bits;
            std::memcpy (&bits, at, sizeof (bits));
            return bits;
        }
        else
        {
            return std::uint64_t { std::bit_cast<std::uint32_t> (at[0]) }
                   | (std::uint64_t { std::bit_cast<std::uint32_t> (at[1]) } << 32);
        }
    }
};

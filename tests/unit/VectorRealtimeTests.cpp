// processBlock on the vector kernels of every instruction set this CPU runs, with the dynamic bands,
// every channel mode and grit on: nothing allocates and nothing blocks.
#include "dsp/SimdTargets.h"
#include "support/ProcessorHarness.h"
#include "support/RealtimeCheck.h"

#include <gtest/gtest.h>

TEST (VectorRealtimeSafety, ProcessBlockNeitherAllocatesNorBlocksOnAnyTarget)
{
    // Each pass limits the kernels to one instruction set, and the restriction is lifted after the
    // loop, at the end of the test.
    for (const auto& target : simd::availableTargets())
    {
        SCOPED_TRACE ("target " + target.name);
        simd::restrictTo (target.bits);
        ASSERT_EQ (simd::currentTarget().name, target.name);
        for (const int channels : { 1, 2 })
        {
            SCOPED_TRACE (channels);
            TavroGlideProcessor p;
            for (int b = 0; b < 8; ++b)
            {
                const auto id = [b] (const char* suffix) { return bandParameterId (b, suffix); };
                setParameter (p, id ("on"), 1);
                // Types cycle through all seven values and channel modes through 0, 1 and 2. Every
                // band gets a nonzero dyn, so all eight bands are dynamic. Frequencies grow as
                // 50·(b+1)², from 50 Hz for band 0 to 3200 Hz for band 7.
                setParameter (p, id ("type"), (float) (b % 7));
                setParameter (p, id ("freq"), 50.0f * (float) (b + 1) * (float) (b + 1));
                setParameter (p, id ("gain"), b % 2 == 0 ? 5.0f : -4.0f);
                setParameter (p, id ("dyn"), b % 2 == 0 ? -8.0f : 6.0f);
                setParameter (p, id ("ms"), (float) (b % 3));
            }
            setParameter (p, "grit", 40);
            setParameter (p, "mix", 80);
            // Called after the parameters are set; 48 kHz with a 512-sample maximum, the block
            // length used below.
            p.prepareToPlay (48000, 512);

            const auto input = makeNoise (channels, 512, 0.8f);
            auto buffer = input;
            juce::MidiBuffer midi;
            // Four blocks run before any check, so only the later, steady calls are counted.
            for (int warmUp = 0; warmUp < 4; ++warmUp)
            {
                buffer.makeCopyOf (input, true);
                p.processBlock (buffer, midi);
            }

            std::size_t allocations = 0, blocking = 0;
            for (int step = 0; step < 20; ++step)
            {
                // Restores the same noise each step, so the processor never reprocesses its own
                // output.
                for (int c = 0; c < channels; ++c)
                    buffer.copyFrom (c, 0, input, c, 0, 512);
                // Grit ramps on odd steps, so the per-sample normaliser runs too.
                *p.apvts.getRawParameterValue ("grit") = step % 2 == 0 ? 40.0f : 90.0f;
                // Only processBlock runs inside the check's scope; its counts are read before it
                // ends.
                ScopedRealtimeCheck check;
                p.processBlock (buffer, midi);
                allocations += check.allocations();
                blocking += check.blockingCalls();
            }
            EXPECT_EQ (allocations, 0u);
            EXPECT_EQ (blocking, 0u);
            // The output after the last checked block must hold finite samples on every channel.
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < 512; ++i)
                    ASSERT_TRUE (std::isfinite (buffer.getSample (c, i)));
        }
    }
    simd::restrictTo (0);
}

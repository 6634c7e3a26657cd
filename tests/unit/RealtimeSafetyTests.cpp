#include "support/ProcessorHarness.h"
#include "support/RealtimeCheck.h"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>

namespace
{
// Host automation as JUCE's VST3 wrapper delivers it on the audio thread: the value is set and the
// parameter's listeners (which update the values the processor reads) are told. Parameters are
// looked up by index, so the test itself allocates nothing while armed.
void automateParameter (TavroGlideProcessor& p, int index, float plainValue)
{
    auto* param = static_cast<juce::RangedAudioParameter*> (p.getParameters()[index]);
    const float normalised = param->convertTo0to1 (plainValue);
    param->setValue (normalised);
    param->sendValueChangedMessageToListeners (normalised);
}

// Moves every band and global parameter to a new value (band b's parameters start at 7 b, in the
// order on, type, freq, gain, q, dyn, ms; then grit, mix, out, power, grit quality).
void automate (TavroGlideProcessor& p, int step)
{
    const float t = (float) (step % 17) / 16.0f;
    for (int b = 0; b < 8; ++b)
    {
        const int first = b * 7;
        automateParameter (p, first + 0, 1);
        automateParameter (p, first + 1, (float) ((b + step) % 7));
        automateParameter (p, first + 2, 40.0f * std::pow (400.0f, t));
        automateParameter (p, first + 3, -12.0f + 24.0f * t);
        automateParameter (p, first + 4, 0.3f + 4.0f * t);
        automateParameter (p, first + 5, b % 2 == 0 ? -8.0f : 6.0f);
        automateParameter (p, first + 6, (float) ((b + step) % 3));
    }
    automateParameter (p, 56, 100.0f * t);
    automateParameter (p, 57, 100.0f - 50.0f * t);
    automateParameter (p, 58, -6.0f + 12.0f * t);
    automateParameter (p, 59, step % 5 == 4 ? 0.0f : 1.0f);
    automateParameter (p, 60, step % 7 == 3 ? 0.0f : 1.0f); // grit quality, mostly "High"
}
} // namespace

TEST (RealtimeSafety, ProcessBlockNeitherAllocatesNorBlocks)
{
    for (const int channels : { 1, 2 })
    {
        SCOPED_TRACE (channels);
        TavroGlideProcessor p;
        p.prepareToPlay (48000, 512);
        auto buffer = makeNoise (channels, 512, 0.8f);
        const auto input = buffer;

        for (int warmUp = 0; warmUp < 4; ++warmUp)
        {
            automate (p, warmUp);
            buffer.makeCopyOf (input, true);
            process (p, buffer);
        }

        p.learnState = learnStartRequested; // the harvester analyses frames inside the checked scope
        juce::MidiBuffer midi;
        ScopedRealtimeCheck whole; // automation and blocks; the listener locks are JUCE's own
        std::size_t blockingInProcess = 0;
        for (int step = 0; step < 40; ++step)
        {
            automate (p, step);
            // The window listening to a band now and then, switching bands and back to the whole.
            p.listenBand = step % 6 < 3 ? step % 8 : -1;
            for (int c = 0; c < channels; ++c)
                buffer.copyFrom (c, 0, input, c, 0, 512);

            ScopedRealtimeCheck block;
            // Odd steps also run a short block first.
            if (step % 2 == 1)
            {
                juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), channels, 0, 70);
                p.processBlock (view, midi);
            }
            p.processBlock (buffer, midi);
            blockingInProcess += block.blockingCalls();
        }
        EXPECT_GT (p.harvester.getFrameCount(), 0);
        EXPECT_EQ (whole.allocations(), 0u);
        EXPECT_EQ (blockingInProcess, 0u);
    }
}

static volatile float sink = 0.0f;

TEST (RealtimeSafety, TheCheckSeesAllocationsAndLocks)
{
    std::mutex m;
    m.lock(); // the first call resolves the real function
    m.unlock();

    ScopedRealtimeCheck check;
    int* volatile p = new int (3);
    delete p;
    juce::HeapBlock<float> block (64); // JUCE allocates with malloc, not operator new
    block[3] = 1.0f;
    sink = block[3];
    m.lock();
    m.unlock();
    const auto allocations = check.allocations();
    const auto blocking = check.blockingCalls(); // read before a failing check reports (which locks)
    EXPECT_EQ (allocations, 2u);
    EXPECT_EQ (blocking, 1u);
}

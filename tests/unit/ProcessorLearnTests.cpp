// The learn hand-shake between the editor and the audio thread, as the processor runs it.
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

namespace
{
// Builds the expected snapshot by running a lone harvester over the whole block at the given rate,
// passing the right channel only when the block has one and nullptr for mono.
assist::AssistSnapshot harvestAlone (const juce::AudioBuffer<float>& block, double sampleRate)
{
    assist::SpectrumHarvester reference;
    reference.reset (sampleRate);
    reference.push (block.getReadPointer (0), block.getNumChannels() > 1 ? block.getReadPointer (1) : nullptr,
                    block.getNumSamples());
    return reference.snapshot();
}

// Every field, including both power sums, is compared exactly, so the processor must push the very
// same samples in the same order as the reference, not merely similar ones.
void expectSameSnapshot (const assist::AssistSnapshot& a, const assist::AssistSnapshot& b)
{
    EXPECT_EQ (a.frameCount, b.frameCount);
    EXPECT_EQ (a.sampleRate, b.sampleRate);
    EXPECT_EQ (a.sumPower, b.sumPower);
    EXPECT_EQ (a.sumPowerSq, b.sumPowerSq);
}
} // namespace

TEST (ProcessorLearning, StartIsTakenUpInTheNextBlockWithAFreshHarvester)
{
    TavroGlideProcessor p;
    p.prepareToPlay (48000, 8192);

    // An earlier run leaves sums behind.
    p.learnState = learnStartRequested;
    auto earlier = makeNoise (2, 8192, 0.5f, 3);
    process (p, earlier);
    ASSERT_GT (p.harvester.getFrameCount(), 0);

    // Read before the second start, so the check below sees exactly one increment for the request
    // that is taken up.
    const int generation = p.learnGeneration.load();
    p.learnState = learnStartRequested;
    auto block = makeNoise (2, 4096, 0.5f, 4);
    // A copy made before processing, because process writes the output over block and the
    // reference must see the unprocessed input.
    const auto input = block;
    process (p, block);

    EXPECT_EQ (p.learnGeneration.load(), generation + 1);
    EXPECT_EQ (p.learnState.load(), learnLearning);
    // Matching a harvester fed only this block shows that the sums from the earlier run were
    // dropped.
    expectSameSnapshot (p.harvester.snapshot(), harvestAlone (input, 48000));
}

TEST (ProcessorLearning, EmptyBlockLeavesTheRequestPending)
{
    TavroGlideProcessor p;
    p.prepareToPlay (44100, 512);
    p.learnState = learnStartRequested;
    // A zero-sample block must not take up the start request, and the generation stays at 0.
    juce::AudioBuffer<float> empty (2, 0);
    process (p, empty);
    EXPECT_EQ (p.learnState.load(), learnStartRequested);
    EXPECT_EQ (p.learnGeneration.load(), 0);
}

TEST (ProcessorLearning, LearnsTheUnprocessedInputEvenWithPowerOffAndStopsOnRequest)
{
    TavroGlideProcessor p;
    setParameter (p, "b3_on", 1);
    setParameter (p, "b3_gain", 12);
    setParameter (p, "grit", 80);
    p.prepareToPlay (44100, 2048);

    auto input = makeNoise (1, 6144, 0.4f, 8);
    p.learnState = learnStartRequested;
    auto first = input;
    // Both halves are views into the copy, so processing overwrites only the copy and input stays
    // as it was for the reference.
    juce::AudioBuffer<float> firstHalf (first.getArrayOfWritePointers(), 1, 0, 3072);
    process (p, firstHalf);
    setParameter (p, "power", 0);
    juce::AudioBuffer<float> secondHalf (first.getArrayOfWritePointers(), 1, 3072, 3072);
    process (p, secondHalf);

    // Equal to one push of all 6144 samples: the band gain, the grit, power off and the split
    // across blocks change nothing in what is learned.
    expectSameSnapshot (p.harvester.snapshot(), harvestAlone (input, 44100));
    EXPECT_EQ (p.harvester.getFrameCount(), 2);

    p.learnState = learnStopRequested;
    auto more = makeNoise (1, 4096, 0.4f, 9);
    process (p, more);
    EXPECT_EQ (p.learnState.load(), learnIdle);
    EXPECT_EQ (p.harvester.getFrameCount(), 2); // stopped: nothing more pushed, nothing cleared
    // A second block after the stop checks that the idle state holds and the harvester stays
    // untouched.
    process (p, more);
    EXPECT_EQ (p.harvester.getFrameCount(), 2);
}

TEST (ProcessorLearning, PreparingAgainKeepsTheLearnedSpectrum)
{
    // A host re-prepares (new rate or block size) between learning and GENERATE: the learned sums,
    // frame count and rate must survive, both after a stop and in the middle of a run.
    TavroGlideProcessor p;
    p.prepareToPlay (44100, 4096);
    p.learnState = learnStartRequested;
    auto input = makeNoise (2, 4096 * 4, 0.5f, 12);
    processInBlocks (p, input, 4096);
    const auto learned = p.harvester.snapshot();
    ASSERT_EQ (learned.frameCount, 7);

    // Re-prepared in the middle of learning, at a new rate and block size.
    p.prepareToPlay (96000, 512);
    expectSameSnapshot (p.harvester.snapshot(), learned);
    EXPECT_EQ (p.learnState.load(), learnLearning);

    // Learning carries on from where it was, at the rate it started with.
    auto more = makeNoise (2, 2048, 0.5f, 13);
    process (p, more);
    EXPECT_EQ (p.harvester.getFrameCount(), 8);
    EXPECT_EQ (p.harvester.getSampleRate(), 44100.0);

    p.learnState = learnStopRequested;
    process (p, more);
    const auto stopped = p.harvester.snapshot();
    p.prepareToPlay (48000, 256);
    // Preparing twice in a row must still leave the stopped sums and the idle state as they were.
    p.prepareToPlay (48000, 256);
    expectSameSnapshot (p.harvester.snapshot(), stopped);
    EXPECT_EQ (p.learnState.load(), learnIdle);
}

// A long run of audio through all eight bands with every parameter automated at random, odd and
// varying block sizes, and sample-rate changes between runs. The output must stay finite and
// bounded, and processBlock must never allocate or block.
//
// Ten minutes of audio by default (about 16 s on one core of the build machine);
// TAVRO_GLIDE_SOAK_SECONDS sets another length in seconds of audio.
#include "support/ProcessorHarness.h"
#include "support/RealtimeCheck.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <random>

namespace
{
double soakSeconds()
{
    if (const char* text = std::getenv ("TAVRO_GLIDE_SOAK_SECONDS"))
        return juce::jmax (1.0, std::atof (text));
    return 600.0;
}

// As a host wrapper delivers automation on the audio thread: set, then tell the listeners.
void automate (juce::AudioProcessorParameter& parameter, float normalised)
{
    parameter.setValue (normalised);
    parameter.sendValueChangedMessageToListeners (normalised);
}

/** Input that changes character every few thousand samples: noise, a sine, silence after a loud
    burst (a decaying tail inside the filters), and single clicks. */
struct SoakSource
{
    std::mt19937 rng { 21 };
    int kind = 0, left = 0;
    double phase = 0.0, step = 0.0;
    float level = 0.5f;

    float next()
    {
        if (left-- <= 0)
        {
            kind = (int) (rng() % 4);
            left = 2000 + (int) (rng() % 30000);
            level = 0.05f + 0.9f * uniform();
            step = juce::MathConstants<double>::twoPi * (20.0 + 15000.0 * uniform() * uniform()) / 48000.0;
        }
        switch (kind)
        {
            case 0: return level * (2.0f * uniform() - 1.0f);
            case 1: phase += step; return level * (float) std::sin (phase);
            case 2: return 0.0f;
            default: return left % 997 == 0 ? level : 0.0f;
        }
    }

    float uniform() { return std::uniform_real_distribution<float> (0.0f, 1.0f) (rng); }
};
} // namespace

TEST (Soak, RandomAutomationOddBlocksAndRateChangesStayFiniteBoundedAndAllocationFree)
{
    const double seconds = soakSeconds();
    const double rates[] = { 48000, 44100, 48000, 96000, 48000, 22050 };
    const int fixedSizes[] = { 1, 7, 32, 511, 4096 };
    constexpr int maxBlock = 4096;
    // Bands may legitimately stack: eight boosts of up to 24 dB with their dynamics, and 24 dB of
    // output gain, reach far above full scale (the run reports its worst peak). The bound is there
    // for a filter or envelope running away, which passes it within a few blocks.
    constexpr float bound = 1.0e5f; // +100 dBFS

    TavroGlideProcessor p;
    auto& params = p.getParameters();
    for (int b = 0; b < 8; ++b)
        setParameter (p, bandParameterId (b, "on"), 1);

    std::mt19937 rng (5);
    auto uniform = [&rng] { return std::uniform_real_distribution<float> (0.0f, 1.0f) (rng); };
    SoakSource source;
    juce::AudioBuffer<float> buffer (2, maxBlock);
    juce::MidiBuffer midi;

    const auto started = std::chrono::steady_clock::now();
    double processedSeconds = 0.0;
    float worstPeak = 0.0f;
    std::size_t allocations = 0, blocking = 0;
    long long blocks = 0;

    // Each run is a share of the audio at its rate, with one block-size pattern (the last pattern
    // draws a new size for every block).
    const int runs = 12;
    for (int run = 0; run < runs && ! testing::Test::HasFailure(); ++run)
    {
        const double rate = rates[run % std::size (rates)];
        const int pattern = run % 6;
        p.prepareToPlay (rate, maxBlock);
        const auto samplesInRun = (long long) (seconds / runs * rate);

        for (long long done = 0; done < samplesInRun;)
        {
            const int size = pattern < 5 ? fixedSizes[pattern] : 1 + (int) (rng() % maxBlock);
            const int n = (int) juce::jmin ((long long) size, samplesInRun - done);

            // Every parameter moves now and then; a few move in every block.
            const int moves = 1 + (int) (rng() % 4);
            for (int m = 0; m < moves; ++m)
                automate (*params[(int) (rng() % (unsigned) params.size())], uniform());
            if (rng() % 64 == 0)
                for (auto* param : params)
                    automate (*param, uniform());
            // Keep power on most of the time, so the bands are heard.
            if (rng() % 8 != 0)
                automate (*params[59], 1.0f);

            for (int i = 0; i < n; ++i)
            {
                const float x = source.next();
                buffer.setSample (0, i, x);
                buffer.setSample (1, i, rng() % 2 == 0 ? x : -0.5f * x);
            }

            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, 0, n);
            {
                ScopedRealtimeCheck check;
                p.processBlock (view, midi);
                allocations += check.allocations();
                blocking += check.blockingCalls();
            }
            ++blocks;

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                {
                    const float y = view.getSample (c, i);
                    if (! std::isfinite (y) || std::abs (y) > bound)
                        FAIL() << "sample " << y << " at " << rate << " Hz, block size " << n << ", after "
                               << processedSeconds + (double) (done + i) / rate << " s";
                    worstPeak = juce::jmax (worstPeak, std::abs (y));
                }
            done += n;
        }
        processedSeconds += (double) samplesInRun / rate;
    }

    const double wall = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
    std::cout << "[ soak     ] " << processedSeconds << " s of audio in " << blocks << " blocks, " << wall
              << " s wall; worst output peak " << juce::Decibels::gainToDecibels (worstPeak) << " dBFS" << std::endl;
    EXPECT_NEAR (processedSeconds, seconds, 0.01 * seconds);
    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (blocking, 0u);
    EXPECT_GT (worstPeak, 0.01f) << "the run should have produced sound";
}

/*
 * Checks the processor around its bands: defaults and identity, bypass, the grit and output stage
 * with its mix ramp, bus and channel handling, and the taps and meters the window reads. Most
 * tests build a processor, switch to draft grit, set parameters and prepare. They then push noise
 * or exact values through process or processInBlocks and compare the samples, the pre and post
 * TapRing contents and write indices, and the peak and RMS atomics. The TapRing tests also call
 * write on a ring directly, covering wrap-around, words shared by two samples, and the pause while
 * no analyser reads the taps.
 */
#include "graph/DisplayAnalyzer.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace
{
// Exact sample equality over the first `channels` channels, counting samples from a; b must have
// at least as many channels and samples.
bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int channels)
{
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            if (a.getSample (c, i) != b.getSample (c, i))
                return false;
    return true;
}
} // namespace

TEST (ProcessorFrame, FreshProcessorHasItsDefaultsAndIdentity)
{
    TavroGlideProcessor p;
    useDraftGrit (p);
    EXPECT_EQ (p.getName(), "Tavro Glide");
    for (int b = 0; b < 8; ++b)
        EXPECT_EQ (getParameter (p, bandParameterId (b, "on")), 0.0f);
    EXPECT_EQ (getParameter (p, "b0_type"), 0.0f);
    EXPECT_FLOAT_EQ (getParameter (p, "b0_freq"), 30.0f);
    EXPECT_EQ (getParameter (p, "b7_type"), 6.0f);
    EXPECT_FLOAT_EQ (getParameter (p, "b7_freq"), 16000.0f);
    EXPECT_FLOAT_EQ (getParameter (p, "mix"), 100.0f);
    EXPECT_EQ (getParameter (p, "power"), 1.0f);
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_EQ (p.getLatencySamples(), 0);
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getProgramName (0), "Default");
    EXPECT_FALSE (p.supportsDoublePrecisionProcessing());
    // This is the sample rate before prepareToPlay has ever run.
    EXPECT_EQ (p.currentSampleRate.load(), 44100.0);
}

TEST (ProcessorFrame, PowerOffPassesInputBitForBit)
{
    TavroGlideProcessor p;
    useDraftGrit (p);
    setParameter (p, "power", 0);
    setParameter (p, "grit", 80);
    setParameter (p, "out", -12);
    setParameter (p, "mix", 30);
    p.prepareToPlay (48000, 256);

    auto input = makeNoise (2, 256);
    auto buffer = input;
    process (p, buffer);

    EXPECT_TRUE (sameSamples (buffer, input, 2));
    // With power off, the post tap carries the same samples as the pre tap, and the meters measure
    // the untouched input.
    EXPECT_EQ (ringContents (p.postRing), ringContents (p.preRing));
    // All 256 samples are written, starting from index 0.
    EXPECT_EQ (p.postRing.writeIndex.load(), 256);
    EXPECT_FLOAT_EQ (p.peakLeft.load(), input.getMagnitude (0, 0, 256));
    EXPECT_FLOAT_EQ (p.peakRight.load(), input.getMagnitude (1, 0, 256));
    EXPECT_FLOAT_EQ (p.rmsLevel.load(), input.getRMSLevel (0, 0, 256));
}

TEST (ProcessorFrame, DefaultsPassAudioUnchanged)
{
    TavroGlideProcessor p;
    useDraftGrit (p);
    p.prepareToPlay (44100, 512);
    auto input = makeNoise (2, 2000);
    auto buffer = input;
    processInBlocks (p, buffer, 512);
    // With every default the output is bit for bit the input, across four blocks; the last is 464
    // samples, since 2000 = 3 × 512 + 464.
    EXPECT_TRUE (sameSamples (buffer, input, 2));
}

TEST (ProcessorFrame, MixZeroGivesTheDryInputTimesTheOutputGain)
{
    TavroGlideProcessor p;
    useDraftGrit (p);
    setParameter (p, "mix", 0);
    setParameter (p, "grit", 100);
    setParameter (p, "out", 6);
    p.prepareToPlay (44100, 128);

    auto input = makeNoise (2, 128);
    auto buffer = input;
    process (p, buffer);

    // +6 dB is a factor of 10^(6/20) ≈ 1.995. It applies to the dry signal alone, since mix 0
    // removes the grit.
    const float gain = std::pow (10.0f, 6.0f / 20.0f);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 128; ++i)
            ASSERT_NEAR (buffer.getSample (c, i), input.getSample (c, i) * gain, 1e-6f);
}

TEST (ProcessorFrame, FullGritKeepsFullScaleAndDrivesSmallSamples)
{
    TavroGlideProcessor p;
    useDraftGrit (p);
    setParameter (p, "grit", 100);
    p.prepareToPlay (44100, 8);

    juce::AudioBuffer<float> buffer (2, 4);
    const float in[] = { 1.0f, -1.0f, 0.1f, -0.1f };
    // The expected values follow tanh(16x)/tanh(16): full scale maps to itself, and 0.1 becomes
    // tanh(1.6)/tanh(16) ≈ 0.9217.
    const float expected[] = { 1.0f, -1.0f, std::tanh (1.6f) / std::tanh (16.0f), -std::tanh (1.6f) / std::tanh (16.0f) };
    for (int i = 0; i < 4; ++i)
        buffer.setSample (0, i, in[i]), buffer.setSample (1, i, in[i]);
    process (p, buffer);

    for (int i = 0; i < 4; ++i)
    {
        EXPECT_NEAR (buffer.getSample (0, i), expected[i], 1e-6f) << i;
        EXPECT_NEAR (buffer.getSample (1, i), expected[i], 1e-6f) << i;
    }
    EXPECT_NEAR (buffer.getSample (0, 2), 0.9217f, 1e-4f);
}

TEST (ProcessorFrame, MixRampTakes1323SamplesAt44100AcrossBlocks)
{
    TavroGlideProcessor p;
    useDraftGrit (p);
    setParameter (p, "grit", 100); // makes wet and dry differ, so the mix shows
    p.prepareToPlay (44100, 512);
    // mix is set after prepareToPlay, so the change from 100 to 0 ramps instead of jumping.
    setParameter (p, "mix", 0);

    const float dry = 0.1f;
    const float wet = std::tanh (1.6f) / std::tanh (16.0f);
    juce::AudioBuffer<float> buffer (1, 2048);
    for (int i = 0; i < 2048; ++i)
        buffer.setSample (0, i, dry);
    processInBlocks (p, buffer, 512);

    for (int i = 0; i < 2048; ++i)
    {
        // 1323 samples is 30 ms at 44.1 kHz. Sample i carries mix 1 - (i + 1)/1323, so sample 0 is
        // almost fully wet and everything from sample 1322 on is dry, across the 512-sample block
        // boundaries.
        const float expectedMix = i < 1323 ? 1.0f - (float) (i + 1) / 1323.0f : 0.0f;
        ASSERT_NEAR (buffer.getSample (0, i), (wet - dry) * expectedMix + dry, 2e-5f) << i;
    }
}

TEST (ProcessorFrame, BusLayouts)
{
    using Set = juce::AudioChannelSet;
    const struct
    {
        Set in, out;
        bool supported;
    } cases[] = {
        { Set::mono(), Set::mono(), true },           { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), false },        { Set::stereo(), Set::mono(), false },
        { Set::create5point1(), Set::create5point1(), false }, { Set::quadraphonic(), Set::quadraphonic(), false },
        { Set::disabled(), Set::disabled(), false },  { Set::disabled(), Set::stereo(), false },
    };

    TavroGlideProcessor p;

    useDraftGrit (p);
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        // Only matching mono or stereo input and output is accepted; mismatched widths, surround,
        // quad and disabled buses are refused.
        EXPECT_EQ (p.checkBusesLayoutSupported (layout), c.supported)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

TEST (ProcessorFrame, MonoBlockUsesChannelZeroForTapsAndMeters)
{
    TavroGlideProcessor p;
    useDraftGrit (p);
    p.prepareToPlay (44100, 64);
    auto buffer = makeNoise (1, 64);
    const auto input = buffer;
    process (p, buffer);

    // A mono block feeds channel 0 into the pre tap as it is, with no halving.
    EXPECT_EQ (p.preRing.sample (10), input.getSample (0, 10));
    // With no right channel, the right meter reads 0.
    EXPECT_EQ (p.peakRight.load(), 0.0f);
    EXPECT_FLOAT_EQ (p.peakLeft.load(), input.getMagnitude (0, 0, 64));
}

TEST (ProcessorFrame, OversizedBlocksMatchPreparedSizeBlocks)
{
    auto setUp = [] (TavroGlideProcessor& p)
    {
        setParameter (p, "grit", 40);
        setParameter (p, "out", -3);
        p.prepareToPlay (48000, 64);
        setParameter (p, "mix", 50); // ramps during the block
    };

    TavroGlideProcessor big, small;
    setUp (big);
    setUp (small);

    auto input = makeNoise (2, 1000);
    auto oversized = input;
    process (big, oversized); // 1000 samples against a prepared size of 64
    auto reference = input;
    processInBlocks (small, reference, 64);

    // The oversized block must give output identical to 64-sample blocks, including the mix ramp
    // that runs across them.
    EXPECT_TRUE (sameSamples (oversized, reference, 2));
    // The pre tap still takes all 1000 samples.
    EXPECT_EQ (big.preRing.writeIndex.load(), 1000);
}

TEST (ProcessorFrame, BlockBeforePrepareIsSafeAndPassesThrough)
{
    TavroGlideProcessor p;
    useDraftGrit (p);
    setParameter (p, "grit", 100);
    auto input = makeNoise (2, 300);
    auto buffer = input;
    // Without prepareToPlay the block passes through unchanged, even with grit at 100, yet the tap
    // is still written.
    process (p, buffer);
    EXPECT_TRUE (sameSamples (buffer, input, 2));
    EXPECT_EQ (p.postRing.writeIndex.load(), 300);
}

TEST (ProcessorFrame, ChannelsBeyondTheSecondAreUntouchedAndEmptyBlocksIgnored)
{
    TavroGlideProcessor p;
    useDraftGrit (p);
    setParameter (p, "grit", 100);
    p.prepareToPlay (44100, 128);

    auto input = makeNoise (3, 128);
    auto buffer = input;
    process (p, buffer);
    for (int i = 0; i < 128; ++i)
        ASSERT_EQ (buffer.getSample (2, i), input.getSample (2, i));

    const int index = p.preRing.writeIndex.load();
    juce::AudioBuffer<float> empty (2, 0);
    process (p, empty);
    juce::AudioBuffer<float> noChannels (0, 64);
    process (p, noChannels);
    // A block with no samples or no channels leaves the tap's write index where it was.
    EXPECT_EQ (p.preRing.writeIndex.load(), index);
}

TEST (ProcessorFrame, TapRingWrapsAndKeepsTheLatestSamples)
{
    TavroGlideProcessor p;
    useDraftGrit (p);
    p.prepareToPlay (44100, 4096);
    juce::AudioBuffer<float> buffer (2, 4096);
    for (int block = 0; block < 3; ++block)
    {
        for (int i = 0; i < 4096; ++i)
        {
            buffer.setSample (0, i, (float) (block * 4096 + i));
            buffer.setSample (1, i, 0.0f);
        }
        process (p, buffer);
    }
    const int w = p.preRing.writeIndex.load();
    // The ring holds 8192 samples (mask 8191), so after 12288 samples the index is 12288 & 8191 =
    // 4096.
    EXPECT_EQ (w, (3 * 4096) & 8191);
    // The tap stores the mean of left and right. Right is 0, so each value is half the ramp, and
    // the newest slot holds 12287 × 0.5.
    EXPECT_EQ (p.preRing.sample ((w - 1) & 8191), (float) (3 * 4096 - 1) * 0.5f);
    // Slot w holds the oldest sample still kept: 12288 - 8192 = 4096, stored as 2048.
    EXPECT_EQ (p.preRing.sample (w), (float) (3 * 4096 - 8192) * 0.5f);
}

TEST (ProcessorFrame, OutputTapAndMetersFollowTheProcessedAudio)
{
    // A band, grit and the output gain all change the audio, so a tap or meter fed from the input
    // (or from any point before the output stage) reads different numbers.
    TavroGlideProcessor p;
    useDraftGrit (p);
    setParameter (p, "b2_on", 1);
    setParameter (p, "b2_type", bandBell);
    setParameter (p, "b2_freq", 2000);
    setParameter (p, "b2_gain", 9);
    setParameter (p, "grit", 30);
    setParameter (p, "out", -7);
    p.prepareToPlay (44100, 512);

    for (const int channels : { 2, 1 })
    {
        SCOPED_TRACE (channels);
        auto input = makeNoise (channels, 512, 0.5f, 40 + (unsigned) channels);
        // Channel 1 runs at 0.3 of channel 0's level, so a meter reading the wrong channel gets a
        // different number.
        if (channels == 2)
            input.applyGain (1, 0, 512, 0.3f); // the channels' levels differ
        auto buffer = input;
        const int start = p.postRing.writeIndex.load();
        process (p, buffer);

        int differing = 0;
        for (int i = 0; i < 512; ++i)
        {
            const float out = channels == 2 ? (buffer.getSample (0, i) + buffer.getSample (1, i)) * 0.5f
                                            : buffer.getSample (0, i);
            const float in = channels == 2 ? (input.getSample (0, i) + input.getSample (1, i)) * 0.5f
                                           : input.getSample (0, i);
            // Both taps take the channel mean for stereo and channel 0 alone for mono. The post
            // tap must match the processed buffer exactly, and the pre tap the input.
            ASSERT_EQ (p.postRing.sample ((start + i) & 8191), out) << i;
            ASSERT_EQ (p.preRing.sample ((start + i) & 8191), in) << i;
            differing += std::abs (out - in) > 0.01f ? 1 : 0;
        }
        // More than 256 of the 512 samples must differ by over 0.01, so the post tap cannot be a
        // copy of the input.
        EXPECT_GT (differing, 256); // the processing shows in most samples
        EXPECT_EQ (p.postRing.writeIndex.load(), (start + 512) & 8191);

        EXPECT_FLOAT_EQ (p.rmsLevel.load(), buffer.getRMSLevel (0, 0, 512));
        EXPECT_FLOAT_EQ (p.peakLeft.load(), buffer.getMagnitude (0, 0, 512));
        // The right peak is 0 for the mono block.
        EXPECT_FLOAT_EQ (p.peakRight.load(), channels == 2 ? buffer.getMagnitude (1, 0, 512) : 0.0f);
        // -7 dB and a boost: the output's level is clearly not the input's.
        EXPECT_GT (std::abs (p.rmsLevel.load() - input.getRMSLevel (0, 0, 512)), 0.01f);
        EXPECT_GT (std::abs (p.peakLeft.load() - input.getMagnitude (0, 0, 512)), 0.01f);
        if (channels == 2)
        {
            EXPECT_GT (std::abs (p.peakRight.load() - input.getMagnitude (1, 0, 512)), 0.01f);
        }
    }
}

TEST (ProcessorFrame, MixBlendsTheBandsWithTheInputTakenBeforeThem)
{
    // An active band and no grit: at mix m the output is dry + (banded - dry) * m, where dry is the
    // input as it was before the bands ran and banded the same processor's output at mix 100 %.
    auto setUp = [] (TavroGlideProcessor& p, float mix)
    {
        setParameter (p, "b1_on", 1);
        setParameter (p, "b1_type", bandLowShelf);
        setParameter (p, "b1_freq", 400);
        setParameter (p, "b1_gain", -12);
        setParameter (p, "b4_on", 1);
        setParameter (p, "b4_type", bandBell);
        setParameter (p, "b4_freq", 3000);
        setParameter (p, "b4_gain", 8);
        setParameter (p, "mix", mix);
        p.prepareToPlay (48000, 256);
    };

    const auto input = makeNoise (2, 2048, 0.5f, 77);
    TavroGlideProcessor full;
    useDraftGrit (full);
    setUp (full, 100);
    // The fully wet reference: the same bands on the same input at mix 100 %.
    auto banded = input;
    processInBlocks (full, banded, 256);

    for (const float mix : { 50.0f, 20.0f, 0.0f })
    {
        SCOPED_TRACE (mix);
        TavroGlideProcessor p;
        useDraftGrit (p);
        setUp (p, mix);
        auto buffer = input;
        processInBlocks (p, buffer, 256);

        const float m = mix * 0.01f;
        int bandsAudible = 0;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 2048; ++i)
            {
                const float dry = input.getSample (c, i);
                const float wet = banded.getSample (c, i);
                // A linear blend within 2e-6. At mix 50, a sample with dry 0.2 and banded 0.4 must
                // come out at 0.3.
                ASSERT_NEAR (buffer.getSample (c, i), dry + (wet - dry) * m, 2e-6f) << c << " " << i;
                bandsAudible += std::abs (wet - dry) > 0.05f ? 1 : 0;
            }
        // More than 1000 of the 4096 samples change by over 0.05 at full mix, so the blend being
        // measured is not trivial.
        EXPECT_GT (bandsAudible, 1000);
    }
}

TEST (TapRing, BlocksWrapAroundTheEndOfTheRing)
{
    struct Case
    {
        int start;
        int length;
        bool stereo;
    };
    // Crossing the end, ending exactly on it, and a block longer than the whole ring.
    for (const Case c : { Case { 8190, 5, true }, Case { 8000, 192, false }, Case { 3, 2 * TapRing::size + 7, true } })
    {
        // The three cases end at (8190 + 5) & 8191 = 3, (8000 + 192) & 8191 = 0 and (3 + 16391) &
        // 8191 = 10.
        SCOPED_TRACE ("start " + std::to_string (c.start) + ", length " + std::to_string (c.length));
        TapRing ring;
        ring.writeIndex.store (c.start);
        std::vector<float> left ((size_t) c.length), right ((size_t) c.length);
        for (int i = 0; i < c.length; ++i)
        {
            left[(size_t) i] = (float) i;
            right[(size_t) i] = (float) (i % 5);
        }
        // With a null right pointer the ring stores the left samples alone; with both pointers it
        // stores their mean.
        ring.write (left.data(), c.stereo ? right.data() : nullptr, c.length);

        EXPECT_EQ (ring.writeIndex.load(), (c.start + c.length) & TapRing::mask);
        // The newest TapRing::size samples (or all of a shorter block) are in place.
        for (int i = std::max (0, c.length - TapRing::size); i < c.length; ++i)
        {
            const float expected = c.stereo ? (left[(size_t) i] + right[(size_t) i]) * 0.5f : left[(size_t) i];
            ASSERT_EQ (ring.sample ((c.start + i) & TapRing::mask), expected) << "sample " << i;
        }
    }
}

// The taps feed only the display analysers: with no analyser reading them for a while (no window
// open), a block leaves both rings as they are, and the analyser's next read brings them back.
TEST (TapRing, ProcessorStopsFeedingUnreadTapsUntilTheNextRead)
{
    TavroGlideProcessor p;
    useDraftGrit (p);
    p.prepareToPlay (48000, 512);
    const auto noise = makeNoise (2, 512);
    const auto processBlock = [&]
    {
        auto buffer = noise;
        process (p, buffer);
    };

    // Written all along until the limit, as if read, though nothing read them.
    const int blocks = TapRing::unreadLimit / 512;
    // blocks is unreadLimit / 512 rounded down, so these blocks stay within the limit even though
    // no analyser reads the rings.
    for (int block = 0; block < blocks; ++block)
        processBlock();
    EXPECT_EQ (p.preRing.writeIndex.load(), (blocks * 512) & TapRing::mask);
    EXPECT_EQ (p.postRing.writeIndex.load(), (blocks * 512) & TapRing::mask);

    const auto preBefore = ringContents (p.preRing);
    const auto postBefore = ringContents (p.postRing);
    const int index = p.preRing.writeIndex.load();
    auto silence = noise;
    silence.clear();
    for (int block = 0; block < 3; ++block)
    {
        auto buffer = silence;
        process (p, buffer);
    }
    // Three more blocks without a read leave both indices and both contents as they were.
    EXPECT_EQ (p.preRing.writeIndex.load(), index);
    EXPECT_EQ (p.postRing.writeIndex.load(), index);
    EXPECT_EQ (ringContents (p.preRing), preBefore);
    EXPECT_EQ (ringContents (p.postRing), postBefore);

    // Each ring comes back at the first block after its own read, with silence before that block
    // instead of the samples from before the pause.
    DisplayAnalyzer analyzer;
    // Reading the pre ring lets only that ring be written again; the post ring stays paused until
    // its own read.
    analyzer.analyze (p.preRing, 48000.0);
    processBlock();
    EXPECT_EQ (p.preRing.writeIndex.load(), (index + 512) & TapRing::mask);
    EXPECT_EQ (p.postRing.writeIndex.load(), index);
    EXPECT_EQ (p.preRing.sample ((index + 7) & TapRing::mask), (noise.getSample (0, 7) + noise.getSample (1, 7)) * 0.5f);
    EXPECT_EQ (p.preRing.sample ((index - 1) & TapRing::mask), 0.0f);
    // The slot just after the new block is also 0, while the slot before it held noise before the
    // pause, so the ring was cleared when it resumed.
    EXPECT_EQ (p.preRing.sample ((index + 512) & TapRing::mask), 0.0f);
    EXPECT_NE (preBefore[(size_t) ((index - 1) & TapRing::mask)], 0.0f);
    analyzer.analyze (p.postRing, 48000.0);
    processBlock();
    EXPECT_EQ (p.postRing.writeIndex.load(), (index + 512) & TapRing::mask);
    // The pre ring is written on the next block as well, so one read lets it run again for more
    // than a single block.
    EXPECT_EQ (p.preRing.writeIndex.load(), (index + 1024) & TapRing::mask);
}

// Samples share their atomic words in pairs: a block that starts or ends in the middle of a word
// must leave the other sample of that word as it was.
TEST (TapRing, BlocksStartingOrEndingInsideAWordKeepTheirNeighbours)
{
    struct Case
    {
        int start;
        int length;
    };
    // A start on an odd index begins in the second half of a word, an odd end stops in the first
    // half, and 8191 also wraps round to slot 0.
    for (const Case c : { Case { 1, 1 }, Case { 1, 2 }, Case { 2, 1 }, Case { 7, 131 }, Case { 8191, 1 },
                          Case { 8191, 4 }, Case { 0, 129 }, Case { 4000, 255 } })
    {
        SCOPED_TRACE ("start " + std::to_string (c.start) + ", length " + std::to_string (c.length));
        TapRing ring;
        const std::vector<float> old (TapRing::size, -1.0f);
        // Fills every slot with -1, then moves the index back to the case's start, so any slot the
        // block must not touch still reads -1.
        ring.write (old.data(), nullptr, TapRing::size);
        ring.writeIndex.store (c.start);

        std::vector<float> block ((size_t) c.length);
        for (int i = 0; i < c.length; ++i)
            block[(size_t) i] = (float) (i + 1);
        ring.write (block.data(), nullptr, c.length);

        for (int i = 0; i < c.length; ++i)
            ASSERT_EQ (ring.sample ((c.start + i) & TapRing::mask), block[(size_t) i]) << "sample " << i;
        // The neighbours just before and just after the block keep their -1.
        EXPECT_EQ (ring.sample ((c.start - 1) & TapRing::mask), -1.0f);
        EXPECT_EQ (ring.sample ((c.start + c.length) & TapRing::mask), -1.0f);
    }
}

/*
 * Unit tests for SpectrumHarvester, which takes pushed mono or stereo audio, cuts it into
 * 4096-sample frames one 2048-sample hop apart, drops near-silent frames, and adds each bin's
 * power and squared power into the sums of an AssistSnapshot. The helpers build bin-centred sines
 * whose hop-shifted frames repeat exactly, and seeded noise, and then compare snapshots bin by
 * bin. The cases cover the empty start, the gate level, frame counting, block-size independence,
 * channel mixing, window gain and reset. Further cases cover seconds learned, feeding without
 * allocation and snapshots copied while another thread pushes and resets.
 */
#include "assist/SpectrumHarvester.h"
#include "support/RealtimeCheck.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <random>
#include <thread>
#include <vector>

using assist::AssistSnapshot;
using assist::SpectrumHarvester;

namespace
{
// Taken from the class so the tests follow its frame and hop sizes instead of hard-coding them.
constexpr int frameSize = SpectrumHarvester::frameSize;
constexpr int hop = SpectrumHarvester::hopSize;

/** A sine whose frequency sits exactly on FFT bin `bin` (cycles per 4096 samples). Samples are
    taken from one exact period table, so for an even bin every hop-shifted frame is bit-identical. */
std::vector<float> binSine (int bin, float amplitude, int numSamples)
{
    std::vector<float> out ((size_t) numSamples);
    for (int n = 0; n < numSamples; ++n)
    {
        // The phase is reduced to an integer in [0, frameSize) before sin is called, so every
        // sample comes from the same frameSize values. Shifting by one hop adds 2048 * bin to the
        // phase, which is 0 mod 4096 for any even bin, so later frames repeat the first one
        // exactly. The long long product keeps n * bin from overflowing on long signals.
        const int phase = (int) (((long long) n * bin) % frameSize);
        out[(size_t) n] =
            amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * phase / frameSize);
    }
    return out;
}

std::vector<float> noise (int numSamples, float amplitude = 0.5f, unsigned seed = 7)
{
    // A fixed seed makes the noise the same on every run, so two harvesters fed the same call see
    // the same samples, and the comparisons can demand exact equality.
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-amplitude, amplitude);
    std::vector<float> out ((size_t) numSamples);
    for (auto& x : out)
        x = dist (rng);
    return out;
}

// Exact comparison with zero: any frame that was let through leaves some nonzero power behind.
bool allSumsZero (const AssistSnapshot& s)
{
    for (int k = 0; k < assist::numSpectrumBins; ++k)
        if (s.sumPower[(size_t) k] != 0.0 || s.sumPowerSq[(size_t) k] != 0.0)
            return false;
    return true;
}

void expectSameSums (const AssistSnapshot& a, const AssistSnapshot& b)
{
    EXPECT_EQ (a.frameCount, b.frameCount);
    // Counts the differing bins instead of stopping at the first one, so a failure reports how
    // many bins disagree. The comparison is exact, not a tolerance.
    int mismatches = 0;
    for (int k = 0; k < assist::numSpectrumBins; ++k)
        mismatches += (a.sumPower[(size_t) k] != b.sumPower[(size_t) k] ||
                       a.sumPowerSq[(size_t) k] != b.sumPowerSq[(size_t) k])
                          ? 1
                          : 0;
    EXPECT_EQ (mismatches, 0);
}

/** True when every sum is frameCount times the one-frame spectrum `one` (to rounding). */
bool isMultipleOfOneFrame (const AssistSnapshot& s, const AssistSnapshot& one)
{
    // With frameCount 0 every sum must be zero, so an empty copy still has to be self-consistent.
    const double f = s.frameCount;
    for (int k = 0; k < assist::numSpectrumBins; ++k)
    {
        const double p = one.sumPower[(size_t) k], pp = one.sumPowerSq[(size_t) k];
        // A relative tolerance of 1e-9 allows for rounding in the accumulation. The tiny absolute
        // term lets a bin whose expected sum is exactly zero carry at most a denormal-sized
        // residue.
        if (std::abs (s.sumPower[(size_t) k] - f * p) > 1e-9 * f * p + 1e-300)
            return false;
        if (std::abs (s.sumPowerSq[(size_t) k] - f * pp) > 1e-9 * f * pp + 1e-300)
            return false;
    }
    return true;
}
} // namespace

// A default-constructed harvester reports 44100 as its rate before any reset.
TEST (SpectrumHarvester, StartsEmptyAt44100)
{
    SpectrumHarvester h;
    const auto s = h.snapshot();
    EXPECT_EQ (s.frameCount, 0);
    EXPECT_EQ (s.sampleRate, 44100.0);
    EXPECT_TRUE (allSumsZero (s));
}

TEST (SpectrumHarvester, SilenceGateAtMinus70dB)
{
    struct Case
    {
        const char* name;
        float amplitude;
        int expectedFrames;
    };
    // A sine's mean square is amplitude^2 / 2: 5e-7 passes the 1e-7 gate, 5e-9 does not.
    const Case cases[] = {{"peak 0.001", 0.001f, 1}, {"peak 0.0001", 0.0001f, 0}, {"silence", 0.0f, 0}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SpectrumHarvester h;
        // Exactly one frame of input, so the case yields either one frame or none.
        const auto x = binSine (100, c.amplitude, frameSize);
        h.push (x.data(), nullptr, frameSize);
        const auto s = h.snapshot();
        EXPECT_EQ (s.frameCount, c.expectedFrames);
        // A gated frame must add nothing to the sums, not just be left out of the count.
        EXPECT_EQ (allSumsZero (s), c.expectedFrames == 0);
    }
}

TEST (SpectrumHarvester, FramesNeed4096SamplesThenOneHopEach)
{
    struct Case
    {
        int samples;
        int expectedFrames;
    };
    // A frame needs a full 4096 samples, and each further 2048 samples adds one, giving 1 +
    // (samples - 4096) / 2048. For example, 6143 gives 1 + 2047 / 2048 = 1, and 4096 + 19 * 2048
    // gives 20.
    const Case cases[] = {{0, 0}, {4095, 0}, {4096, 1}, {6143, 1}, {6144, 2}, {4096 + 19 * 2048, 20}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.samples);
        // At least one sample is generated so that data() points into a real buffer even when zero
        // samples are pushed.
        const auto x = noise (std::max (c.samples, 1));
        SpectrumHarvester h;
        h.push (x.data(), nullptr, c.samples);
        EXPECT_EQ (h.getFrameCount(), c.expectedFrames);
    }
}

TEST (SpectrumHarvester, BlockSizeDoesNotChangeTheFramesAnalysed)
{
    const int total = 50000;
    const auto left = noise (total, 0.5f, 1);
    const auto right = noise (total, 0.5f, 2);

    SpectrumHarvester whole;
    whole.push (left.data(), right.data(), total);

    // Block sizes from 1 up to larger than the whole signal, including sizes that do not divide
    // the hop. 65536 takes a single push of all 50000 samples, and every other size must match
    // that push exactly.
    for (const int block : {1, 31, 512, 2048, 4097, 65536})
    {
        SCOPED_TRACE (block);
        SpectrumHarvester pieces;
        for (int start = 0; start < total; start += block)
            pieces.push (left.data() + start, right.data() + start, std::min (block, total - start));
        expectSameSums (pieces.snapshot(), whole.snapshot());
    }
}

TEST (SpectrumHarvester, MonoIsUnscaledAndStereoIsTheChannelAverage)
{
    const int n = 3 * frameSize;
    const auto x = noise (n, 0.4f);
    std::vector<float> doubled (x), zeros ((size_t) n, 0.0f), inverted (x);
    for (auto& v : doubled)
        v *= 2.0f;
    for (auto& v : inverted)
        v = -v;

    SpectrumHarvester mono;
    mono.push (x.data(), nullptr, n);
    ASSERT_GT (mono.getFrameCount(), 0);

    // (x + x) / 2 and (2x + 0) / 2 are exactly x, so each must match the mono run bit for bit.
    SpectrumHarvester same, oneSided;
    same.push (x.data(), x.data(), n);
    oneSided.push (doubled.data(), zeros.data(), n);
    expectSameSums (same.snapshot(), mono.snapshot());
    expectSameSums (oneSided.snapshot(), mono.snapshot());

    SpectrumHarvester cancelling;
    cancelling.push (x.data(), inverted.data(), n);
    // The average of x and -x is silence, so every frame falls under the gate.
    EXPECT_EQ (cancelling.getFrameCount(), 0);
    EXPECT_TRUE (allSumsZero (cancelling.snapshot()));
}

TEST (SpectrumHarvester, BinCentredSineLandsInItsBinWithTheNormalisedHannGain)
{
    // With the window normalised to a mean of 1, a sine of amplitude A on bin k0 has |X_k0| = A N / 2
    // and, for a Hann window, |X_k0+-1| = A N / 4.
    const int bin = 200;
    const float amplitude = 0.25f;
    const auto x = binSine (bin, amplitude, frameSize);
    SpectrumHarvester h;
    h.push (x.data(), nullptr, frameSize);
    const auto s = h.snapshot();
    ASSERT_EQ (s.frameCount, 1);

    // With amplitude 0.25 and N = 4096, the centre magnitude is 512 and each neighbour is 256. The
    // sums hold power, so their square roots are compared.
    const double centre = amplitude * frameSize / 2.0;
    const double side = centre / 2.0;
    EXPECT_NEAR (std::sqrt (s.sumPower[bin]), centre, centre * 0.01);
    EXPECT_NEAR (std::sqrt (s.sumPower[bin - 1]), side, side * 0.01);
    EXPECT_NEAR (std::sqrt (s.sumPower[bin + 1]), side, side * 0.01);
    // Five bins out, a Hann window leaves less than a millionth of the centre power.
    EXPECT_LT (s.sumPower[bin + 5], s.sumPower[bin] * 1e-6);
    for (const int k : {bin - 1, bin, bin + 1})
        EXPECT_DOUBLE_EQ (s.sumPowerSq[(size_t) k], s.sumPower[(size_t) k] * s.sumPower[(size_t) k]);
}

TEST (SpectrumHarvester, SteadySignalAccumulatesOneIdenticalSpectrumPerFrame)
{
    SpectrumHarvester one;
    const auto frame = binSine (64, 0.5f, frameSize);
    one.push (frame.data(), nullptr, frameSize);
    const auto reference = one.snapshot();

    // frameSize + 9 hops gives 1 + 9 = 10 frames, all identical because bin 64 is even.
    const auto x = binSine (64, 0.5f, frameSize + 9 * hop);
    SpectrumHarvester many;
    many.push (x.data(), nullptr, (int) x.size());
    const auto s = many.snapshot();
    EXPECT_EQ (s.frameCount, 10);
    EXPECT_TRUE (isMultipleOfOneFrame (s, reference));
}

TEST (SpectrumHarvester, ResetClearsSumsAndFifoAndSetsTheRate)
{
    const auto x = noise (20000);
    SpectrumHarvester h;
    h.push (x.data(), nullptr, 20000);
    ASSERT_GT (h.getFrameCount(), 0);

    // Leave a partly filled FIFO behind: after the reset it must not reach into the next frame.
    h.push (x.data(), nullptr, 1000);
    h.reset (96000.0);
    auto s = h.snapshot();
    EXPECT_EQ (s.frameCount, 0);
    EXPECT_EQ (s.sampleRate, 96000.0);
    EXPECT_EQ (h.getSampleRate(), 96000.0);
    EXPECT_TRUE (allSumsZero (s));

    // After the reset, one frame of input must match a never-used harvester bit for bit.
    h.push (x.data(), nullptr, frameSize);
    SpectrumHarvester fresh;
    fresh.push (x.data(), nullptr, frameSize);
    expectSameSums (h.snapshot(), fresh.snapshot());
}

TEST (SpectrumHarvester, SecondsLearnedCountOneHopPerAcceptedFrame)
{
    SpectrumHarvester h;
    h.reset (48000.0);
    // Silence, whose frames are gated, then noise: only the 100 frames that reach into the noise
    // count, while 106 hops of audio went in.
    std::vector<float> x ((size_t) (3 * frameSize), 0.0f);
    const auto tail = noise (100 * hop);
    x.insert (x.end(), tail.begin(), tail.end());
    h.push (x.data(), nullptr, (int) x.size());

    // 100 * 2048 / 48000 is about 4.267 seconds.
    const double expected = 100.0 * 2048.0 / 48000.0;
    EXPECT_EQ (h.getFrameCount(), 100);
    EXPECT_DOUBLE_EQ (h.getSecondsLearned(), expected);
    EXPECT_DOUBLE_EQ (h.snapshot().secondsLearned(), expected);
    EXPECT_NEAR (expected, 4.27, 0.005);
    // With a rate of zero, the free function returns the hop count in samples, 10 * 2048, instead
    // of dividing by zero.
    EXPECT_DOUBLE_EQ (assist::secondsLearned (10, 0.0), 10.0 * 2048.0);
}

TEST (SpectrumHarvester, FeedingNeitherAllocatesNorBlocks)
{
    // Constructed before the check starts, so only reset and push are watched for allocations and
    // blocking calls.
    auto h = std::make_unique<SpectrumHarvester>();
    const auto left = noise (4 * frameSize, 0.5f, 3);
    const auto right = noise (4 * frameSize, 0.5f, 4);

    ScopedRealtimeCheck check;
    h->reset (48000.0);
    for (int start = 0; start < 4 * frameSize; start += 512)
    {
        h->push (left.data() + start, right.data() + start, 512);
        // Stereo and mono pushes are interleaved, so both paths run under the check.
        h->push (left.data() + start, nullptr, 512);
    }
    EXPECT_GT (h->getFrameCount(), 0);
    EXPECT_EQ (check.allocations(), 0u);
    EXPECT_EQ (check.blockingCalls(), 0u);
}

TEST (SpectrumHarvester, SnapshotsTakenWhileFeedingAreNeverTorn)
{
    // Every frame adds the same spectrum, so a consistent copy holds exactly frameCount times that
    // spectrum. The writer also resets now and then, switching between two rates whose signals
    // differ in level, so a copy that mixes the rate or count of one state with the sums of
    // another is caught too.
    struct Stream
    {
        double rate;
        std::vector<float> signal;
        AssistSnapshot oneFrame;
    };
    std::vector<Stream> streams;
    for (const auto& [rate, amplitude] : {std::pair{44100.0, 0.5f}, std::pair{48000.0, 0.2f}})
    {
        // Each stream is 64 frames of a bin-64 sine. The two amplitudes differ, so their one-frame
        // spectra differ and a copy can be matched to only one of them.
        Stream s{rate, binSine (64, amplitude, 64 * frameSize), {}};
        SpectrumHarvester one;
        one.push (s.signal.data(), nullptr, frameSize);
        s.oneFrame = one.snapshot();
        streams.push_back (std::move (s));
    }

    auto h = std::make_unique<SpectrumHarvester>();
    std::atomic<bool> done{false};

    std::thread writer (
        [&]
        {
            for (int round = 0; round < 60; ++round)
            {
                const auto& stream = streams[(size_t) (round % 2)];
                // The rate changes on every round, so a copy whose rate does not match its sums is
                // detected.
                h->reset (stream.rate);
                // 262144 samples in 512-sample blocks is exactly 512 pushes per round.
                for (int start = 0; start + 512 <= (int) stream.signal.size(); start += 512)
                    h->push (stream.signal.data() + start, nullptr, 512);
            }
            done = true;
        });

    int consistent = 0, torn = 0, gaveUp = 0, withFrames = 0;
    AssistSnapshot copy;
    while (!done)
    {
        // trySnapshot may give up and return false. Those attempts are counted and skipped, not
        // treated as copies.
        if (!h->trySnapshot (copy, 50))
        {
            ++gaveUp;
            continue;
        }
        // A rate that is neither stream's rate also counts as torn.
        const Stream* stream = copy.sampleRate == 44100.0   ? &streams[0]
                               : copy.sampleRate == 48000.0 ? &streams[1]
                                                            : nullptr;
        if (stream != nullptr && isMultipleOfOneFrame (copy, stream->oneFrame))
            ++consistent;
        else
            ++torn;
        withFrames += copy.frameCount > 0 ? 1 : 0;
    }
    writer.join();

    std::cout << "[ info     ] " << consistent << " consistent copies, " << gaveUp << " gave up" << std::endl;
    EXPECT_EQ (torn, 0);
    EXPECT_GT (consistent, 10);
    EXPECT_GT (withFrames, 0);

    ASSERT_TRUE (h->trySnapshot (copy, 1));
    // The writer's last round is round 59, the 48000 stream, and it leaves 1 + (262144 - 4096) /
    // 2048 = 127 frames.
    EXPECT_EQ (copy.frameCount, 1 + (64 * frameSize - frameSize) / hop);
}

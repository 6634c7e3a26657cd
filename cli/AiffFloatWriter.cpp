/*
 * Writes 32-bit float samples as an AIFF-C file through JUCE's AudioFormatWriter. The constructor
 * writes an 88-byte header with no frames. Each write interleaves the channels as big-endian
 * floats and appends them. The destructor rewrites the header with framesWritten. failed stops
 * later writes and that rewrite once any step fails.
 */
#include "AiffFloatWriter.h"

#include <cmath>
#include <cstring>

namespace cli
{
namespace
{
/** The name of the sample format in the COMM chunk: a Pascal string of even length in all. */
constexpr char compressionName[] = "IEEE 32-bit float";
static_assert ((sizeof (compressionName) - 1 + 1) % 2 == 0, "the name's count byte and text must be even");

// Channels, frames, bits and the 10-byte rate make 18 bytes; the 4-byte type and the 18-byte name
// bring it to 40, so headerSize is 12 + 12 + 48 + 16 = 88.
constexpr int commSize = 2 + 4 + 2 + 10 + 4 + 1 + (int) sizeof (compressionName) - 1;
constexpr int headerSize = 12 + (8 + 4) + (8 + commSize) + (8 + 8);

/** rate as the 80-bit IEEE extended number AIFF stores (whole rates only, as every writer uses). */
void writeExtended (juce::OutputStream& out, double rate)
{
    juce::uint8 bytes[10]{};
    const auto whole = (juce::uint64) std::llround (rate);
    // The guard stops the normalising loop from spinning on zero, and a rate that rounds to 0
    // writes ten zero bytes. For 48000 (0xBB80), exponent ends at 15, biased is 16398 (0x400E) and
    // the mantissa is 0xBB80000000000000.
    if (whole > 0)
    {
        int exponent = 63;
        auto mantissa = whole;
        while ((mantissa & 0x8000000000000000ull) == 0)
        {
            mantissa <<= 1;
            --exponent;
        }
        const int biased = 16383 + exponent;
        bytes[0] = (juce::uint8) (biased >> 8);
        bytes[1] = (juce::uint8) (biased & 0xff);
        for (int i = 0; i < 8; ++i)
            bytes[2 + i] = (juce::uint8) (mantissa >> (56 - 8 * i));
    }
    out.write (bytes, sizeof (bytes));
}
} // namespace

AiffFloatWriter::AiffFloatWriter (std::unique_ptr<juce::OutputStream> stream, double rate, int channels)
    : AudioFormatWriter (stream.release(), "AIFF file", rate, (unsigned) channels, 32)
{
    usesFloatingPointData = true;
    // A header that can't be written marks the writer failed, so every later write returns false.
    failed = !writeHeader();
}

AiffFloatWriter::~AiffFloatWriter()
{
    if (output != nullptr && !failed)
        writeHeader();
}

bool AiffFloatWriter::writeHeader()
{
    const auto dataBytes = (juce::uint64) framesWritten * numChannels * 4;
    if (!output->setPosition (0))
        return false;

    output->write ("FORM", 4);
    // FORM counts everything after its own 8 bytes: for 1000 stereo frames, 88 - 8 + 8000 = 8080.
    output->writeIntBigEndian ((int) (headerSize - 8 + dataBytes));
    output->write ("AIFC", 4);

    output->write ("FVER", 4);
    output->writeIntBigEndian (4);
    output->writeIntBigEndian ((int) 0xa2805140u); // the AIFF-C version 1 timestamp

    output->write ("COMM", 4);
    output->writeIntBigEndian (commSize);
    output->writeShortBigEndian ((short) numChannels);
    output->writeIntBigEndian ((int) framesWritten);
    output->writeShortBigEndian (32);
    writeExtended (*output, sampleRate);
    output->write ("fl32", 4);
    output->writeByte ((char) (sizeof (compressionName) - 1));
    output->write (compressionName, sizeof (compressionName) - 1);

    output->write ("SSND", 4);
    output->writeIntBigEndian ((int) (8 + dataBytes));
    output->writeIntBigEndian (0); // offset
    output->writeIntBigEndian (0); // block size

    // ok holds only if exactly headerSize bytes went out. The seek then lands after the samples,
    // so later writes append.
    const bool ok = output->getPosition() == headerSize;
    output->setPosition (headerSize + (juce::int64) dataBytes);
    output->flush();
    return ok;
}

bool AiffFloatWriter::write (const int** samples, int numSamples)
{
    if (failed)
        return false;

    const auto bytes = (size_t) numSamples * numChannels * 4;
    // scratch only grows, so the largest block so far sets its size.
    if (bytes > scratchSize)
    {
        scratch.realloc (bytes);
        scratchSize = bytes;
    }

    auto* out = reinterpret_cast<juce::uint8*> (scratch.get());
    for (int i = 0; i < numSamples; ++i)
        for (unsigned ch = 0; ch < numChannels; ++ch)
        {
            const auto* channel = reinterpret_cast<const float*> (samples[ch]);
            const float value = channel != nullptr ? channel[i] : 0.0f;
            juce::uint32 bits;
            std::memcpy (&bits, &value, 4);
            bits = juce::ByteOrder::swapIfLittleEndian (bits);
            std::memcpy (out, &bits, 4);
            out += 4;
        }

    if (!output->write (scratch.get(), bytes))
    {
        // A failed write also skips the header rewrite in the destructor, and framesWritten counts
        // only frames that reached the stream.
        failed = true;
        return false;
    }
    framesWritten += numSamples;
    return true;
}
} // namespace cli

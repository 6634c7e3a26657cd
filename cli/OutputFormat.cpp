/*
 * Maps an output file's extension and the --bits choice to an OutputFormat, and builds the
 * matching audio writer. kindOf reads the extension regardless of case. outputFormatFor turns kind
 * and depth into bits, float flag, quality index and the description shown to the user.
 * bitDepthProblem and ignoresBitDepth let callers refuse or ignore --bits before writing, and
 * createWriter then opens a JUCE format, or the separate float AIFF writer, on a stream.
 */
#include "OutputFormat.h"

#include "AiffFloatWriter.h"

namespace cli
{
namespace
{
/** Ogg Vorbis quality option "256 kbps" (Vorbis quality 0.8): transparent for a render's purpose. */
constexpr int oggQualityIndex = 8;

// Any other extension, or none at all, gives Kind::none, which makes outputFormatFor return an
// invalid format.
OutputFormat::Kind kindOf (const juce::File& file)
{
    const auto extension = file.getFileExtension().toLowerCase();
    if (extension == ".wav")
        return OutputFormat::Kind::wav;
    if (extension == ".aif" || extension == ".aiff")
        return OutputFormat::Kind::aiff;
    if (extension == ".flac")
        return OutputFormat::Kind::flac;
    if (extension == ".ogg")
        return OutputFormat::Kind::ogg;
    return OutputFormat::Kind::none;
}
} // namespace

std::optional<BitDepth> parseBitDepth (const juce::String& text)
{
    const auto lower = text.trim().toLowerCase();
    if (lower == "16")
        return BitDepth::int16;
    if (lower == "24")
        return BitDepth::int24;
    if (lower == "32f")
        return BitDepth::float32;
    return std::nullopt;
}

// Ogg Vorbis ignores depth: "a.ogg" at int16 still gives 32 bits, floating point and quality index
// 8. "a.FLAC" at float32 falls out of the switch and gives "24-bit FLAC".
OutputFormat outputFormatFor (const juce::File& file, BitDepth depth)
{
    const auto kind = kindOf (file);
    if (kind == OutputFormat::Kind::none)
        return {};
    if (kind == OutputFormat::Kind::ogg)
        return {kind, 32, true, oggQualityIndex, "Ogg Vorbis"};

    const auto name = kind == OutputFormat::Kind::wav ? "WAV" : kind == OutputFormat::Kind::aiff ? "AIFF" : "FLAC";
    switch (depth)
    {
        case BitDepth::int16:
            return {kind, 16, false, 0, juce::String ("16-bit ") + name};
        case BitDepth::float32:
            if (kind != OutputFormat::Kind::flac)
                return {kind, 32, true, 0, juce::String ("32-bit float ") + name};
            break; // FLAC has no floats: refused by bitDepthProblem; 24 bits if asked regardless
        case BitDepth::int24:
            break;
    }
    return {kind, 24, false, 0, juce::String ("24-bit ") + name};
}

juce::String bitDepthProblem (const juce::File& file, BitDepth depth)
{
    if (kindOf (file) == OutputFormat::Kind::flac && depth == BitDepth::float32)
        return "FLAC takes --bits 16 or 24";
    return {};
}

bool ignoresBitDepth (const juce::File& file)
{
    return kindOf (file) == OutputFormat::Kind::ogg;
}

// The format only borrows the raw stream. The unique_ptr is released once a writer exists; if
// creation fails it still owns the stream and destroys it on return, so the stream is taken over
// either way.
std::unique_ptr<juce::AudioFormatWriter> OutputFormat::createWriter (std::unique_ptr<juce::OutputStream> stream,
                                                                    double sampleRate, int channels) const
{
    if (stream == nullptr)
        return nullptr;

    // JUCE's AIFF writer has no float samples; AIFF-C with "fl32" samples is the standard form.
    if (kind == Kind::aiff && floatingPoint)
        return std::make_unique<AiffFloatWriter> (std::move (stream), sampleRate, channels);

    std::unique_ptr<juce::AudioFormat> format;
    switch (kind)
    {
        case Kind::wav: format = std::make_unique<juce::WavAudioFormat>(); break;
        case Kind::aiff: format = std::make_unique<juce::AiffAudioFormat>(); break;
        case Kind::flac: format = std::make_unique<juce::FlacAudioFormat>(); break;
        case Kind::ogg: format = std::make_unique<juce::OggVorbisAudioFormat>(); break;
        case Kind::none: return nullptr;
    }
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format->createWriterFor (stream.get(), sampleRate, (unsigned) channels, bitsPerSample, {}, qualityIndex));
    if (writer != nullptr)
        stream.release(); // owned by the writer now
    return writer;
}

// Must list the same extensions that kindOf accepts.
juce::String writableExtensionsText()
{
    return ".wav, .aif, .aiff, .flac, .ogg";
}
} // namespace cli

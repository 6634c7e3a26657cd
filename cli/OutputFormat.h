#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <optional>

namespace cli
{
/** The sample format asked for with --bits: 16- or 24-bit integers, or 32-bit floats. */
enum class BitDepth
{
    int16,
    int24,
    float32
};

/** Reads "16", "24" or "32f" (any case), or nothing for anything else. */
std::optional<BitDepth> parseBitDepth (const juce::String& text);

/** How the tool writes an audio file of a given extension. */
struct OutputFormat
{
    enum class Kind
    {
        none,
        wav,
        aiff,
        flac,
        ogg
    };

    Kind kind = Kind::none;
    /** Bits per sample handed to the writer (16, 24, or 32 for floats; 32 for Ogg Vorbis). */
    int bitsPerSample = 24;
    /** Whether the file holds floating-point samples (32-bit float WAV and AIFF, Ogg Vorbis). */
    bool floatingPoint = false;
    /** Index into the format's quality options (used by Ogg Vorbis only). */
    int qualityIndex = 0;
    /** How the result is described to the user: "24-bit WAV", "32-bit float AIFF", "Ogg Vorbis". */
    juce::String description;

    bool isValid() const { return kind != Kind::none; }
    /** Integer samples, which a render can clip (WAV, AIFF, FLAC at 16 or 24 bits). */
    bool isInteger() const { return isValid() && !floatingPoint; }

    /** A writer of this format on stream (taken over, also on failure), or nullptr. */
    std::unique_ptr<juce::AudioFormatWriter> createWriter (std::unique_ptr<juce::OutputStream> stream,
                                                           double sampleRate, int channels) const;
};

/** The format named by file's extension (.wav, .aif, .aiff, .flac, .ogg; any case) at the given
    depth, or an invalid OutputFormat for any other extension. Ogg Vorbis has no bit depth and
    ignores it; FLAC has no float samples (see bitDepthProblem). */
OutputFormat outputFormatFor (const juce::File& file, BitDepth depth = BitDepth::int24);

/** Why file's format cannot be written at depth ("FLAC takes --bits 16 or 24"), or an empty string. */
juce::String bitDepthProblem (const juce::File& file, BitDepth depth);

/** True when file's format has no bit depth for --bits to set (Ogg Vorbis). */
bool ignoresBitDepth (const juce::File& file);

/** The extensions outputFormatFor accepts, for messages and help: ".wav, .aif, .aiff, .flac, .ogg". */
juce::String writableExtensionsText();
} // namespace cli

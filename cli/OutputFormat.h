#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace cli
{
/** How the tool writes an audio file of a given extension. */
struct OutputFormat
{
    std::unique_ptr<juce::AudioFormat> format;
    /** Bits per sample handed to the writer (24 for the uncompressed and lossless formats). */
    int bitsPerSample = 24;
    /** Index into the format's quality options (used by Ogg Vorbis only). */
    int qualityIndex = 0;
    /** How the result is described to the user: "24-bit WAV", "Ogg Vorbis". */
    juce::String description;
};

/** The format named by file's extension (.wav, .aif, .aiff, .flac, .ogg; any case), or an empty
    OutputFormat (format == nullptr) for any other extension. */
OutputFormat outputFormatFor (const juce::File& file);

/** The extensions outputFormatFor accepts, for messages and help: ".wav, .aif, .aiff, .flac, .ogg". */
juce::String writableExtensionsText();
} // namespace cli

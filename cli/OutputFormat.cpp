#include "OutputFormat.h"

namespace cli
{
namespace
{
/** Ogg Vorbis quality option "256 kbps" (Vorbis quality 0.8): transparent for a render's purpose. */
constexpr int oggQualityIndex = 8;
} // namespace

OutputFormat outputFormatFor (const juce::File& file)
{
    const auto extension = file.getFileExtension().toLowerCase();
    if (extension == ".wav")
        return {std::make_unique<juce::WavAudioFormat>(), 24, 0, "24-bit WAV"};
    if (extension == ".aif" || extension == ".aiff")
        return {std::make_unique<juce::AiffAudioFormat>(), 24, 0, "24-bit AIFF"};
    if (extension == ".flac")
        return {std::make_unique<juce::FlacAudioFormat>(), 24, 0, "24-bit FLAC"};
    if (extension == ".ogg")
        return {std::make_unique<juce::OggVorbisAudioFormat>(), 32, oggQualityIndex, "Ogg Vorbis"};
    return {};
}

juce::String writableExtensionsText()
{
    return ".wav, .aif, .aiff, .flac, .ogg";
}
} // namespace cli

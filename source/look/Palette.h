#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

/** The window's eleven named colours, shared by the editor, the widgets and the EQ graph. */
namespace Palette
{
inline const juce::Colour background { 0xff0a0708 };
inline const juce::Colour deep { 0xff0e0a0b };
inline const juce::Colour panel { 0xff181012 };
inline const juce::Colour textColour { 0xfff2eaea };
inline const juce::Colour dimText { 0xff8a7a7c };
inline const juce::Colour hot { 0xffff3b30 };
inline const juce::Colour accent { 0xffd6152e };
inline const juce::Colour darkRed { 0xff8c0f26 };
inline const juce::Colour orange { 0xffff6a45 };
inline const juce::Colour hairline { 0x1affffff };
inline const juce::Colour faintLine { 0x0dffffff };
} // namespace Palette

/** One fixed colour per band, used by the graph's nodes and curves and by the band panel. */
inline const std::array<juce::Colour, 8> bandColour {
    juce::Colour (0xffffa892), juce::Colour (0xffff816d), juce::Colour (0xffff5c4c), juce::Colour (0xffff372f),
    juce::Colour (0xfff62040), juce::Colour (0xffdd1838), juce::Colour (0xffc11532), juce::Colour (0xffa4142e),
};

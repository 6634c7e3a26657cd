#include "look/Fonts.h"

#include "TavroFonts.h"

namespace
{
constexpr const char* interfaceFace = "Avenir Next";
constexpr const char* monospacedFace = "Menlo";

/** The open-licensed stand-ins built into the plug-in (Lato for the interface face, DejaVu Sans
    Mono for the monospaced one), used when the requested face is not installed, so the measured
    header and layout look the same on every machine. Loaded once, released with JUCE's shutdown. */
class EmbeddedFonts final : public juce::DeletedAtShutdown
{
public:
    EmbeddedFonts()
    {
        const auto installed = juce::Font::findAllTypefaceNames();
        hasInterfaceFace = installed.contains (interfaceFace);
        hasMonospacedFace = installed.contains (monospacedFace);
        regular = juce::Typeface::createSystemTypefaceFor (TavroFonts::LatoRegular_ttf, (size_t) TavroFonts::LatoRegular_ttfSize);
        semiBold = juce::Typeface::createSystemTypefaceFor (TavroFonts::LatoSemibold_ttf, (size_t) TavroFonts::LatoSemibold_ttfSize);
        mono = juce::Typeface::createSystemTypefaceFor (TavroFonts::DejaVuSansMono_ttf, (size_t) TavroFonts::DejaVuSansMono_ttfSize);
    }

    ~EmbeddedFonts() override { clearSingletonInstance(); }

    bool hasInterfaceFace = false;
    bool hasMonospacedFace = false;
    juce::Typeface::Ptr regular, semiBold, mono;

    JUCE_DECLARE_SINGLETON_INLINE (EmbeddedFonts, false)
};
} // namespace

juce::Font uiFont (float size, bool bold)
{
    auto& fonts = *EmbeddedFonts::getInstance();
    if (fonts.hasInterfaceFace)
    {
        auto options = juce::FontOptions (interfaceFace, size, juce::Font::plain);
        return juce::Font (bold ? options.withStyle ("Demi Bold") : options);
    }
    return juce::Font (juce::FontOptions (bold ? fonts.semiBold : fonts.regular).withHeight (size));
}

juce::Font monoFont (float size)
{
    auto& fonts = *EmbeddedFonts::getInstance();
    if (fonts.hasMonospacedFace)
        return juce::Font (juce::FontOptions (monospacedFace, size, juce::Font::plain));
    return juce::Font (juce::FontOptions (fonts.mono).withHeight (size));
}

#include "look/Fonts.h"

#include "TavroFonts.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <fontconfig/fontconfig.h>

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
        // Asked of fontconfig, whose cache answers at once: JUCE's own list of names would open
        // every installed font first.
        hasInterfaceFace = isInstalled (interfaceFace);
        hasMonospacedFace = isInstalled (monospacedFace);
        regular = juce::Typeface::createSystemTypefaceFor (TavroFonts::LatoRegular_ttf, (size_t) TavroFonts::LatoRegular_ttfSize);
        semiBold = juce::Typeface::createSystemTypefaceFor (TavroFonts::LatoSemibold_ttf, (size_t) TavroFonts::LatoSemibold_ttfSize);
        mono = juce::Typeface::createSystemTypefaceFor (TavroFonts::DejaVuSansMono_ttf, (size_t) TavroFonts::DejaVuSansMono_ttfSize);
        // JUCE's stock controls that keep the default face (value boxes, tooltips, text fields) get
        // the embedded one too, so that no lookup by name is ever needed.
        juce::LookAndFeel::getDefaultLookAndFeel().setDefaultSansSerifTypeface (regular);
    }

    static bool isInstalled (const char* family)
    {
        auto* pattern = FcPatternCreate();
        FcPatternAddString (pattern, FC_FAMILY, reinterpret_cast<const FcChar8*> (family));
        auto* objects = FcObjectSetBuild (FC_FAMILY, nullptr);
        auto* fonts = FcFontList (nullptr, pattern, objects);
        const bool found = fonts != nullptr && fonts->nfont > 0;
        if (fonts != nullptr)
            FcFontSetDestroy (fonts);
        FcObjectSetDestroy (objects);
        FcPatternDestroy (pattern);
        return found;
    }

    ~EmbeddedFonts() override { clearSingletonInstance(); }

    bool hasInterfaceFace = false;
    bool hasMonospacedFace = false;
    juce::Typeface::Ptr regular, semiBold, mono;

    JUCE_DECLARE_SINGLETON_INLINE (EmbeddedFonts, false)
};
} // namespace

void useEmbeddedFontsByDefault()
{
    EmbeddedFonts::getInstance();
}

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

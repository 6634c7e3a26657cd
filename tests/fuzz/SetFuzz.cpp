// Fuzz target: the parser of "tavro-glide render --set ID=VALUE" on arbitrary bytes as the text,
// read as the tool reads its arguments (bytes that are not UTF-8 are refused first). A setting it accepts names a known parameter with a finite value that parameter can take, and
// writing it to a processor (as render does to the hosted plug-in) gives that parameter that value.

#include "FuzzSupport.h"
#include "Commands.h"
#include "HostedPlugin.h"
#include "ParameterSettings.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzz::initialiseJuce();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static const cli::ParameterCatalogue catalogue;
    static TavroGlideProcessor processor;

    // An argument ends at its first zero byte.
    const std::string argument (reinterpret_cast<const char*> (data), size);
    const char* const argv[] = {"tavro-glide", argument.c_str()};
    juce::StringArray args;
    if (cli::readArguments (2, argv, args).failed())
        return 0;

    assist::FitParam setting;
    const auto result = cli::parseSetting (args[0], catalogue, setting);
    if (result.failed())
    {
        fuzz::check (result.getErrorMessage().isNotEmpty(), "a refused setting has no message");
        return 0;
    }

    const auto* parameter = catalogue.find (setting.id);
    fuzz::check (parameter != nullptr, "an accepted setting names no parameter");
    fuzz::check (std::isfinite (setting.value), "an accepted setting has a non-finite value");
    const auto& range = parameter->getNormalisableRange();
    fuzz::check (setting.value >= range.start && setting.value <= range.end, "an accepted value is out of range");
    if (dynamic_cast<const juce::AudioParameterChoice*> (parameter) != nullptr
        || dynamic_cast<const juce::AudioParameterBool*> (parameter) != nullptr)
        fuzz::check (setting.value == std::floor (setting.value), "a choice or switch took a fraction");

    cli::writeParameters (processor, catalogue, {setting});
    const auto* written = processor.apvts.getParameter (setting.id);
    const float actual = written->convertFrom0to1 (written->getValue());
    const float tolerance = juce::jmax (range.interval, 1.0e-4f * (range.end - range.start));
    fuzz::check (std::abs (actual - setting.value) <= tolerance, "the written parameter does not hold the value");
    return 0;
}

// Measures reference matching on pairs of synthesised material: for each pair the spectral distance
// of the track to the reference before, as the match predicts it after, and as measured after the
// track is rendered through the built VST3 with the match at DEEP. Exits 1 when the goal (70 %
// average reduction, 50 % on the worst pair) is missed. Run by scripts/measure-match.

#include "MatchMeasurement.h"

#include <juce_events/juce_events.h>

#include <iostream>

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    double seconds = 20.0;
    juce::File bundle (TAVRO_GLIDE_VST3_PATH);
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const juce::String option (argv[i]), value (argv[i + 1]);
        if (option == "--seconds")
            seconds = juce::jlimit (3.0, 600.0, value.getDoubleValue());
        else if (option == "--plugin")
            bundle = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        else
        {
            std::cerr << "usage: " << argv[0] << " [--seconds S] [--plugin PATH]\n";
            return 2;
        }
    }

    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("tavro-glide-match", "", false);
    folder.createDirectory();

    std::vector<cli::PairMeasurement> rows;
    int status = 0;
    for (const auto& pair : cli::matchMeasurementPairs())
    {
        std::cerr << "Measuring " << pair.name << " ..." << std::endl;
        cli::PairMeasurement row;
        if (auto r = cli::measurePair (pair, seconds, bundle, folder, row); r.failed())
        {
            std::cerr << pair.name << ": " << r.getErrorMessage() << std::endl;
            status = 1;
            break;
        }
        rows.push_back (row);
    }
    folder.deleteRecursively();

    std::cout << "Reference matching over " << rows.size() << " pairs of " << seconds << " s through "
              << bundle.getFullPathName() << "\n\n"
              << cli::measurementTable (rows);

    double sum = 0.0, worst = 1.0;
    for (const auto& row : rows)
    {
        sum += row.reduction();
        worst = std::min (worst, row.reduction());
    }
    if (rows.empty() || sum / (double) rows.size() < 0.7 || worst < 0.5)
        status = 1;
    std::cout << (status == 0 ? "Goal met.\n" : "Goal NOT met.\n");
    return status;
}

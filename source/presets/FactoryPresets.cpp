#include "presets/FactoryPresets.h"

#include <algorithm>
#include <optional>

namespace
{
// Band types and channel modes by their numbers, kept local so that the table depends only on
// the parameter IDs and can be used without the engine or the editor.
constexpr int highPass = 0, lowShelf = 1, bell = 2, vowel = 4, highShelf = 5, lowPass = 6;
constexpr int mid = 1, side = 2;

/** One band of a preset; an empty optional leaves that parameter at its default. */
struct BandSetting
{
    int band;
    int type;
    float freq;
    std::optional<float> gain = {};
    std::optional<float> q = {};
    std::optional<float> dyn = {};
    std::optional<int> ms = {};
};

constexpr std::optional<float> unset = std::nullopt;

/** Settings in the order they are applied: bands ascending, each switched on first and then its
    type, freq, gain, q, dyn and ms as far as listed; then grit and out. */
FactoryPreset makePreset (const char* name, std::vector<BandSetting> bands, std::optional<float> grit = unset,
                          std::optional<float> out = unset)
{
    std::sort (bands.begin(), bands.end(), [] (const auto& a, const auto& b) { return a.band < b.band; });

    FactoryPreset preset{name, {}};
    auto add = [&preset] (const juce::String& id, float value) { preset.settings.emplace_back (id, value); };
    for (const auto& b : bands)
    {
        const auto prefix = "b" + juce::String (b.band) + "_";
        add (prefix + "on", 1.0f);
        add (prefix + "type", (float) b.type);
        add (prefix + "freq", b.freq);
        if (b.gain)
            add (prefix + "gain", *b.gain);
        if (b.q)
            add (prefix + "q", *b.q);
        if (b.dyn)
            add (prefix + "dyn", *b.dyn);
        if (b.ms)
            add (prefix + "ms", (float) *b.ms);
    }
    if (grit)
        add ("grit", *grit);
    if (out)
        add ("out", *out);
    return preset;
}

std::vector<FactoryPreset> buildTable()
{
    // Each band row: band, type, freq, then gain, q, dyn and ms where the preset sets them.
    // clang-format off
    return {
        makePreset ("Init (Flat)", {}),
        makePreset ("Growl O", {{0, highPass,    30.0f, unset,  1.0f},
                                {2, vowel,     3556.0f, 12.0f,  1.414f}},
                    18.0f),
        makePreset ("Talkbox I (DYN)", {{0, highPass,  40.0f, unset, 1.0f},
                                        {2, vowel,    632.0f, 10.0f, 1.8f, 4.0f}},
                    12.0f),
        makePreset ("Drop 200", {{0, highPass,    28.0f, unset, 0.8f},
                                 {2, bell,       200.0f, 5.5f,  2.2f, -2.0f},
                                 {7, lowPass,  17000.0f, unset, 0.8f}},
                    10.0f),
        makePreset ("Clean-Up EQ", {{0, highPass,     24.0f},
                                    {3, bell,        320.0f, -2.5f, 1.4f},
                                    {6, highShelf, 13000.0f, -1.5f}}),
        makePreset ("Anti-Mud (DYN)", {{0, highPass,  22.0f},
                                       {3, bell,     260.0f, 0.0f, 1.6f, -7.0f}}),
        makePreset ("De-Harsh (DYN)", {{5, bell, 3600.0f, 0.0f, 2.4f, -8.0f}}),
        makePreset ("Sub Lock (Mid)", {{0, highPass,  24.0f, unset, 0.9f},
                                       {1, lowShelf,  70.0f, 3.5f,  0.9f, unset, mid},
                                       {4, bell,     120.0f, 0.0f,  1.2f, -4.0f, mid}}),
        makePreset ("Air & Width (Side)", {{1, lowShelf,    150.0f, -2.0f, 0.8f,  unset, side},
                                           {5, bell,       6000.0f,  1.5f, 1.2f,  unset, side},
                                           {6, highShelf, 11000.0f,  3.0f, unset, unset, side}}),
        makePreset ("Master Glue", {{1, lowShelf,     85.0f, 1.2f, 0.8f},
                                    {4, bell,       3200.0f, 1.8f, 1.1f, -2.0f},
                                    {6, highShelf, 12500.0f, 1.8f}},
                    8.0f, -0.5f),
        makePreset ("Vocal Punch", {{0, highPass,     85.0f, unset, 0.8f},
                                    {3, bell,        450.0f, -2.5f, 1.5f},
                                    {5, bell,       2800.0f,  3.0f, 1.3f, -3.0f},
                                    {6, highShelf, 10000.0f,  2.5f}},
                    6.0f),
        makePreset ("Upward Mids", {{3, bell,  800.0f, 2.0f, 0.9f, 6.0f},
                                    {4, bell, 2000.0f, 1.5f, 1.1f, 5.0f}},
                    15.0f),
    };
    // clang-format on
}
} // namespace

const std::vector<FactoryPreset>& factoryPresets()
{
    static const std::vector<FactoryPreset> table = buildTable();
    return table;
}

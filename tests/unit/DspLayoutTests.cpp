#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace
{
/** Returns what in one source file ties the DSP to the plug-in glue, one line per finding: a quoted
    include of anything of the project's but the DSP itself and the shared IDs, an include of the
    JUCE modules that hold the processor, the parameter tree and its value trees, or a use of their
    classes. */
std::vector<std::string> glueFindings (const std::string& text)
{
    static const std::regex include (R"re(^\s*#\s*include\s*([<"])([^>"]+)[>"])re");
    static const std::regex allowedOwn (R"(^(dsp|ids)/)");
    static const std::regex glueModule (R"(juce_(audio_processors|data_structures|gui_\w+)/)");
    static const std::regex glueType (
        R"(\b(AudioProcessor\w*|RangedAudioParameter|AudioParameter\w+|ParameterLayout|ValueTree)\b)");

    std::vector<std::string> findings;
    std::istringstream lines (text);
    std::string line;
    while (std::getline (lines, line))
    {
        std::smatch match;
        if (std::regex_search (line, match, include))
        {
            const std::string header = match[2];
            const bool quoted = match[1] == "\"";
            if ((quoted && !std::regex_search (header, allowedOwn)) || std::regex_search (header, glueModule))
                findings.push_back ("includes " + header);
        }
        else if (std::regex_search (line, match, glueType))
        {
            findings.push_back ("uses " + match.str (1));
        }
    }
    return findings;
}

std::string readFile (const std::filesystem::path& path)
{
    std::ifstream in (path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}
} // namespace

TEST (DspLayout, TheScanFindsWhatTiesCodeToTheGlue)
{
    struct Case
    {
        const char* text;
        size_t findings;
    };
    const Case cases[] = {
        { "#include \"dsp/BandEngine.h\"\n#include \"ids/BandTypes.h\"\n#include <hwy/highway.h>\n"
          "#include <juce_audio_basics/juce_audio_basics.h>\n#include <cmath>\n",
          0 },
        { "#include \"processor/TavroGlideProcessor.h\"\n", 1 },
        { "#include \"processor/Parameters.h\"\n", 1 },
        { "  #  include <juce_audio_processors/juce_audio_processors.h>\n", 1 },
        { "#include <juce_data_structures/juce_data_structures.h>\n", 1 },
        { "#include \"TavroGlideProcessor.h\"\n", 1 },
        { "#include \"assist/BandFit.h\"\n#include \"editor/Fonts.h\"\n", 2 },
        { "void f (juce::AudioProcessorValueTreeState& state);\n", 1 },
        { "struct S { juce::AudioProcessor* owner; };\n", 1 },
    };
    for (const Case& c : cases)
        EXPECT_EQ (glueFindings (c.text).size(), c.findings) << c.text;
}

TEST (DspLayout, TheDspFolderKnowsNeitherTheProcessorNorTheParameterTree)
{
    const std::filesystem::path folder (TAVRO_GLIDE_DSP_DIR);
    ASSERT_TRUE (std::filesystem::is_directory (folder)) << folder;

    int scanned = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator (folder))
    {
        const auto extension = entry.path().extension();
        if (extension != ".h" && extension != ".cpp")
            continue;
        ++scanned;
        for (const std::string& finding : glueFindings (readFile (entry.path())))
            ADD_FAILURE() << entry.path().filename().string() << " " << finding;
    }
    // The band engine, its kernels and the grit stage at the least: a wrong folder scans nothing.
    EXPECT_GE (scanned, 10);
}

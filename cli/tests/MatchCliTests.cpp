#include "Commands.h"
#include "DemoSignal.h"
#include "MatchMaterial.h"
#include "MatchMeasurement.h"
#include "dsp/BandFilterDesign.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <sstream>

namespace
{
/** A folder under the system's temporary directory, removed with everything in it. */
struct Folder
{
    Folder()
        : dir (juce::File::getSpecialLocation (juce::File::tempDirectory)
                   .getNonexistentChildFile ("tavro-glide-match-" + juce::Uuid().toString(), "", false))
    {
        dir.createDirectory();
    }
    ~Folder() { dir.deleteRecursively(); }

    juce::File file (const juce::String& name) const { return dir.getChildFile (name); }
    /** Files and folders in it, hidden ones included. */
    int count() const { return dir.findChildFiles (juce::File::findFilesAndDirectories, false).size(); }

    juce::File dir;
};

struct Run
{
    int exitCode;
    std::string out, err;
};

Run runTool (const juce::StringArray& args)
{
    std::ostringstream out, err;
    const int code = cli::runCommandLine (args, out, err);
    return {code, out.str(), err.str()};
}

const juce::String builtPlugin = TAVRO_GLIDE_VST3_PATH;

/** Writes seconds of a material recipe as a 24-bit WAV file. */
juce::File writeMaterial (const Folder& folder, const juce::String& name, const cli::MaterialRecipe& recipe,
                          double seconds)
{
    const auto file = folder.file (name);
    EXPECT_TRUE (cli::writeWav24 (file, cli::makeMaterial (recipe, seconds), recipe.sampleRate).wasOk());
    return file;
}

/** A pair of the measured kind: a stereo mix at 44.1 kHz, and a mono one at 48 kHz with a darker
    top and a bell. */
cli::MaterialRecipe trackRecipe()
{
    cli::MaterialRecipe s;
    s.seed = 101;
    return s;
}

cli::MaterialRecipe referenceRecipe()
{
    cli::MaterialRecipe s;
    s.seed = 102;
    s.sampleRate = 48000.0;
    s.channels = 1;
    s.colour[0] = {bandHighShelf, 6000.0, -6.0, 0.7};
    s.colour[1] = {bandBell, 900.0, 5.0, 1.2};
    return s;
}
} // namespace

TEST (Match, PrintsTheStatusTheBandsAndTheDistancesAsTextAndJson)
{
    Folder folder;
    const auto track = writeMaterial (folder, "track.wav", trackRecipe(), 4.0);
    const auto reference = writeMaterial (folder, "reference.wav", referenceRecipe(), 4.0);

    const auto text = runTool ({"match", track.getFullPathName(), reference.getFullPathName(), "--strength", "deep"});
    ASSERT_EQ (text.exitCode, 0) << text.err;
    const auto lines = juce::StringArray::fromLines (juce::String (text.out).trim());
    EXPECT_TRUE (lines[0].startsWith ("Matched to reference: ")) << lines[0];
    EXPECT_TRUE (lines[2].startsWith ("band  type")) << lines[2];
    EXPECT_TRUE (juce::String (text.out).contains ("Distance to the reference: ")) << text.out;
    EXPECT_TRUE (juce::String (text.out).contains (" at 44100 Hz; reference: ")) << text.out;
    EXPECT_TRUE (juce::String (text.out).contains (" at 48000 Hz, ")) << text.out;

    const auto json = runTool ({"match", track.getFullPathName(), reference.getFullPathName(), "--strength", "deep", "--json"});
    ASSERT_EQ (json.exitCode, 0) << json.err;
    const auto parsed = juce::JSON::parse (juce::String (json.out));
    ASSERT_TRUE (parsed.isObject()) << json.out;
    EXPECT_EQ (parsed["status"].toString(), lines[0]);
    EXPECT_EQ (parsed["strength"].toString(), "deep");
    EXPECT_EQ ((int) parsed["trackSampleRate"], 44100);
    EXPECT_EQ ((int) parsed["referenceSampleRate"], 48000);
    ASSERT_TRUE (parsed["bands"].isArray());
    EXPECT_EQ (parsed["bands"].size(), (int) parsed["moves"]);
    EXPECT_GT ((int) parsed["moves"], 0);
    for (const auto& band : *parsed["bands"].getArray())
    {
        EXPECT_TRUE (band["dyn"].isVoid()) << "a match has no dynamics";
        EXPECT_GE ((double) band["frequency"], 20.0);
    }
    EXPECT_GT ((double) parsed["distanceBefore"], 1.0);
    EXPECT_LT ((double) parsed["predictedDistanceAfter"], 0.75 * (double) parsed["distanceBefore"]);
    // The text line and the JSON carry the same band count.
    EXPECT_EQ (lines[0], "Matched to reference: " + juce::String ((int) parsed["moves"]) + " moves");

    // A track matched to itself.
    const auto self = runTool ({"match", track.getFullPathName(), track.getFullPathName(), "--json"});
    ASSERT_EQ (self.exitCode, 0) << self.err;
    const auto same = juce::JSON::parse (juce::String (self.out));
    EXPECT_EQ ((int) same["moves"], 0);
    EXPECT_EQ (same["status"].toString(), juce::String::fromUTF8 ("Already matches the reference \xc2\xb7 no moves"));
}

TEST (Match, PlotsBothSpectraTheTargetAndTheResponse)
{
    Folder folder;
    const auto track = writeMaterial (folder, "track.wav", trackRecipe(), 3.0);
    const auto reference = writeMaterial (folder, "reference.wav", referenceRecipe(), 3.0);
    const auto plot = folder.file ("match.png");

    const auto run = runTool ({"match", track.getFullPathName(), reference.getFullPathName(), "--plot", plot.getFullPathName()});
    ASSERT_EQ (run.exitCode, 0) << run.err;
    const auto image = juce::ImageFileFormat::loadFrom (plot);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 1200);
    EXPECT_EQ (image.getHeight(), 600);

    // The reference's line is drawn in its own colour somewhere on the graph.
    int referencePixels = 0;
    for (int y = 60; y < image.getHeight(); y += 2)
        for (int x = 0; x < image.getWidth(); x += 2)
        {
            const auto c = image.getPixelAt (x, y);
            referencePixels += c.getBlue() > 200 && c.getRed() < 150 && c.getGreen() > 150 ? 1 : 0;
        }
    EXPECT_GT (referencePixels, 50);
}

TEST (Match, RefusesAReferenceThatIsUnreadableTooShortOrSilentAndWritesNothing)
{
    Folder folder;
    const auto track = writeMaterial (folder, "track.wav", trackRecipe(), 3.0);
    const auto tooShort = writeMaterial (folder, "short.wav", referenceRecipe(), 1.9);
    const auto silent = folder.file ("silent.wav");
    juce::AudioBuffer<float> zeros (2, 44100 * 3);
    zeros.clear();
    ASSERT_TRUE (cli::writeWav24 (silent, zeros, 44100.0).wasOk());
    const auto text = folder.file ("notes.wav");
    ASSERT_TRUE (text.replaceWithText ("not audio"));
    const auto plot = folder.file ("plot.png");
    const auto rendered = folder.file ("out.wav");

    struct Case
    {
        juce::String reference, message;
    };
    const std::vector<Case> cases{
        {folder.file ("missing.wav").getFullPathName(), "no such file"},
        {text.getFullPathName(), "Can't read this file"},
        {tooShort.getFullPathName(), "is shorter than 2 s; a reference needs at least 2 s of audio"},
        {silent.getFullPathName(), "File is too short or silent"},
    };
    const int filesBefore = folder.count();
    for (const auto& c : cases)
    {
        const auto wanted = "tavro-glide: " + c.reference + ": " + c.message + "\n";

        const auto match = runTool ({"match", track.getFullPathName(), c.reference, "--plot", plot.getFullPathName()});
        EXPECT_EQ (match.exitCode, 1) << c.message;
        EXPECT_TRUE (juce::String (match.err).endsWith (wanted)) << match.err;
        EXPECT_TRUE (match.out.empty()) << match.out;

        const auto json = runTool ({"match", track.getFullPathName(), c.reference, "--json"});
        EXPECT_EQ (json.exitCode, 1);
        EXPECT_EQ (juce::JSON::parse (juce::String (json.out))["error"].toString(), c.reference + ": " + c.message);

        const auto render = runTool ({"render", track.getFullPathName(), rendered.getFullPathName(), "--match",
                                      c.reference, "--plugin", builtPlugin});
        EXPECT_EQ (render.exitCode, 1) << c.message;
        EXPECT_TRUE (juce::String (render.err).endsWith (wanted)) << render.err;
        EXPECT_EQ (folder.count(), filesBefore) << "nothing written for " << c.message;
    }

    // A wrong command line: exit status 2.
    EXPECT_EQ (runTool ({"match", track.getFullPathName(), tooShort.getFullPathName(), "--plot", "x.jpg"}).exitCode, 2);
    EXPECT_EQ (runTool ({"match", track.getFullPathName(), tooShort.getFullPathName(), "--strength", "max"}).exitCode, 2);
    EXPECT_EQ (runTool ({"match", track.getFullPathName()}).exitCode, 2);
}

TEST (Match, RenderThroughTheVst3MeetsTheDistanceGoal)
{
    // Three of the measured pairs (scripts/measure-match runs all nine on 20 s of audio), 5 s each:
    // mixes mono against stereo at 48 against 44.1 kHz and dark against bright, and noise beds
    // mono against stereo at 44.1 against 48 kHz. Mixes of different notes differ in fine detail
    // that no equaliser follows, and in 5 s that detail averages out less than in 20 s; these
    // three differ mostly in balance even when short.
    const auto pairs = cli::matchMeasurementPairs();
    std::vector<cli::PairMeasurement> rows;
    for (size_t index : {0u, 2u, 8u})
    {
        Folder folder;
        cli::PairMeasurement row;
        const auto r = cli::measurePair (pairs[index], 5.0, juce::File (builtPlugin), folder.dir, row);
        ASSERT_TRUE (r.wasOk()) << r.getErrorMessage();
        rows.push_back (row);
    }
    std::cout << cli::measurementTable (rows);

    double sum = 0.0;
    for (const auto& row : rows)
    {
        EXPECT_GE (row.reduction(), 0.5) << row.name;
        // What the render gives is what the match predicted, within the estimate's spread.
        EXPECT_NEAR (row.measuredAfter, row.predictedAfter, 0.5 + 0.25 * row.predictedAfter) << row.name;
        sum += row.reduction();
    }
    EXPECT_GE (sum / (double) rows.size(), 0.7);
}

TEST (Render, MatchWritesTheMatchOfTheReferenceInsteadOfTheFit)
{
    Folder folder;
    const auto track = writeMaterial (folder, "track.wav", trackRecipe(), 3.0);
    const auto reference = writeMaterial (folder, "reference.wav", referenceRecipe(), 3.0);
    const auto rendered = folder.file ("out.wav");

    const auto match = runTool ({"match", track.getFullPathName(), reference.getFullPathName()});
    ASSERT_EQ (match.exitCode, 0) << match.err;
    const auto render = runTool ({"render", track.getFullPathName(), rendered.getFullPathName(), "--match",
                                  reference.getFullPathName(), "--plugin", builtPlugin});
    ASSERT_EQ (render.exitCode, 0) << render.err;
    EXPECT_TRUE (rendered.existsAsFile());
    // NORMAL unless --fit says otherwise: the same status line as match at its default strength.
    EXPECT_EQ (juce::StringArray::fromLines (juce::String (render.out))[0],
               juce::StringArray::fromLines (juce::String (match.out))[0]);

    // OUT may not be the reference.
    EXPECT_EQ (runTool ({"render", track.getFullPathName(), reference.getFullPathName(), "--match",
                         reference.getFullPathName(), "--plugin", builtPlugin})
                   .exitCode,
               2);
}

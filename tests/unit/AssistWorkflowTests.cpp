// The assistant in the editor: LEARN and GENERATE against a real processor fed audio blocks on the
// test thread (standing in for the host's audio thread), dropped and chosen files analysed from real
// audio files, the fit strength, and callbacks that arrive after the editor is gone.
#include "look/Palette.h"
#include "editor/TavroGlideEditor.h"
#include "processor/Parameters.h"
#include "support/DesktopTestSupport.h"
#include "support/EditorTestAccess.h"
#include "support/ProcessorHarness.h"
#include "assist/ReferenceMatch.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace
{
using Editor = EditorTestAccess;

/** A text with the status line's middle dot, from UTF-8 source. */
juce::String text (const char* utf8)
{
    return juce::String (juce::CharPointer_UTF8 (utf8));
}

const auto notEnoughLearned = text ("Not enough audio learned · was the song playing?");
const juce::String initialHint = "Drop a song here, or LEARN while it plays";

void pump (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

/** Runs the message loop until done() holds or timeoutMs have passed; returns done(). */
bool pumpUntil (const std::function<bool()>& done, int timeoutMs = 5000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (!done() && juce::Time::getMillisecondCounter() < end)
        pump (10);
    return done();
}

/** Clicks a button as the mouse would (the click arrives through the message loop). */
void click (juce::Button& button)
{
    button.triggerClick();
    pump (20);
}

/** A folder of its own under the system's temporary directory (tests run in parallel processes),
    removed with everything in it. */
struct TempFolder
{
    TempFolder()
        : dir (juce::File::getSpecialLocation (juce::File::tempDirectory)
                   .getNonexistentChildFile ("tavro-glide-assist-" + juce::Uuid().toString(), "", false))
    {
        dir.createDirectory();
    }
    ~TempFolder() { dir.deleteRecursively(); }

    juce::File dir;
};

/** Four seconds of stereo noise coloured by the equaliser itself: a broad hump around 100 Hz, a
    resonance at 1 kHz and more top, so the fit needs a low shelf, bells and a high shelf, none of
    whose corrections reaches its limit even at DEEP. */
const juce::AudioBuffer<float>& colouredSong()
{
    static const juce::AudioBuffer<float> song = []
    {
        TavroGlideProcessor shaper;
        shaper.prepareToPlay (44100.0, 512);
        setParameter (shaper, "b1_on", 1.0f);
        setParameter (shaper, "b1_type", (float) bandBell);
        setParameter (shaper, "b1_freq", 100.0f);
        setParameter (shaper, "b1_gain", 10.0f);
        setParameter (shaper, "b1_q", 0.6f);
        setParameter (shaper, "b3_on", 1.0f);
        setParameter (shaper, "b3_freq", 1000.0f);
        setParameter (shaper, "b3_gain", 6.0f);
        setParameter (shaper, "b3_q", 1.4f);
        setParameter (shaper, "b6_on", 1.0f);
        setParameter (shaper, "b6_freq", 9000.0f);
        setParameter (shaper, "b6_gain", 9.0f);
        auto audio = makeNoise (2, 4 * 44100, 0.25f, 11);
        processInBlocks (shaper, audio, 512);
        return audio;
    }();
    return song;
}

void writeAudio (juce::AudioFormat&& format, const juce::File& file, const juce::AudioBuffer<float>& audio,
                 int bits)
{
    file.deleteFile();
    auto stream = file.createOutputStream();
    ASSERT_NE (stream, nullptr) << file.getFullPathName();
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (stream.get(), 44100.0, (unsigned) audio.getNumChannels(), bits, {}, 0));
    ASSERT_NE (writer, nullptr) << file.getFullPathName();
    stream.release(); // the writer owns it now
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()));
}

/** Gates that hold an analysis in place: reading waits for `read`, and the end of the analyzer's
    thread (after its completion has been posted) waits for `exit`. Both give way when the thread
    is told to exit, and neither waits longer than ten seconds. */
struct Gates
{
    juce::WaitableEvent read{true};
    juce::WaitableEvent exit{true};

    static bool pass (juce::WaitableEvent& gate)
    {
        for (int waited = 0; waited < 10000; waited += 5)
        {
            if (gate.wait (5))
                return true;
            if (juce::Thread::currentThreadShouldExit())
                return false;
        }
        return false;
    }
};

/** Reads the coloured song from any file named *.held, behind the gates. The reader is deleted at
    the very end of the analyzer's run, after the completion has been posted. */
class HeldReader final : public juce::AudioFormatReader
{
public:
    HeldReader (juce::InputStream* in, Gates& g) : juce::AudioFormatReader (in, "Held"), gates (g)
    {
        sampleRate = 44100.0;
        bitsPerSample = 32;
        usesFloatingPointData = true;
        numChannels = 2;
        lengthInSamples = colouredSong().getNumSamples();
    }

    ~HeldReader() override { Gates::pass (gates.exit); }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override
    {
        if (!Gates::pass (gates.read))
            return false;
        const auto& song = colouredSong();
        for (int c = 0; c < numDestChannels; ++c)
            if (destChannels[c] != nullptr)
                juce::FloatVectorOperations::copy (
                    reinterpret_cast<float*> (destChannels[c]) + startOffsetInDestBuffer,
                    song.getReadPointer (c, (int) startSampleInFile), numSamples);
        return true;
    }

private:
    Gates& gates;
};

class HeldFormat final : public juce::AudioFormat
{
public:
    explicit HeldFormat (Gates& g) : juce::AudioFormat ("Held song", ".held"), gates (g)
    {
        // The song is made here, on the message thread: the processor that shapes it starts and
        // stops timers, which belong to that thread, and the reader would otherwise make it on the
        // analyzer's thread.
        colouredSong();
    }

    juce::Array<int> getPossibleSampleRates() override { return {44100}; }
    juce::Array<int> getPossibleBitDepths() override { return {32}; }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }
    juce::AudioFormatReader* createReaderFor (juce::InputStream* in, bool) override
    {
        return new HeldReader (in, gates);
    }
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                              const juce::StringPairArray&, int) override
    {
        return nullptr;
    }

private:
    Gates& gates;
};

/** Every parameter's plain value, by ID. */
std::map<juce::String, float> parameterValues (TavroGlideProcessor& processor)
{
    std::map<juce::String, float> values;
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            values[ranged->getParameterID()] = ranged->convertFrom0to1 (ranged->getValue());
    return values;
}

/** Checks that `refit` is `fit` at another strength: the same bands, frequencies and widths, every
    gain and dynamic amount scaled by `ratio`. Returns how many gains were compared. */
int expectScaled (const std::map<juce::String, float>& fit, const std::map<juce::String, float>& refit,
                  float ratio)
{
    int gains = 0;
    for (int band = 1; band < numBands; ++band)
    {
        if (fit.at (bandParameterId (band, "on")) < 0.5f)
            continue;
        for (const auto* suffix : {"on", "type", "freq", "q", "ms"})
            EXPECT_FLOAT_EQ (refit.at (bandParameterId (band, suffix)),
                             fit.at (bandParameterId (band, suffix)))
                << bandParameterId (band, suffix);
        for (const auto* suffix : {"gain", "dyn"})
        {
            const auto id = bandParameterId (band, suffix);
            EXPECT_NEAR (refit.at (id), fit.at (id) * ratio, 0.015f) << id; // both on the 0.01 dB grid
        }
        gains += fit.at (bandParameterId (band, "gain")) != 0.0f ? 1 : 0;
    }
    EXPECT_FLOAT_EQ (refit.at ("b0_freq"), fit.at ("b0_freq"));
    return gains;
}

struct AssistFixture : testing::Test
{
    TavroGlideProcessor processor;
    std::unique_ptr<TavroGlideEditor> editor;
    TempFolder temp;
    Gates gates;
    unsigned seed = 1;

    void prepare (double sampleRate = 44100.0) { processor.prepareToPlay (sampleRate, 512); }
    void open() { editor.reset (static_cast<TavroGlideEditor*> (processor.createEditor())); }

    void TearDown() override
    {
        gates.read.signal();
        gates.exit.signal();
        editor.reset();
        pump (20);
    }

    juce::String status() { return Editor::statusLabel (*editor).getText(); }

    /** Whether the status is drawn in the positive colour (else it must be the negative one). */
    bool statusIsPositive()
    {
        const auto colour = Editor::statusLabel (*editor).findColour (juce::Label::textColourId);
        if (colour == Palette::hot.withAlpha (0.85f))
            return true;
        EXPECT_EQ (colour, Palette::dimText) << "status colour " << colour.toString();
        return false;
    }

    /** Plays audio through the processor in 512-sample host blocks: noise of the given peak, or
        the coloured song repeated. */
    void play (double seconds, float amplitude = 0.3f, bool song = false)
    {
        const int total = (int) std::lround (seconds * processor.currentSampleRate.load());
        const auto& songAudio = colouredSong();
        for (int start = 0; start < total; start += 512)
        {
            const int n = juce::jmin (512, total - start);
            auto block = makeNoise (2, n, amplitude, seed++);
            if (song)
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < n; ++i)
                        block.setSample (c, i,
                                         songAudio.getSample (c, (start + i) % songAudio.getNumSamples()));
            process (processor, block);
        }
    }

    /** One quiet host block: takes up whatever the editor asked of the audio thread. */
    void hostBlock() { play (512.0 / processor.currentSampleRate.load(), 0.0f); }

    juce::File songFile (const juce::String& name)
    {
        auto file = temp.dir.getChildFile (name);
        if (!file.existsAsFile())
        {
            if (name.endsWithIgnoreCase (".flac"))
                writeAudio (juce::FlacAudioFormat(), file, colouredSong(), 24);
            else
                writeAudio (juce::WavAudioFormat(), file, colouredSong(), 24);
        }
        return file;
    }

    juce::File heldSong()
    {
        Editor::analyzer (*editor).formatManager.registerFormat (new HeldFormat (gates), false);
        auto file = temp.dir.getChildFile ("song.held");
        file.replaceWithText ("the samples come from the test");
        return file;
    }

    bool waitForAnalysis()
    {
        return pumpUntil ([this] { return !status().startsWith ("Analyzing"); });
    }

    void dropAndFit (const juce::String& name)
    {
        editor->filesDropped ({songFile (name).getFullPathName()}, 10, 10);
        ASSERT_TRUE (waitForAnalysis());
        ASSERT_TRUE (status().endsWith ("fit applied")) << status();
    }
};

//==============================================================================
struct LearnCase
{
    const char* name;
    double sampleRate;
    double secondsPlayed; // 0: the host processes no block at all
    float amplitude;
    bool hostKeepsProcessing; // false: no block after LEARN is switched off
    const char* whileLearning;
    const char* afterLearning;
    const char* afterGenerate; // null: GENERATE has nothing to fit
};

const LearnCase learnCases[] = {
    {"NoAudio", 44100.0, 0.0, 0.3f, true, "Learning · play the song",
     "Not enough audio learned · was the song playing?", nullptr},
    {"Silence", 44100.0, 3.0, 0.0f, true, "Learning · 0 s",
     "Not enough audio learned · was the song playing?", nullptr},
    {"UnderOneSecond", 44100.0, 0.9, 0.3f, true, "Learning · 0 s",
     "Not enough audio learned · was the song playing?", nullptr},
    {"Long", 44100.0, 12.7, 0.3f, true, "Learning · 12 s", "12 s learned · press GENERATE", "fit applied"},
    {"HostStopsBeforeTheStop", 44100.0, 12.7, 0.3f, false, "Learning · 12 s", "12 s learned · press GENERATE",
     "fit applied"},
    // At 8 kHz two seconds are only 6 frames: over a second learned, yet too few for the fit.
    {"LowRate", 8000.0, 2.0, 0.3f, true, "Learning · 1 s", "1 s learned · press GENERATE",
     "Not enough audio yet"},
};

void PrintTo (const LearnCase& c, std::ostream* os)
{
    *os << c.name;
}

struct LearnWorkflow : AssistFixture, testing::WithParamInterface<LearnCase>
{
};
} // namespace

TEST_P (LearnWorkflow, LearnOnThenOff)
{
    const auto& c = GetParam();
    prepare (c.sampleRate);
    open();
    auto& learn = Editor::learnButton (*editor);

    click (learn);
    EXPECT_TRUE (learn.getToggleState());
    EXPECT_EQ (processor.learnState.load(), learnStartRequested);
    EXPECT_EQ (status(), text ("Learning · play the song"));
    EXPECT_TRUE (statusIsPositive());

    if (c.secondsPlayed > 0.0)
        play (c.secondsPlayed, c.amplitude);
    editor->timerCallback();
    EXPECT_EQ (status(), text (c.whileLearning));

    click (learn);
    EXPECT_FALSE (learn.getToggleState());
    if (c.secondsPlayed > 0.0 && c.hostKeepsProcessing)
        hostBlock();
    EXPECT_TRUE (pumpUntil ([&] { return status() == text (c.afterLearning); })) << status();
    EXPECT_EQ (processor.learnState.load(), learnIdle);
    EXPECT_EQ (statusIsPositive(), c.afterGenerate != nullptr);

    click (Editor::generateButton (*editor));
    if (c.afterGenerate == nullptr)
    {
        EXPECT_EQ (status(), text ("Nothing learned yet · drop a file or use LEARN"));
        EXPECT_FALSE (statusIsPositive());
        EXPECT_EQ (getParameter (processor, "b0_on"), 0.0f) << "nothing was fitted";
        return;
    }
    EXPECT_TRUE (status().endsWith (c.afterGenerate)) << status();
    const bool fitted = juce::String (c.afterGenerate) == "fit applied";
    EXPECT_EQ (statusIsPositive(), fitted);
    EXPECT_EQ (getParameter (processor, "b0_on"), fitted ? 1.0f : 0.0f);
}

INSTANTIATE_TEST_SUITE_P (AssistWorkflow, LearnWorkflow, testing::ValuesIn (learnCases),
                          [] (const auto& row) { return std::string (row.param.name); });

TEST_F (AssistFixture, GenerateWhileLearningEndsTheRunAndFits)
{
    prepare();
    open();
    click (Editor::learnButton (*editor));
    play (12.7, 0.3f, true);

    click (Editor::generateButton (*editor));
    EXPECT_FALSE (Editor::learnButton (*editor).getToggleState());
    EXPECT_EQ (processor.learnState.load(), learnStopRequested);
    hostBlock();
    ASSERT_TRUE (pumpUntil ([&] { return status().endsWith ("fit applied"); })) << status();
    EXPECT_FALSE (status().contains ("s learned"));
    EXPECT_TRUE (statusIsPositive());
    EXPECT_EQ (processor.learnState.load(), learnIdle);
    EXPECT_EQ (getParameter (processor, "b0_on"), 1.0f);
}

TEST_F (AssistFixture, ANewEditorTakesOverALearnRunThatIsStillGoing)
{
    prepare();
    open();
    EXPECT_EQ (status(), initialHint);
    EXPECT_FALSE (statusIsPositive());

    click (Editor::learnButton (*editor));
    play (3.0);
    editor.reset(); // the host keeps playing with the window closed
    play (3.0);

    open();
    EXPECT_FALSE (Editor::learnButton (*editor).getToggleState());
    editor->timerCallback();
    EXPECT_TRUE (Editor::learnButton (*editor).getToggleState());
    EXPECT_EQ (status(), text ("Learning · 5 s"));

    click (Editor::learnButton (*editor));
    hostBlock();
    EXPECT_TRUE (pumpUntil ([&] { return status() == text ("5 s learned · press GENERATE"); })) << status();
}

//==============================================================================
TEST_F (AssistFixture, DroppedFiles)
{
    prepare();
    songFile ("a.wav");
    songFile ("b.FLAC");
    juce::AudioBuffer<float> silence (2, 44100 * 3);
    silence.clear();
    writeAudio (juce::WavAudioFormat(), temp.dir.getChildFile ("silent.wav"), silence, 16);
    for (const auto* garbage : {"b.wav", "song.m4a"})
        temp.dir.getChildFile (garbage).replaceWithText ("not audio at all");
    temp.dir.getChildFile ("A.TXT").replaceWithText ("notes");

    struct Case
    {
        std::vector<const char*> names;
        bool interested;
        const char* started; // null: the drop does nothing
        const char* finished;
    };
    const Case cases[] = {
        {{"A.TXT", "b.FLAC"}, true, "Analyzing b.FLAC 0%", "fit applied"},
        {{"a.wav", "b.wav"}, true, "Analyzing a.wav 0%", "fit applied"}, // b.wav would not read
        {{"song.m4a"}, true, "Analyzing song.m4a 0%", "Can't read this file"},
        {{"silent.wav"}, true, "Analyzing silent.wav 0%", "File is too short or silent"},
        {{"A.TXT", "cover.png"}, false, nullptr, nullptr},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::StringArray (c.names.data(), (int) c.names.size()).joinIntoString (", "));
        open();
        juce::StringArray paths;
        for (const auto* name : c.names)
            paths.add (temp.dir.getChildFile (name).getFullPathName());

        EXPECT_EQ (editor->isInterestedInFileDrag (paths), c.interested);
        editor->filesDropped (paths, 100, 100);
        if (c.started == nullptr)
        {
            EXPECT_EQ (status(), initialHint);
            EXPECT_FALSE (Editor::analyzer (*editor).isThreadRunning());
            continue;
        }
        EXPECT_EQ (status(), c.started);
        EXPECT_TRUE (statusIsPositive());
        ASSERT_TRUE (waitForAnalysis());
        EXPECT_TRUE (status().endsWith (c.finished)) << status();
        EXPECT_EQ (statusIsPositive(), juce::String (c.finished) == "fit applied");
    }
}

TEST_F (AssistFixture, AcceptedFileNamesIgnoreCase)
{
    prepare();
    open();
    for (const auto* name : {"a.WAV", "a.aif", "a.Aiff", "a.flac", "a.MP3", "a.m4a", "a.OGG"})
        EXPECT_TRUE (editor->isInterestedInFileDrag ({juce::String ("/tmp/") + name})) << name;
    for (const auto* name : {"a.txt", "a.wav.txt", "a.mp4", "wav", "a.fla"})
        EXPECT_FALSE (editor->isInterestedInFileDrag ({juce::String ("/tmp/") + name})) << name;
}

TEST_F (AssistFixture, AnalyzeFileAsksForASong)
{
    if (juce::FileChooser::isPlatformDialogAvailable())
        GTEST_SKIP() << "the system's own file dialog cannot be driven from a test";
    ignoreXErrors();
    prepare();
    open();
    const auto song = songFile ("chosen.wav");

    auto chooserDialog = []() -> juce::FileChooserDialogBox*
    { return dynamic_cast<juce::FileChooserDialogBox*> (juce::Component::getCurrentlyModalComponent()); };

    // Cancelled: nothing happens.
    click (Editor::analyzeButton (*editor));
    ASSERT_NE (Editor::fileChooser (*editor), nullptr);
    auto* dialog = chooserDialog();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getName(), "Analyze a song");
    dialog->exitModalState (0);
    pump (50);
    EXPECT_EQ (status(), initialHint);

    // A song chosen: it is analysed and fitted.
    click (Editor::analyzeButton (*editor));
    dialog = chooserDialog();
    ASSERT_NE (dialog, nullptr);
    juce::FileBrowserComponent* browser = nullptr;
    std::function<void (juce::Component&)> find = [&] (juce::Component& c)
    {
        for (auto* child : c.getChildren())
        {
            if (auto* b = dynamic_cast<juce::FileBrowserComponent*> (child))
                browser = b;
            find (*child);
        }
    };
    find (*dialog);
    ASSERT_NE (browser, nullptr);
    browser->setRoot (temp.dir);
    browser->setFileName (song.getFileName());
    dialog->exitModalState (1);
    EXPECT_TRUE (pumpUntil ([&] { return status().endsWith ("fit applied"); })) << status();
    EXPECT_EQ (Editor::analyzer (*editor).file, song);
}

//==============================================================================
TEST_F (AssistFixture, StrengthChangeAfterAFitFitsAgain)
{
    prepare();
    open();
    auto strengthProperty = [&] { return processor.apvts.state.getProperty ("fitStrength"); };
    auto marked = [&]
    {
        int mark = -1;
        for (int i = 0; i < 3; ++i)
            if (Editor::strengthButton (*editor, i).getToggleState())
                mark = mark < 0 ? i : 99;
        return mark;
    };
    EXPECT_EQ (marked(), 1);
    EXPECT_EQ ((int) strengthProperty(), 1) << "the constructor writes the strength back";

    // No fit yet: the button and the property change, nothing is fitted.
    setParameter (processor, "out", 6.0f);
    click (Editor::strengthButton (*editor, 2));
    EXPECT_EQ (marked(), 2);
    EXPECT_EQ ((int) strengthProperty(), 2);
    EXPECT_EQ (getParameter (processor, "out"), 6.0f);
    EXPECT_EQ (status(), initialHint);
    click (Editor::strengthButton (*editor, 1));

    dropAndFit ("song.wav");
    const auto normal = parameterValues (processor);

    struct Step
    {
        int strength;
        float ratio;
    };
    for (const auto step : {Step{2, 1.35f}, Step{0, 0.65f}})
    {
        SCOPED_TRACE (step.strength);
        click (Editor::strengthButton (*editor, step.strength));
        EXPECT_EQ (marked(), step.strength);
        EXPECT_EQ ((int) strengthProperty(), step.strength);
        EXPECT_TRUE (status().endsWith ("fit applied"));
        EXPECT_GE (expectScaled (normal, parameterValues (processor), step.ratio), 3)
            << "the song needs a low shelf, a bell and a high shelf";
    }

    // The strength travels with the state: a new editor marks it.
    editor.reset();
    open();
    EXPECT_EQ (marked(), 0);
}

TEST_F (AssistFixture, AFitStartsFromDefaultsAndShowsItsFirstBand)
{
    prepare();
    open();
    const std::pair<const char*, float> raised[] = {{"out", 6.0f},   {"mix", 40.0f},  {"grit", 30.0f},
                                                    {"power", 0.0f}, {"b7_on", 1.0f}, {"b7_gain", 9.0f},
                                                    {"b2_ms", 2.0f}};
    for (const auto& [id, value] : raised)
        setParameter (processor, id, value);
    Editor::graph (*editor).selectedBand = 5;

    dropAndFit ("song.wav");
    for (const auto& [id, value] : raised)
    {
        auto* p = processor.apvts.getParameter (id);
        EXPECT_EQ (p->getValue(), p->getDefaultValue()) << id;
    }
    EXPECT_EQ (getParameter (processor, "b0_on"), 1.0f);
    EXPECT_EQ (Editor::graph (*editor).selectedBand, 0);
    EXPECT_NEAR (Editor::freqKnob (*editor).slider.getValue(), getParameter (processor, "b0_freq"), 1.0e-3)
        << "the knobs follow band 0";
}

//==============================================================================
// The analyzer posts its completion just before its thread ends. Held in that moment, the editor
// must already count the job as done: the fit's status stays, and a strength change fits again.
TEST_F (AssistFixture, CompletionArrivesWhileTheAnalyzerThreadIsStillRunning)
{
    prepare();
    open();
    gates.read.signal();
    Editor::analyzeFile (*editor, heldSong());
    ASSERT_TRUE (pumpUntil ([&] { return status().endsWith ("fit applied"); })) << status();
    ASSERT_TRUE (Editor::analyzer (*editor).isThreadRunning()) << "the thread is held after posting";

    editor->timerCallback();
    EXPECT_TRUE (status().endsWith ("fit applied")) << status();
    EXPECT_TRUE (statusIsPositive());

    const auto normal = parameterValues (processor);
    click (Editor::strengthButton (*editor, 2));
    EXPECT_GE (expectScaled (normal, parameterValues (processor), 1.35f), 3);

    gates.exit.signal();
    EXPECT_TRUE (Editor::analyzer (*editor).waitForThreadToExit (5000));
}

TEST_F (AssistFixture, RequestsDuringAnAnalysisAreIgnored)
{
    prepare();
    open();
    dropAndFit ("song.wav");

    Editor::analyzeFile (*editor, heldSong()); // held before it reads
    EXPECT_EQ (status(), "Analyzing song.held 0%");
    editor->timerCallback();
    EXPECT_EQ (status(), text ("Analyzing · 0%"));

    // A live snapshot taken meanwhile would be fitted by a strength change or GENERATE.
    click (Editor::learnButton (*editor));
    play (12.7);
    click (Editor::learnButton (*editor));
    hostBlock();
    ASSERT_TRUE (pumpUntil ([&] { return Editor::hasSnapshot (*editor); }));

    const auto before = parameterValues (processor);
    click (Editor::strengthButton (*editor, 2));
    EXPECT_TRUE (Editor::strengthButton (*editor, 2).getToggleState());
    EXPECT_EQ ((int) processor.apvts.state.getProperty ("fitStrength"), 2);
    click (Editor::generateButton (*editor));
    click (Editor::analyzeButton (*editor));
    EXPECT_EQ (Editor::fileChooser (*editor), nullptr);
    editor->filesDropped ({songFile ("other.wav").getFullPathName()}, 10, 10);
    EXPECT_EQ (parameterValues (processor), before);
    editor->timerCallback();
    EXPECT_EQ (status(), text ("Analyzing · 0%"));
    EXPECT_EQ (Editor::analyzer (*editor).file.getFileName(), "song.held");

    // The held analysis ends and is fitted at the strength chosen meanwhile.
    gates.read.signal();
    gates.exit.signal();
    ASSERT_TRUE (waitForAnalysis());
    EXPECT_TRUE (status().endsWith ("fit applied")) << status();
    EXPECT_NE (parameterValues (processor), before);
}

//==============================================================================
TEST_F (AssistFixture, LateCallbacksAfterTheEditorIsGoneDoNothing)
{
    prepare();
    setParameter (processor, "out", 6.0f);
    const auto untouched = [&]
    {
        EXPECT_EQ (getParameter (processor, "out"), 6.0f);
        EXPECT_EQ (getParameter (processor, "b0_on"), 0.0f);
    };

    {
        SCOPED_TRACE ("completion posted, editor closed before it arrives");
        open();
        editor->filesDropped ({songFile ("song.wav").getFullPathName()}, 10, 10);
        ASSERT_TRUE (Editor::analyzer (*editor).waitForThreadToExit (5000));
        editor.reset();
        pump (100);
        untouched();
    }
    {
        SCOPED_TRACE ("editor closed while the file is read");
        open();
        Editor::analyzeFile (*editor, heldSong());
        editor.reset();
        pump (100);
        untouched();
    }
    {
        SCOPED_TRACE ("editor closed while it waits for the stop to be taken up");
        open();
        click (Editor::learnButton (*editor));
        play (3.0);
        click (Editor::learnButton (*editor));
        editor.reset();
        pump (1000); // longer than all eight polls
        EXPECT_EQ (processor.learnState.load(), learnStopRequested)
            << "no poll gave up on the closed editor's behalf";
        hostBlock();
        EXPECT_EQ (processor.learnState.load(), learnIdle);
        untouched();
    }
}

//==============================================================================
// A reference track: chosen or dropped on the REFERENCE button, matched to by GENERATE, cleared.

struct ReferenceFixture : AssistFixture
{
    /** Four seconds of plain noise at 44.1 kHz, written as a real WAV file: brighter and flatter than
        the coloured song, so a match has work to do. */
    juce::File referenceFile (const juce::String& name = "mix ref.wav", double seconds = 4.0, float amplitude = 0.2f)
    {
        auto file = temp.dir.getChildFile (name);
        writeAudio (juce::WavAudioFormat(), file, makeNoise (2, (int) (seconds * 44100.0), amplitude, 77), 24);
        return file;
    }

    juce::TextButton& referenceButton() { return Editor::referenceButton (*editor); }
    bool showsReference()
    {
        return referenceButton().getButtonText() != "REFERENCE" && Editor::clearReferenceButton (*editor).isVisible()
            && Editor::graph (*editor).showsReferenceSpectrum() && processor.getMatchReference().has_value();
    }
    bool showsNoReference()
    {
        return referenceButton().getButtonText() == "REFERENCE" && !Editor::clearReferenceButton (*editor).isVisible()
            && !Editor::graph (*editor).showsReferenceSpectrum() && !processor.getMatchReference().has_value();
    }
    juce::String nextUndoName()
    {
        const auto* step = processor.edits().history().nextUndo();
        return step != nullptr ? step->name : juce::String();
    }
};

TEST_F (ReferenceFixture, AChosenReferenceIsShownMatchedToByGenerateAndEachStepUndoes)
{
    prepare();
    open();
    dropAndFit ("song.wav");
    const auto fitted = parameterValues (processor);
    EXPECT_TRUE (showsNoReference());

    Editor::analyzeReference (*editor, referenceFile());
    ASSERT_TRUE (waitForAnalysis());
    EXPECT_EQ (status(), text ("Reference: mix ref.wav · GENERATE matches the track to it"));
    EXPECT_TRUE (showsReference());
    EXPECT_EQ (referenceButton().getButtonText(), "mix ref.wav");
    EXPECT_EQ (nextUndoName(), "Reference: mix ref.wav");
    EXPECT_EQ (parameterValues (processor), fitted) << "choosing a reference moves no band";

    // GENERATE now matches, as one step, with exactly the bands the match computes.
    click (Editor::generateButton (*editor));
    EXPECT_TRUE (status().startsWith ("Matched to reference: ")) << status();
    EXPECT_EQ (nextUndoName(), "Match: NORMAL");
    const auto expected = assist::computeReferenceMatch (Editor::snapshot (*editor), processor.getMatchReference()->curve, 1);
    ASSERT_TRUE (expected.ok);
    EXPECT_GT (expected.moveCount, 0);
    const auto matched = parameterValues (processor);
    for (const auto& write : expected.params)
        EXPECT_NEAR (matched.at (write.id), write.value, 0.006f + 1e-4f * std::abs (write.value)) << write.id; // gains snap to 0.01 dB
    for (int band = 0; band < numBands; ++band)
        EXPECT_EQ (matched.at (bandParameterId (band, "dyn")), 0.0f) << "a match has no dynamics";

    // Undo takes back the match, then the reference; redo brings the reference back.
    click (Editor::undoButton (*editor));
    EXPECT_EQ (parameterValues (processor), fitted);
    EXPECT_TRUE (showsReference());
    // The window follows the state on one of its next ticks.
    click (Editor::undoButton (*editor));
    EXPECT_TRUE (pumpUntil ([this] { return showsNoReference(); }, 2000));
    click (Editor::redoButton (*editor));
    EXPECT_TRUE (pumpUntil ([this] { return showsReference(); }, 2000));

    // × clears it as a step of its own, and GENERATE fits to the trend again.
    click (Editor::clearReferenceButton (*editor));
    EXPECT_TRUE (showsNoReference());
    EXPECT_EQ (nextUndoName(), "Clear reference");
    click (Editor::generateButton (*editor));
    EXPECT_TRUE (status().endsWith ("fit applied")) << status();
    EXPECT_EQ (parameterValues (processor), fitted) << "the same trend fit as before the match";

    // The state keeps the reference: a window opened on it shows it again.
    Editor::analyzeReference (*editor, referenceFile ("yesterday.wav"));
    ASSERT_TRUE (waitForAnalysis());
    editor.reset();
    open();
    EXPECT_TRUE (showsReference());
    EXPECT_EQ (referenceButton().getButtonText(), "yesterday.wav");
}

TEST_F (ReferenceFixture, ABadReferenceSaysWhyAndChangesNothing)
{
    prepare();
    open();
    dropAndFit ("song.wav");
    const auto before = parameterValues (processor);
    const auto revision = processor.edits().history().revision();

    auto notAudio = temp.dir.getChildFile ("notes.wav");
    notAudio.replaceWithText ("not a sound");
    const struct
    {
        juce::File file;
        const char* status;
    } cases[] = {
        {referenceFile ("short.wav", 1.0), "short.wav · Reference is too short or silent"},
        {referenceFile ("silent.wav", 4.0, 0.0f), "silent.wav · Reference is too short or silent"},
        {notAudio, "notes.wav · Can't read this file"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file.getFileName());
        Editor::analyzeReference (*editor, c.file);
        ASSERT_TRUE (waitForAnalysis());
        EXPECT_TRUE (status().startsWith (text (c.status))) << status();
        EXPECT_FALSE (statusIsPositive());
        EXPECT_TRUE (showsNoReference());
        EXPECT_EQ (processor.edits().history().revision(), revision);
        EXPECT_EQ (parameterValues (processor), before);
    }
    // The track's snapshot is still there: GENERATE fits it as before.
    click (Editor::generateButton (*editor));
    EXPECT_TRUE (status().endsWith ("fit applied")) << status();
}

TEST_F (ReferenceFixture, AFileDroppedOnTheReferenceButtonBecomesTheReferenceElsewhereTheTrack)
{
    prepare();
    open();
    editor->setVisible (true);
    const auto onButton = referenceButton().getBounds().getCentre();
    const auto onGraph = Editor::graph (*editor).getBounds().getCentre();
    const juce::StringArray files{referenceFile().getFullPathName()};

    // Dragged over the button, the button lights up and the graph does not.
    editor->fileDragEnter (files, onGraph.x, onGraph.y);
    EXPECT_TRUE (Editor::graph (*editor).isDropHighlighted());
    editor->fileDragMove (files, onButton.x, onButton.y);
    EXPECT_FALSE (Editor::graph (*editor).isDropHighlighted());
    EXPECT_TRUE (referenceButton().isColourSpecified (juce::TextButton::buttonColourId));

    editor->filesDropped (files, onButton.x, onButton.y);
    EXPECT_FALSE (referenceButton().isColourSpecified (juce::TextButton::buttonColourId));
    ASSERT_TRUE (waitForAnalysis());
    EXPECT_TRUE (showsReference());
    EXPECT_EQ (status(), text ("Reference: mix ref.wav · drop the track or LEARN, then GENERATE"));
    EXPECT_FALSE (Editor::hasSnapshot (*editor));

    // The track dropped on the graph is analysed and, with a reference set, matched at once.
    editor->filesDropped ({songFile ("song.wav").getFullPathName()}, onGraph.x, onGraph.y);
    ASSERT_TRUE (waitForAnalysis());
    EXPECT_TRUE (Editor::hasSnapshot (*editor));
    EXPECT_TRUE (status().startsWith ("Matched to reference: ")) << status();
    EXPECT_EQ (nextUndoName(), "Match: NORMAL");
}

// The Melody tab: the note-range thumbs an octave apart, settings that only store, the
// generate button clicked through the window over a known phrase (new pitches of the scale,
// the step setting reaching the generator in its own range), the pitch offsets with their
// note count, and the count coming back from a saved state.
#include "OptionTabsFixture.h"

#include <algorithm>
#include <set>


using namespace option_tabs_test;

namespace {

constexpr const char* kCountHelp = "The number of notes to apply random pitch transposition on";
constexpr const char* kStepsHelp =
    "The melody consist of steps (jump to previous or next scale note)\nand leaps (bigger jumps "
    "on the scale up or down).\nYou can set the proportion of steps and leaps.\n100% means only "
    "steps, 0% means only leaps will be used.";
constexpr const char* kRepetitionHelp =
    "The probability of repeating the previous melody note.\nMelodies often have repeated notes.";
constexpr const char* kRangeHelp = "Melody note range. The range should be at least one octave.";

// Sixteen quarter notes of C major, up and down over four bars.
PhraseNoteList CMajorLine()
{
    PhraseNoteList notes = Notes(4096, {});
    const int32 pitches[16] = {60, 62, 64, 65, 67, 69, 71, 72, 71, 69, 67, 65, 64, 62, 60, 62};
    for (int32 i = 0; i < 16; i++)
        notes.AddEvent(Note(i * 256, 256, pitches[i]));
    return notes;
}

UISliderControl2* Slider(UIElement* panel, const char* help)
{
    return WithHelp<UISliderControl2>(panel, help);
}

} // namespace

TEST_F(OptionTabsTest, NoteRangeThumbsStayAnOctaveApart)
{
    // Low 48 dragged up to 70 takes high (72) to 82; high dragged down to 40 takes low to 28
    // (held at the slider's 36).
    const struct {
        bool dragHigh;
        float to;
        int32 low, high;
    } cases[] = {
        {false, 70, 70, 82},
        {true, 40, 36, 48},
        {false, 84, 72, 84},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to);
        context->melody_range_low = 48;
        context->melody_range_high = 72;
        UIElement* panel = Show(tabs->CreateKestrovaMelodyOptions());
        UISliderControl2* range = Slider(panel, kRangeHelp);
        ASSERT_NE(range, nullptr);
        ASSERT_TRUE(range->IsTwoThumb());
        const PRect f = range->Frame();
        const float inner = f.Width() - 2;
        auto x = [&](float v) { return f.left + 1 + inner * (v - 36) / 48; };
        const float y = (f.top + f.bottom) / 2;
        const float from = c.dragHigh ? 72 : 48;
        Drag(PPoint{x(from), y}, {PPoint{x((from + c.to) / 2), y}, PPoint{x(c.to), y}});
        EXPECT_NEAR(context->melody_range_low, c.low, 1);
        EXPECT_NEAR(context->melody_range_high, c.high, 1);
        EXPECT_GE(context->melody_range_high - context->melody_range_low, 12);
    }
}

TEST_F(OptionTabsTest, MelodySettingsOnlyStore)
{
    Install(CMajorLine());
    UIElement* panel = Show(tabs->CreateKestrovaMelodyOptions());
    const std::vector<int32> before = Pitches(Working());
    const int32 steps = HistoryCount();
    Slide(Slider(panel, kStepsHelp), 0.25f);
    Slide(Slider(panel, kRepetitionHelp), 0.5f);
    auto* degrees =
        WithHelp<UIUniversalControllerT<short>>(panel, "Select allowed melody notes for the current chord");
    ASSERT_NE(degrees, nullptr);
    degrees->ChangeValue(short(1 | 4 | 16));
    EXPECT_FLOAT_EQ(context->melody_step_leap, 0.25f);
    EXPECT_FLOAT_EQ(context->melody_repetition, 0.5f);
    EXPECT_EQ(context->melody_chord_notes, 1 | 4 | 16);
    EXPECT_EQ(Pitches(Working()), before);
    EXPECT_EQ(HistoryCount(), steps);
}

TEST_F(OptionTabsTest, NoteCountRerunsTheOffsetsOnlyRightAfterThem)
{
    Install(CMajorLine());
    context->Options().pitch_offset_note_count = 3;
    UIElement* panel = Show(tabs->CreateKestrovaMelodyOptions());
    auto* count = WithHelp<UIUniversalController2T<short>>(panel, kCountHelp);
    UIButton* randomize = Button(panel, "['flsh'] Randomize pitches");
    auto differences = [](const std::vector<int32>& a, const std::vector<int32>& b) {
        int32 n = 0;
        for (size_t i = 0; i < a.size() && i < b.size(); i++)
            n += a[i] != b[i] ? 1 : 0;
        return n;
    };
    const std::vector<int32> original = Pitches(Working());

    Click(randomize);
    EXPECT_EQ(context->LastOperation(), KestrovaContext::kPitchOffsetOperation);
    const int32 firstChanges = differences(Pitches(Working()), original);
    EXPECT_GE(firstChanges, 1);
    EXPECT_LE(firstChanges, 3);
    // Every note now, again from the notes before the click.
    const int32 steps = HistoryCount();
    Choose<short>(count, 0);
    const std::vector<int32> all = Pitches(Working());
    EXPECT_EQ(differences(all, original), int32(original.size()));
    EXPECT_EQ(HistoryCount(), steps + 1);
    // A Ctrl-click offsets the offset notes: every note moves from where it is now.
    Click(randomize, 1, 2);
    EXPECT_EQ(differences(Pitches(Working()), all), int32(all.size()));

    // After another operation the count only stores.
    context->ApplyAccents();
    const std::vector<int32> accented = Pitches(Working());
    const int32 later = HistoryCount();
    Choose<short>(count, 5);
    EXPECT_EQ(context->Options().pitch_offset_note_count, 5);
    EXPECT_EQ(Pitches(Working()), accented);
    EXPECT_EQ(HistoryCount(), later);
}

TEST_F(OptionTabsTest, PitchOffsetCountComesBackFromTheSavedState)
{
    for (const int16 stored : {int16(0), int16(49), int16(50)}) {
        SCOPED_TRACE(stored);
        context->Options().pitch_offset_note_count = stored;
        KestrovaContext* reloaded = Reloaded();
        ASSERT_NE(reloaded, nullptr);
        {
            OptionTabs reloadedTabs(*reloaded, nullptr);
            UIElement* panel = Show(reloadedTabs.CreateKestrovaMelodyOptions());
            auto* count = WithHelp<UIUniversalController2T<short>>(panel, kCountHelp);
            EXPECT_EQ(count->GetValue(), stored);
            window->SetRootElement(nullptr, true, false);
        }
        reloaded->Release();
    }
}

// The melody generator lives in the phrase database, which the start-up builds.
class MelodyGenerationTabTest : public OptionTabsWithDatabasesTest {
protected:
    // Steps and leaps up and down to a perfect fifth, chosen in the melody settings.
    void AllowMotionUpToAFifth()
    {
        std::unique_ptr<UIElement> settings(tabs->PrepareOtherMelodyOptions());
        auto* motion = WithHelp<UIUniversalControllerT<int>>(
            settings.get(), "Allowed steps and leaps in semitones");
        ASSERT_NE(motion, nullptr);
        motion->ChangeValue(kUpToAFifth);
        ASSERT_EQ(context->melody_allowed_motion, kUpToAFifth);
    }
    // A click on the generate button where it lies in the laid-out window.
    void Generate(UIElement* panel)
    {
        UIElement* generate = FindNamedElement(panel, OptionTabs::kGenerateMelodyName);
        ASSERT_NE(generate, nullptr);
        Click(generate);
    }
    static constexpr int32 kUpToAFifth = 0x7E07E; // minor second .. perfect fifth, both ways
};

TEST_F(MelodyGenerationTabTest, GenerateGivesNewPitchesOfTheScaleOverTheSameRhythm)
{
    Install(CMajorLine()); // with the document's own allowed motion
    const std::vector<int32> before = Pitches(Working());
    const std::vector<std::string> rhythm = Timing(Working());
    UIElement* panel = Show(tabs->CreateKestrovaMelodyOptions());
    // The first control of the first row, named for whoever clicks it.
    EXPECT_EQ(panel->ChildAt(0)->ChildAt(0),
              FindNamedElement(panel, OptionTabs::kGenerateMelodyName));
    const int32 steps = HistoryCount();
    Generate(panel);

    const std::vector<int32> after = Pitches(Working());
    EXPECT_EQ(Timing(Working()), rhythm);
    EXPECT_NE(after, before);
    const std::set<int32> distinct(after.begin(), after.end());
    EXPECT_GE(distinct.size(), 3u);
    for (const int32 pitch : after) {
        const int32 pitchClass = pitch % 12;
        EXPECT_TRUE(pitchClass == 0 || pitchClass == 2 || pitchClass == 4 || pitchClass == 5 ||
                    pitchClass == 7 || pitchClass == 9 || pitchClass == 11)
            << pitch;
        EXPECT_GE(pitch, context->melody_range_low);
        EXPECT_LE(pitch, context->melody_range_high);
    }
    EXPECT_EQ(context->LastOperation(), KestrovaContext::kMelodyOperation);
    EXPECT_EQ(HistoryCount(), steps + 1);
}

TEST_F(MelodyGenerationTabTest, StepSettingReachesTheGeneratorInItsOwnRange)
{
    // "Steps" at 100 % and no repetition: every move is a step of the scale, one or two
    // semitones. Arriving unscaled (a hundredth) the line would leap; at the tab's 70 % it
    // both steps and leaps.
    const struct {
        float steps;
        bool onlySteps;
    } cases[] = {{1.0f, true}, {0.7f, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.steps);
        Install(CMajorLine());
        AllowMotionUpToAFifth();
        UIElement* panel = Show(tabs->CreateKestrovaMelodyOptions());
        Slide(Slider(panel, kStepsHelp), c.steps);
        Slide(Slider(panel, kRepetitionHelp), 0.0f);
        int32 stepCount = 0;
        int32 leapCount = 0;
        for (int32 run = 0; run < 4; run++) {
            Generate(panel);
            const std::vector<int32> line = Pitches(Working());
            for (size_t i = 1; i < line.size(); i++) {
                const int32 move = std::abs(line[i] - line[i - 1]);
                (move <= 2 ? stepCount : leapCount)++;
            }
        }
        EXPECT_GT(stepCount, 0);
        if (c.onlySteps)
            EXPECT_EQ(leapCount, 0);
        else
            EXPECT_GT(leapCount, 0);
    }
}

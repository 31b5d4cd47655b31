// The Rhythm tab: its five steps acting together on the notes before the first change and
// taken back by "None", the dice, the offset sliders following their mode, and the rests of a
// dropped MIDI file.
#include "OptionTabsFixture.h"

#include "phrase/TimingTransform.h"
#include "ui/widgets/UILabelGroup.h"

using namespace option_tabs_test;

namespace {

constexpr const char* kNewSeed = "Use another random seed";
constexpr const char* kLengthModeHelp =
    "Select how to adjust the length of notes.\n\n[b]Legato[/b] will remove all rests between "
    "notes and ignores the 'keep rests' setting.";
constexpr const char* kRestModeHelp = "Select how to adjust the rests between notes";

// Eight notes of different pitches, some of them apart: room to move and to change.
PhraseNoteList Line()
{
    return Notes(2048, {Note(0, 256, 60), Note(256, 128, 62), Note(512, 256, 64),
                        Note(768, 128, 65), Note(1024, 256, 67), Note(1280, 256, 69),
                        Note(1536, 128, 71), Note(1792, 256, 72)});
}

// The sliders of the panel in tree order: 0 offset amount, 1 offset, 2 duration amount,
// 3 length amount, 4 length offset, 5 rest amount, 6 rest offset, 7 set-rests amount.
enum SliderIndex { kOffsetAmount = 0, kLengthAmount = 3, kLengthOffset = 4, kRestOffset = 6 };

} // namespace

TEST_F(OptionTabsTest, RhythmStepsActTogetherOnTheNotesBeforeTheFirstChange)
{
    Install(Line());
    const PhraseNoteList original = Working();
    UIElement* panel = Show(tabs->CreateKestrovaNewRhythmOptions());
    const std::vector<UISliderControl2*> sliders = AllIn<UISliderControl2>(panel);
    ASSERT_EQ(sliders.size(), 8u);

    Slide(sliders[kOffsetAmount], 0.4f);
    Slide(sliders[kLengthAmount], 0.3f);
    EXPECT_EQ(context->LastOperation(), KestrovaContext::kRhythmTabOperation);

    // Both steps with the record's own seeds, on the notes as they were at first.
    PhraseNoteList expected = original;
    TimingTransform both;
    both.offsetAmount = 0.4f;
    both.lengthAmount = 0.3f;
    both.Apply(expected);
    expected.SortEvents();
    EXPECT_EQ(Timing(Working()), Timing(expected));
    EXPECT_NE(Timing(Working()), Timing(original));

    Slide(sliders[kOffsetAmount], 0.0f);
    Slide(sliders[kLengthAmount], 0.0f);
    EXPECT_EQ(Timing(Working()), Timing(original));
}

TEST_F(OptionTabsTest, ADiceChangesItsStepsSeedAndOnlyThenItsNotes)
{
    Install(Line());
    const PhraseNoteList original = Working();
    UIElement* panel = Show(tabs->CreateKestrovaNewRhythmOptions());
    TimingTransform& seeds = context->RhythmSeeds();
    UIButton* dice = WithHelp<UIButton>(panel, kNewSeed, 0); // step 1's
    ASSERT_NE(dice, nullptr);

    const rnd_context before = seeds.offsetSeed;
    Click(dice);
    EXPECT_TRUE(seeds.offsetSeed.s0 != before.s0 || seeds.offsetSeed.s1 != before.s1);
    EXPECT_EQ(Timing(Working()), Timing(original)); // at "None" the notes stay

    // With an amount, the notes are those of the new seed, from the same start.
    Slide(AllIn<UISliderControl2>(panel)[kOffsetAmount], 1.0f);
    Click(dice);
    PhraseNoteList expected = original;
    TimingTransform step;
    step.offsetAmount = 1.0f;
    step.offsetSeed = seeds.offsetSeed;
    step.Apply(expected);
    expected.SortEvents();
    EXPECT_EQ(Timing(Working()), Timing(expected));
}

TEST_F(OptionTabsTest, TheOffsetSlidersFollowTheirModeAndClampTheStoredOffset)
{
    using Mode = uint8 TimingTransform::*;
    using Offset = int32 TimingTransform::*;
    const struct {
        const char* name;
        Mode mode;
        Offset offset;
        const char* modeHelp;
        int32 slider;
        uint8 from, to;
        int32 stored, kept;
        float minimum, maximum;
        const char *minText, *maxText, *help;
    } cases[] = {
        {"lengths: change to set", &TimingTransform::lengthMode, &TimingTransform::lengthOffset,
         kLengthModeHelp, kLengthOffset, 2, 0, -128, 32, 32, 1024, "1/32", "4/4",
         "Set note lengths."},
        {"lengths: set to legato", &TimingTransform::lengthMode, &TimingTransform::lengthOffset,
         kLengthModeHelp, kLengthOffset, 0, 1, 1024, 512, -512, 512, "-2/4", "+2/4",
         "Change the note lengths by the specified amount."},
        {"rests: change to set", &TimingTransform::restMode, &TimingTransform::restOffset,
         kRestModeHelp, kRestOffset, 1, 0, -128, 0, 0, 512, "0", "2/4", "Set rests between notes."},
        {"rests: set to randomize", &TimingTransform::restMode, &TimingTransform::restOffset,
         kRestModeHelp, kRestOffset, 0, 2, 100, 100, -512, 512, "-2/4", "+2/4",
         "Change the rests by the specified amount."},
    };
    Install(Line());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TimingTransform& seeds = context->RhythmSeeds();
        seeds.*c.mode = c.from;
        seeds.*c.offset = c.stored;
        UIElement* panel = Show(tabs->CreateKestrovaNewRhythmOptions());
        UISliderControl2* slider = AllIn<UISliderControl2>(panel)[size_t(c.slider)];
        EXPECT_EQ(slider->value, float(c.stored)) << "built for the stored mode";

        Choose<uint8>(WithHelp<UIUniversalController2T<uint8>>(panel, c.modeHelp), c.to);
        EXPECT_EQ(seeds.*c.mode, c.to);
        EXPECT_EQ(seeds.*c.offset, c.kept);
        EXPECT_EQ(slider->minValue, c.minimum);
        EXPECT_EQ(slider->maxValue, c.maximum);
        EXPECT_STREQ(slider->MinText().String(), c.minText);
        EXPECT_STREQ(slider->MaxText().String(), c.maxText);
        EXPECT_STREQ(slider->PopUpHelp().String(), c.help);
        EXPECT_EQ(slider->value, float(c.kept));

        // Built again, the slider matches the mode now stored.
        panel = Show(tabs->CreateKestrovaNewRhythmOptions());
        slider = AllIn<UISliderControl2>(panel)[size_t(c.slider)];
        EXPECT_EQ(slider->minValue, c.minimum);
        EXPECT_EQ(slider->value, float(c.kept));
    }
}

TEST_F(OptionTabsTest, TheRestButtonsWaitForADropAndThenUseItsRests)
{
    Install(Line());
    context->rest_order_random = rnd_context{5, 7};
    UIElement* panel = Show(tabs->CreateKestrovaNewRhythmOptions());
    UIButton* useRests = Button(panel, "Use rests from MIDI:");
    UIButton* randomize = Button(panel, "['flsh'] Randomize rests");
    EXPECT_FALSE(useRests->IsEnabled());
    EXPECT_FALSE(randomize->IsEnabled());

    // Four notes, each followed by a rest of its own length.
    songtest::TrackBytes track;
    track.Note(0, 24, 0, 60).Note(48, 48, 0, 62).Note(144, 24, 0, 64).Note(192, 96, 0, 65);
    Drop(AllIn<UIDropTarget>(panel)[0], WriteMidi("rests.mid", track));
    EXPECT_TRUE(Messages().empty());
    EXPECT_TRUE(useRests->IsEnabled());
    EXPECT_TRUE(randomize->IsEnabled());
    ASSERT_NE(context->MidiRestNotes(), nullptr);
    EXPECT_EQ(context->MidiRestNotes()->events.Count(), 4);
    EXPECT_EQ(context->rest_order_random.s0, 0u); // the file's own order again
    EXPECT_EQ(context->rest_order_random.s1, 0u);

    const int32 steps = HistoryCount();
    Click(useRests);
    EXPECT_EQ(context->LastOperation(), KestrovaContext::kMidiRhythmOperation);
    EXPECT_EQ(HistoryCount(), steps + 1);
    EXPECT_NE(Timing(Working()), Timing(Line())); // the line takes the file's rests
    Click(randomize);
    EXPECT_TRUE(context->rest_order_random.s0 != 0 || context->rest_order_random.s1 != 0);
    EXPECT_EQ(HistoryCount(), steps + 2);

    // A panel built after the drop starts with both enabled.
    panel = Show(tabs->CreateKestrovaNewRhythmOptions());
    EXPECT_TRUE(Button(panel, "Use rests from MIDI:")->IsEnabled());
    EXPECT_TRUE(Button(panel, "['flsh'] Randomize rests")->IsEnabled());
}

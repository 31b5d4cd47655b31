// The Accents tab: the pattern values set the accents again only right after "Set accents",
// the randomization's options run it at once (from the notes before it when it ran last, with
// the same draws), and an amount of 0 changes no velocity.
#include "OptionTabsFixture.h"

using namespace option_tabs_test;

namespace {

constexpr const char* kWeakHelp =
    "Weak accent on all other (not strong) notes. 100% means 'Note On' velocity 127.";
constexpr const char* kStrongHelp = "Strong accent. 100% means 'Note On' velocity 127.";
constexpr const char* kTargetHelp =
    "Select notes or events.\nAn 'event' is multiple notes beginning at the same position (e.g. "
    "a chord).";
constexpr const char* kAmountHelp = "This value determines the percentage of random change";

// Eight quarter notes over two bars of 4/4, velocity 100.
PhraseNoteList Quarters()
{
    PhraseNoteList notes = Notes(2048, {});
    for (int32 i = 0; i < 8; i++)
        notes.AddEvent(Note(i * 256, 200, 60 + i));
    return notes;
}

} // namespace

TEST_F(OptionTabsTest, PatternValuesSetTheAccentsAgainOnlyRightAfterSetAccents)
{
    Install(Quarters());
    context->Options().accent_strong_every = 4;
    context->Options().accent_strong_percent = 90;
    context->Options().accent_weak_percent = 60;
    UIElement* panel = Show(tabs->CreateKestrovaAccentOptions());
    auto* weak = WithHelp<UIValueSelector<short>>(panel, kWeakHelp);
    auto* strong = WithHelp<UIValueSelector<short>>(panel, kStrongHelp);
    ASSERT_NE(weak, nullptr);
    ASSERT_NE(strong, nullptr);

    Click(Button(panel, "Set accents:"));
    EXPECT_EQ(Velocities(Working()), (std::vector<int32>{90, 60, 60, 60, 90, 60, 60, 60}));
    const int32 steps = HistoryCount();
    Choose<short>(weak, 40);
    EXPECT_EQ(Velocities(Working()), (std::vector<int32>{90, 40, 40, 40, 90, 40, 40, 40}));
    EXPECT_EQ(HistoryCount(), steps + 1);

    // After another operation the values only store.
    Click(Button(panel, "['flsh'] Randomize accents"));
    const std::vector<int32> randomized = Velocities(Working());
    const int32 later = HistoryCount();
    Choose<short>(weak, 20);
    Choose<short>(strong, 100);
    EXPECT_EQ(context->Options().accent_weak_percent, 20);
    EXPECT_EQ(context->Options().accent_strong_percent, 100);
    EXPECT_EQ(Velocities(Working()), randomized);
    EXPECT_EQ(HistoryCount(), later);
}

TEST_F(OptionTabsTest, RandomizationOptionsRunItAtOnceWithTheSameDraws)
{
    Install(Quarters());
    context->Options().accent_random_amount = 0.5f;
    context->Options().accent_random_target = 0;
    UIElement* panel = Show(tabs->CreateKestrovaAccentOptions());
    auto* target = WithHelp<UIUniversalController2T<short>>(panel, kTargetHelp);
    UISliderControl2* amount = WithHelp<UISliderControl2>(panel, kAmountHelp);
    ASSERT_NE(target, nullptr);
    ASSERT_NE(amount, nullptr);

    // Right after opening the tab, with another operation last: at once, from the notes.
    context->ApplyAccents();
    const std::vector<int32> accented = Velocities(Working());
    const int32 steps = HistoryCount();
    Slide(amount, 0.8f);
    EXPECT_EQ(context->LastOperation(), KestrovaContext::kAccentRandomOperation);
    const std::vector<int32> randomized = Velocities(Working());
    EXPECT_NE(randomized, accented);
    // Right after it: from the same notes with the same draws, so going back to the events
    // gives the same velocities again.
    Choose<short>(target, 1);
    EXPECT_EQ(context->Options().accent_random_target, 1);
    Choose<short>(target, 0);
    EXPECT_EQ(Velocities(Working()), randomized);
    EXPECT_EQ(HistoryCount(), steps + 3);
}

TEST_F(OptionTabsTest, AnAmountOfNothingChangesNoVelocity)
{
    Install(Quarters());
    UIElement* panel = Show(tabs->CreateKestrovaAccentOptions());
    const int32 steps = HistoryCount();
    Slide(WithHelp<UISliderControl2>(panel, kAmountHelp), 0.0f);
    EXPECT_FLOAT_EQ(context->Options().accent_random_amount, 0.0f);
    EXPECT_EQ(Velocities(Working()), Velocities(Quarters()));
    Click(Button(panel, "['flsh'] Randomize accents"));
    EXPECT_EQ(Velocities(Working()), Velocities(Quarters()));
    EXPECT_EQ(HistoryCount(), steps); // nothing changed: no undo step
}

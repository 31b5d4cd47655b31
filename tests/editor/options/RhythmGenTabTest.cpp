// The Rhythm Gen. tab: the division relabelling, the note-order choice showing and hiding
// its two companions, the values it offers surviving a save and reload, the rhythm of a
// dropped file, and which option changes run which operation again.
#include "OptionTabsFixture.h"

#include "framework/PBuffer.h"
#include "framework/Status.h"
#include "ui/widgets/UIButtonGroup.h"

using namespace option_tabs_test;

namespace {

constexpr const char* kDivisionHelp = "Select division";
constexpr const char* kAllowedHelp = "Select allowed note lengths in 'division' units";
constexpr const char* kEventLengthHelp = "Select event length (in division unit)";
constexpr const char* kChangesHelp = "The number of changes in the order of notes";
constexpr const char* kPairingHelp = "The note and the rest after the note is treated as one unit";
constexpr const char* kSkipHelp = "Skip rhythm events at the beginning of a MIDI file.";
constexpr const char* kSliceStepsHelp =
    "The number of steps in rearranging the slices.\nIt makes no sense to make this a much "
    "bigger value than the number of slices.";

PhraseNoteList Line()
{
    return Notes(2048, {Note(0, 256, 60), Note(256, 256, 62), Note(512, 512, 64),
                        Note(1024, 256, 65), Note(1280, 256, 67), Note(1536, 512, 69)});
}

UIUniversalController2T<short>* ChoiceWith(UIElement* panel, const char* help)
{
    return WithHelp<UIUniversalController2T<short>>(panel, help);
}

UIUniversalController2T<short>* OrderChoice(UIElement* panel)
{
    return AllIn<UIUniversalController2T<short>>(panel, [](auto* c) {
        return c->Values().Count() == 3 && c->Values().At(0)->label == PString("Preserve order");
    })[0];
}

} // namespace

TEST_F(OptionTabsTest, ADivisionRelabelsTheLengthsInItsUnitAndRegenerates)
{
    Install(Line());
    UIElement* panel = Show(tabs->CreateKestrovaRhythmOptions());
    auto* allowed = WithHelp<UIUniversalControllerT<short>>(panel, kAllowedHelp);
    auto* eventLength = ChoiceWith(panel, kEventLengthHelp);
    ASSERT_NE(allowed, nullptr);
    ASSERT_NE(eventLength, nullptr);
    EXPECT_STREQ(allowed->ValueAt(2)->label.String(), "3/16"); // the stored 1/16

    Click(Button(panel, "Algo #4"));
    const int32 steps = HistoryCount();
    const std::vector<std::string> ran = Timing(Working());
    Choose<short>(ChoiceWith(panel, kDivisionHelp), 2); // "1/8"
    EXPECT_EQ(context->Options().rhythm_division, 2);
    for (int32 i = 1; i <= 8; i++) {
        const std::string label = std::to_string(i) + "/8";
        EXPECT_EQ(std::string(allowed->ValueAt(i - 1)->label.String()), label);
        const int32 index = eventLength->Values().IndexOf(short(i + 2));
        EXPECT_EQ(std::string(eventLength->Values().At(index)->label.String()), label);
    }
    // The buttons shown say so too, and the last algorithm ran again.
    ASSERT_NE(allowed->Group(), nullptr);
    auto* third = dynamic_cast<UIButton*>(allowed->Group()->ChildAt(2));
    ASSERT_NE(third, nullptr);
    EXPECT_STREQ(third->Label().String(), "3/8");
    // An undo step where the new run changed the notes; none where it gave them again.
    EXPECT_EQ(HistoryCount(), steps + (Timing(Working()) != ran ? 1 : 0));
    EXPECT_EQ(context->LastOperation(), KestrovaContext::kRhythmOperation);
    EXPECT_EQ(context->LastRhythmAlgorithm(), 4);
}

TEST_F(OptionTabsTest, PreserveOrderHidesTheChangesAndThePairing)
{
    const struct {
        int16 stored;
        std::vector<int16> chosen;
        std::vector<int32> hideLevels; // of both companions after each choice
    } cases[] = {
        {0, {1, 2, 0, 0}, {0, 0, 1, 1}},
        {2, {0, 1}, {1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        context->Options().notes_rests_order_change = c.stored;
        UIElement* panel = Show(tabs->CreateKestrovaRhythmOptions());
        UIElement* changes = ChoiceWith(panel, kChangesHelp);
        UIElement* pairing = ChoiceWith(panel, kPairingHelp);
        EXPECT_EQ(changes->IsHidden(), c.stored == 0);
        EXPECT_EQ(pairing->IsHidden(), c.stored == 0);
        for (size_t i = 0; i < c.chosen.size(); i++) {
            Choose<short>(OrderChoice(panel), c.chosen[i]);
            EXPECT_EQ(context->Options().notes_rests_order_change, c.chosen[i]);
            EXPECT_EQ(changes->HideLevel(), c.hideLevels[i]);
            EXPECT_EQ(pairing->HideLevel(), c.hideLevels[i]);
        }
    }
}

TEST_F(OptionTabsTest, WhatTheGeneratorTabOffersComesBackFromTheSavedState)
{
    KestrovaOptions& o = context->Options();
    o.rhythm_division = 0;          // "1/32"
    o.notes_rests_order_change = 0; // "Preserve order"
    o.notes_rests_change_count = 7; // "7 times"
    o.rhythm_allowed_lengths = 0;   // no button on
    KestrovaContext* reloaded = Reloaded();
    ASSERT_NE(reloaded, nullptr);
    OptionTabs reloadedTabs(*reloaded, nullptr);
    UIElement* panel = Show(reloadedTabs.CreateKestrovaRhythmOptions());
    EXPECT_STREQ(ChoiceWith(panel, kDivisionHelp)->Text().String(), "1/32");
    EXPECT_STREQ(OrderChoice(panel)->Text().String(), "Preserve order");
    EXPECT_STREQ(ChoiceWith(panel, kChangesHelp)->Text().String(), "7 times");
    EXPECT_EQ(WithHelp<UIUniversalControllerT<short>>(panel, kAllowedHelp)->GetValue(), 0);
    EXPECT_STREQ(ChoiceWith(panel, kEventLengthHelp)->Values().At(2)->label.String(), "1/32");
    window->SetRootElement(nullptr, true, false);
    reloaded->Release();
}

TEST_F(OptionTabsTest, TheRhythmOfADroppedFileAndItsOptions)
{
    Install(Line());
    UIElement* panel = Show(tabs->CreateKestrovaRhythmOptions());
    UIButton* fromMidi = Button(panel, "Use rhythm from MIDI:");
    EXPECT_FALSE(fromMidi->IsEnabled());
    // Quarter, two eighths, a dotted quarter, an eighth, and again.
    songtest::TrackBytes track;
    uint32 at = 0;
    for (int32 round = 0; round < 2; round++) {
        for (const uint32 length : {96u, 48u, 48u, 144u, 48u}) {
            track.Note(at, length - 8, 0, 60);
            at += length;
        }
    }
    Drop(AllIn<UIDropTarget>(panel)[0], WriteMidi("figure.mid", track));
    ASSERT_TRUE(fromMidi->IsEnabled());

    const int32 steps = HistoryCount();
    Click(fromMidi);
    EXPECT_EQ(context->LastOperation(), KestrovaContext::kMidiRhythmOperation);
    EXPECT_EQ(HistoryCount(), steps + 1);
    const std::vector<std::string> fromStart = Timing(Working());

    // Skipping events takes the rhythm again from the notes before it: one step more.
    Choose<short>(WithHelp<UIValueSelector<short>>(panel, kSkipHelp), 2);
    EXPECT_EQ(context->Options().midi_rhythm_skip_events, 2);
    EXPECT_EQ(HistoryCount(), steps + 2);
    EXPECT_NE(Timing(Working()), fromStart);
    Choose<short>(WithHelp<UIValueSelector<short>>(panel, kSkipHelp), 0);
    EXPECT_EQ(Timing(Working()), fromStart);

    // So does the event-length mapping ("From rhythm": the file's lengths).
    auto* mapping = AllIn<UIUniversalController2T<short>>(panel)[1];
    ASSERT_EQ(mapping->Values().At(3)->label, PString("From rhythm"));
    Choose<short>(mapping, 3);
    EXPECT_EQ(context->Options().rhythm_event_length_mode, 3);
    EXPECT_EQ(HistoryCount(), steps + 4);
    EXPECT_EQ(context->LastOperation(), KestrovaContext::kMidiRhythmOperation);
}

TEST_F(OptionTabsTest, AnAlgorithmsOptionsAskForTheLastAlgorithmAgain)
{
    Install(Line());
    UIElement* panel = Show(tabs->CreateKestrovaRhythmOptions());
    auto* changes = ChoiceWith(panel, kChangesHelp);
    auto* sliceSteps = ChoiceWith(panel, kSliceStepsHelp);

    // Before any algorithm: only the value.
    const std::vector<std::string> before = Timing(Working());
    const int32 installed = HistoryCount();
    Choose<short>(changes, 3);
    EXPECT_EQ(context->Options().notes_rests_change_count, 3);
    EXPECT_EQ(Timing(Working()), before);
    EXPECT_EQ(HistoryCount(), installed);

    // After an algorithm and a slicing, the algorithm's options run it again; the slicing's
    // options run only after a slicing.
    Click(Button(panel, "Algo #4"));
    Click(Button(panel, "['flsh'] Slice"));
    ASSERT_EQ(context->LastOperation(), 26);
    // Each run that changes the notes is an undo step; one that gives them again is none.
    int32 steps = HistoryCount();
    std::vector<std::string> last = Timing(Working());
    const auto expectSteps = [&] {
        const std::vector<std::string> now = Timing(Working());
        steps += now != last ? 1 : 0;
        last = now;
        EXPECT_EQ(HistoryCount(), steps);
    };
    Choose<short>(sliceSteps, 5);
    expectSteps();
    EXPECT_EQ(context->LastOperation(), 26);
    Choose<short>(changes, 4);
    expectSteps();
    EXPECT_EQ(context->LastOperation(), KestrovaContext::kRhythmOperation);
    Choose<short>(sliceSteps, 6);
    EXPECT_EQ(context->Options().slice_steps, 6);
    expectSteps(); // the slicing's option after an algorithm: nothing runs
    EXPECT_EQ(Timing(Working()), last);
}

// Note names of the note selectors and the note range that keeps its two notes apart.
#include "ui/options/UIspecNoteSelectors.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "music/MusicPreferences.h"
#include "ui/options/StaticOptionSpecs.h"
#include "ui/options/UIspecControls.h"
#include "ui/values/UIValueSelector.h"
#include "ui/widgets/UILabelGroup.h"

namespace {

// The notation and the base octave are settings that outlive a test, so the destructor puts the
// defaults back. One object per case keeps a spelling from leaking into the next case, also when
// an expectation has failed.
struct Preferences {
    Preferences(int32 notation, int32 baseOctave)
    {
        SetChordNotation(notation);
        SetBaseOctave(baseOctave);
    }
    ~Preferences() { ResetMusicPreferences(); }
};

// The base octave is the number given to the octave that starts at note 0. Note 60 is five octaves
// up, so base -2 names it C3, and note 127 is 10 * 12 + 7, a G in octave 10 - 1 = 9. The same note
// 63 reads D# or E♭ by the notation, and `signs` chooses the musical signs over the plain letters.
TEST(MidiNoteNameTest, NamesFollowTheSpellingAndTheBaseOctave)
{
    const struct {
        int32 notation, baseOctave;
        int16 note;
        bool signs;
        const char* name;
    } cases[] = {
        {0, -1, 0, false, "C-1"},  {0, -1, 127, false, "G9"},  {0, -2, 60, false, "C3"},
        {0, -1, 63, false, "D#4"}, {1, -1, 63, true, "D♯4"},   {2, -1, 63, true, "E♭4"},
        {2, -1, 70, true, "B♭4"},  {-1, -1, 70, false, "Bb4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Preferences preferences(c.notation, c.baseOctave);
        EXPECT_STREQ(MidiNoteNameFromNumber(c.note, c.signs).String(), c.name);
    }
}

// Typed text is read in the spelling of the current notation: "eb4" gives 63 under notation 2,
// while "A#4" gives 0 there. The musical sign that the selectors display is not read under
// notation 0 either. Plain digits bypass the names and are limited to the int16 range, not to 127,
// so "99999" becomes 32767.
TEST(MidiNoteNameTest, TypedNamesAndNumbers)
{
    const struct {
        int32 notation;
        const char* text;
        int16 note;
    } cases[] = {
        {0, "d#4", 63}, {0, "D#4", 63}, {0, "63", 63}, {2, "eb4", 63}, {2, "bb4", 70},
        {2, "A#4", 0},  {0, "D♯4", 0},  {0, "x", 0},   {0, "72", 72},  {0, "99999", 32767},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Preferences preferences(c.notation, -1);
        EXPECT_EQ(MidiNoteNumberFromName(c.text), c.note);
    }
}

// The first two numbers are the bounds of both notes and the third is the distance to keep. It is
// an int64 so that a test can ask for more than 32 bits hold.
UIspec RangeSpec(int64 distance)
{
    UIspec spec;
    spec.kind = UIspecNoteRange;
    spec.number[0].integer = 0;
    spec.number[1].integer = 127;
    spec.number[2].integer = distance;
    return spec;
}

// The low and high selectors of a range element.
UIValueSelector<short>* Selector(UIElement* range, int32 index)
{
    // The selectors are children 0 and 2 of the three, with another element between them. The cast
    // gives null when a child is no selector.
    return dynamic_cast<UIValueSelector<short>*>(range->ChildAt(index == 0 ? 0 : 2));
}

// The moved note keeps its value and the partner gives way, starting from 40 and 60 with a
// distance of 12. Low at 55 needs high at 67, so 60 is pushed up; high at 45 pulls low down to 33.
// The bounds win over the distance: low at 120 would need 132, and high stops at 127.
TEST(NoteRangeTest, MovingOneNoteMovesThePartnerBeforeTheOwnerHears)
{
    const struct {
        const char* name;
        int32 moved; // 0 low, 1 high
        short value;
        short low, high;
    } cases[] = {
        {"low pushes high", 0, 55, 55, 67},      {"high pushes low", 1, 45, 33, 45},
        {"exactly the distance", 0, 48, 48, 60}, {"partner kept in bounds", 0, 120, 120, 127},
        {"partner kept above zero", 1, 5, 0, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        short low = 40;
        short high = 60;
        std::vector<std::pair<short, short>> seen;
        // The range writes through to `low` and `high`, and the callback copies both at the moment
        // it is called. A partner that moved only afterwards would show its old value in `seen`.
        std::unique_ptr<UIElement> range(CreateUIElementFor(low, high, RangeSpec(12), [&] {
            seen.push_back({low, high});
        }));
        ASSERT_EQ(range->CountChildren(), 3);
        UIValueSelector<short>* selector = Selector(range.get(), c.moved);
        // The test calls onChange itself, as a user's change would. The single entry in `seen`
        // also shows that moving the partner makes no report of its own.
        selector->SetValue(c.value);
        selector->onChange(selector);
        EXPECT_EQ(low, c.low);
        EXPECT_EQ(high, c.high);
        EXPECT_EQ(Selector(range.get(), 0)->CurrentValue(), c.low);
        EXPECT_EQ(Selector(range.get(), 1)->CurrentValue(), c.high);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0], std::make_pair(c.low, c.high));
    }
}

TEST(NoteRangeTest, ShortBindingTakesTwoConsecutiveNotes)
{
    short notes[2] = {40, 60};
    UIspec spec = RangeSpec(int64(1) << 40); // an absurd distance saturates, never overflows
    spec.label = "Note range:";
    // Only the first note is passed, yet the second is written too, so the binding needs two
    // shorts side by side in memory.
    std::unique_ptr<UIElement> row(CreateUIElementFor(notes[0], spec, nullptr));
    auto* group = dynamic_cast<UILabelGroup*>(row.get());
    ASSERT_NE(group, nullptr);
    UIValueSelector<short>* low = Selector(group->Control(), 0);
    low->SetValue(50);
    low->onChange(low);
    EXPECT_EQ(notes[0], 50);
    EXPECT_EQ(notes[1], 127);
}

TEST(NoteRangeTest, StaticNoteRangeOverTwoVariables)
{
    short low = 36;
    short high = 84;
    std::unique_ptr<UIElement> row(CreateUIElementFor(low, high, specNoteRange, nullptr));
    auto* group = dynamic_cast<UILabelGroup*>(row.get());
    ASSERT_NE(group, nullptr);
    UIValueSelector<short>* highSelector = Selector(group->Control(), 1);
    EXPECT_EQ(highSelector->Upper(), 127);
    // High at 40 brings low from 84 - 48 = 36 down to 28, which shows that the static spec keeps a
    // distance of 12.
    highSelector->SetValue(40);
    highSelector->onChange(highSelector);
    EXPECT_EQ(low, 28);
    EXPECT_EQ(high, 40);
}

TEST(NoteRangeTest, SingleSelectorShowsSignNames)
{
    short note = 63;
    int calls = 0;
    UIspec spec;
    spec.kind = UIspecNoteSelector;
    spec.number[1].integer = 127;
    std::unique_ptr<UIElement> own(CreateUIElementFor(note, spec, [&] { calls++; }));
    auto* selector = dynamic_cast<UIValueSelector<short>*>(own.get());
    ASSERT_NE(selector, nullptr);
    // No preference is set here, so the expected name rests on the defaults that the other tests
    // restore.
    EXPECT_STREQ(selector->ValueString(63).String(), "D♯4");
    // The typed name goes through the selector's own text conversion: "c5" is (5 + 1) * 12 = 72
    // with the default base octave of -1.
    selector->SetValue(selector->textToValue("c5"));
    selector->onChange(selector);
    EXPECT_EQ(note, 72);
    EXPECT_EQ(calls, 1);
}

} // namespace

// The chord builder: the twenty toggles and their looks, what a toggle does to the intervals
// (exclusive groups, Shift and Ctrl, tones without a toggle), the refused root, and what the
// edited chord keeps of itself once the database has named the new set.
#include <gtest/gtest.h>

#include <string>

#include "HarmonyTestSupport.h"
#include "editor/harmony/UIChordController2.h"

namespace {

const std::string kFlat = "♭";
const std::string kSharp = "♯";

// The chord is called "Test", so a test can tell whether an edit gave it a new name.
BasicChord ChordOfIntervals(std::vector<int16> intervals, int32 root, const Scale* scale)
{
    BasicChord chord;
    chord.InitFromNotes("Test", int32(intervals.size()), intervals.data(), false);
    chord.fRoot = int16(root);
    // Comes after the root is set, because the resolved notes start from it.
    chord.ResolveNotes(scale);
    return chord;
}

// Checks the builder as it opens on the fixture's chord, with no toggle clicked: first the
// columns, then each button's label, interval, state and looks.
TEST(UIChordBuilderTest, TwentyTogglesInTenColumns)
{
    ChordWindow f;
    ASSERT_NE(f.OpenChordSelector(), nullptr);
    UIElement* builder = f.controller->BuilderPanel();
    ASSERT_NE(builder, nullptr);
    EXPECT_EQ(builder->LayoutMode(), kLayoutRow);
    ASSERT_EQ(builder->CountChildren(), 10);
    // The counts add up to 20 and follow the table below: Root, then 2, then the two thirds, the
    // fourth, the three fifths, the sixth, the two sevenths, and three each for the ninths,
    // elevenths and thirteenths.
    const int32 perColumn[] = {1, 1, 2, 1, 3, 1, 2, 3, 3, 3};
    for (int32 i = 0; i < 10; i++) {
        EXPECT_EQ(builder->ChildAt(i)->CountChildren(), perColumn[i]) << i;
        EXPECT_EQ(builder->ChildAt(i)->Alignment(), 0.5f);
    }
    const struct {
        std::string label;
        int32 interval;
        bool on;      // C major: 0 4 7
        // Judged on the interval's pitch class above the root: 16 is 16 - 12 = 4, the E of C
        // major, so the flat eleventh is in the scale although it is written with a flat.
        bool inScale; // C major scale
    } toggles[] = {
        {"Root", 0, true, true},
        {"2", 2, false, true},
        {kFlat + "3", 3, false, false},
        {"3", 4, true, true},
        {"4", 5, false, true},
        {kFlat + "5", 6, false, false},
        {"5", 7, true, true},
        {kSharp + "5", 8, false, false},
        {"6", 9, false, true},
        {kFlat + "7", 10, false, false},
        {"7", 11, false, true},
        {kFlat + "9", 13, false, false},
        {"9", 14, false, true},
        {kSharp + "9", 15, false, false},
        {kFlat + "11", 16, false, true},
        {"11", 17, false, true},
        {kSharp + "11", 18, false, false},
        {kFlat + "13", 20, false, false},
        {"13", 21, false, true},
        {kSharp + "13", 22, false, false},
    };
    // The buttons must come column by column, from first to last, since they are matched to the
    // table by index.
    const std::vector<UIButton*> buttons = ButtonsOf(builder);
    ASSERT_EQ(buttons.size(), std::size(toggles));
    for (size_t i = 0; i < buttons.size(); i++) {
        SCOPED_TRACE(toggles[i].label);
        UIButton* toggle = buttons[i];
        EXPECT_EQ(toggle->Label(), toggles[i].label.c_str());
        EXPECT_EQ(toggle->UserValue().Value<int32>(), toggles[i].interval);
        EXPECT_EQ(toggle->Value() != 0, toggles[i].on);
        EXPECT_EQ(toggle->behaviour & kButtonToggle, uint64(kButtonToggle));
        // Green marks a tone of the scale and red one outside it, whether the toggle is on or off;
        // the selected edge has the same colour.
        const uint32 edge = toggles[i].inScale ? 0xFF00FF00 : 0xFFFF0000;
        EXPECT_EQ(toggle->edgeColor, edge);
        EXPECT_EQ(toggle->selectedEdgeColor, edge);
        EXPECT_EQ(toggle->edgeWidth, 2);
        EXPECT_EQ(toggle->selectedCornerRounding, 8);
        // One fixed size for all: wide enough for "Root" in the toggles' font.
        EXPECT_EQ(toggle->PreferredWidth(), buttons[0]->PreferredWidth());
        EXPECT_EQ(toggle->MinWidth(), toggle->MaxWidth());
        EXPECT_EQ(toggle->PreferredHeight(), buttons[0]->PreferredHeight());
    }
}

// Each case shows a chord on root 9, clicks one toggle and compares the whole interval set. A
// plain click drops the other members of the toggle's group, so 0 4 7 with the flat third becomes
// 0 3 7; Shift or Ctrl keeps them, giving 0 3 4 7.
TEST(UIChordBuilderTest, TogglesEditTheIntervalsAndTheDatabaseNamesThem)
{
    const struct {
        const char* what;
        std::vector<int16> start;
        std::string toggle;
        int32 modifiers;
        // The expected set after the click, in rising order. Interval 1 has no toggle, so it stays
        // when the flat third turns 0 1 4 7 into 0 1 3 7.
        std::vector<int32> intervals;
        const char* name; // null: a name the database made up
    } cases[] = {
        {"a flat third replaces the third", {0, 4, 7}, kFlat + "3", 0, {0, 3, 7}, "Minor"},
        {"with Shift both thirds", {0, 4, 7}, kFlat + "3", kModifierShift, {0, 3, 4, 7}, nullptr},
        {"with Ctrl both thirds", {0, 4, 7}, kFlat + "3", kModifierControl, {0, 3, 4, 7}, nullptr},
        {"a ninth is added", {0, 4, 7}, "9", 0, {0, 4, 7, 14}, "Add 9"},
        {"a sharp fifth removes both other fifths",
         {0, 4, 6, 7},
         kSharp + "5",
         0,
         {0, 4, 8},
         "Augmented"},
        {"a major seventh replaces the minor one",
         {0, 4, 7, 10},
         "7",
         0,
         {0, 4, 7, 11},
         "Major 7th"},
        {"the third off", {0, 4, 7}, "3", 0, {0, 7}, "5th"},
        {"tones without a toggle stay", {0, 1, 4, 7}, kFlat + "3", 0, {0, 1, 3, 7}, nullptr},
        {"the fourth stands alone", {0, 4, 7}, "4", 0, {0, 4, 5, 7}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new window for each case, so the change count and the layers start afresh.
        ChordWindow f;
        BasicChord chord = ChordOfIntervals(c.start, 9, &f.scale);
        // Bass and octave start away from -1, so that the checks below can see them reset.
        chord.fBass = 4;
        chord.fOctave = 4;
        f.Show(chord);
        ASSERT_NE(f.OpenChordSelector(), nullptr);
        ASSERT_TRUE(f.ClickButton(c.toggle.c_str(), c.modifiers));
        EXPECT_EQ(f.CountLayers(), 1); // the selector stays open
        EXPECT_EQ(f.changes, 1);
        const BasicChord& shown = f.controller->GetChord();
        EXPECT_EQ(IntervalsOf(shown), c.intervals);
        if (c.name != nullptr) {
            EXPECT_EQ(shown.fName, c.name);
        } else {
            // For a set without a listed name it is enough that the name is not empty and not the
            // old "Test".
            EXPECT_FALSE(shown.fName.IsEmpty());
            EXPECT_NE(shown.fName, "Test");
        }
        EXPECT_EQ(shown.fRoot, 9);    // the root keeps its pitch class
        EXPECT_EQ(shown.fBass, -1);   // the bass is the type's: none
        EXPECT_EQ(shown.fOctave, -1); // and the octave unspecified
        // The lowest resolved note is the root in the octave from 60: 60 + 9 = 69.
        EXPECT_EQ(shown.fResolvedNotes[0], 60 + 9);
    }
}

// Clicking Root leaves the toggle on and shows a help message, but the click still goes through as
// an edit.
TEST(UIChordBuilderTest, TheRootCannotBeTurnedOff)
{
    ChordWindow f;
    f.window->SetPopUpHelpMode(2);
    BasicChord chord = DatabaseChord("Major", 2, &f.scale);
    chord.fBass = 6;
    chord.fOctave = 5;
    f.Show(chord);
    ASSERT_NE(f.OpenChordSelector(), nullptr);
    UIButton* root = FindButton(f.controller->BuilderPanel(), "Root");
    ASSERT_NE(root, nullptr);
    f.Click(Middle(root->Frame()));
    EXPECT_EQ(root->Value(), 1);
    EXPECT_FALSE(root->IsPressed());
    EXPECT_TRUE(f.window->IsPopUpHelpShown());
    // One change is reported although the intervals and the name are as before: bass 6 and octave
    // 5 have both become -1.
    EXPECT_EQ(f.changes, 1);
    const BasicChord& shown = f.controller->GetChord();
    EXPECT_EQ(IntervalsOf(shown), (std::vector<int32>{0, 4, 7}));
    EXPECT_EQ(shown.fName, "Major");
    EXPECT_EQ(shown.fBass, -1);
    EXPECT_EQ(shown.fOctave, -1);
    // The message fades out above the selector; a choice still closes the selector.
    ASSERT_TRUE(f.ClickButton("Minor"));
    // The layers are searched rather than counted, because the fading message may still hold one.
    // No layer may contain the selector's "Minor" button any more.
    for (int32 i = 0; i < f.CountLayers(); i++)
        EXPECT_EQ(FindButton(f.window->LayerAt(i)->element, "Minor"), nullptr);
    EXPECT_EQ(f.controller->GetChord().fName, "Minor");
}

// Adding the seventh changes the name and the intervals; the degree, alteration, voicing, start
// and length must come through untouched.
TEST(UIChordBuilderTest, TheEditedChordKeepsItsAccidentalVoicingAndPlace)
{
    ChordWindow f;
    // With fIsScaleDegree set, root 1 is a degree counted from 0: the second degree of C major, D.
    // The alteration of -1 lowers it to D flat, pitch class 1.
    BasicChord chord = DatabaseChord("Major", 1, &f.scale); // flat II
    chord.fIsScaleDegree = true;
    chord.fRootAlteration = -1;
    chord.fStart = 2048;
    chord.fLength = 1024;
    chord.SetVoicing(PString("1ST INV@1;0;0$1;0;0;0"));
    // Must follow the degree and alteration set above, since they decide which pitches come out.
    chord.ResolveNotes(&f.scale);
    f.Show(chord);
    ASSERT_NE(f.OpenChordSelector(), nullptr);
    ASSERT_TRUE(f.ClickButton("7"));
    BasicChord shown = f.controller->GetChord();
    EXPECT_EQ(shown.fName, "Major 7th");
    EXPECT_EQ(shown.fRoot, 1);
    EXPECT_TRUE(shown.fIsScaleDegree);
    EXPECT_EQ(shown.fRootAlteration, -1);
    EXPECT_EQ(shown.GetVoicingText(), "1ST INV@1;0;0$1;0;0;0");
    EXPECT_EQ(shown.fStart, 2048);
    EXPECT_EQ(shown.fLength, 1024);
    EXPECT_EQ(f.controller->RootText(), (kFlat + "II").c_str());
    // D flat in C major: the chord's tones are resolved from the lowered degree.
    EXPECT_EQ(shown.fResolvedNotes[0], 60 + 1);
}

// Degree 4 is G, pitch class 7, and the edges must be worked out from that. The third is 7 + 4 =
// 11, B, in the scale; the flat seventh is 7 + 10 = 17, so 5, F, also in it. Were 4 taken as the
// pitch E, the third would be 8, G sharp, and the first row would fail.
TEST(UIChordBuilderTest, AScaleDegreeChordIsJudgedOnItsPitch)
{
    ChordWindow f;
    BasicChord chord = DatabaseChord("Major", 4, &f.scale); // V: G
    chord.fIsScaleDegree = true;
    f.Show(chord);
    ASSERT_NE(f.OpenChordSelector(), nullptr);
    UIElement* builder = f.controller->BuilderPanel();
    const struct {
        std::string toggle;
        bool inScale;
    } cases[] = {
        {"3", true},          // B
        {kFlat + "3", false}, // B flat
        {kFlat + "7", true},  // F
        {"7", false},         // F sharp
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.toggle);
        EXPECT_EQ(FindButton(builder, c.toggle.c_str())->edgeColor,
                  c.inScale ? 0xFF00FF00u : 0xFFFF0000u);
    }
    ASSERT_TRUE(f.ClickButton((kFlat + "7").c_str()));
    EXPECT_EQ(f.controller->GetChord().fName, "Dominant 7th");
    EXPECT_TRUE(f.controller->GetChord().fIsScaleDegree);
    // Still the degree's index, not the pitch class 7 of G.
    EXPECT_EQ(f.controller->GetChord().fRoot, 4);
}

} // namespace

// The chord selectors: the root buttons and their looks, scale-degree roots with the
// accidental buttons, chord types that keep the chord's place and voicing, missing types,
// the "Other..." menu, and panels that outlive their controller.
#include <gtest/gtest.h>

#include <string>

#include "HarmonyTestSupport.h"
#include "editor/harmony/UIChordController2.h"
#include "ui/core/UIColor.h"
#include "ui/core/UIColorManager.h"
#include "ui/widgets/UIString.h"

namespace {

constexpr const char* kFlat = "♭";
constexpr const char* kNatural = "♮";
constexpr const char* kSharp = "♯";

// The theme while it lives, so that the looks can be checked against its colours.
struct Theme {
    // Acquire here pairs with Release in the destructor, so the manager pointer is to be used only
    // while a Theme lives.
    Theme() : manager(UIColorManager::Acquire(nullptr)) {}
    ~Theme() { UIColorManager::Release(); }
    uint32 Color(uint32 id) const { return manager->GetColor(id); }
    // Per channel (a x over + (256 - a) x base) / 256, the base's alpha kept.
    uint32 Mix(uint32 base, uint32 over, uint32 a) const
    {
        // Only the base gives the alpha. An overlay written without one, such as 0x80BBFF, mixes
        // the same as one with it.
        uint32 result = base & 0xFF000000;
        for (int32 shift : {16, 8, 0}) {
            const uint32 o = (over >> shift) & 0xFF;
            const uint32 b = (base >> shift) & 0xFF;
            // The weights a and 256 - a add up to 256, so a channel stays within 255 and cannot
            // spill into its neighbour. The division rounds down: 255 over 0 at a = 80 gives 20400
            // / 256 = 79.
            result |= ((a * o + (256 - a) * b) / 256) << shift;
        }
        return result;
    }
    UIColorManager* manager;
};

TEST(UIChordSelectorsTest, RootButtonsShowTheChordRootAndTheScale)
{
    // Declared before the window, so it is destroyed after it: the colours are released only once
    // the window is gone.
    Theme theme;
    ChordWindow f;
    f.scale = DatabaseScale("Major", 5); // F major: B is outside, B flat inside
    f.Show(DatabaseChord("Major", 0, &f.scale));
    UIElement* panel = f.OpenRootSelector();
    ASSERT_NE(panel, nullptr);
    auto* label = FindElement<UIString>(panel);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->Text(), "Root:");
    EXPECT_EQ(label->textColor, 0xFF0000u);
    EXPECT_EQ(label->Alignment(), 0.6f);
    const std::vector<UIButton*> buttons = ButtonsOf(panel);
    // One button for each semitone from C, so a button's index is also the root it sets. The
    // checks and clicks below rely on that.
    ASSERT_EQ(buttons.size(), 12u);
    const uint32 background = theme.Color(0xF00000);
    // C, the chord's root: selected.
    EXPECT_EQ(buttons[0]->textColor, 0xA10000u);
    EXPECT_EQ(buttons[0]->backgroundColor, theme.Mix(background, theme.Color(0xF10000), 80));
    // B flat: in the scale.
    EXPECT_EQ(buttons[10]->Label(), (std::string("B") + kFlat).c_str());
    // Compared as the stored number, without Theme::Color. Only the mixed backgrounds are worked
    // out from resolved colours.
    EXPECT_EQ(buttons[10]->backgroundColor, 0xA30000u);
    // B: outside it.
    EXPECT_EQ(buttons[11]->textColor, 0xFFFF6666u);
    EXPECT_EQ(buttons[11]->backgroundColor, theme.Mix(background, 0xFF8080, 64));

    // B lies outside F major and B flat inside it; both must be accepted, as the look does not
    // restrict the choice.
    for (const int32 root : {11, 10}) {
        SCOPED_TRACE(root);
        // The first pass uses the selector opened above. Its click closes that layer, so the
        // second pass has to open another and take its buttons from the new panel.
        if (f.CountLayers() == 0)
            panel = f.OpenRootSelector();
        f.Click(Middle(ButtonsOf(panel)[root]->Frame()));
        EXPECT_EQ(f.CountLayers(), 0);
        EXPECT_EQ(f.controller->GetChord().fRoot, root);
        // B flat arrives as root 10 with no alteration, not as B with a flat.
        EXPECT_EQ(f.controller->GetChord().fRootAlteration, 0);
        EXPECT_EQ(f.controller->GetChord().fName, "Major");
    }
    EXPECT_EQ(f.changes, 2);
}

TEST(UIChordSelectorsTest, AScaleDegreeChordChoosesDegreesAndAccidentals)
{
    ChordWindow f;
    // Once the chord is marked as a scale degree, root 1 counts degrees from zero and means II, no
    // longer the semitone C sharp.
    BasicChord chord = DatabaseChord("Minor", 1, &f.scale); // II
    chord.fIsScaleDegree = true;
    f.Show(chord);
    UIElement* panel = f.OpenRootSelector();
    ASSERT_NE(panel, nullptr);
    std::vector<std::string> labels;
    for (UIButton* button : ButtonsOf(panel))
        labels.push_back(button->Label().String());
    const std::vector<std::string> expected = {"I",  "II",  "III", "IV",     "V",
                                               "VI", "VII", kFlat, kNatural, kSharp};
    EXPECT_EQ(labels, expected);
    // Indexes follow the label list above: seven degrees at 0 to 6, then flat, natural and sharp
    // at 7, 8 and 9.
    EXPECT_EQ(ButtonsOf(panel)[1]->textColor, 0xA10000u); // the root degree
    EXPECT_EQ(ButtonsOf(panel)[8]->textColor, 0xA10000u); // no accidental
    EXPECT_EQ(ButtonsOf(panel)[9]->PopUpHelp(),
              "Make the note sharp (raised by a semitone from its natural or original pitch)");
    // An accidental alters the present degree and also closes the selector, so it has to be opened
    // again before VI can be clicked.
    ASSERT_TRUE(f.ClickButton(kSharp));
    EXPECT_EQ(f.CountLayers(), 0);
    EXPECT_EQ(f.controller->GetChord().fRootAlteration, 1);
    EXPECT_EQ(f.controller->RootText(), (std::string(kSharp) + "II").c_str());
    f.OpenRootSelector();
    ASSERT_TRUE(f.ClickButton("VI"));
    EXPECT_EQ(f.controller->GetChord().fRoot, 5);
    // Choosing a degree drops the sharp set in the step before; otherwise this would be a
    // sharpened VI.
    EXPECT_EQ(f.controller->GetChord().fRootAlteration, 0);
    EXPECT_TRUE(f.controller->GetChord().fIsScaleDegree);
    EXPECT_EQ(f.changes, 2);

    // The bass degree is looked up the same way; indexes wrap around the scale's notes.
    const struct {
        // Passed straight to SetRootFromSelector. With seven notes in the scale, -1 becomes 6 and
        // 9 becomes 9 - 7 = 2.
        int32 index;
        int32 root;
    } cases[] = {{4, 4}, {-1, 6}, {9, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        // Set and shown again for each case, so that the root chosen by the previous one does not
        // carry over.
        chord.fBass = 4;
        chord.fBassAlteration = 1;
        f.Show(chord);
        f.controller->SetRootFromSelector(c.index);
        EXPECT_EQ(f.controller->GetChord().fRoot, c.root);
        EXPECT_EQ(f.controller->GetChord().fBass, 4);
        // The bass went in with alteration 1. Choosing a root keeps its degree but clears its
        // accidental.
        EXPECT_EQ(f.controller->GetChord().fBassAlteration, 0);
    }
}

TEST(UIChordSelectorsTest, AChordTypeKeepsRootBassOctavePlaceAndVoicing)
{
    ChordWindow f;
    BasicChord chord = DatabaseChord("Major", 2, &f.scale);
    chord.fBass = 6; // F sharp
    chord.fOctave = 3;
    chord.fStart = 1024;
    chord.fLength = 512;
    // Set before the type changes and compared as a whole text below: the new type must not reset
    // or rewrite it.
    chord.SetVoicing(PString("1ST INV@1;0;0$1;0;0;0"));
    chord.ResolveNotes(&f.scale);
    f.Show(chord);
    ASSERT_NE(f.OpenChordSelector(), nullptr);
    ASSERT_TRUE(f.ClickButton("Minor 7th"));
    EXPECT_EQ(f.CountLayers(), 0);
    EXPECT_EQ(f.changes, 1);
    BasicChord shown = f.controller->GetChord();
    EXPECT_EQ(shown.fName, "Minor 7th");
    EXPECT_EQ(IntervalsOf(shown), (std::vector<int32>{0, 3, 7, 10}));
    EXPECT_EQ(shown.fRoot, 2);
    EXPECT_EQ(shown.fBass, 6);
    EXPECT_EQ(shown.fOctave, 3);
    EXPECT_EQ(shown.fStart, 1024);
    EXPECT_EQ(shown.fLength, 512);
    EXPECT_EQ(shown.GetVoicingText(), "1ST INV@1;0;0$1;0;0;0");
    // 38, the D of the root. The first resolved note is the root even though the bass is F sharp.
    EXPECT_EQ(shown.fResolvedNotes[0], 3 * 12 + 2); // resolved in the scale, in octave 3
}

TEST(UIChordSelectorsTest, TypeButtonsShowWhetherTheTypeFitsTheScale)
{
    ChordWindow f;
    UIElement* panel = f.OpenChordSelector();
    ASSERT_NE(panel, nullptr);
    const struct {
        const char* button;
        bool outside;
    } cases[] = {
        {"Major", false},       {"Major 6th", false}, {"Major 7th", false},
        {"Dominant 7th", true}, // B flat
        {"Minor", true},        // E flat
        {"Minor 6th", true},    {"Minor 7th", true},  {"Minor Major 7th", true},
        {"5th", false},         {"Diminished", true}, {"Augmented", true}, // G sharp
        {"Sus 2", false}, // not in the records: the normal look
        {"Sus 4", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        UIButton* button = FindButton(panel, c.button);
        ASSERT_NE(button, nullptr);
        // Comparing the two truth values checks both directions: an outside type must have this
        // colour, and a fitting one must not.
        EXPECT_EQ(button->textColor == 0xFFFF6666u, c.outside);
        if (!c.outside) {
            EXPECT_EQ(button->backgroundColor, 0xA30000u);
        }
        EXPECT_NE(button->textColor, 0xA10000u); // no type is ever marked
    }
    // The same types on A are judged on A.
    f.window->CloseTopModalLayer();
    // A minor is A, C, E, all in C major, while A major needs C sharp. The two looks therefore
    // swap compared with the chord on C.
    f.Show(DatabaseChord("Major", 9, &f.scale));
    panel = f.OpenChordSelector();
    EXPECT_EQ(FindButton(panel, "Minor")->textColor, uint32(UIButton::kThemed));
    EXPECT_EQ(FindButton(panel, "Major")->textColor, 0xFFFF6666u);
}

TEST(UIChordSelectorsTest, AMissingTypeChangesNothing)
{
    ChordWindow f;
    ASSERT_NE(f.OpenChordSelector(), nullptr);
    ASSERT_TRUE(f.ClickButton("Sus 2"));
    // The click still closes the selector, although there is no chord to apply.
    EXPECT_EQ(f.CountLayers(), 0);
    EXPECT_EQ(f.changes, 0);
    EXPECT_EQ(f.controller->GetChord().fName, "Major");
    // Called directly, since no button can pass a null or unknown name. Both must return without
    // reporting a change.
    f.controller->ApplyChordType(nullptr);
    f.controller->ApplyChordType("No Such Chord");
    EXPECT_EQ(f.changes, 0);
}

TEST(UIChordSelectorsTest, MajorSixthAppliesTheSixthChord)
{
    const std::string withSixth =
        std::string(kTestChordRecords) + "name=\"6th\"; shortname=\"6\"; notes=0,4,7,9;\n";
    // With a "6th" record the button takes that chord and its name. Without one, the chord keeps
    // the button's name and must still have the same four intervals.
    for (const bool recordsNameIt : {true, false}) {
        SCOPED_TRACE(recordsNameIt);
        ChordWindow f(0x10, recordsNameIt ? withSixth.c_str() : kTestChordRecords);
        f.OpenChordSelector();
        ASSERT_TRUE(f.ClickButton("Major 6th"));
        EXPECT_EQ(f.controller->GetChord().fName, recordsNameIt ? "6th" : "Major 6th");
        EXPECT_EQ(IntervalsOf(f.controller->GetChord()), (std::vector<int32>{0, 4, 7, 9}));
    }
}

TEST(UIChordSelectorsTest, TheOtherMenuAppliesADatabaseChordAndRebuildsTheBuilder)
{
    Theme theme;
    ChordWindow f;
    UIElement* panel = f.OpenChordSelector();
    ASSERT_NE(panel, nullptr);
    UIButton* other = FindButton(panel, "Other...");
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->kind, uint32(kButtonKindPopUp));
    EXPECT_EQ(other->backgroundColor, theme.Mix(theme.Color(0xF00000), 0x80BBFF, 0x50));
    UIButton* flatSeventh = FindButton(f.controller->BuilderPanel(), "♭7");
    ASSERT_NE(flatSeventh, nullptr);
    // The shown chord is a plain major, so the flat seventh starts switched off.
    EXPECT_EQ(flatSeventh->Value(), 0);

    {
        // The scripted choice lives only inside these braces and answers the one menu that this
        // click opens.
        MenuChoice choice("Dominant 7th");
        f.Click(Middle(other->Frame()));
        EXPECT_EQ(choice.shown, 1);
        EXPECT_EQ(choice.offered.size(), 16u); // every chord of the records
    }
    EXPECT_EQ(f.CountLayers(), 1); // the selector stays open
    EXPECT_EQ(f.changes, 1);
    EXPECT_EQ(f.controller->GetChord().fName, "Dominant 7th");
    // Looked up again because applying the chord rebuilds the toggles; the earlier pointer may no
    // longer be valid.
    flatSeventh = FindButton(f.controller->BuilderPanel(), "♭7");
    ASSERT_NE(flatSeventh, nullptr);
    EXPECT_EQ(flatSeventh->Value(), 1); // the toggles were built again
}

TEST(UIChordSelectorsTest, APanelThatOutlivesItsControllerDoesNothing)
{
    ChordWindow f;
    UIElement* panel = f.OpenChordSelector();
    ASSERT_NE(panel, nullptr);
    // Both buttons are found while the controller still exists: one chooses a type, the other is a
    // builder toggle, so both kinds of handler are tried without it.
    UIButton* minor = FindButton(panel, "Minor");
    UIButton* third = FindButton(panel, "3");
    // From here on f.controller must not be used; only the panel's own buttons and the window are
    // touched.
    f.Root()->DeleteChild(f.controller, false);
    f.Click(Middle(third->Frame()));
    f.Click(Middle(minor->Frame()));
    // With a living controller the click on a type would have closed the selector; here the layer
    // stays.
    EXPECT_EQ(f.CountLayers(), 1);
    f.window->CloseTopModalLayer(); // its close handler finds no controller either
    EXPECT_EQ(f.CountLayers(), 0);
    EXPECT_EQ(f.changes, 0);
}

} // namespace

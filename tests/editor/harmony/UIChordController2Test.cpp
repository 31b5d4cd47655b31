// The chord controller: SetChord, the texts it shows (short names, accidental glyphs, scale
// degrees), a name fitted to a narrow box, how presses are told apart, Alt-clicks, hover, the wheel
// and the pop-up help.
#include "editor/harmony/UIChordController2.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "HarmonyTestSupport.h"
#include "editor/harmony/HarmonyPrivate.h"
#include "music/MusicPreferences.h"
#include "ui/core/PBitmap.h"
#include "ui/values/ValueFieldText.h"

namespace {

constexpr PRect kFrame = ChordWindow::kFrame;

using ChordFixture = ChordWindow;

// A null chord changes nothing and reports nothing, even with reporting asked for.
TEST(UIChordController2Test, SetChordShowsACopyAndReportsOnlyWhenAsked)
{
    ChordFixture f;
    f.controller->SetChord(nullptr, true);
    EXPECT_EQ(f.changes, 0);
    EXPECT_EQ(f.controller->NameText(), "Major");
    BasicChord minor = DatabaseChord("Minor", 9, &f.scale);
    minor.fStart = 512;
    f.controller->SetChord(&minor, false);
    EXPECT_EQ(f.changes, 0);
    // The same chord is set a second time, so the report depends on the flag and not on whether
    // the chord differs from the one shown.
    f.controller->SetChord(&minor, true);
    EXPECT_EQ(f.changes, 1);
    minor.fRoot = 2; // the controller keeps its own copy
    EXPECT_EQ(f.controller->GetChord().fRoot, 9);
    EXPECT_EQ(f.controller->GetChord().fStart, 512);
    EXPECT_EQ(f.controller->RootText(), "A");
    EXPECT_EQ(f.controller->NameText(), "Minor");
}

// A "b" turns into a flat before a number, as in "m7b5", or after a note letter, as in "Bb" and
// "Ebm7". The letter alone is not enough: "Ab/C" changes while "Abstract" does not. In "Sub 2" a
// space parts the b from the digit, so it stays. A "#" before a number becomes a sharp.
TEST(UIChordController2Test, OnlyAccidentalLettersBecomeFlats)
{
    const struct {
        const char* name;
        const char* shown;
    } cases[] = {
        {"Dominant 7th b9", "Dominant 7th ♭9"},
        {"Sus 2 b5", "Sus 2 ♭5"},
        {"Dominant 7th #5 b9", "Dominant 7th ♯5 ♭9"},
        {"m7b5", "m7♭5"},
        {"(b13)", "(♭13)"},
        {"Bb", "B♭"},
        {"Ebm7", "E♭m7"},
        {"Ab/C", "A♭/C"},
        {"Blues", "Blues"},
        {"Bebop b9", "Bebop ♭9"},
        {"Abstract", "Abstract"},
        {"Sub 2", "Sub 2"},
        {"Dominant", "Dominant"},
        {"b", "b"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(ChordNameWithGlyphs(PString(c.name)).String(), c.shown);
    }
}

// Covers how the options, the glyph preference and the chord's own fields shape the two texts.
TEST(UIChordController2Test, TheFaceFollowsOptionsAndPreferences)
{
    const struct {
        const char* what;
        // The rows with 0x20 set show the short name; those with 0 or 0x10 show the full one.
        uint32 options;
        const char* type;
        // A pitch class, or a degree counted from 0 when `degree` is set: 1 reads C♯ as a pitch
        // and II as a degree. Root 30 would be the thirty-first degree, but the text stops at
        // XXIV.
        int32 root;
        int8 alteration;
        bool degree;
        int32 glyphs;
        const char* rootText;
        const char* nameText;
    } cases[] = {
        {"the major chord's short name", 0x30, "Major", 0, 0, false, 1, "C", "M"},
        {"a short name", 0x20, "Minor", 4, 0, false, 1, "E", "m"},
        {"a full name with glyphs", 0x10, "Dominant 7th b9", 2, 0, false, 1, "D",
         "Dominant 7th ♭9"},
        {"a full name without glyphs", 0x10, "Dominant 7th b9", 2, 0, false, 0, "D",
         "Dominant 7th b9"},
        {"a short name with glyphs", 0x30, "Half Diminished 7th", 11, 0, false, 1, "B", "m7♭5"},
        {"a short name without glyphs", 0x30, "Dominant 7th b9", 7, 0, false, 0, "G", "7b9"},
        {"a sharp root", 0, "Major", 1, 0, false, 1, "C♯", "Major"},
        {"a sharp root without glyphs", 0, "Major", 6, 0, false, 0, "F#", "Major"},
        {"a degree lowered", 0, "Major", 1, -1, true, 1, "♭II", "Major"},
        {"a degree lowered without glyphs", 0, "Major", 1, -1, true, 0, "bII", "Major"},
        {"a degree raised", 0, "Major", 4, 1, true, 1, "♯V", "Major"},
        {"a degree past the numerals", 0, "Minor", 30, 0, true, 1, "XXIV", "Minor"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ChordFixture f(c.options);
        // Set in every case because it is a preference outside the controller, not part of the new
        // fixture.
        SetUseUTF8ForSharpFlat(c.glyphs);
        BasicChord chord = DatabaseChord(c.type, c.root, &f.scale);
        chord.fRootAlteration = c.alteration;
        chord.fIsScaleDegree = c.degree;
        f.Show(chord);
        EXPECT_EQ(f.controller->RootText(), c.rootText);
        EXPECT_EQ(f.controller->NameText(), c.nameText);
    }
}

// Offers a name less and less room. What comes back must fit and must be the name, the short form,
// a beginning of the name with an ellipsis, or nothing.
TEST(UIChordController2Test, ANameTooWideForItsBoxShowsAShorterFormNeverCutMidWord)
{
    ChordFixture f; // the fonts the window draws with
    harmony::LabelPair labels("E", "Minor");
    labels.SetTexts(PString("E"), PString("Minor"), PString("m"));
    // Gets no SetTexts call and so has no short form to fall back on.
    harmony::LabelPair unshortened("E", "Minor Major 7th");
    const float minor = float(value_field::TextWidth("Minor"));
    const float m = float(value_field::TextWidth("m"));
    // Keeps the table meaningful: with more than 2 pixels between the widths, minor - 1 is too
    // narrow for the name but still holds the short form.
    ASSERT_GT(minor, m + 2);
    const struct {
        const char* name;
        const harmony::LabelPair* pair;
        float room;
    } cases[] = {
        {"room for the name", &labels, minor},
        {"room for the short form only", &labels, minor - 1},
        {"not even for the short form", &labels, m - 1},
        {"no short form: a shortened name", &unshortened, minor},
        {"no room at all", &unshortened, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PString shown = c.pair->FittedName(c.room);
        EXPECT_LE(float(value_field::TextWidth(shown.String())), c.room);
        const std::string text = shown.String(), name = c.pair->name.String();
        // The ellipsis is one character but three bytes in UTF-8. For "Mi…", five bytes long, the
        // check below compares the first 5 - 3 = 2 bytes with the name.
        const std::string ellipsis = "\xE2\x80\xA6";
        const bool whole = text == name;
        const bool shortForm = !c.pair->shortName.IsEmpty() && shown == c.pair->shortName;
        // Otherwise the name's first characters before an ellipsis, or nothing.
        const bool shortened =
            text.size() >= ellipsis.size() &&
            text.compare(text.size() - ellipsis.size(), ellipsis.size(), ellipsis) == 0 &&
            name.compare(0, text.size() - ellipsis.size(),
                         text.substr(0, text.size() - ellipsis.size())) == 0;
        EXPECT_TRUE(whole || shortForm || shortened || text.empty()) << text;
        // The exact form is fixed only for the pair with a short form: the whole name from its
        // full width up, and the short form between the two widths. In the other cases any of the
        // four results will do, as long as it fits.
        if (c.room >= minor && c.pair == &labels) {
            EXPECT_TRUE(whole);
        }
        if (c.room < minor && c.room >= m && c.pair == &labels) {
            EXPECT_TRUE(shortForm) << text;
        }
    }
}

// Sends each kind of press and checks which counter or selector answers: button 2 goes to
// `others`, a double click to `doubles`, a press beside the texts to `outside`, and a plain click
// opens the selector of the text it hits.
TEST(UIChordController2Test, PressesAreToldApart)
{
    ChordFixture f;
    const PPoint root = Middle(f.controller->RootArea());
    f.Click(root, 2);
    EXPECT_EQ(f.others, 1);
    f.Click(root, 1, 2);
    EXPECT_EQ(f.doubles, 1);
    EXPECT_EQ(f.CountLayers(), 0); // neither opens a selector
    // Three pixels inside the frame's right edge: still on the controller, but clear of both
    // texts.
    const PPoint beside{kFrame.right - 3, 30};
    f.Click(beside, 1, 1, kModifierControl);
    ASSERT_EQ(f.outside.size(), 1u);
    EXPECT_EQ(f.outside[0].point.x, beside.x);
    EXPECT_EQ(f.outside[0].modifiers, kModifierControl);
    EXPECT_EQ(f.CountLayers(), 0);

    f.Click(root);
    ASSERT_EQ(f.CountLayers(), 1);
    // The selectors are told apart by their buttons: "C" is found in the root selector, "Minor" in
    // the chord-type one.
    EXPECT_NE(FindButton(f.TopPanel(), "C"), nullptr); // the root selector
    EXPECT_EQ(FindButton(f.TopPanel(), "Minor"), nullptr);
    // The modal layer has to go first, or the next click would not reach the controller.
    f.window->CloseTopModalLayer();
    f.Click(Middle(f.controller->NameArea()));
    ASSERT_EQ(f.CountLayers(), 1);
    EXPECT_NE(FindButton(f.TopPanel(), "Minor"), nullptr); // the chord-type selector
    EXPECT_NE(f.controller->BuilderPanel(), nullptr);
    f.window->CloseTopModalLayer();
    EXPECT_EQ(f.controller->BuilderPanel(), nullptr); // gone with its layer
    // Opening and closing selectors without choosing anything reports no change.
    EXPECT_EQ(f.changes, 0);
}

TEST(UIChordController2Test, AnAltClickGoesToTheElementBeneath)
{
    ChordFixture f;
    auto* beneath = new PaintElement(kFrame, kElementReceivesClicks);
    f.Root()->AddChild(beneath, 0); // drawn and hit before the controller
    UIElement::AttachToWindow(beneath, f.window.get());
    beneath->SetFrame(kFrame);
    {
        // Alt is held as keyboard state and not passed with the click. It ends with this block, so
        // the second click, at the same point, opens the selector.
        HeldKeys alt(kModifierAlt);
        f.Click(Middle(f.controller->RootArea()));
        EXPECT_EQ(beneath->presses, 1);
        EXPECT_EQ(f.CountLayers(), 0);
    }
    f.Click(Middle(f.controller->RootArea()));
    EXPECT_EQ(beneath->presses, 1);
    EXPECT_EQ(f.CountLayers(), 1);
}

// The brightest red channel drawn inside the area.
int32 Brightest(const PBitmap& bitmap, const PRect& area)
{
    // Starts at 0, so an empty area counts as black. Right and bottom edges are left out, and the
    // shift by 16 picks red out of a 0xAARRGGBB pixel.
    int32 brightest = 0;
    for (int32 y = int32(area.top); y < int32(area.bottom); y++) {
        for (int32 x = int32(area.left); x < int32(area.right); x++)
            brightest = std::max<int32>(brightest, (bitmap.PixelAt(x, y) >> 16) & 0xFF);
    }
    return brightest;
}

// Moves the pointer over the root, over the name and away, and judges from the drawn pixels which
// text is lit.
TEST(UIChordController2Test, TheTextUnderThePointerIsLit)
{
    ChordFixture f;
    auto drawn = [&f](const PRect& area) {
        // Each call draws on a new bitmap filled with opaque black, so no brighter text from an
        // earlier call is left to be measured.
        PBitmap bitmap(PRect{0, 0, 300, 60});
        bitmap.FillRect(bitmap.Frame(), kDrawStore, 0xFF000000);
        f.controller->Draw(&bitmap);
        return Brightest(bitmap, area);
    };
    // Without a theme the lit text is white and the plain text 0xD0 grey; the brightest
    // pixel of a text is (nearly) fully covered.
    const auto lit = [&drawn](const PRect& area) { return drawn(area) > 0xE8; };
    const PRect root = f.controller->RootArea();
    const PRect name = f.controller->NameArea();
    EXPECT_FALSE(lit(root));
    // Shows that the plain text is really there; an empty area would pass the check above as well.
    EXPECT_GT(drawn(root), 0xB0);
    f.Hover(Middle(root));
    EXPECT_TRUE(lit(root));
    EXPECT_FALSE(lit(name));
    f.Hover(Middle(name));
    EXPECT_FALSE(lit(root));
    EXPECT_TRUE(lit(name));
    f.Hover(PPoint{500, 300}); // away: both plain again
    EXPECT_FALSE(lit(name));
    f.controller->SetEnabled(false);
    // With the pointer away the text has its plain grey, and half of 0xD0 over black is 0x68,
    // between the two limits. The margins leave room for pixels not fully covered.
    const int32 disabled = drawn(name); // half transparent over black
    EXPECT_GT(disabled, 0x50);
    EXPECT_LT(disabled, 0x80);
}

// Over the root the wheel steps the pitch or the degree; elsewhere it swaps major and minor in the
// type's name. Every case also checks that the chord keeps its start and length.
TEST(UIChordController2Test, TheWheelStepsTheRootOrSwapsMajorAndMinor)
{
    const struct {
        const char* what;
        const char* type;
        // Pitches wrap after 11 and degrees after 6, both back to 0.
        int32 root;
        // A step against the alteration only removes it: degree 2 lowered, turned up, is plain
        // degree 2. A step the same way moves on and clears it: degree 2 raised, turned up, is
        // plain degree 3.
        int8 alteration;
        bool degree;
        bool overRoot;
        // A delta of 0 counts as up, as the "B up" row shows: 11 becomes 0.
        float delta;
        // Equal to `type` where there is nothing to swap: "Dominant 7th" contains neither word,
        // and the swapped form of "Minor Major 7th" is not in the database. Such a turn leaves the
        // chord alone and reports nothing.
        const char* expectedType;
        int32 expectedRoot;
        int8 expectedAlteration;
    } cases[] = {
        {"C up", "Major", 0, 0, false, true, 1, "Major", 1, 0},
        {"C down", "Major", 0, 0, false, true, -1, "Major", 11, 0},
        {"B up", "Minor", 11, 0, false, true, 0, "Minor", 0, 0},
        {"a lowered degree up only clears", "Major", 2, -1, true, true, 1, "Major", 2, 0},
        {"a degree up", "Major", 2, 1, true, true, 1, "Major", 3, 0},
        {"the last degree up wraps", "Major", 6, 0, true, true, 1, "Major", 0, 0},
        {"a raised degree down only clears", "Major", 3, 1, true, true, -1, "Major", 3, 0},
        {"the first degree down wraps", "Major", 0, -1, true, true, -1, "Major", 6, 0},
        {"major seventh to minor", "Major 7th", 2, 0, false, false, 1, "Minor 7th", 2, 0},
        {"minor seventh to major", "Minor 7th", 2, 0, false, false, -1, "Major 7th", 2, 0},
        {"dominant seventh holds neither", "Dominant 7th", 5, 0, false, false, 1, "Dominant 7th", 5,
         0},
        {"the swapped name is missing", "Minor Major 7th", 5, 0, false, false, 1, "Minor Major 7th",
         5, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KitRoad k;
        const Scale scale = DatabaseScale("Major", 0);
        auto* controller = k.Place(new UIChordController2(0x10), kFrame);
        int32 changes = 0;
        // The window stays locked while the test touches the controller, and is unlocked only for
        // the wheel event itself.
        k.window->LockWindow();
        controller->SetExternalScale(&scale);
        BasicChord chord = DatabaseChord(c.type, c.root, &scale);
        chord.fRootAlteration = c.alteration;
        chord.fIsScaleDegree = c.degree;
        chord.fStart = 768;
        chord.fLength = 256;
        controller->SetChord(&chord, false);
        // Attached after the chord is set, so only changes made by the wheel are counted.
        controller->ChordChanged = [&changes](UIChordController2*) { changes++; };
        const PPoint point = c.overRoot ? Middle(controller->RootArea()) : PPoint{200, 30};
        k.window->UnlockWindow();
        k.Wheel(point, c.delta);
        k.window->LockWindow();
        const BasicChord& shown = controller->GetChord();
        EXPECT_EQ(shown.fName, c.expectedType);
        EXPECT_EQ(shown.fRoot, c.expectedRoot);
        EXPECT_EQ(shown.fRootAlteration, c.expectedAlteration);
        EXPECT_EQ(shown.fIsScaleDegree, c.degree);
        EXPECT_EQ(shown.fStart, 768);
        EXPECT_EQ(shown.fLength, 256);
        // Each row over the root moves it or clears its alteration, so a change is due there even
        // when the type stays. Elsewhere only a new type counts.
        const bool changed = std::string(c.expectedType) != c.type || c.overRoot;
        EXPECT_EQ(changes, changed ? 1 : 0);
        if (std::string(c.expectedType) != c.type) {
            // Intervals are counted from the root, so a chord on root 0 without a scale will do
            // for comparison.
            EXPECT_EQ(IntervalsOf(shown), IntervalsOf(DatabaseChord(c.expectedType, 0, nullptr)));
        }
        k.window->UnlockWindow();
    }
}

// The help gives the full type name under both options, even with 0x20, where the controller
// itself shows the short one. Only the closing hint differs: the Alt-click line comes with 0x10.
TEST(UIChordController2Test, PopUpHelpNamesTheChord)
{
    for (const uint32 options : {0x10u, 0x20u}) {
        ChordFixture f(options);
        f.Show(DatabaseChord("Minor 7th", 9, &f.scale));
        f.controller->GetPopUpHelp(PPoint{25, 25});
        const std::string help = f.controller->PopUpHelp().String();
        // A reverse search from position 0 can match only at the very start, so this tests the
        // beginning of the text.
        EXPECT_EQ(help.rfind("[b]Chord[/b] is A", 0), 0u) << help;
        EXPECT_NE(help.find("Minor 7th"), std::string::npos);
        const std::string tail = options == 0x10 ? "to edit\nAlt-click to split/join chords"
                                                 : "Click on the root note or chord name to edit";
        EXPECT_EQ(help.substr(help.size() - tail.size()), tail);
    }
}

} // namespace

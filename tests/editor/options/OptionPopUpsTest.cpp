// The option pop-up panels: the chord range kept an octave apart and never below note 0,
// typed note names in every notation and numbers (a text naming no note refused), the
// pitch-offset masks and their two groups, the display options reaching the phrase editor,
// the algorithm and melody settings storing into the document, and their rows of buttons in
// two columns storing what their menus stored.
#include "OptionTabsFixture.h"

#include "editor/phrase/PhraseEditorElement2.h"
#include "music/MusicPreferences.h"
#include "ui/core/PRichText.h"
#include "ui/options/UISliderControl.h"
#include "ui/widgets/UIButtonGroup.h"
#include "ui/widgets/UILabelGroup.h"
#include "ui/widgets/UIMenuField.h"
#include "ui/widgets/UIPopUp.h"

using namespace option_tabs_test;

namespace {

constexpr const char* kLowestHelp = "Lowest allowed chord note";
constexpr const char* kHighestHelp = "Highest allowed chord note";

// The panel's elements stay in a window tree only while the test looks at them.
std::unique_ptr<UIElement> Own(UIElement* panel)
{
    return std::unique_ptr<UIElement>(panel);
}

// Restores the process-wide notation after a case changed it.
struct NotationScope {
    ~NotationScope() { ResetMusicPreferences(); }
};

UIUniversalControllerT<short>* OffsetRow(UIElement* group, int32 index)
{
    auto* row = static_cast<UILabelGroup*>(group->ChildAt(index));
    return static_cast<UIUniversalControllerT<short>*>(row->Control());
}

} // namespace

TEST_F(OptionTabsTest, TheChordRangeKeepsAnOctaveAndNeverGoesBelowNoteZero)
{
    const struct {
        bool high;
        short chosen;
        int16 low, highest;
    } cases[] = {
        {false, 70, 70, 82}, {false, 50, 50, 67}, {true, 40, 28, 40},
        {true, 60, 31, 60},  {true, 5, 0, 5},     {true, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.high << " " << c.chosen);
        context->Options().voicing_lowest_note = 31;
        context->Options().voicing_highest_note = 67;
        auto panel = Own(tabs->PrepareChordMoreOptionMenu());
        auto* low = WithHelp<UIValueSelector<short>>(panel.get(), kLowestHelp);
        auto* high = WithHelp<UIValueSelector<short>>(panel.get(), kHighestHelp);
        ASSERT_NE(low, nullptr);
        ASSERT_NE(high, nullptr);
        Choose<short>(c.high ? high : low, c.chosen);
        EXPECT_EQ(context->Options().voicing_lowest_note, c.low);
        EXPECT_EQ(context->Options().voicing_highest_note, c.highest);
        EXPECT_EQ(low->CurrentValue(), c.low);
        EXPECT_EQ(high->CurrentValue(), c.highest);
    }
}

TEST_F(OptionTabsTest, TypedNoteNamesParseInEveryNotationAndOtherTextIsRefused)
{
    NotationScope restore;
    const struct {
        const char* text;
        int16 note; // -1: refused
    } cases[] = {
        {"c4", 60},   {"C4", 60},  {"60", 60},   {"0", 0},      {"C-1", 0},   {"g9", 127},
        {"Db4", 61},  {"db4", 61}, {"C#4", 61},  {"c#4", 61},   {"bb3", 58},  {"B3", 59},
        {"E♭4", 63},  {"F♯2", 42}, {" a 4 ", 69}, {"127", 127}, {"128", -1},  {"-3", -1},
        {"", -1},     {"xyz", -1}, {"H4", -1},   {"C10", -1},  {"4C", -1},   {"6O", -1},
    };
    for (const int32 notation : {0, 1, 2}) {
        SetChordNotation(notation);
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << notation << " '" << c.text << "'");
            EXPECT_EQ(NoteNumberFromText(c.text), c.note);
        }
    }
    EXPECT_EQ(NoteNumberFromText(nullptr), -1);

    // Through a selector: a name sets the note, a refused text keeps the value.
    SetChordNotation(2);
    auto panel = Own(tabs->PrepareChordMoreOptionMenu());
    auto* low = WithHelp<UIValueSelector<short>>(panel.get(), kLowestHelp);
    ASSERT_TRUE(bool(low->textToValue));
    EXPECT_EQ(low->textToValue(PString("Db3")), 49);
    EXPECT_EQ(low->textToValue(PString("nothing")), low->CurrentValue());
    EXPECT_EQ(low->valueToText(49), PString("Db3"));
}

TEST_F(OptionTabsTest, PitchOffsetGroupsShareTheMasksAndSwapWithTheChromaticBox)
{
    KestrovaOptions& o = context->Options();
    o.pitch_offset_up_mask = 0;
    o.pitch_offset_down_mask = 0;
    o.pitch_offset_chromatic = 1;
    UIElement* panel = Show(tabs->PreparePitchOffsetMoreOptionMenu());
    EXPECT_EQ(o.pitch_offset_up_mask, 3); // +1 and +2
    EXPECT_EQ(o.pitch_offset_down_mask, 3);
    UIElement* steps = FindNamedElement(panel, "scale steps");
    UIElement* semitones = FindNamedElement(panel, "semitones");
    ASSERT_NE(steps, nullptr);
    ASSERT_NE(semitones, nullptr);
    EXPECT_TRUE(steps->IsHidden());
    EXPECT_FALSE(semitones->IsHidden());
    EXPECT_EQ(OffsetRow(semitones, 0)->CountValues(), 12);
    EXPECT_EQ(OffsetRow(steps, 1)->CountValues(), 7);
    EXPECT_STREQ(OffsetRow(steps, 1)->ValueAt(0)->label.String(), "\xE2\x88\x92" "1");

    // The semitone row sets +5; the box off shows the scale steps with that bit.
    OffsetRow(semitones, 0)->ChangeValue(short(3 | 16));
    UICheckBox* box = AllIn<UICheckBox>(panel)[0];
    Click(box);
    EXPECT_EQ(o.pitch_offset_chromatic, 0);
    EXPECT_FALSE(steps->IsHidden());
    EXPECT_TRUE(semitones->IsHidden());
    EXPECT_EQ(OffsetRow(steps, 0)->GetValue(), 3 | 16);
    Click(box);
    EXPECT_EQ(o.pitch_offset_chromatic, 1);
    EXPECT_TRUE(steps->IsHidden());
    EXPECT_FALSE(semitones->IsHidden());
}

TEST_F(OptionTabsTest, BackgroundShadingSetsTheEditorsFlagsAndMode)
{
    PhraseEditorElement2 editor(nullptr, kMainEditorFlags, kEditingModeMain);
    tabs->SetPhraseEditor(&editor);
    auto panel = Own(tabs->PrepareMelodyEditorOptionsMenu());
    const std::vector<UILabelGroup*> rows = AllIn<UILabelGroup>(
        panel.get(), [](UILabelGroup* g) { return g->LabelText() != nullptr; });
    UIUniversalControllerT<int>* shading = nullptr;
    for (UILabelGroup* row : rows) {
        auto* chooser = dynamic_cast<UIUniversalControllerT<int>*>(row->Control());
        if (chooser != nullptr && chooser->CountValues() == 5)
            shading = chooser;
    }
    ASSERT_NE(shading, nullptr);
    const struct {
        int32 value;
        uint64 set;
        int32 mode;
    } cases[] = {
        {4, kEditorShadesWhiteKeys, 0}, {1, kEditorShadesBlackKeys, 0},
        {2, kEditorShadesByScale, 1},   {3, kEditorShadesByScale, 2},
        {0, 0, 0},
    };
    const uint64 shadingBits = kEditorShadesBlackKeys | kEditorShadesByScale | kEditorShadesWhiteKeys;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        shading->ChangeValue(c.value);
        EXPECT_EQ(context->me_shade_scale_notes, c.value);
        EXPECT_EQ(editor.Flags2() & shadingBits, c.set);
        EXPECT_EQ(editor.BackgroundShadingMode(), c.mode);
    }
    EXPECT_EQ(0x1000000000ull, uint64(kEditorShadesWhiteKeys));

    // Short chord names rebuild the chords header instead.
    const int32 rebuilds = views.headerRebuilds;
    for (UILabelGroup* row : rows) {
        auto* chooser = dynamic_cast<UIUniversalControllerT<int>*>(row->Control());
        if (chooser != nullptr && chooser->Binding().Variable() == &context->me_short_chord_names)
            chooser->ChangeValue(0);
    }
    EXPECT_EQ(context->me_short_chord_names, 0);
    EXPECT_EQ(views.headerRebuilds, rebuilds + 1);
    tabs->SetPhraseEditor(nullptr);
}

TEST_F(OptionTabsTest, AlgorithmAndMelodySettingsStoreIntoTheDocument)
{
    auto first = Own(tabs->PrepareAlgoOptionMenu(1));
    UISliderControl* randomness = AllIn<UISliderControl>(first.get())[0];
    randomness->SetValue(0.25f);
    randomness->onChange(randomness, ui_action_change);
    EXPECT_FLOAT_EQ(context->Options().probabilistic_randomness, 0.25f);

    auto second = Own(tabs->PrepareAlgoOptionMenu(2));
    AllIn<UIUniversalControllerT<int>>(second.get())[0]->ChangeValue(2);
    EXPECT_EQ(context->Options().subdivision_mode, 2);
    EXPECT_EQ(Own(tabs->PrepareAlgoOptionMenu(3))->CountChildren(), 0);

    auto melody = Own(tabs->PrepareOtherMelodyOptions());
    std::vector<UIUniversalControllerT<int>*> choosers = AllIn<UIUniversalControllerT<int>>(melody.get());
    ASSERT_EQ(choosers.size(), 2u);
    choosers[0]->ChangeValue(3);
    EXPECT_EQ(context->melody_after_leap, 3);
    EXPECT_EQ(choosers[1]->GetValue(), 0x1FE1FE); // minor second .. major sixth, both ways
    Slide(AllIn<UISliderControl2>(melody.get())[0], 0.4f);
    EXPECT_FLOAT_EQ(context->melody_movement, 0.4f);
}

namespace {

// The chooser of the label group `label` in `panel`.
UIUniversalControllerT<int>* ChooserOf(UIElement* panel, const char* label)
{
    const std::vector<UILabelGroup*> rows = AllIn<UILabelGroup>(panel, [label](UILabelGroup* g) {
        return g->LabelText() != nullptr && g->LabelText()->Text() == label;
    });
    return rows.empty() ? nullptr : dynamic_cast<UIUniversalControllerT<int>*>(rows[0]->Control());
}

// The nth menu item whose text, without the blanks that indent it, is `text`.
UIMenuItem* MenuItemOf(UIUniversalControllerT<int>* chooser, const std::string& text, int32 nth)
{
    UIPopUp* popUp = chooser->MenuField()->GetPopUp();
    for (int32 i = 0; i < popUp->CountItems(); i++) {
        UIMenuItem* item = popUp->ItemAt(i);
        const std::string label = item->Label().String();
        if (label.substr(label.find_first_not_of(' ') == std::string::npos
                             ? label.size()
                             : label.find_first_not_of(' ')) == text &&
            nth-- == 0)
            return item;
    }
    return nullptr;
}

} // namespace

TEST_F(OptionTabsTest, TwoColumnRowsStoreWhatTheirMenusStored)
{
    // "Mode:" of the second rhythm algorithm, "After Leap:" and "Allowed motion:" of the
    // melody settings show their entries as buttons in two columns. A click on a button
    // stores what a choice of the same entry in the menu stores, in the same field: the
    // entry's value, or the allowed motions with the entry's bit set or cleared (the up and
    // down columns name each interval once).
    int32* mode = &context->Options().subdivision_mode;
    int32* afterLeap = &context->melody_after_leap;
    int32* motion = &context->melody_allowed_motion;
    const struct {
        const char* row;
        int32* field;
        const char* text;
        int32 nth; // which button of that text: 0 up, 1 down
        int32 before, after;
        bool on; // the button afterwards
    } cases[] = {
        {"Mode:", mode, "Random weighted subdivision", 0, 2, 0, true},
        {"Mode:", mode, "Random subdivision", 0, 0, 1, true},
        {"Mode:", mode, "Successive subdivision", 0, 0, 2, true},
        {"After Leap:", afterLeap, "Step in the opposite direction", 0, 4, 0, true},
        {"After Leap:", afterLeap, "Step anywhere", 0, 0, 1, true},
        {"After Leap:", afterLeap, "Step or small leap in the opposite direction", 0, 0, 2, true},
        {"After Leap:", afterLeap, "Leap in the opposite direction", 0, 0, 3, true},
        {"After Leap:", afterLeap, "Anything", 0, 0, 4, true},
        {"Allowed motion:", motion, "Minor Second", 0, 0x1FE1FE, 0x1FE1FC, false},
        {"Allowed motion:", motion, "Perfect 4th", 0, 0, 0x20, true},
        {"Allowed motion:", motion, "Octave", 0, 0x1FE1FE, 0x1FE3FE, true},
        {"Allowed motion:", motion, "Minor Second", 1, 0x1FE1FE, 0x1FC1FE, false},
        {"Allowed motion:", motion, "Major 6th", 1, 0, 0x100000, true},
        {"Allowed motion:", motion, "Octave", 1, 0x1FE1FE, 0x3FE1FE, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.row << " " << c.text << " " << c.nth);
        *c.field = c.before;
        const bool algorithm = std::string(c.row) == "Mode:";
        UIElement* panel =
            Show(algorithm ? tabs->PrepareAlgoOptionMenu(2) : tabs->PrepareOtherMelodyOptions());
        UIUniversalControllerT<int>* chooser = ChooserOf(panel, c.row);
        ASSERT_NE(chooser, nullptr);
        ASSERT_EQ(chooser->ShownControl(), UIUniversalControllerBase::kShownGroup);
        const std::vector<UIButton*> buttons = AllIn<UIButton>(chooser->Group(), [&](UIButton* b) {
            return std::string(b->Label().String()) == c.text;
        });
        ASSERT_GT(buttons.size(), size_t(c.nth));
        Click(buttons[c.nth]);
        EXPECT_EQ(*c.field, c.after) << "button";
        EXPECT_EQ(buttons[c.nth]->Value(), c.on ? 1 : 0);

        *c.field = c.before;
        chooser->UpdateButtons();
        UIMenuItem* item = MenuItemOf(chooser, c.text, c.nth);
        ASSERT_NE(item, nullptr);
        chooser->MenuChosen(chooser->MenuField(), item);
        EXPECT_EQ(*c.field, c.after) << "menu";
    }
}

TEST_F(OptionTabsTest, TheAllowedMotionsStandInAnUpAndADownColumn)
{
    // The headings stand over their columns as texts, the reserved bits have no button, and
    // every interval of the down column lies beside the same interval of the up column.
    UIElement* panel = Show(tabs->PrepareOtherMelodyOptions());
    UIUniversalControllerT<int>* chooser = ChooserOf(panel, "Allowed motion:");
    ASSERT_NE(chooser, nullptr);
    UIButtonGroup* group = chooser->Group();
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->CountChildren(), 20);
    const std::vector<UIString*> headings = AllIn<UIString>(group);
    ASSERT_EQ(headings.size(), 2u);
    EXPECT_EQ(headings[0]->Text(), "Allowed up-motion:");
    EXPECT_EQ(headings[1]->Text(), "Allowed down-motion:");
    EXPECT_EQ(headings[0]->Frame().top, headings[1]->Frame().top);
    EXPECT_LT(headings[0]->Frame().right, headings[1]->Frame().left);
    const std::vector<UIButton*> buttons = AllIn<UIButton>(group);
    ASSERT_EQ(buttons.size(), 18u);
    for (size_t i = 0; i < 9; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(buttons[i]->Label(), buttons[i + 9]->Label());
        EXPECT_EQ(buttons[i]->Frame().top, buttons[i + 9]->Frame().top);
        EXPECT_GT(buttons[i]->Frame().top, headings[0]->Frame().top);
        EXPECT_EQ(std::string(buttons[i]->Label().String()).find("Future"), std::string::npos);
    }
}

TEST_F(OptionTabsTest, ThePitchOffsetPopOverFitsTheGroupTheChromaticBoxShows)
{
    // Opened as a pop-over with the scale steps shown; the box ticked shows the semitones,
    // whose up row is the widest: the pop-over grows to what they want, and every row of the
    // group shown shows its buttons inside it. Unticked, the scale steps come back whole.
    context->Options().pitch_offset_chromatic = 0;
    auto* root = new UIElement(PRect{0, 0, kWidth, kHeight}, nullptr, 0, 1, 1, 1, 1, 1);
    auto* opener = new UIButton("opener", nullptr);
    root->AddChild(opener);
    Show(root);
    const uint32 layer = OptionTabs::OpenSettingsPanel(
        opener, tabs->PreparePitchOffsetMoreOptionMenu(), "More pitch offset settings");
    ASSERT_NE(layer, 0u);
    window->RecalculateLayout2(true);
    layer_info* info = window->FindLayer(layer);
    ASSERT_NE(info, nullptr);
    UIElement* panel = info->element;
    UICheckBox* box = AllIn<UICheckBox>(panel)[0];
    for (const char* shown : {"semitones", "scale steps", "semitones"}) {
        SCOPED_TRACE(shown);
        Click(box);
        window->RecalculateLayout2(true);
        UIElement* group = FindNamedElement(panel, shown);
        ASSERT_NE(group, nullptr);
        ASSERT_FALSE(group->IsHidden());
        for (int32 row = 0; row < 2; row++) {
            SCOPED_TRACE(row);
            UIUniversalControllerT<short>* buttons = OffsetRow(group, row);
            EXPECT_EQ(buttons->ShownControl(), UIUniversalControllerBase::kShownGroup);
            const PRect inner = buttons->Group()->Frame();
            const PRect outer = buttons->Frame();
            EXPECT_TRUE(inner.left >= outer.left && inner.right <= outer.right &&
                        inner.Width() >= buttons->Group()->PreferredWidth() - 1)
                << inner.left << "-" << inner.right << " in " << outer.left << "-" << outer.right;
        }
        EXPECT_LE(group->Frame().right, panel->Frame().right);
    }
}

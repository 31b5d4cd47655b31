// The main screen as the editor builds it at 1200 x 600: its parts in their places, the tab
// buttons over the option panels, the rebuild of the panels, the document's phrase and chords
// on the drawn page, and what the document's view calls change on it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <typeinfo>
#include <vector>

#include "MainScreenFixture.h"
#include "database/GenericPresetDB.h"
#include "editor/app/KestrovaEditor.h"
#include "framework/PBuffer.h"
#include "generators/melody/MarkovState.h"
#include "ui/core/UIColorManager.h"
#include "ui/options/UISliderControl2.h"
#include "ui/values/UISignatureController.h"
#include "ui/values/UITempoController2.h"
#include "ui/values/UIUniversalController2T.h"
#include "ui/values/UIValueSelector.h"
#include "ui/widgets/UIScrollGroup.h"
#include "ui/widgets/UISelectorGroup.h"
#include "ui/widgets/UIString.h"
#include "ui/widgets/UITabGroup.h"

using namespace mainscreen_test;

namespace {

int32 IndexOfChild(const UIElement* parent, const UIElement* child)
{
    for (int32 i = 0; i < parent->CountChildren(); i++) {
        if (parent->ChildAt(i) == child)
            return i;
    }
    return -1;
}

bool Contains(const UIElement* tree, const UIElement* element)
{
    return tree == element || tree->HasDescendant(element);
}

} // namespace

TEST_F(MainScreenTest, ThePageHoldsItsPartsTopToBottom)
{
    UIElement* panel = screen->Panel();
    ASSERT_EQ(4, panel->CountChildren());
    // The toolbar, the option area, the editor column, the empty row.
    EXPECT_TRUE(Contains(panel->ChildAt(0), Toolbar().preview));
    EXPECT_TRUE(Contains(panel->ChildAt(0), screen->ScaleController()));
    EXPECT_TRUE(Contains(panel->ChildAt(1), screen->OptionSelector()));
    UIElement* editorColumn = panel->ChildAt(2);
    EXPECT_TRUE(Contains(editorColumn->ChildAt(0), NoteToolbar().quantize));
    EXPECT_EQ(screen->ScrollGroup(), editorColumn->ChildAt(1));
    EXPECT_STREQ("scrollg", screen->ScrollGroup()->Name());
    EXPECT_EQ(0, panel->ChildAt(3)->CountChildren());

    // The timeline view: the chords header's column, the options row, the phrase editor.
    UIElement* view = screen->TimelineView();
    EXPECT_EQ(view, screen->ScrollGroup()->content);
    EXPECT_EQ(0, IndexOfChild(view, screen->ChordsHeader()->Parent()));
    EXPECT_EQ(2, IndexOfChild(view, screen->PhraseEditor()));

    // Laid out top to bottom in the window, each part below the one before.
    const float toolbarBottom = panel->ChildAt(0)->Frame().bottom;
    const float optionsBottom = panel->ChildAt(1)->Frame().bottom;
    EXPECT_LE(toolbarBottom, panel->ChildAt(1)->Frame().top);
    EXPECT_LE(optionsBottom, NoteToolbar().quantize->Frame().top);
    EXPECT_LE(NoteToolbar().quantize->Frame().bottom, screen->ChordsHeader()->Frame().top);
    EXPECT_LE(screen->ChordsHeader()->Frame().bottom, screen->PhraseEditor()->Frame().top);
    EXPECT_GT(screen->PhraseEditor()->Frame().Height(), 40);
    EXPECT_LE(screen->PhraseEditor()->Frame().bottom, float(kHeight));

    // The option panels, in tab order, the first one shown.
    static const char* const captions[] = {"Rhythm",  "Rhythm Gen.", "Melody", "Timing",
                                           "Accents", "Chords",      "Shape"};
    ASSERT_EQ(kOptionTabCount, screen->OptionSelector()->CountChildren());
    for (int32 i = 0; i < kOptionTabCount; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ("[m]" + std::string(captions[i]) + "[/m]",
                  std::string(screen->TabButton(i)->Label().String()));
        EXPECT_EQ(i == 0 ? 1 : 0, screen->TabButton(i)->Value());
    }
    EXPECT_EQ(screen->OptionSelector()->ChildAt(0), screen->OptionSelector()->Selected());
}

TEST_F(MainScreenTest, ATabButtonShowsItsPanelAndReleasesTheOthers)
{
    UISelectorGroup* selector = screen->OptionSelector();
    for (int32 round = 0; round < 2; round++) {
        SCOPED_TRACE(round); // the second click on the pressed button changes nothing
        Click(screen->TabButton(3));
        EXPECT_EQ(selector->ChildAt(3), selector->Selected());
        for (int32 i = 0; i < kOptionTabCount; i++)
            EXPECT_EQ(i == 3 ? 1 : 0, screen->TabButton(i)->Value()) << i;
    }
}

TEST_F(MainScreenTest, RebuiltPanelsShowTheTabShownBefore)
{
    Click(screen->TabButton(5));
    UISelectorGroup* selector = screen->OptionSelector();
    UIElement* before = selector->Selected();
    screen->RebuildOptionPanels();
    ASSERT_EQ(kOptionTabCount, selector->CountChildren());
    EXPECT_NE(before, selector->ChildAt(5)); // a new panel
    EXPECT_EQ(selector->ChildAt(5), selector->Selected());
    EXPECT_EQ(1, screen->TabButton(5)->Value());
}

namespace {

// Everything an option panel shows, element by element in tree order: what each element is,
// where it lies (a hidden one lies nowhere), whether it is hidden or enabled, and its texts
// and values.
void CollectShown(const UIElement* element, std::vector<std::string>& out)
{
    const PRect& f = element->Frame();
    char line[160];
    if (element->IsHidden())
        std::snprintf(line, sizeof(line), "%s hidden enabled %d", typeid(*element).name(),
                      element->IsEnabled() ? 1 : 0);
    else
        std::snprintf(line, sizeof(line), "%s [%.0f,%.0f %.0fx%.0f] enabled %d",
                      typeid(*element).name(), f.left, f.top, f.Width(), f.Height(),
                      element->IsEnabled() ? 1 : 0);
    std::string text = line;
    if (const auto* label = dynamic_cast<const UIString*>(element))
        text += " '" + std::string(label->Text().String()) + "'";
    if (const auto* button = dynamic_cast<const UIButton*>(element))
        text +=
            " '" + std::string(button->Label().String()) + "' " + std::to_string(button->Value());
    if (const auto* slider = dynamic_cast<const UISliderControl2*>(element))
        text += " " + std::to_string(slider->value) + " " + std::to_string(slider->value2);
    if (const auto* choice = dynamic_cast<const UIUniversalController2T<short>*>(element))
        text += " " + std::to_string(choice->GetValue()) + " '" + choice->Text().String() + "'";
    if (const auto* choice = dynamic_cast<const UIUniversalController2T<int>*>(element))
        text += " " + std::to_string(choice->GetValue()) + " '" + choice->Text().String() + "'";
    out.push_back(text);
    for (int32 i = 0; i < element->CountChildren(); i++)
        CollectShown(element->ChildAt(i), out);
}

} // namespace

TEST_F(MainScreenTest, APhraseLoadedFromTheStoreLeavesThePanelsAsNewPanelsShowIt)
{
    // Three saved phrases whose options differ in every panel (values the builders clamp
    // among them, dropped rest and rhythm files, a monophonic and a polyphonic phrase,
    // another division unit), loaded one
    // after another: after each run of loads, every option tab shows, element by element,
    // what panels built anew over the same document show, and the document stores the same.
    GenericPresetDB* store = document->DocumentPresets();
    ASSERT_NE(store, nullptr);
    std::time_t now = 1700000000;
    Toolbar().clock = [&now] { return now; };
    const struct {
        PhraseNoteList phrase;
        int16 counts;     // the connecting notes and the pitch-offset notes, clamped
        int16 order;      // "Preserve order" or another: the order's companions show
        uint8 lengthMode; // "Set" and the others shape the length slider apart
        int32 lengthOffset;
        float ratio;
        bool restsDropped;
    } saved[] = {
        {Phrase(1024, {Note(0, 256, 60), Note(256, 256, 62)}), 99, 2, 0, 4000, 0.25f, true},
        {Phrase(2048, {Note(0, 512, 60), Note(0, 512, 64), Note(0, 512, 67)}), -5, 0, 2, -900, 0.9f,
         false},
        {Phrase(1024, {Note(0, 128, 72)}), 7, 1, 1, 100, 0.5f, true},
    };
    std::vector<PString> names;
    for (const auto& phrase : saved) {
        Install(phrase.phrase);
        ASSERT_TRUE(window->LockWindow());
        KestrovaOptions& o = document->Options();
        o.connect_note_count = phrase.counts;
        o.pitch_offset_note_count = phrase.counts;
        o.notes_rests_order_change = phrase.order;
        o.short_note_min_length = int16(1 + (phrase.counts & 3));
        o.contour_factor = phrase.ratio * 2;
        o.accent_random_amount = phrase.ratio;
        o.rhythm_division = int16(phrase.order);
        o.rhythm_repetition_bars = int16(phrase.counts / 10);
        o.rhythm_event_length_mode = int16(phrase.counts);
        o.notes_rests_change_count = phrase.counts;
        o.displacement_count = phrase.counts;
        o.displacement_direction = int16(phrase.order);
        o.slice_steps = phrase.counts;
        o.slice_boundary = phrase.order == 1 ? 192 : 1024;
        o.accent_strong_percent = int16(phrase.ratio * 100);
        o.accent_strong_every = int16(1 + phrase.order);
        o.accent_random_target = int16(phrase.order & 1);
        o.voicing_density = phrase.ratio;
        o.progression_chord_count = int16(phrase.order + 2);
        o.new_chords_count = int16(phrase.order + 1);
        document->MidiRhythmNotes() = phrase.restsDropped ? PhraseNoteList() : phrase.phrase;
        document->melody_step_leap = phrase.ratio;
        document->melody_repetition = 1 - phrase.ratio;
        document->melody_chord_notes = int16(phrase.counts & 127);
        TimingTransform& r = document->RhythmSeeds();
        r.lengthMode = phrase.lengthMode;
        r.lengthOffset = phrase.lengthOffset;
        r.restMode = uint8(phrase.order);
        r.restOffset = -phrase.lengthOffset;
        r.offsetAmount = phrase.ratio;
        r.leftOffsets = phrase.counts & 255;
        document->EditMarkovState([&](MarkovState& state) {
            state.expectedness = phrase.ratio;
            state.lowestNote = int16(30 + phrase.order);
            state.highestNote = int16(90 - phrase.order);
            state.rhythmWeight = 1 - phrase.ratio;
        });
        document->SetMidiRestNotes(phrase.restsDropped ? phrase.phrase : PhraseNoteList());
        Toolbar().SavePreset(); // the preset menu's item, under the lock
        window->UnlockWindow();
        ASSERT_EQ(int32(names.size()) + 1, store->Presets().Count());
        names.push_back(store->Presets().ItemAt(int32(names.size()))->name);
        now += 60;
    }
    UISelectorGroup* selector = screen->OptionSelector();
    auto shown = [&](std::vector<std::string>& panels, PBuffer& state) {
        LayOut();
        const int32 before = IndexOfChild(selector, selector->Selected());
        for (int32 i = 0; i < kOptionTabCount; i++) {
            ASSERT_TRUE(window->LockWindow());
            selector->Select(i);
            window->RootElement()->LayoutNow(kWidth, kHeight);
            panels.push_back("tab " + std::to_string(i));
            CollectShown(selector->ChildAt(i), panels);
            window->UnlockWindow();
        }
        Locked([&] { selector->Select(before); });
        LayOut();
        Locked([&] { document->SaveState(&state); }); // the host's getState takes the lock
    };
    const std::vector<std::vector<int32>> runs = {{1}, {0, 2}, {1, 0, 2, 0}, {2, 1}};
    for (size_t run = 0; run < runs.size(); run++) {
        Click(screen->TabButton(int32(run) * 2 % kOptionTabCount)); // any tab may show
        for (int32 index : runs[run])
            Locked([&] { EXPECT_FALSE(Toolbar().LoadPreset(names[size_t(index)])); });
        std::vector<std::string> loaded, fresh;
        PBuffer loadedState, freshState;
        shown(loaded, loadedState);
        Locked([&] { screen->RebuildOptionPanels(); });
        shown(fresh, freshState);
        SCOPED_TRACE("run " + std::to_string(run));
        ASSERT_EQ(fresh.size(), loaded.size());
        for (size_t i = 0; i < fresh.size(); i++)
            ASSERT_EQ(fresh[i], loaded[i]) << "element " << i; // after the line "tab N"
        // The bytes written: past them a buffer holds whatever its allocation held.
        ASSERT_EQ(freshState.Position(), loadedState.Position());
        EXPECT_EQ(0,
                  std::memcmp(freshState.Data(), loadedState.Data(), size_t(freshState.Position())));
    }
}

namespace {

// The largest smallest size the editor's tree has with each page shown in turn and laid out
// at the window's size: every option tab, every Settings page, Support.
PPoint LargestSmallestSize(KestrovaEditor& editor, int32 width, int32 height)
{
    UIElement* root = editor.GetWindow()->RootElement();
    UITabGroup* tabs = editor.MainTabs();
    UISelectorGroup* options = editor.MainScreen()->OptionSelector();
    const int32 shownTab = tabs->selectedTab;
    const int32 shownOption = IndexOfChild(options, options->Selected());
    PPoint largest{0, 0};
    auto measure = [&] {
        root->LayoutNow(float(width), float(height));
        largest.x = std::max(largest.x, root->MinWidth());
        largest.y = std::max(largest.y, root->MinHeight());
    };
    for (int32 i = 0; i < tabs->CountTabs(); i++) {
        tabs->SelectTab(i);
        if (i == 0) {
            for (int32 k = 0; k < options->CountChildren(); k++) {
                options->Select(k);
                measure();
            }
        } else if (tabs->TabAt(i)->page == editor.SettingsTabs()) {
            for (int32 k = 0; k < editor.SettingsTabs()->CountTabs(); k++) {
                editor.SettingsTabs()->SelectTab(k);
                measure();
            }
            editor.SettingsTabs()->SelectTab(0);
        } else {
            measure();
        }
    }
    options->Select(shownOption);
    tabs->SelectTab(shownTab);
    root->LayoutNow(float(width), float(height));
    return largest;
}

} // namespace

TEST_F(MainScreenTest, TheSmallestSizeIsTheLargestAnyShownPageNeeds)
{
    // At the first open, and after saved phrases whose choices show longer or shorter texts
    // loaded into the open editor: the smallest size is what the largest page needs when it
    // shows, never less than before.
    KestrovaEditor& made = *editor;
    ASSERT_TRUE(window->LockWindow());
    PPoint largest = LargestSmallestSize(made, kWidth, kHeight);
    window->UnlockWindow();
    EXPECT_FLOAT_EQ(largest.x, made.SmallestWidth());
    EXPECT_FLOAT_EQ(largest.y, made.SmallestHeight());

    GenericPresetDB* store = document->DocumentPresets();
    ASSERT_NE(store, nullptr);
    std::time_t now = 1700000000;
    Toolbar().clock = [&now] { return now; };
    const int16 lengths[] = {2, 0, 1}; // "Small change in the order" is the longest text
    std::vector<PString> names;
    for (int16 order : lengths) {
        Locked([&] {
            document->Options().notes_rests_order_change = order;
            document->Options().connect_note_count = int16(1 + order * 20);
            Toolbar().SavePreset();
        });
        names.push_back(store->Presets().ItemAt(store->Presets().Count() - 1)->name);
        now += 60;
    }
    for (const PString& name : names) {
        SCOPED_TRACE(name.String());
        const float before[2] = {made.SmallestWidth(), made.SmallestHeight()};
        EXPECT_FALSE(Toolbar().LoadPreset(name));
        ASSERT_TRUE(window->LockWindow());
        largest = LargestSmallestSize(made, kWidth, kHeight);
        window->UnlockWindow();
        EXPECT_FLOAT_EQ(std::max(before[0], largest.x), made.SmallestWidth());
        EXPECT_FLOAT_EQ(std::max(before[1], largest.y), made.SmallestHeight());
    }
}

TEST_F(MainScreenTest, ThePhrasesGroupFollowsThePhraseWhileItsTabIsNotShown)
{
    // The rows for one kind of phrase change while another tab shows: when the tab shows
    // again, its rows are the ones for the phrase it now holds, however often it changed.
    const PhraseNoteList melody = Phrase(1024, {Note(0, 256, 60), Note(256, 256, 62)});
    const PhraseNoteList chords = Phrase(1024, {Note(0, 512, 60), Note(0, 512, 64)});
    UISelectorGroup* selector = screen->OptionSelector();
    const std::vector<const PhraseNoteList*> phrases = {&chords, &melody, &chords, &chords,
                                                        &melody, &melody, &chords};
    for (size_t i = 0; i < phrases.size(); i++) {
        SCOPED_TRACE(i);
        Click(screen->TabButton(0));
        Install(*phrases[i]);
        const bool monophonic = phrases[i] == &melody;
        for (int32 tab : {5, 6}) {
            Click(screen->TabButton(tab));
            for (UIElement* row : screen->Tabs().MonophonicGroup())
                if (selector->ChildAt(tab)->HasDescendant(row)) {
                    EXPECT_EQ(!monophonic, row->IsHidden()) << tab;
                }
            for (UIElement* row : screen->Tabs().PolyphonicGroup())
                if (selector->ChildAt(tab)->HasDescendant(row)) {
                    EXPECT_EQ(monophonic, row->IsHidden()) << tab;
                }
        }
    }
}

TEST_F(MainScreenTest, ThePageShowsThePhrasesNotesUnderItsChordBoxes)
{
    // Two bars of 4/4: a C major triad held for a bar, then an A minor one.
    Install(Phrase(2048, {Note(0, 1024, 60), Note(0, 1024, 64), Note(0, 1024, 67),
                          Note(1024, 1024, 57), Note(1024, 1024, 60), Note(1024, 1024, 64)}));
    ASSERT_TRUE(window->LockWindow());
    const int16 triad[] = {0, 4, 7};
    const int16 minor[] = {0, 3, 7};
    BasicChord c, a;
    c.InitFromNotes("C", 3, triad, false);
    a.InitFromNotes("Am", 3, minor, false);
    a.fRoot = 9;
    c.fLength = a.fLength = 1024;
    document->Chords().Assign(nullptr);
    document->Chords().InsertChord(c, -1);
    document->Chords().InsertChord(a, -1);
    document->RefreshEditor();
    screen->RegenerateChordsHeader();
    window->UnlockWindow();
    screen->ZoomTimelineIfPending();
    LayOut();
    const PBitmap* surface = Draw();
    ASSERT_NE(surface, nullptr);
    const uint32 workspace = UIColorManager::Resolve(0x200000, 0);

    // Every note's rectangle in the roll holds a colour other than the roll's background.
    PhraseEditorElement2* roll = screen->PhraseEditor();
    PhraseInstance* shown = roll->FirstEditedInstance();
    ASSERT_NE(shown, nullptr);
    int32 notes = 0;
    for (const PhraseNoteEvent& note : roll->EditedNotes(*shown).events) {
        if (note.IsFree())
            continue;
        notes++;
        const PRect r = roll->GetNoteRect(*shown, note);
        SCOPED_TRACE(note.pitch);
        ASSERT_TRUE(r.IsValid());
        EXPECT_GE(r.left, roll->Frame().left);
        EXPECT_LE(r.right, screen->TimelineView()->Frame().right); // all of it shows
        const uint32 pixel =
            surface->PixelAt(int32((r.left + r.right) / 2), int32((r.top + r.bottom) / 2));
        EXPECT_NE(workspace, pixel);
    }
    EXPECT_EQ(6, notes);

    // One chord box per chord, side by side above the roll, in their alternating shades.
    UIChordsHeaderKV* header = screen->ChordsHeader();
    ASSERT_GE(header->CountBoxes(), 2);
    const uint32 background = UIColorManager::Resolve(0xF00000, 0);
    for (int32 i = 0; i < header->CountBoxes(); i++) {
        const PRect box = header->BoxAt(i)->Frame();
        SCOPED_TRACE(i);
        EXPECT_LE(box.bottom, roll->Frame().top);
        EXPECT_GT(box.Width(), 20);
        EXPECT_EQ(UIChordBoxKV::FillColor(i, background),
                  surface->PixelAt(int32(box.left) + 2, int32(box.top) + 1));
    }
    // The first box starts where the roll's first tick is, the last ends at the phrase's end.
    EXPECT_NEAR(roll->TickToX(0), header->BoxAt(0)->Frame().left, 1.5f);
    EXPECT_NEAR(roll->TickToX(2048), header->BoxAt(header->CountBoxes() - 1)->Frame().right, 1.5f);
}

TEST_F(MainScreenTest, TheDocumentsViewCallsReachTheControls)
{
    ASSERT_TRUE(window->LockWindow());
    screen->SetUndoButtons(true, false, true);
    EXPECT_TRUE(Toolbar().undo->IsEnabled());
    EXPECT_FALSE(Toolbar().redo->IsEnabled());
    EXPECT_TRUE(Toolbar().restart->IsEnabled());
    screen->SetTempo(96.5f);
    EXPECT_STREQ("96.50 BPM", Toolbar().tempo->Text().String());
    screen->SetSignature(Signature{3, 4});
    EXPECT_EQ(3, Toolbar().signature->GetSignature().numerator);
    screen->SetLoopButton(true);
    EXPECT_EQ(1, Toolbar().loop->Value());
    screen->ResetPlayButton();
    EXPECT_EQ(0, Toolbar().preview->Value());
    screen->SetPlayButtonEnabled(false);
    EXPECT_FALSE(Toolbar().preview->IsEnabled());

    // The scale controller is the document's scale in force; the editor keeps its own.
    Scale minor;
    minor.InitFromName("Minor");
    minor.root = 9;
    minor.UpdateDegreeTable();
    screen->SetSelectorScale(minor);
    EXPECT_TRUE(screen->ScaleController()->GetScale().IsSameAs(&minor));
    EXPECT_EQ(&screen->ScaleController()->GetScale(), screen->SelectorScale());
    window->UnlockWindow();
}

TEST_F(MainScreenTest, TheOptionSelectorKeepsWhatMeasuringEveryPanelGives)
{
    // The selector keeps the measures of its hidden panels between passes. After each step a
    // user takes, the sizes it gives must be those of a pass that measures every panel
    // afresh, and once laid out twice every hidden panel is settled (nothing marks it again
    // on every pass, which would measure it each time).
    UISelectorGroup* selector = screen->OptionSelector();
    GenericPresetDB* store = document->DocumentPresets();
    ASSERT_NE(store, nullptr);
    std::time_t now = 1700000000;
    Toolbar().clock = [&now] { return now; };
    Locked([&] {
        document->Options().notes_rests_order_change = 2; // the longest text of its menu
        document->Options().connect_note_count = 41;
        Toolbar().SavePreset();
    });
    const PString longest = store->Presets().ItemAt(store->Presets().Count() - 1)->name;
    const struct {
        const char* name;
        std::function<void()> step;
    } steps[] = {
        {"open", [] {}},
        {"tab 3", [&] { Click(screen->TabButton(3)); }},
        {"tab 5", [&] { Click(screen->TabButton(5)); }},
        {"preset with longer texts", [&] { EXPECT_FALSE(Toolbar().LoadPreset(longest)); }},
        {"generate melody", [&] { Locked([&] { document->GenerateMelody(); }); }},
        {"panels rebuilt", [&] { screen->RebuildOptionPanels(); }},
        {"tab 0", [&] { Click(screen->TabButton(0)); }},
    };
    const auto sizes = [](const UIElement* element) {
        return std::vector<float>{element->MinWidth(),       element->MaxWidth(),
                                  element->MinHeight(),      element->MaxHeight(),
                                  element->PreferredWidth(), element->PreferredHeight()};
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        s.step();
        LayOut();
        LayOut();
        for (int32 i = 0; i < selector->CountChildren(); i++) {
            if (selector->ChildAt(i) != selector->Selected()) {
                EXPECT_TRUE(selector->ChildAt(i)->IsMeasureSettled()) << i;
            }
        }
        const std::vector<float> kept = sizes(selector);
        Locked([&] {
            for (int32 i = 0; i < selector->CountChildren(); i++)
                selector->ChildAt(i)->SetMeasureSettled(false);
        });
        LayOut();
        EXPECT_EQ(kept, sizes(selector));
    }
}

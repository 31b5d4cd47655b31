// The main screen of a document: the element tree of the "Kestrova" tab and the rebuild of
// its option panels. The views the document context reaches are in
// KestrovaMainScreenViews.cpp; the two toolbars have files of their own.
//
// The tree, children in order (row: side by side; column: one under the other):
//
//   main panel (column, the workspace colour, 16 px margins)
//     toolbar (row)                                      KestrovaToolbar
//     option area (row, no spacing): tab column | divider | option panel selector
//     editor column (no spacing)
//       note editing toolbar (row)                       NoteEditingToolbar
//       scroll group "scrollg" (horizontal bar, whose thumb ends zoom the view)
//         timeline view (column): chords header column | options row | phrase editor,
//         the ruler drawn over the options row
//     empty row
//
// Building runs with the window lock held (the editor's BuildEditorWindow); the document is
// reset to an empty phrase on the way, and the editor installs the phrase afterwards.
#include "editor/screen/KestrovaMainScreen.h"

#include <algorithm>
#include <cmath>

#include "editor/harmony/UIChordsHeaderKV.h"
#include "editor/harmony/UIScaleController2.h"
#include "editor/harmony/UITimelineView.h"
#include "editor/screen/KestrovaToolbar.h"
#include "editor/screen/MainScreenOwner.h"
#include "editor/screen/MainScreenPrivate.h"
#include "editor/screen/NoteEditingToolbar.h"
#include "phrase/PhraseInstance.h"
#include "plugin/KestrovaContext.h"
#include "plugin/KestrovaPluginUnit.h"
#include "ui/core/PFontManager.h"
#include "ui/core/UIWindowBase.h"
#include "ui/widgets/UIBackground.h"
#include "ui/widgets/UIBorder.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UIRoundedBackground.h"
#include "ui/widgets/UIScrollGroup.h"
#include "ui/widgets/UIScrollbar.h"
#include "ui/widgets/UISelectorGroup.h"
#include "ui/widgets/UIStandardLayers.h"
#include "ui/widgets/UIString.h"

const OptionTab kOptionTabs[kOptionTabCount] = {
    {"[m]Rhythm[/m]",
     "[m]Change note positions, note and rest lengths[/m]\n\nAll operations remain "
     "non-destructive until either manual editing occurs \nor another operation is executed, at "
     "which point the note counts are reset. "},
    {"[m]Rhythm Gen.[/m]", "[m]Change/regenerate the rhythm[/m]"},
    {"[m]Melody[/m]", "[m]Change/regenerate the melody[/m]\n\nThe rhythm does not change"},
    {"[m]Timing[/m]", "[m]Change the beat positions[/m]"},
    {"[m]Accents[/m]", "[m]Change note accents/velocities[/m]"},
    {"[m]Chords[/m]", "[m]Change the chords or voicings[/m]\nSome actions are available only for "
                      "polyphonic phrases"},
    {"[m]Shape[/m]", "[m]Add/remove/change notes[/m]\nSome actions are available only for "
                     "monophonic phrases"},
};

namespace {

using namespace mainscreen;

constexpr uint32 kWorkspace = 0xF00000; // "Workspace"
constexpr uint32 kTabLabelColor = 0xF10000;
constexpr float kPanelMargin = 16;
constexpr float kDefaultZoom = 128; // pixels per quarter note
constexpr int32 kMaximumZoom = 800;
constexpr int32 kMaximumRowHeight = 32;
constexpr int32 kMinimumRowHeight = 11;
constexpr int16 kMinimumRows = 12;
constexpr int16 kFirstShownPitch = 60;
constexpr int16 kLastShownPitch = 73;
constexpr int32 kNoteColorMode = 141;
constexpr int32 kPitchHeadroom = 4;

// The background shading of the phrase editor by "me_shade_scale_notes": 0 none, 1 black
// keys, 2 scale notes, 3 notes outside the scale, 4 white keys.
void ApplyScaleShading(PhraseEditorElement2& editor, int32 setting)
{
    EditingFlags2 bits = 0;
    int32 mode = 0;
    switch (setting) {
    case 1:
        bits = kEditorShadesBlackKeys;
        break;
    case 2:
        bits = kEditorShadesByScale;
        mode = 1;
        break;
    case 3:
        bits = kEditorShadesByScale;
        mode = 2;
        break;
    case 4:
        bits = kEditorShadesWhiteKeys;
        break;
    default:
        break;
    }
    editor.SetShadingFlags(bits);
    editor.SetBackgroundShadingMode(mode);
}

} // namespace

// ---- shared pieces ----

namespace mainscreen {

float LineHeight()
{
    return PFontManager::Get()->GetLineHeight(nullptr, nullptr);
}

float FontUnits(float factor)
{
    return PFontManager::GetScaledFontSize(factor);
}

UIElement* NewSpacer(float width)
{
    return new UIElement(PRect{0, 0, 1, 1}, nullptr, 0, width, width, 1, 1, kWeightFixed);
}

UIElement* NewStretch()
{
    return new UIElement(PRect{0, 0, 1, 1}, nullptr, 0, 1, 64000, 1, 1, 1.0f);
}

UIElement* NewRow(float spacing)
{
    auto* row = new UIElement(kLayoutRow, nullptr);
    row->SetSpacing(spacing);
    return row;
}

UIElement* NewColumn(float spacing)
{
    auto* column = new UIElement(kLayoutColumn, nullptr);
    column->SetSpacing(spacing);
    return column;
}

UIWindowBase* WindowOf(const UIElement* element)
{
    return element != nullptr ? dynamic_cast<UIWindowBase*>(element->Window()) : nullptr;
}

namespace {

// `now`: the pressed look goes to the screen at once where the window can draw it there
// (a press on the kit's thread), ahead of the work the press starts.
void SetPressedLook(UIButton* button, bool pressed, bool now)
{
    if (button == nullptr)
        return;
    button->SetValue(pressed ? 1 : 0);
    if (UIWindowBase* window = WindowOf(button))
        window->Invalidate(button->Frame(), now ? 1 : 0);
}

} // namespace

void ShowPressed(UIButton* button, bool pressed)
{
    SetPressedLook(button, pressed, pressed);
}

void HoldPressedLook(UIButton* button, int32 milliseconds)
{
    if (button == nullptr)
        return;
    SetPressedLook(button, true, false); // after the work: drawn with its result
    UIWindowBase* window = WindowOf(button);
    // The release comes from the first pass of the window's tasks after the hold, which holds
    // the window lock as the click did; the passes before it leave the lock alone. So the
    // thread that dispatched the click draws the operation's result and the pressed look at
    // once and waits for nothing. The task thread ends before the window deletes its tree,
    // so the button outlives the task.
    const uint64 hold = uint64(std::max(milliseconds, 0)) * 1000;
    const auto release = [button](uint64) {
        ShowPressed(button, false);
        return false; // once
    };
    if (window == nullptr || window->AddTask(release, hold) == nullptr)
        ShowPressed(button, false);
}

} // namespace mainscreen

UIButton* MakeTabButton(int32 index, const char* caption, const char* help)
{
    auto* button = new UIButton(caption, UIButton::Action{});
    button->SetPopUpHelp(help);
    button->SetFlags(button->Flags() | 0x4); // a radio button among its siblings
    button->behaviour = kButtonToggle | kButtonSelectOnly;
    button->SetLayoutProperty(0x3020, 0);
    button->SetSizeLimits(-1, -1, -1, -1, 0);
    button->SetValue(index == 0 ? 1 : 0);
    button->ComputePreferredSize();
    const float height = button->PreferredHeight();
    const int32 rounding =
        height >= 0 ? int32(std::floor(height / 2)) : int32(std::floor(LineHeight() / 2));
    button->SetStyle(kButtonFrameColor, rounding, true);
    button->textColor = kTabLabelColor;
    return button;
}

// ---- construction ----

std::unique_ptr<KestrovaMainScreen> KestrovaMainScreen::Create(MainScreenOwner& editor,
                                                               KestrovaContext& context)
{
    std::unique_ptr<KestrovaMainScreen> screen(new KestrovaMainScreen(editor, context));
    screen->Build();
    return screen;
}

KestrovaMainScreen::KestrovaMainScreen(MainScreenOwner& editor, KestrovaContext& context)
    : fEditor(editor), fContext(context), fOptionTabs(context, &editor),
      fToolbar(std::make_unique<KestrovaToolbar>(*this)),
      fNoteToolbar(std::make_unique<NoteEditingToolbar>(*this))
{
}

KestrovaMainScreen::~KestrovaMainScreen() = default;

UIWindowBase* KestrovaMainScreen::Window() const
{
    return fEditor.GetWindow();
}

UIButton* KestrovaMainScreen::TabButton(int32 index) const
{
    return index >= 0 && index < kOptionTabCount ? fTabButtons[index] : nullptr;
}

void KestrovaMainScreen::Build()
{
    auto* panel = new UIBackground(kWorkspace);
    panel->SetName("mainscreen");
    panel->SetFlags(panel->Flags() | kElementReceivesClicks);
    panel->SetLayoutMode(kLayoutColumn);
    panel->SetInsets(kPanelMargin, kPanelMargin, kPanelMargin, kPanelMargin);
    panel->SetSizeLimits(400, 64000, 100, 64000, 1.0f);
    fPanel = panel;

    Scale major;
    major.InitFromName("Major");
    fScaleController = new UIScaleController2;
    fScaleController->SetScale(&major, true);

    fContext.ResetDocument(false);

    panel->AddChild(fToolbar->Build());
    const PhraseUndoHistory& history = fContext.History();
    SetUndoButtons(history.CanUndo(), history.CanRedo(), fContext.InitialPhrase().length > 0);

    panel->AddChild(BuildOptionArea());

    UIElement* editorColumn = NewColumn(0);
    editorColumn->SetName("editorcolumn");
    panel->AddChild(editorColumn);
    editorColumn->AddChild(fNoteToolbar->Build());

    SetUpPhraseEditor();
    fOptionTabs.SetPhraseEditor(fPhraseEditor); // the display options reach it
    UIElement* view = BuildTimelineView();
    fScrollGroup = new UIScrollGroup(BorderLeftTopRight, "scrollg", After, None, view);
    if (UIScrollbar* bar = fScrollGroup->GetScrollbar(false)) {
        bar->SetOptions(ZoomHandles);
        bar->zoomCallback = ZoomFromScrollbar;
        bar->zoomUserData = view;
    }
    editorColumn->AddChild(fScrollGroup);

    panel->AddChild(new UIElement(PRect{0, 0, 1, 1}, "endrow", 0, 1, 64000, 0, 0, kWeightFixed));

    fPhraseEditor->SetScale(fScaleController->GetScale());
}

UIElement* KestrovaMainScreen::BuildOptionArea()
{
    UIElement* area = NewRow(0);
    area->SetName("optionarea");
    area->SetSizeLimits(-1, -1, -1, -1, kWeightFixed);
    UIElement* tabs = NewColumn(0);
    tabs->SetSizeLimits(-1, -1, -1, -1, kWeightFixed);
    fOptionSelector = new UISelectorGroup;
    fOptionSelector->SetMeasuresEveryChild(true); // one smallest size for the seven panels
    fOptionSelector->SetFlags(fOptionSelector->Flags() | kElementDrawsItself);
    FillOptionSelector();
    fOptionSelector->Select(0);
    for (int32 i = 0; i < kOptionTabCount; i++) {
        UIButton* button = MakeTabButton(i, kOptionTabs[i].caption, kOptionTabs[i].help);
        button->SetAction([this, i](UIButton*) { fOptionSelector->Select(i); });
        fTabButtons[i] = button;
        tabs->AddChild(button);
    }
    area->AddChild(tabs);
    area->AddChild(new UIBorder(2));
    area->AddChild(fOptionSelector);
    return area;
}

namespace {

// The tabs in the order their panels are made: Rhythm, Melody, Rhythm Gen., Timing, Accents,
// Chords, Shape (the builders share the random state they draw from, and the last one
// shows the phrase's group).
constexpr int32 kBuildOrder[kOptionTabCount] = {0, 2, 1, 3, 4, 5, 6};

} // namespace

UIElement* KestrovaMainScreen::BuildOptionPanel(int32 index)
{
    using Builder = UIElement* (OptionTabs::*)();
    static constexpr Builder kBuilders[kOptionTabCount] = {
        &OptionTabs::CreateKestrovaNewRhythmOptions, &OptionTabs::CreateKestrovaRhythmOptions,
        &OptionTabs::CreateKestrovaMelodyOptions,    &OptionTabs::CreateKestrovaTimingOptions,
        &OptionTabs::CreateKestrovaAccentOptions,    &OptionTabs::CreateKestrovaChordsOptions,
        &OptionTabs::CreateKestrovaShapeOptions,
    };
    if (index < 0 || index >= kOptionTabCount)
        return nullptr;
    return (fOptionTabs.*kBuilders[index])();
}

void KestrovaMainScreen::FillOptionSelector()
{
    // Made in build order, shown in tab order.
    UIElement* panels[kOptionTabCount] = {};
    for (int32 index : kBuildOrder)
        panels[index] = BuildOptionPanel(index);
    for (UIElement* panel : panels)
        fOptionSelector->AddChild(panel);
}

void KestrovaMainScreen::SetUpPhraseEditor()
{
    KestrovaPluginUnit* unit = fEditor.Unit();
    auto* editor = new PhraseEditorElement2(unit != nullptr ? unit->Holder() : nullptr,
                                            kMainEditorFlags, kEditingModeMain);
    editor->SetName("midieditor");
    editor->SetSizeLimits(64, 64000, 64, 64000);
    editor->SetHorizontalZoom(kDefaultZoom);
    PhraseInstance* phrase = fContext.Phrase();
    editor->SetTickRange(0, phrase != nullptr ? phrase->GetRootLength() : 0);
    editor->SetMinimumRows(kMinimumRows);
    editor->SetMaximumZoom(kMaximumZoom);
    float scale = 1;
    if (UIWindowBase* window = Window())
        scale = window->GetScaleFactor();
    editor->SetMaximumRowHeight(int32(float(kMaximumRowHeight) * scale));
    editor->SetMinimumRowHeight(kMinimumRowHeight);
    editor->SetShownRange(kFirstShownPitch, kLastShownPitch);
    editor->SetFittedRange(kFirstShownPitch, kLastShownPitch);
    editor->SetKeyColumnWidth(FontUnits(6));
    editor->SetNoteColorMode(kNoteColorMode);
    editor->SetPitchHeadroom(kPitchHeadroom);
    editor->SetShowNoteNamesOnKeyboard(fContext.me_show_all_keyboard_notes);
    editor->SetShowScaleDegreesOnKeyboard(fContext.me_show_all_keyboard_scale_degrees);
    editor->SetShowNoteInformation(fContext.me_show_parameters);
    editor->SetShadeChordNotes(fContext.me_shade_chord_notes);
    editor->SetSnap(fContext.me_snap);
    editor->SetGrid(fContext.me_grid != 0 ? fContext.me_grid : fContext.me_snap);
    ApplyScaleShading(*editor, fContext.me_shade_scale_notes);
    editor->SetSubLaneLayout(fEditor.NoteOverlap());
    editor->SetOwnerEditor(this);
    fPhraseEditor = editor;
    InstallEditorCallbacks();
    editor->FitPitchRangeToNotes();
}

UIElement* KestrovaMainScreen::BuildTimelineView()
{
    const float keyColumn = FontUnits(6);
    auto* view = new UITimelineView;
    fTimelineView = view;
    UITimeline* timeline = view->Timeline();
    KestrovaContext::PlaybackRange& range = fContext.Range(); // the document's, by address
    timeline->SetRange(&range.enabled, &range.start, &range.end);
    timeline->SetSnap(&fContext.me_snap);
    timeline->SetRangeChangedCallback([this] { PlaybackRangeChanged(); });
    timeline->SetTimeSignature(fContext.GetSignature());
    PhraseEditorElement2* editor = fPhraseEditor;
    timeline->SetScrubPreview(
        [editor](int32 from, int32 to) { editor->PreviewNotesBetween(from, to); });
    view->SetKeyColumnWidth(keyColumn);
    view->SetEditor(fPhraseEditor);
    fPhraseEditor->SetKeyColumnWidth(keyColumn);
    fPhraseEditor->SetDragScrollView(view, keyColumn); // a rubber band past an edge scrolls
    fPhraseEditor->SetPlayheadTick(timeline->PlayheadTick());

    PFontManager* fonts = PFontManager::Get();
    int32 ascent = 0, descent = 0, gap = 0;
    if (PFont* small = fonts->GetSmallFont()) {
        fonts->GetStoredMetrics(small, &ascent, &descent, &gap);
        small->Release();
    }
    const float rowHeight = float(ascent + descent + std::max(gap, 2));
    fChordsHeader = new UIChordsHeaderKV(&fContext, keyColumn + 6, rowHeight);
    fChordsHeader->SetPhraseEditor(fPhraseEditor);
    fChordsHeader->SetScale(&fScaleController->GetScale());
    fChordsHeader->SetScrollView(view);
    fChordsHeader->Regenerate();
    UIElement* headerColumn = NewColumn(0);
    headerColumn->SetName("chordscolumn");
    headerColumn->AddChild(fChordsHeader);
    view->AddChild(headerColumn, 0);
    view->SetChordsRow(headerColumn);

    UIElement* options = NewRow(FontUnits(0.6f));
    options->SetName("optionsrow");
    options->SetLayoutProperty(0x3200, FontUnits(2.1f));
    auto* display = new UIButton("", UIButton::Action{});
    display->SetIcon('gear', 'gear', true, "Display options", -6, 0.9f, kIconColor,
                     kIconSelectedColor);
    display->SetStyle(kButtonFrameColor, int32(std::floor((LineHeight() - 6) / 2)), false);
    display->SetAction([this](UIButton* button) { OpenDisplayOptions(button); });
    options->AddChild(display);
    fDisplayOptions = display;
    view->AddChild(options);

    view->AddChild(fPhraseEditor);
    view->SetSizeLimits(10, 64000, 10, 64000, 0);
    return view;
}

void KestrovaMainScreen::OpenDisplayOptions(UIButton* button)
{
    UIWindowBase* window = WindowOf(button);
    UIElement* menu = window != nullptr ? fOptionTabs.PrepareMelodyEditorOptionsMenu() : nullptr;
    if (menu == nullptr)
        return;
    const PRect frame = button->Frame();
    const float middle = std::floor((frame.top + frame.bottom) / 2);
    OpenStandardModalLayer(window, PRect{frame.right, middle, frame.right, middle}, kSideTop, menu,
                           nullptr, kModalNoButtons, nullptr);
}

// ---- what the editor asks ----

void KestrovaMainScreen::RebuildOptionPanels()
{
    UIWindowBase* window = Window();
    if (window != nullptr) {
        if (!window->LockWindow())
            return; // the window is being torn down: its tree goes with it
        window->SuspendPainting();
    }
    const int32 shown = fOptionSelector->SelectedIndex();
    fOptionTabs.ClearEditorGroups();
    fOptionSelector->DeleteAllChildren(false);
    FillOptionSelector();
    if (shown >= 0)
        fOptionSelector->Select(shown);
    if (window != nullptr)
        fEditor.FixSmallestSize(); // the new panels may need more room than the old ones
    if (window != nullptr) {
        window->ResumePainting();
        window->InvalidateAll();
        window->UnlockWindow();
    }
}

void KestrovaMainScreen::ReloadOptionPanels()
{
    UIWindowBase* window = Window();
    if (window != nullptr && !window->LockWindow())
        return; // the window is being torn down: its tree goes with it
    const int32 shown = fOptionSelector->SelectedIndex();
    bool built[kOptionTabCount] = {};
    for (int32 index : kBuildOrder) {
        UIElement* panel = fOptionSelector->ChildAt(index);
        if (panel == nullptr || fOptionTabs.ReloadPanel(panel))
            continue;
        // Its rows follow the document: a new panel in the old one's place.
        if (fOptionSelector->DeleteChild(panel, false) != 0)
            continue;
        fOptionSelector->AddChild(BuildOptionPanel(index), index);
        built[index] = true;
    }
    for (int32 index = 0; index < kOptionTabCount; index++) {
        if (built[index])
            LayOutOptionPanels(index);
    }
    if (shown >= 0)
        fOptionSelector->Select(shown); // hides the new panels that are not shown
    if (window != nullptr) {
        fEditor.FixSmallestSizeIfGrown(fPanel);
        window->InvalidateAll();
        window->UnlockWindow();
    }
}

void KestrovaMainScreen::LayOutOptionPanels(int32 index)
{
    UISelectorGroup* selector = fOptionSelector;
    const int32 shown = selector->SelectedIndex();
    const PRect room = selector->Frame();
    for (int32 i = 0; i < selector->CountChildren(); i++) {
        UIElement* panel = selector->ChildAt(i);
        if ((index >= 0 && i != index) || panel == nullptr)
            continue;
        selector->Select(i);
        if (index >= 0) { // a new panel, measured by no layout yet
            panel->MeasureChildren();
            panel->ClampSizes();
        }
        selector->LayoutChildren(room.Width(), room.Height());
    }
    if (shown >= 0)
        selector->Select(shown);
}

void KestrovaMainScreen::ZoomTimelineIfPending()
{
    if (!fZoomPending || fTimelineView == nullptr)
        return;
    UIWindowBase* window = Window();
    if (window == nullptr || !window->LockWindow())
        return;
    // Once the page is laid out: the fit needs the view's width.
    if (fTimelineView->Frame().Width() > 1) {
        fTimelineView->Timeline()->ZoomOutAllNow();
        fZoomPending = false;
    }
    window->UnlockWindow();
}

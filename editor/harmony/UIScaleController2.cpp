// The scale controller: its face, the wheel, the pop-up help keyboard and the two panels.
//
// Every change is made on a copy of the scale and handed to SetScale with notice, which
// drops a copy equal to the scale shown: an owner hears only of real changes. The panels'
// buttons reach the controller through its handle, so a panel that outlives the controller
// (its bubble still open while the screen is rebuilt) does nothing.
#include "editor/harmony/UIScaleController2.h"

#include "editor/harmony/UIKeyboard.h"
#include "framework/PMessage.h"
#include "music/NoteNames.h"
#include "ui/core/PFontManager.h"
#include "ui/core/UIColor.h"
#include "ui/values/ValueFieldText.h"
#include "ui/widgets/DatabaseMenus.h"
#include "ui/widgets/UIMenuField.h"
#include "ui/widgets/UIPopUp.h"
#include "ui/widgets/UIString.h"

namespace {

using namespace harmony;

// GetPopUpHelp fills the single %s with the scale's display name, so an edited text must keep
// exactly one string placeholder.
constexpr const char* kHelpFormat =
    "[b]Scale[/b] is %s\n\nClick on the root note or scale name to set them";
constexpr float kHelpInsetFactor = 0.8f; // of the interface font size
constexpr float kHelpKeyHeightFactor = 3.0f;
constexpr uint32 kHelpSelectedWhite = 0xFF0094FF;
constexpr uint32 kHelpSelectedBlack = 0xFF004A7F;
constexpr int32 kHelpRootHueShift = 240;

// The buttons of the scale panel: their label, the scale they apply and, where the shipped
// records name that scale otherwise, the name to fall back on. Rows in order; 0 ends a row.
struct ScaleChoice {
    // A null label marks the end of a row: PrepareScaleSelector stops there, and entries left out
    // of a row are zero-initialised to it.
    const char* label;
    const char* scale;
    const char* fallback;
};
// A row holds at most eight choices. The longest here has seven, and a full row of eight would
// still end at the array's bound.
constexpr ScaleChoice kScaleRows[][8] = {
    {{"Natural Major", "Major", nullptr},
     {"Harmonic Major", "Harmonic Major", nullptr},
     {"Melodic Major", "Melodic Major", nullptr}},
    {{"Natural Minor", "Minor", nullptr},
     {"Harmonic Minor", "Harmonic Minor", nullptr},
     {"Melodic Minor", "Melodic Minor", nullptr}},
    {{"Ionian", "Ionian", "Major"},
     {"Dorian", "Dorian", nullptr},
     {"Phrygian", "Phrygian", nullptr},
     {"Lydian", "Lydian", nullptr},
     {"Mixolydian", "Mixolydian", nullptr},
     {"Aeolian", "Aeolian", "Minor"},
     {"Locrian", "Locrian", nullptr}},
    {{"Major Set", "Major Set", nullptr},
     {"Minor Set", "Minor Set", nullptr},
     {"Major+Minor Set", "Major+Minor Set", nullptr}},
};
// Runs parallel to kScaleRows and is indexed by row number, so a row added there needs its entry
// here, or PrepareScaleSelector reads past the end.
constexpr bool kTightRows[] = {false, false, true, true};

} // namespace

UIScaleController2::UIScaleController2()
    : UIElement(PRect{0, 0, 100, 20}, nullptr, kElementFlags, 1, 64000, 1, 64000, kWeightFixed),
      fLabels("C#/Db", "Major"), fHandle(std::make_shared<UIScaleController2*>(this))
{
    fLabels.nameToFrameEdge = true;
    value_field::ClearInsets(this); // keeps its preferred width and height
}

// The button callbacks hold copies of the shared handle, which keep its cell alive after this
// object. Clearing the pointer inside the cell, rather than dropping the handle, is what lets them
// see that the controller is gone.
UIScaleController2::~UIScaleController2()
{
    *fHandle = nullptr;
}

// Every change of the shown scale ends here. The new scale, its two texts and the layout request
// are in place before ScaleChanged runs, so the callback can read the new state from the
// controller it receives.
void UIScaleController2::SetScale(const Scale* scale, bool notify)
{
    if (scale == nullptr || scale->IsSameAs(&fScale))
        return;
    fScale = *scale;
    fLabels.SetTexts(PString(GetScaleSelectorNoteName(fScale.root)), fScale.name);
    InvalidateFrame();
    // The preferred width comes from the label texts, so a new root or name can change the size
    // the parent has to lay out.
    Relayout(0, PPoint{});
    if (notify && ScaleChanged)
        ScaleChanged(this);
}

void UIScaleController2::ApplyRoot(int32 pitchClass)
{
    Scale copy = fScale;
    // The value need not lie within the twelve pitch classes: the wheel stepping up from root 11
    // passes 12, which folds to 0.
    copy.root = int16(PitchClassOf(pitchClass));
    // The degree table is rebuilt after the root is replaced and before the copy is shown;
    // otherwise it would still describe the old root.
    copy.UpdateDegreeTable();
    SetScale(&copy, true);
}

void UIScaleController2::ApplyScaleByName(const char* name)
{
    const Scale* found = FindDatabaseScale(name);
    if (found == nullptr)
        return;
    // The database record is const and shared, so the root is set on a copy. The record's own root
    // is dropped: with root 2 shown, choosing "Minor" gives Minor on 2.
    Scale copy = *found;
    copy.root = int16(PitchClassOf(fScale.root));
    copy.UpdateDegreeTable();
    SetScale(&copy, true);
}

// ---- pointer ----

void UIScaleController2::MouseDown(PPoint point, int32 buttons, int32 clicks, int32 modifiers)
{
    if (!IsEnabled())
        return;
    if (RootArea().Contains(point))
        OpenPanel(this, RootArea(), PrepareNoteSelector());
    else if (NameArea().Contains(point))
        OpenPanel(this, NameArea(), PrepareScaleSelector());
}

void UIScaleController2::MouseMoved(PPoint point, UITransitMode transit, PMessage* drag)
{
    if (!IsEnabled() || transit == 0)
        return;
    if (fLabels.TrackHover(point, transit, drag, WindowOf(this), Frame()))
        InvalidateFrame();
}

void UIScaleController2::MouseWheel(PPoint point, float delta, int32 modifiers)
{
    if (!IsEnabled())
        return;
    // Only the sign of the delta counts, and zero counts as up, so one wheel event moves the root
    // by one semitone however large its delta.
    const bool up = delta >= 0;
    if (RootArea().Contains(point)) {
        ApplyRoot(fScale.root + (up ? 1 : -1));
        return;
    }
    // Anywhere outside the root area the wheel swaps the form, whatever its direction. An empty
    // result means the name has no counterpart, and the scale stays.
    const PString swapped = SwapMajorAndMinor(fScale.name);
    if (!swapped.IsEmpty())
        ApplyScaleByName(swapped.String());
}

// ---- look ----

void UIScaleController2::Draw(PBitmap* target)
{
    fLabels.Draw(target, Frame(), IsEnabled());
}

void UIScaleController2::ComputePreferredSize()
{
    SetPreferredSize(fLabels.PreferredWidth(), value_field::LineHeight());
    ClampSizes();
}

void UIScaleController2::GetPopUpHelp(PPoint point)
{
    PString display;
    fScale.GetDisplayName(display);
    const PString text = PString::Format(kHelpFormat, display.String());

    const float inset = PFontManager::GetScaledFontSize(kHelpInsetFactor);
    UIElement* column = NewColumn();
    column->SetInsets(inset, inset, inset, inset);
    column->AddChild(new UIString(text.String(), nullptr, kNormalText, false));

    auto* keyboard =
        new UIKeyboard(0, 11, int32(PFontManager::GetScaledFontSize(kHelpKeyHeightFactor)), false);
    keyboard->SetName("scalekb");
    keyboard->SetSizeLimits(-1, -1, -1, -1, -4, 0.5f); // centred, sizes kept
    keyboard->selectedWhiteColor = kHelpSelectedWhite;
    keyboard->selectedBlackColor = kHelpSelectedBlack;
    keyboard->rootWhiteColor = ShiftHue(kHelpSelectedWhite, kHelpRootHueShift);
    keyboard->rootBlackColor = keyboard->rootWhiteColor;
    // Notes are stored relative to the root, so the root is added before folding into the
    // one-octave keyboard: root 9 with note 3 gives 12, which lights key 0. The second bound keeps
    // the loop inside the notes array.
    for (int32 i = 0; i < fScale.noteCount && i < Scale::kMaxNotes; i++)
        keyboard->selection[PitchClassOf(fScale.notes[i] + fScale.root)] = 1;
    keyboard->rootKey = uint8(PitchClassOf(fScale.root));
    column->AddChild(keyboard);

    SetPopUpHelpElement(column); // laid out at its preferred size
    SetPopUpHelp("");
}

// ---- panels ----

UIElement* UIScaleController2::PrepareNoteSelector()
{
    // Builds one row of twelve buttons whose index is the pitch class they apply. The callbacks
    // capture the handle and the index by value, never the controller itself.
    UIElement* panel = NewColumn();
    UIElement* row = NewRow(true);
    for (int32 i = 0; i < 12; i++) {
        row->AddChild(
            NewChoiceButton(GetScaleSelectorNoteName(i), false, [handle = fHandle, i](UIButton*) {
                UIScaleController2* controller = *handle;
                if (controller == nullptr)
                    return;
                controller->ApplyRoot(i);
                CloseTopPanel(controller);
            }));
    }
    panel->AddChild(row);
    return panel;
}

UIElement* UIScaleController2::PrepareScaleSelector()
{
    UIElement* panel = NewColumn();
    int32 rowIndex = 0;
    for (const auto& choices : kScaleRows) {
        UIElement* row = NewRow(kTightRows[rowIndex++]);
        for (const ScaleChoice& choice : choices) {
            if (choice.label == nullptr)
                break;
            // The choice is captured by value; its pointers lead to string literals, so they stay
            // valid for as long as the button lives.
            row->AddChild(
                NewChoiceButton(choice.label, false, [handle = fHandle, choice](UIButton*) {
                    UIScaleController2* controller = *handle;
                    if (controller == nullptr)
                        return;
                    // The database is searched at the click, not when the panel is built. If
                    // "Ionian" is missing, "Major" is applied; if "Dorian" is missing there is no
                    // fallback, so its own name is passed on and ApplyScaleByName changes nothing.
                    // The panel closes either way.
                    const bool missing = FindDatabaseScale(choice.scale) == nullptr;
                    controller->ApplyScaleByName(
                        missing && choice.fallback != nullptr ? choice.fallback : choice.scale);
                    CloseTopPanel(controller);
                }));
        }
        panel->AddChild(row);
    }

    auto* menu = new UIPopUp;
    BuildScaleMenu(menu);
    auto* other = new UIMenuField(
        nullptr, "Select Other...", -1, menu, 0,
        [handle = fHandle](UIMenuField*, UIMenuItem* item) {
            UIScaleController2* controller = *handle;
            if (controller == nullptr || item == nullptr)
                return;
            const PMessage* entry = item->Message();
            // The name carried in the item's message takes precedence over the visible label,
            // which serves only when there is no message or it has no "name".
            const char* name = entry != nullptr ? entry->FindString("name") : nullptr;
            controller->ApplyScaleByName(name != nullptr ? name : item->Label().String());
            CloseTopPanel(controller);
        });
    other->SetPopUpHelp("Select a scale from the menu");
    other->SetSizeLimits(10, 300, 10, 50, kWeightFixed);
    panel->AddChild(other);
    return panel;
}

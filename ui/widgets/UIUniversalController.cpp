// The universal value chooser. Every control the flags allow is built once, and the placing
// pass shows the widest that fits, hiding the others; when none fits the shown control
// becomes -1 and the controls stay as they were until one fits again.
//
// The engine knows entries only by index: each control's message carries the controller
// and the entry's record, and a press is turned into a Choice that the subclass applies in
// its own value type. Enabling is remembered across rebuilds and reaches every control
// that comes on screen, so a disabled controller never shows a live control.
#include "ui/widgets/UIUniversalController.h"

#include <cmath>

#include "framework/PMessage.h"
#include "ui/core/PFontManager.h"
#include "ui/core/UIWindowBase.h"
#include "ui/widgets/UIButtonGroup.h"
#include "ui/widgets/UIMenuField.h"
#include "ui/widgets/UIPopUp.h"
#include "ui/widgets/UIString.h"

namespace {

// Offers one value through up to three alternative controls: a button group, a menu and a check
// box. SetupElementsForWidth builds them, LayoutChildren decides which one is on screen, and
// UpdateButtons copies the value into them. A press travels back through the message to the
// entry's index and, in most modes, on to Choose, where the int32 subclass changes its value,
// tells its callback and refreshes the controls. Entry records are recognised by address, and the
// shown control's id is the state that layout, refreshing and enabling share.
constexpr uint32 kCollapsesWhenHidden = 0x4000000;
constexpr uint32 kFollowsSize = 0x3000;
constexpr uint32 kMinWidthFromContent = 0x40000;
constexpr uint32 kMaxSizeFromContent = 0x300000;
constexpr uint32 kSelectedBackground = 0xC00000;
constexpr float kLeastRoom = 10; // beside the label, or the label goes

// The pointer comes back as void*, so it must have been stored as a UIUniversalControllerBase*.
// Both places that add "control" do that; a pointer to a subclass might not survive this cast.
UIUniversalControllerBase* ControllerOf(const PMessage* message)
{
    return message != nullptr
               ? static_cast<UIUniversalControllerBase*>(message->FindPointer("control"))
               : nullptr;
}

bool EntryButtonHandler(UIButton* button, PPoint*, int32, int32, int32)
{
    if (auto* controller = ControllerOf(button->Message()))
        controller->ButtonPressed(button);
    return true;
}

bool CheckBoxHandler(UIButton* box, PPoint*, int32, int32, int32)
{
    if (auto* controller = ControllerOf(box->Message()))
        controller->CheckBoxClicked();
    return true;
}

void ClearProperties(UIElement* element)
{
    for (int32 i = 0; i < UIElement::kLayoutProperties; i++)
        if (const uint16 id = element->LayoutPropertyID(i); id != 0)
            element->SetLayoutProperty(id, 0);
}

// Compares levels instead of testing for zero, so a controller that is hidden as a whole does not
// make its children count as hidden. With both at level 1 the child is not hidden in its own
// right; at level 2 it is.
bool IsHiddenIn(const UIElement* child, const UIElement* parent)
{
    return child->HideLevel() > parent->HideLevel();
}

// Ties a button or menu item to its entry by the record's address, which IndexOfRecord later turns
// back into an index.
PMessage EntryMessage(UIUniversalControllerBase* controller, void* record)
{
    PMessage message(uint32(0));
    message.AddPointer("control", controller);
    message.AddPointer("ui_value_info", record);
    return message;
}

} // namespace

UIUniversalControllerBase::UIUniversalControllerBase(int32 mode, uint32 flags,
                                                     NarrowLabel narrowLabel, bool menuLabelMarks)
    : UIElement(kLayoutRow, nullptr), fMode(mode), fFlags(flags), fNarrowLabel(narrowLabel),
      fMenuLabelMarks(menuLabelMarks)
{
    SetSpacing(0);
}

// Code that took a copy of the shared flag before calling out can learn from it that the
// controller is gone; ChangeValue relies on this.
UIUniversalControllerBase::~UIUniversalControllerBase()
{
    *fAlive = false;
}

// The address is only compared, never followed, so a record that is no longer in the list simply
// gives -1, and the callers ignore the press or skip the control.
int32 UIUniversalControllerBase::IndexOfRecord(const void* record) const
{
    if (record == nullptr)
        return -1;
    for (int32 i = 0; i < CountEntries(); i++)
        if (EntryRecord(i) == record)
            return i;
    return -1;
}

// Toggle mode asks the entry's own flag, mask mode whether the entry shares bits with the value,
// and the remaining mode whether the two are equal.
bool UIUniversalControllerBase::IsOn(int32 index) const
{
    switch (fMode) {
    case kModeToggle:
        return EntryFlag(index);
    case kModeMask:
        return EntryMatches(index, true);
    default:
        return EntryMatches(index, false);
    }
}

// Returns false for an entry that gets no button, and `text` is then left as it was. Marks count
// only in two columns with label marks on: "- Size" becomes the heading "Size", while "#x" and
// "--" are dropped. In other layouts the label is used unchanged. UpdateButtons calls this again
// to find labels that have changed.
bool UIUniversalControllerBase::ButtonEntry(int32 index, PString* text, bool* heading) const
{
    const PString& label = EntryLabel(index);
    *heading = false;
    if ((fFlags & kChooserButtonsTwoColumns) == 0 || !fMenuLabelMarks) {
        *text = label;
        return true;
    }
    const char* shown = label.String();
    if (shown[0] == '#' || label == "--")
        return false;
    if (shown[0] == '-') {
        shown++;
        *heading = true;
    }
    while (*shown == ' ')
        shown++;
    text->SetTo(shown);
    return true;
}

// Appends to whatever the pop-up holds, so it must be empty first. "--" is tested before the
// single dash, since it starts with one too. A label such as "-Size" becomes the disabled item
// "Size"; unlike ButtonEntry, this keeps spaces after the dash.
void UIUniversalControllerBase::FillMenu()
{
    UIPopUp* popUp = fMenuField->GetPopUp();
    for (int32 i = 0; i < CountEntries(); i++) {
        const PString& label = EntryLabel(i);
        const char* text = label.String();
        bool disabled = false;
        if (fMenuLabelMarks) {
            if (text[0] == '#')
                continue; // a reserved entry: no item
            if (label == "--") {
                popUp->AddSeparator();
                continue;
            }
            if (text[0] == '-') {
                text++;
                disabled = true;
            }
        }
        PMessage message = EntryMessage(this, EntryRecord(i));
        UIMenuItem* item = popUp->AddItem(new UIMenuItem(text, &message));
        if (disabled && item != nullptr)
            item->SetDisabled();
    }
}

void UIUniversalControllerBase::ApplyEnabled(UIElement* control, bool enabled)
{
    if (auto* button = dynamic_cast<UIButton*>(control))
        button->SetEnabled(enabled);
    else if (auto* group = dynamic_cast<UIButtonGroup*>(control))
        group->SetEnabled(enabled);
}

void UIUniversalControllerBase::SetupElementsForWidth(float)
{
    // The pointers cleared below refer to these children, so they must not be used after this
    // call.
    DeleteAllChildren(false);
    fGroup = nullptr;
    fMenuField = nullptr;
    fCheckBox = nullptr;
    fLabelElement = nullptr;
    // A controller disabled before its first build hands that state to the new controls; -1 means
    // that no state has been asked for and the controls keep their own.
    if (!IsEnabled())
        fPendingEnabled = 0;
    // The first control adopted is the one shown at the start, so the building order below sets
    // the preference: group, menu, check box.
    int32 first = kShownNone;
    auto adopt = [&](UIElement* control, int32 which) {
        control->SetFlags(control->Flags() | kCollapsesWhenHidden);
        AddChild(control);
        if (fPendingEnabled != -1)
            ApplyEnabled(control, fPendingEnabled != 0);
        if (first == kShownNone)
            first = which;
    };

    // With kChooserLabelInCheckBox the check box carries the label text itself, so no separate
    // label is built.
    if (!fLabel.IsEmpty() && (fFlags & kChooserLabelInCheckBox) == 0) {
        fLabelElement = new UIString(fLabel.String(), nullptr, UIString::kLabelColor, true);
        fLabelElement->ComputePreferredSize();
        fLabelElement->SetFlags(fLabelElement->Flags() | kCollapsesWhenHidden);
        ClearProperties(fLabelElement);
        if (fLabelWidth <= 0) {
            fLabelElement->SetLayoutProperty(0x0112, 10);
        } else {
            fLabelElement->SetSizeLimits(10, 1000, 1, 1000, kWeightFixed, 0.5f);
            fLabelElement->SetLayoutProperty(0x0135, fLabelWidth);
        }
        fLabelElement->SetLayoutProperty(0x0C10, 0);
        fLabelElement->SetLayoutProperty(0x3020, 0);
        AddChild(fLabelElement, 0);
    }
    if ((fFlags & (kChooserButtonsOneRow | kChooserButtonsWrap | kChooserButtonsWrapWidest |
                   kChooserButtonsTwoColumns)) != 0) {
        uint32 groupMode = (fFlags & kChooserTabLook) != 0 ? uint32(kGroupTabLook) : 0u;
        if ((fFlags & kChooserSmallFont) != 0)
            groupMode |= uint32(kGroupSmallFont);
        // When several layout flags are set, the first match wins: two columns, one row, wrap to
        // the widest, then wrap to half. A chooser with both the one-row and the wrap flag gets
        // one row.
        if ((fFlags & kChooserButtonsTwoColumns) != 0)
            groupMode |= uint32(kGroupTwoColumns);
        else if ((fFlags & kChooserButtonsOneRow) != 0)
            groupMode |= uint32(kGroupOneRow);
        else if ((fFlags & kChooserButtonsWrapWidest) != 0)
            groupMode |= uint32(kGroupWrapWidest);
        else
            groupMode |= uint32(kGroupWrapHalf);
        // A lone entry in kModeOne is treated differently from a real choice, because its button
        // has to be able to go off again; ButtonPressed turns that into Choice::kEmpty.
        fGroup = new UIButtonGroup(groupMode, fMode == kModeOne && CountEntries() != 1, 0, 0, 0,
                                   0, (fFlags & kChooserGroupSetsPadding) == 0);
        for (int32 i = 0; i < CountEntries(); i++) {
            PString text;
            bool heading = false;
            if (!ButtonEntry(i, &text, &heading))
                continue;
            if (heading) {
                auto* title = new UIString(text.String(), nullptr, UIString::kLabelColor, true);
                title->ComputePreferredSize();
                fGroup->AddChild(title);
                continue;
            }
            PMessage message = EntryMessage(this, EntryRecord(i));
            auto* button = new UIButton(text.String(), &message, &EntryButtonHandler);
            if ((fFlags & kChooserHalfPadding) != 0) {
                const float half = PFontManager::GetScaledFontSize(0.5f);
                if (half >= 0)
                    button->paddingXOverride = half;
            }
            fGroup->AddChild(button);
        }
        fGroup->MeasureChildren();
        adopt(fGroup, kShownGroup);
    }
    if ((fFlags & kChooserMenu) != 0) {
        fMenuField = new UIMenuField(new UIPopUp, fMode == kModeOne ? 0x3u : 0x800u);
        FillMenu();
        // Discards the pending rebuild, as the menu has just been filled; otherwise the
        // UpdateButtons call at the end would empty it and fill it again.
        TakeMenuRebuild();
        UIMenuField* field = fMenuField;
        field->SetChoiceCallback(
            [this](UIMenuField* chosenIn, UIMenuItem* item) { MenuChosen(chosenIn, item); });
        // LayoutChildren judges the menu by its minimum width, so the fixed minimum of 40 set
        // below has to count and not the width of the content.
        field->SetFlags(field->Flags() & ~kMinWidthFromContent);
        if (fMode != kModeOne)
            field->SetLabel("Select");
        if ((fFlags & kChooserMenuFixedSize) != 0)
            field->SetFlags(field->Flags() & ~kFollowsSize);
        float offset = 0;
        const float line = PFontManager::Get()->GetLineHeight(&offset, nullptr);
        field->SetSizeLimits(40, 64000, 1, line >= 0 ? line : -1, 0, 0);
        field->MeasureChildren();
        adopt(field, kShownMenu);
    }
    // A check box can express only one entry as on or off, or two as unchecked and checked, so any
    // other count gets none. Its message carries no record, because CheckBoxClicked works from the
    // number of entries.
    if ((fFlags & (kChooserCheckBox | kChooserLabelInCheckBox)) != 0 &&
        (CountEntries() == 1 || CountEntries() == 2)) {
        PMessage message(uint32(0));
        message.AddPointer("control", this);
        fCheckBox = new UICheckBox((fFlags & kChooserLabelInCheckBox) != 0 ? fLabel.String() : "",
                                   &message, &CheckBoxHandler);
        fCheckBox->SetFlags(fCheckBox->Flags() | kMaxSizeFromContent);
        fCheckBox->behaviour = kButtonToggle;
        fCheckBox->kind = kButtonKindCheck;
        fCheckBox->selectedBackgroundColor = kSelectedBackground;
        fCheckBox->SetSizeLimits(-1, -1, -1, -1, kWeightFixed, 0);
        fCheckBox->MeasureChildren();
        adopt(fCheckBox, kShownCheckBox);
    }
    AddChild(new UIElement(PRect{0, 0, 1, 1}, nullptr, 0, 1, 1, 1, 1, 1));
    fShown = first;
    // All controls were added visible, so the ones not chosen are hidden here. fShown has to be
    // set before UpdateButtons, which does nothing while it is kShownNone.
    for (int32 control : {kShownGroup, kShownMenu, kShownCheckBox})
        if (control != fShown)
            ShowControl(control, false);
    UpdateButtons();
}

// Gives null both for a control that was not built and for kShownNone, so callers have to test the
// result.
UIElement* UIUniversalControllerBase::Control(int32 control) const
{
    switch (control) {
    case kShownGroup:
        return fGroup;
    case kShownMenu:
        return fMenuField;
    case kShownCheckBox:
        return fCheckBox;
    default:
        return nullptr;
    }
}

// Shows or hides one built control, each at most once relative to the controller.
void UIUniversalControllerBase::ShowControl(int32 control, bool show)
{
    UIElement* element = Control(control);
    if (element == nullptr)
        return;
    // Checking first keeps Show and Hide balanced; a second Hide would need a second Show before
    // the control came back.
    const bool hidden = IsHiddenIn(element, this);
    if (show && hidden)
        element->Show();
    else if (!show && !hidden) {
        // Calling through UIButton makes sure that its version of Hide runs for a button, whether
        // or not the method is virtual.
        if (auto* button = dynamic_cast<UIButton*>(element))
            button->Hide();
        else
            element->Hide();
    }
}

// The label's limits for the label beside the control (row) or above it (column).
void UIUniversalControllerBase::PlaceLabel(int32 layoutMode)
{
    if (fLabelElement == nullptr)
        return;
    if (layoutMode == kLayoutRow)
        fLabelElement->SetSizeLimits(10, 1000, 1, 1000, kWeightFixed, 0.5f);
    else
        fLabelElement->SetSizeLimits(fLabelWidth > 0 ? 10 : 1, 1000, 1, 1000, kWeightFixed, 0);
    // A fixed label width is held in layout properties, so they are cleared and written again in
    // the form used at the first build.
    if (fLabelWidth > 0) {
        ClearProperties(fLabelElement);
        fLabelElement->SetLayoutProperty(0x0135, fLabelWidth);
        fLabelElement->SetLayoutProperty(0x0C10, 0);
        fLabelElement->SetLayoutProperty(0x3020, 0);
    }
}

// Makes at most one kind of change per call and then returns true before the base class places
// anything; the base class does the placing only once the label's position and the shown control
// are settled.
bool UIUniversalControllerBase::LayoutChildren(float width, float height)
{
    float room = width;
    if (fLabelElement != nullptr)
        room -= fLabelElement->PreferredWidth();
    // In this mode the label moves above the control when fewer than 10 units remain beside it; in
    // the other mode it is hidden instead and comes back when there is room.
    if (fNarrowLabel == NarrowLabel::kMoveAbove) {
        const int32 layoutMode = room >= kLeastRoom ? kLayoutRow : kLayoutColumn;
        if (layoutMode != LayoutMode()) {
            SetLayoutMode(layoutMode);
            PlaceLabel(layoutMode);
            return true;
        }
    } else if (fLabelElement != nullptr) {
        const bool hidden = IsHiddenIn(fLabelElement, this);
        if (room >= kLeastRoom) {
            if (hidden) {
                fLabelElement->Show();
                return true;
            }
        } else if (!hidden) {
            fLabelElement->Hide();
            return true;
        }
    }
    int32 candidate = kShownNone;
    float best = 0;
    // The widest control that is narrower than the room wins, and an exact fit does not count.
    // With a group of 180, a menu of 40 and a check box of 16, a room of 200 takes the group, 140
    // the menu and 30 the check box. The group is judged by its preferred width, the other two by
    // their minimum.
    if (fGroup != nullptr && fGroup->PreferredWidth() < room) {
        best = fGroup->PreferredWidth();
        candidate = kShownGroup;
    }
    if (fMenuField != nullptr && fMenuField->MinWidth() < room && fMenuField->MinWidth() > best) {
        best = fMenuField->MinWidth();
        candidate = kShownMenu;
    }
    if (fCheckBox != nullptr && fCheckBox->MinWidth() < room && fCheckBox->MinWidth() > best)
        candidate = kShownCheckBox;
    if (candidate == fShown && candidate != kShownNone)
        return UIElement::LayoutChildren(width, height);
    // Nothing is hidden here, so the last control stays on screen, but UpdateButtons and
    // FrameChanged do nothing until a control fits again.
    if (candidate == kShownNone) {
        fShown = kShownNone;
        return true;
    }
    ShowControl(candidate, true);
    // Every other control goes, also one left on screen while none fitted.
    for (int32 control : {kShownGroup, kShownMenu, kShownCheckBox})
        if (control != candidate)
            ShowControl(control, false);
    // SetEnabled reaches only the control shown at the time, so one that comes on screen later has
    // to catch up here.
    if (fPendingEnabled != -1)
        ApplyEnabled(Control(candidate), fPendingEnabled != 0);
    fShown = candidate;
    // Needs the new fShown. It also brings in value changes that were skipped while no control
    // fitted.
    UpdateButtons();
    return true;
}

// A negative preferred width marks a controller not measured yet, and that is when the controls
// are built. The base class measures the children first, because the minimum is then taken from
// one of them: the check box if there is one, else the menu, else the group. This lets the
// controller shrink far enough for LayoutChildren to switch to a narrower control.
void UIUniversalControllerBase::MeasureChildren()
{
    if (PreferredWidth() < 0)
        SetupElementsForWidth(300);
    UIElement::MeasureChildren();
    float minimum = MinWidth();
    if (fCheckBox != nullptr)
        minimum = fCheckBox->PreferredWidth();
    else if (fMenuField != nullptr)
        minimum = fMenuField->MinWidth();
    else if (fGroup != nullptr)
        minimum = fGroup->MinWidth();
    SetLiveLimits(minimum, 64000, MinHeight(), MaxHeight());
    ClampSizes();
}

void UIUniversalControllerBase::FrameChanged()
{
    if (fShown == kShownNone)
        return;
    if (fGroup != nullptr)
        for (int32 i = 0; i < fGroup->CountChildren(); i++)
            fGroup->ChildAt(i)->ComputePreferredSize();
    if (fMenuField != nullptr)
        fMenuField->ComputePreferredSize();
    if (fCheckBox != nullptr)
        fCheckBox->ComputePreferredSize();
}

// Brings every built control up to date, not just the visible one, so that a later switch shows
// the right state. With kShownNone it returns at once, and a pending menu rebuild stays pending.
void UIUniversalControllerBase::UpdateButtons()
{
    if (fShown == kShownNone)
        return;
    const bool inert = ModeIsInert();
    if (fGroup != nullptr && !inert) {
        for (int32 i = 0; i < fGroup->CountChildren(); i++) {
            auto* button = dynamic_cast<UIButton*>(fGroup->ChildAt(i));
            const int32 index =
                button != nullptr && button->Message() != nullptr
                    ? IndexOfRecord(button->Message()->FindPointer("ui_value_info"))
                    : -1;
            // Headings in the group are not buttons and have no entry, so they end up here with
            // -1.
            if (index < 0)
                continue;
            button->SetValue(IsOn(index) ? 1 : 0);
            PString text;
            bool heading = false;
            if (ButtonEntry(index, &text, &heading) && !heading && button->Label() != text)
                button->SetLabelString(text);
        }
    }
    if (fMenuField != nullptr) {
        UIPopUp* popUp = fMenuField->GetPopUp();
        // The flag is taken only when a menu exists, and the refill happens in inert mode as well;
        // only the marks are left out then. The menu must be emptied before FillMenu, which
        // appends.
        if (TakeMenuRebuild()) {
            while (popUp->CountItems() > 0)
                popUp->RemoveFirstItem();
            popUp->SetBuilt(false);
            FillMenu();
        }
        for (int32 i = 0; i < popUp->CountItems() && !inert; i++) {
            UIMenuItem* item = popUp->ItemAt(i);
            if (item->Message() == nullptr)
                continue;
            const int32 index = IndexOfRecord(item->Message()->FindPointer("ui_value_info"));
            if (index >= 0)
                UIMenuItem::SetMarked(item, IsOn(index));
        }
        // Comes after the marks have been set, so that the field's text can follow them.
        fMenuField->UpdateLabel();
    }
    if (fCheckBox != nullptr && RefreshesCheckBox()) {
        // With two entries the box is unchecked only for an exact match with entry 0. For entries
        // 5 and 9, the value 5 gives unchecked, and 9 gives checked, as does a value that matches
        // neither.
        if (CountEntries() == 2)
            fCheckBox->SetValue(EntryMatches(0, false) ? 0 : 1);
        else if (CountEntries() == 1)
            fCheckBox->SetValue(ValueIsFlagOf(0) ? 1 : 0);
    }
}

// Without a window the controls are refreshed only if the caller asks for it. With one, membership
// is looked up under the window's lock, and the refresh is dropped if the window no longer holds
// this controller.
void UIUniversalControllerBase::RefreshAfterChange(bool outsideWindow)
{
    auto* window = dynamic_cast<UIWindowBase*>(Window());
    if (window == nullptr) {
        if (outsideWindow)
            UpdateButtons();
        return;
    }
    if (window->IsAlive() && window->LockWindow()) {
        const bool held = window->ContainsElement(this);
        window->UnlockWindow();
        if (!held)
            return;
    }
    UpdateButtons();
}

// The button's value is already the new one here. Mask mode adds or removes just this entry's
// bits, and a lone button going off empties the value; any other press chooses the entry's value.
void UIUniversalControllerBase::ButtonPressed(UIButton* button)
{
    const int32 index = button->Message() != nullptr
                            ? IndexOfRecord(button->Message()->FindPointer("ui_value_info"))
                            : -1;
    if (index < 0 || ModeIsInert())
        return;
    const bool on = button->Value() != 0;
    if (fMode == kModeToggle)
        SetEntryFlag(index, on);
    else if (fMode == kModeMask)
        Choose(index, on ? Choice::kSetBits : Choice::kClearBits);
    else if (CountEntries() == 1 && !on)
        Choose(index, Choice::kEmpty);
    else
        Choose(index, Choice::kEntryValue);
}

// The reverse of the mapping in UpdateButtons: for two entries, checked chooses entry 1 and
// unchecked entry 0; a single entry has its flag set.
void UIUniversalControllerBase::CheckBoxClicked()
{
    const bool on = fCheckBox != nullptr && fCheckBox->Value() != 0;
    if (CountEntries() == 2)
        Choose(on ? 1 : 0, Choice::kEntryValue);
    else if (CountEntries() == 1)
        SetEntryFlag(0, on);
}

// Mask mode flips the entry's bits in the current value and does not consult the item's mark,
// whereas toggle mode takes the mark as the new flag.
void UIUniversalControllerBase::MenuChosen(UIMenuField*, UIMenuItem* item)
{
    const int32 index = item->Message() != nullptr
                            ? IndexOfRecord(item->Message()->FindPointer("ui_value_info"))
                            : -1;
    if (index < 0 || ModeIsInert())
        return;
    if (fMode == kModeToggle)
        SetEntryFlag(index, item->IsMarked()); // the entry's new mark
    else if (fMode == kModeMask)
        Choose(index, Choice::kToggleBits);
    else
        Choose(index, Choice::kEntryValue);
}

// The wish is stored even when no control is shown, so that SetupElementsForWidth and
// LayoutChildren can apply it later. The element's own state is changed only if it differs, which
// avoids a needless redraw.
void UIUniversalControllerBase::SetEnabled(bool enabled)
{
    if (UIElement* shown = Control(fShown))
        ApplyEnabled(shown, enabled);
    fPendingEnabled = enabled ? 1 : 0; // for the controls built or shown later
    if (IsEnabled() != enabled) {
        UIElement::SetEnabled(enabled);
        InvalidateFrame();
    }
}

// ---- the int32 chooser ----

UIUniversalController::UIUniversalController(int32 mode, uint32 flags)
    : UIUniversalControllerBase(mode, flags, NarrowLabel::kHide, false)
{
}

UIUniversalController::~UIUniversalController() = default;

// The new record's address is what identifies the entry later on. The menu is not touched here,
// only marked for a refill, which the next effective UpdateButtons carries out; adding many values
// thus costs one refill.
UIUniversalController* UIUniversalController::AddValue(const char* label, int32 value)
{
    auto* info = new ui_value_info;
    info->label.SetTo(label);
    info->value = value;
    fValues.AddItem(info);
    fRebuildMenu = true;
    return this;
}

// The variable is borrowed and written on each change, so it has to outlive the controller or be
// replaced with null first. Its current content becomes the value without a callback or a refresh;
// null just cuts the link and keeps the value.
void UIUniversalController::SetVariable(int32* variable)
{
    fVariable = variable;
    if (variable != nullptr)
        fValue = *variable;
}

// With `bits`, one shared bit is enough: entry 6 matches the value 2. An entry of 0 therefore
// never matches that way.
bool UIUniversalController::EntryMatches(int32 index, bool bits) const
{
    const int32 value = fValues.ItemAt(index)->value;
    return bits ? (value & Value()) != 0 : value == Value();
}

// Compares the value with the low byte of the entry's state; a state of 0x101 matches the value 1.
bool UIUniversalController::ValueIsFlagOf(int32 index) const
{
    return Value() == (fValues.ItemAt(index)->state & 0xFF);
}

// Reading the flag also clears it, so one request leads to one refill.
bool UIUniversalController::TakeMenuRebuild()
{
    const bool rebuild = fRebuildMenu;
    fRebuildMenu = false;
    return rebuild;
}

// Starting from the value 3, setting entry 4 gives 7, and clearing it again gives 3. Toggling
// flips each bit on its own, so entry 3 turns the value 1 into 2. The work is done unsigned, so
// the top bit needs no special care.
void UIUniversalController::Choose(int32 index, Choice choice)
{
    const uint32 bits = uint32(fValues.ItemAt(index)->value);
    const uint32 current = uint32(Value());
    switch (choice) {
    case Choice::kEntryValue:
        ChangeValue(int32(bits));
        break;
    case Choice::kEmpty:
        ChangeValue(0);
        break;
    case Choice::kSetBits:
        ChangeValue(int32(current | bits));
        break;
    case Choice::kClearBits:
        ChangeValue(int32(current & ~bits));
        break;
    case Choice::kToggleBits:
        ChangeValue(int32(current ^ bits));
        break;
    }
}

// For changes made by the program: it stores and refreshes but does not call the callback, unlike
// ChangeValue.
void UIUniversalController::SetValue(int32 value)
{
    if (fVariable != nullptr)
        *fVariable = value;
    fValue = value;
    UpdateButtons();
}

// For changes made by the user. The variable and fValue are written before the callback, so the
// callback already sees the new value; the controls are refreshed last.
void UIUniversalController::ChangeValue(int32 value)
{
    if (fVariable != nullptr)
        *fVariable = value;
    fValue = value;
    // Has to be taken before the callback, because afterwards the controller may be gone and could
    // not be asked. The shared pointer keeps the flag itself alive.
    const std::shared_ptr<const bool> alive = AliveFlag();
    if (fCallback) {
        const Callback callback = fCallback; // outlives a report that removes the controller
        callback(this, ui_action_change);
    }
    if (*alive) // the report may have removed the controller
        RefreshAfterChange(false);
}

// The universal value chooser. Every control the flags allow is built once, and the placing
// pass shows the widest that fits, hiding the one shown before; when none fits the shown
// control becomes -1 and the controls stay as they were until one fits again.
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

constexpr uint32 kCollapsesWhenHidden = 0x4000000;
constexpr uint32 kFollowsSize = 0x3000;
constexpr uint32 kMinWidthFromContent = 0x40000;
constexpr uint32 kMaxSizeFromContent = 0x300000;
constexpr uint32 kSelectedBackground = 0xC00000;

UIUniversalController* ControllerOf(const PMessage* message)
{
    return message != nullptr
               ? static_cast<UIUniversalController*>(message->FindPointer("control"))
               : nullptr;
}

bool GroupButtonHandler(UIButton* button, PPoint*, int32, int32, int32)
{
    UIElement* group = button->Parent();
    if (auto* controller =
            dynamic_cast<UIUniversalController*>(group != nullptr ? group->Parent() : nullptr))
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

bool IsHiddenIn(const UIElement* child, const UIElement* parent)
{
    return child->HideLevel() > parent->HideLevel();
}

} // namespace

UIUniversalController::UIUniversalController(int32 mode, uint32 flags)
    : UIElement(kLayoutRow, nullptr), fMode(mode), fFlags(flags)
{
    SetSpacing(0);
}

UIUniversalController::~UIUniversalController() = default;

UIUniversalController* UIUniversalController::AddValue(const char* label, int32 value)
{
    auto* info = new ui_value_info;
    info->label.SetTo(label);
    info->value = value;
    fValues.AddItem(info);
    fRebuildMenu = true;
    return this;
}

void UIUniversalController::SetVariable(int32* variable)
{
    fVariable = variable;
    if (variable != nullptr)
        fValue = *variable;
}

bool UIUniversalController::IsOn(const ui_value_info* info) const
{
    switch (fMode) {
    case kModeToggle:
        return (info->state & 0xFF) != 0;
    case kModeMask:
        return (info->value & Value()) != 0;
    default:
        return info->value == Value();
    }
}

void UIUniversalController::FillMenu()
{
    UIPopUp* popUp = fMenuField->GetPopUp();
    for (int32 i = 0; i < fValues.Count(); i++) {
        PMessage message('uvch');
        message.AddPointer("control", this);
        message.AddPointer("ui_value_info", fValues.ItemAt(i));
        popUp->AddItem(new UIMenuItem(fValues.ItemAt(i)->label.String(), &message));
    }
}

void UIUniversalController::SetupElementsForWidth(float)
{
    DeleteAllChildren(false);
    fGroup = nullptr;
    fMenuField = nullptr;
    fCheckBox = nullptr;
    fLabelElement = nullptr;
    int32 first = kShownNone;
    auto adopt = [&](UIElement* control, int32 which) {
        control->SetFlags(control->Flags() | kCollapsesWhenHidden);
        AddChild(control);
        if (fPendingEnabled != -1) {
            if (auto* button = dynamic_cast<UIButton*>(control))
                button->SetEnabled(fPendingEnabled != 0);
            else if (auto* group = dynamic_cast<UIButtonGroup*>(control))
                group->SetEnabled(fPendingEnabled != 0);
        }
        if (first == kShownNone)
            first = which;
    };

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
    if ((fFlags & (kChooserButtonsOneRow | kChooserButtonsWrap | kChooserButtonsWrapWidest)) != 0) {
        const uint32 look = (fFlags & kChooserTabLook) != 0 ? uint32(kGroupTabLook) : 0u;
        uint32 wrap = uint32(kGroupWrapHalf);
        if ((fFlags & kChooserButtonsOneRow) != 0)
            wrap = uint32(kGroupOneRow);
        else if ((fFlags & kChooserButtonsWrapWidest) != 0)
            wrap = uint32(kGroupWrapWidest);
        const uint32 groupMode = look | wrap;
        fGroup = new UIButtonGroup(groupMode, fMode == kModeOne && fValues.Count() != 1, 0, 0, 0, 0,
                                   (fFlags & kChooserGroupSetsPadding) == 0);
        for (int32 i = 0; i < fValues.Count(); i++) {
            auto* button = new UIButton(fValues.ItemAt(i)->label.String(),
                                        static_cast<const PMessage*>(nullptr), &GroupButtonHandler);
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
        fRebuildMenu = false;
        UIMenuField* field = fMenuField;
        field->SetChoiceCallback(
            [this](UIMenuField* chosenIn, UIMenuItem* item) { MenuChosen(chosenIn, item); });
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
    if ((fFlags & (kChooserCheckBox | kChooserLabelInCheckBox)) != 0 &&
        (fValues.Count() == 1 || fValues.Count() == 2)) {
        PMessage message('uvcb');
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
    for (int32 control : {kShownGroup, kShownMenu, kShownCheckBox})
        if (control != fShown)
            ShowControl(control, false);
    UpdateButtons();
}

// Shows or hides one built control, each at most once relative to the controller.
void UIUniversalController::ShowControl(int32 control, bool show)
{
    UIElement* element = control == kShownGroup ? static_cast<UIElement*>(fGroup)
                         : control == kShownMenu ? static_cast<UIElement*>(fMenuField)
                                                 : static_cast<UIElement*>(fCheckBox);
    if (element == nullptr)
        return;
    const bool hidden = IsHiddenIn(element, this);
    if (show && hidden)
        element->Show();
    else if (!show && !hidden) {
        if (auto* button = dynamic_cast<UIButton*>(element))
            button->Hide();
        else
            element->Hide();
    }
}

bool UIUniversalController::LayoutChildren(float width, float height)
{
    float room = width;
    if (fLabelElement != nullptr) {
        room -= fLabelElement->PreferredWidth();
        const bool hidden = IsHiddenIn(fLabelElement, this);
        if (room >= 10) {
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
    if (candidate == kShownNone) {
        fShown = kShownNone;
        return true;
    }
    ShowControl(candidate, true);
    if (fShown != kShownNone)
        ShowControl(fShown, false);
    fShown = candidate;
    return true;
}

void UIUniversalController::MeasureChildren()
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

void UIUniversalController::FrameChanged()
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

void UIUniversalController::UpdateButtons()
{
    if (fShown == kShownNone)
        return;
    if (fGroup != nullptr) {
        for (int32 i = 0; i < fGroup->CountChildren() && i < fValues.Count(); i++)
            if (auto* button = dynamic_cast<UIButton*>(fGroup->ChildAt(i)))
                button->SetValue(IsOn(fValues.ItemAt(i)) ? 1 : 0);
    }
    if (fMenuField != nullptr) {
        UIPopUp* popUp = fMenuField->GetPopUp();
        if (fRebuildMenu) {
            while (popUp->CountItems() > 0)
                popUp->RemoveFirstItem();
            popUp->SetBuilt(false);
            FillMenu();
            fRebuildMenu = false;
        }
        for (int32 i = 0; i < popUp->CountItems(); i++) {
            UIMenuItem* item = popUp->ItemAt(i);
            if (item->Message() == nullptr)
                continue;
            auto* info = static_cast<ui_value_info*>(item->Message()->FindPointer("ui_value_info"));
            if (info != nullptr)
                UIMenuItem::SetMarked(item, IsOn(info));
        }
        fMenuField->UpdateLabel();
    }
    if (fCheckBox != nullptr) {
        if (fValues.Count() == 2)
            fCheckBox->SetValue(Value() != fValues.ItemAt(0)->value ? 1 : 0);
        else if (fValues.Count() == 1)
            fCheckBox->SetValue(Value() == (fValues.ItemAt(0)->state & 0xFF) ? 1 : 0);
    }
}

void UIUniversalController::SetValue(int32 value)
{
    if (fVariable != nullptr)
        *fVariable = value;
    fValue = value;
    UpdateButtons();
}

void UIUniversalController::ChangeValue(int32 value)
{
    if (fVariable != nullptr)
        *fVariable = value;
    fValue = value;
    if (fCallback)
        fCallback(this, 0);
    auto* window = dynamic_cast<UIWindowBase*>(Window());
    if (window == nullptr)
        return; // outside any window nothing is refreshed
    if (window->IsAlive() && window->LockWindow()) {
        const bool held = window->ContainsElement(this);
        window->UnlockWindow();
        if (!held)
            return;
    }
    UpdateButtons();
}

void UIUniversalController::ButtonPressed(UIButton* button)
{
    int32 index = -1;
    for (int32 i = 0; fGroup != nullptr && i < fGroup->CountChildren(); i++)
        if (fGroup->ChildAt(i) == button)
            index = i;
    ui_value_info* info = fValues.ItemAt(index);
    if (info == nullptr)
        return;
    const bool on = button->Value() != 0;
    if (fMode == kModeToggle) {
        info->state = on ? 1 : 0;
    } else if (fMode == kModeMask) {
        ChangeValue(on ? (Value() | info->value) : (Value() & ~info->value));
    } else if (fValues.Count() == 1 && !on) {
        ChangeValue(0);
    } else {
        ChangeValue(info->value);
    }
}

void UIUniversalController::CheckBoxClicked()
{
    const bool on = fCheckBox != nullptr && fCheckBox->Value() != 0;
    if (fValues.Count() == 2)
        ChangeValue(fValues.ItemAt(on ? 1 : 0)->value);
    else if (fValues.Count() == 1)
        fValues.ItemAt(0)->state = on ? 1 : 0;
}

void UIUniversalController::MenuChosen(UIMenuField* field, UIMenuItem* item)
{
    auto* info = item->Message() != nullptr
                     ? static_cast<ui_value_info*>(item->Message()->FindPointer("ui_value_info"))
                     : nullptr;
    if (info == nullptr)
        return;
    if (fMode == kModeToggle)
        info->state = item->IsMarked() ? 1 : 0; // the entry's new mark
    else if (fMode == kModeMask)
        ChangeValue(info->value ^ Value());
    else
        ChangeValue(info->value);
}

void UIUniversalController::SetEnabled(bool enabled)
{
    switch (fShown) {
    case kShownGroup:
        fGroup->SetEnabled(enabled);
        break;
    case kShownMenu:
        fMenuField->SetEnabled(enabled);
        break;
    case kShownCheckBox:
        fCheckBox->SetEnabled(enabled);
        break;
    default:
        fPendingEnabled = enabled ? 1 : 0;
        break;
    }
    if (IsEnabled() != enabled) {
        UIElement::SetEnabled(enabled);
        InvalidateFrame();
    }
}

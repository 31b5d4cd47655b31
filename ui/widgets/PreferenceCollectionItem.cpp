// Preference items. The constructor reads its choices from a C argument list, as the
// editor's declarations pass them: pairs of a label and an int, ended by a null label or by
// the ":"-tooltip.
#include "ui/widgets/PreferenceCollectionItem.h"

#include <cstdarg>
#include <cstring>

#include "ui/widgets/UILabelGroup.h"
#include "ui/widgets/UITextControl.h"
#include "ui/widgets/UIUniversalController.h"

namespace {

// Turns preference items, each bound to a variable, into controls. An item joins a collection when
// constructed and leaves it when destroyed; a panel walks one section with ItemAt and calls
// GenerateUI on each item. Type, textVariable and changeCallback are not constructor arguments, so
// they must be set before GenerateUI, which reads them once. The controls it wires keep the
// variable's address, so that variable must outlive them.
constexpr float kTextFieldWidth = 200;

UIElement* Wrapped(const char* label, float labelWidth, UIElement* control)
{
    auto* row = new UIElement(kLayoutRow, nullptr);
    row->AddChild(new UILabelGroup(label, labelWidth, control));
    return row;
}

} // namespace

PreferenceCollectionItem* PreferenceCollection::ItemAt(const char* wanted, int32 index) const
{
    int32 seen = 0;
    for (int32 i = 0; i < fItems.Count(); i++) {
        PreferenceCollectionItem* item = fItems.ItemAt(i);
        // The count rises only on a section match, because && skips seen++ otherwise: with
        // sections A, B, A, index 1 of "A" gives the third item. A null section finds items whose
        // section is empty.
        if (item->section == (wanted != nullptr ? wanted : "") && seen++ == index)
            return item;
    }
    return nullptr;
}

PreferenceCollection* PreferenceCollection::Shared()
{
    // Built on first use, so an item that is itself a static object can join during start-up, and
    // the collection is still there when that item is destroyed.
    static PreferenceCollection shared;
    return &shared;
}

PreferenceCollectionItem::PreferenceCollectionItem(PreferenceCollection* owner, void* value,
                                                   const char* sectionName,
                                                   const char* labelText, const char* firstLabel,
                                                   int32 firstValue, ...)
    : variable(value), fOwner(owner != nullptr ? owner : PreferenceCollection::Shared())
{
    section.SetTo(sectionName);
    label.SetTo(labelText);
    auto* first = new PCIState;
    first->label.SetTo(firstLabel);
    first->value = firstValue;
    choices.AddItem(first);
    va_list arguments;
    va_start(arguments, firstValue);
    for (;;) {
        // The label is tested before its int is read, since neither ending has a value after it.
        // The closing null must be passed as a pointer, not a plain 0.
        const char* choiceLabel = va_arg(arguments, const char*);
        if (choiceLabel == nullptr)
            break;
        if (choiceLabel[0] == ':') {
            tooltip.SetTo(choiceLabel + 1);
            break;
        }
        auto* choice = new PCIState;
        choice->label.SetTo(choiceLabel);
        choice->value = va_arg(arguments, int32);
        choices.AddItem(choice);
    }
    va_end(arguments);
    fOwner->Add(this);
}

PreferenceCollectionItem::~PreferenceCollectionItem()
{
    // The owner is used here again, so it must outlive its items.
    fOwner->Remove(this);
}

UIElement* PreferenceCollectionItem::GenerateUI(float labelWidth)
{
    auto chooser = [&](int32 mode, uint32 flags, bool onOff) {
        auto* controller = new UIUniversalController(mode, flags);
        controller->SetLabel(label.String());
        controller->SetLabelWidth(labelWidth);
        if (!tooltip.IsEmpty())
            controller->SetPopUpHelp(tooltip.String());
        if (onOff) {
            // The item's own choices are ignored here; the variable gets 0 or 1.
            controller->AddValue("off", 0)->AddValue("on", 1);
        } else {
            for (int32 i = 0; i < choices.Count(); i++)
                controller->AddValue(choices.ItemAt(i)->label.String(), choices.ItemAt(i)->value);
        }
        // Choosers need `variable` to point to an int32.
        controller->SetVariable(static_cast<int32*>(variable));
        controller->UpdateButtons();
        if (changeCallback) {
            // Copied because capturing the member would capture `this`, tying the handler to the
            // item's lifetime.
            ChangeCallback callback = changeCallback;
            controller->SetCallback([callback](UIUniversalController* changed, ui_action) {
                callback(changed->Value());
            });
        }
        return controller;
    };
    switch (type) {
    case kPreferenceOnOff:
        return chooser(UIUniversalController::kModeOne, kChooserCheckBox, true);
    case kPreferenceChoice:
        return chooser(UIUniversalController::kModeOne, kChooserMenu | kChooserButtonsOneRow, false);
    case kPreferenceMask:
        return chooser(UIUniversalController::kModeMask, kChooserMenu | kChooserButtonsOneRow,
                       false);
    case kPreferenceText: {
        auto* field = new UITextControl("", 0xC3);
        field->SetText(textVariable != nullptr ? textVariable->String() : "", "");
        field->SetLayoutProperty(0x0100, kTextFieldWidth);
        if (!tooltip.IsEmpty())
            field->SetPopUpHelp(tooltip.String());
        PString* text = textVariable;
        ChangeCallback callback = changeCallback;
        field->SetEditedHandler([text, callback](UITextControl* edited) {
            if (text != nullptr)
                text->SetTo(edited->GetText());
            // Text has no int value, so the callback gets 0 and must read the string, which is
            // already updated.
            if (callback)
                callback(0);
        });
        if (label == "nolabel")
            return field;
        return Wrapped(label.String(), labelWidth, field);
    }
    default:
        return nullptr; // integer, real and small-choice items need the value selectors
    }
}

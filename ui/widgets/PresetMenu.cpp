// The preset menu. Every callback holds one shared record (store, group, callbacks, the
// column and the list) so rows can be removed and the menu closed from any of them. A row's
// button may delete its own row, and "Save as" closes the layer holding its own button, so
// an action deletes the very function object that runs it: the handlers below take their
// record by value, never from the dying capture, and the button's release handler returns
// straight after its action, so nothing touches the deleted elements.
#include "ui/widgets/PresetMenu.h"

#include <cstdio>
#include <memory>

#include "framework/MessageReporter.h"
#include "framework/Status.h"
#include "ui/core/PFontManager.h"
#include "ui/core/UIElement.h"
#include "ui/core/UIWindowBase.h"
#include "ui/widgets/UIBorder.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UIList.h"
#include "ui/widgets/UIListItem.h"
#include "ui/widgets/UIScrollGroup.h"
#include "ui/widgets/UIString.h"
#include "ui/widgets/UITextControl.h"
#include "ui/widgets/UIURLString.h"

namespace {

constexpr uint32 kHeadingColor = 0xFF0000;     // theme id
constexpr uint32 kRemoveHoverColor = 0xA30000; // theme id
constexpr uint32 kListFlagNoIndent = 0x2000;
constexpr char kSaveErrorCaption[] = "File Write Error";
constexpr char kSaveErrorFormat[] = "Cannot save preset file\n%s";

struct PresetMenuState {
    GenericPresetDB* store = nullptr;
    PString group;
    PresetLoadCallback load;
    PresetSaveCallback save;
    UIElement* column = nullptr; // borrowed: the layer owns it
    UIList* list = nullptr;      // null with 10 presets or fewer
};

UIWindowBase* WindowOf(const UIElement* element)
{
    return element != nullptr ? dynamic_cast<UIWindowBase*>(element->Window()) : nullptr;
}

void LoadPreset(std::shared_ptr<PresetMenuState> state, const GenericPreset* preset)
{
    UIWindowBase* window = WindowOf(state->column);
    const PRect frame = state->column->Frame();
    if (state->load(preset->group, preset->name) && window != nullptr)
        window->CloseTopModalLayer();
    if (window != nullptr)
        window->Invalidate(frame);
}

void RemovePreset(std::shared_ptr<PresetMenuState> state, const GenericPreset* preset,
                  UIElement* row, UIListItem* item)
{
    state->store->DeletePreset(preset->group, preset->name);
    if (state->list != nullptr && item != nullptr) {
        state->list->RemoveItem(item, true);
        state->list->Relayout(0, PPoint{});
    } else {
        state->column->DeleteChild(row, true);
        state->column->Relayout(0, PPoint{});
    }
}

void SaveAs(std::shared_ptr<PresetMenuState> state, UIButton* button, UITextControl* field)
{
    UIWindowBase* window = WindowOf(button);
    const layer_id layer = window != nullptr ? window->FindLayerOf(button) : 0;
    PString name;
    name.SetTo(field->GetText());
    PString failedPath;
    if (state->store->SaveNewPreset(state->group, name, state->save, &failedPath) != kOK) {
        if (!failedPath.IsEmpty()) {
            char text[1200];
            std::snprintf(text, sizeof(text), kSaveErrorFormat, failedPath.String());
            ShowMessageBox(kSaveErrorCaption, text, MessageBoxIcon::kWarning);
        }
        return; // the menu stays, so the user may try another name
    }
    if (window == nullptr || layer == 0)
        return;
    layer_info* info = nullptr;
    if (window->LockWindow()) {
        info = window->FindLayer(layer);
        window->UnlockWindow();
    }
    window->CloseLayer(info, true, true);
}

// One preset's row: the remove button, then the name.
// `item` receives the list row that will hold it; null for a row directly in the column.
UIElement* MakePresetRow(const std::shared_ptr<PresetMenuState>& state, GenericPreset* preset,
                         std::shared_ptr<UIListItem*> item)
{
    auto* row = new UIElement(1, nullptr);
    auto* remove = new UIButton("Remove preset", [state, preset, row, item](UIButton*) {
        RemovePreset(state, preset, row, item != nullptr ? *item : nullptr);
    });
    remove->SetIcon('clea', 'clea', true, "Remove preset", 0, 1.0f, 0, 0);
    remove->SetStyle(kRemoveHoverColor, -1, false);
    row->AddChild(remove);
    auto* name = new UIURLString(preset->name.String());
    name->SetClickHandler([state, preset](UIURLString*) { LoadPreset(state, preset); });
    row->AddChild(name);
    return row;
}

} // namespace

UIElement* BuildPresetMenu(GenericPresetDB* store, const PString& group, const char* title,
                           PresetLoadCallback load, PresetSaveCallback save)
{
    if (store == nullptr || !load || !save)
        return nullptr;
    auto state = std::make_shared<PresetMenuState>();
    state->store = store;
    state->group = group;
    state->load = std::move(load);
    state->save = std::move(save);

    auto* column = new UIElement(2, nullptr);
    column->SetSpacing(0);
    state->column = column;

    PString heading;
    if (title != nullptr && title[0] != '\0') {
        heading.SetTo(title);
    } else if (!group.IsEmpty()) {
        heading.SetTo(group.String());
        heading += " Presets";
    } else {
        heading.SetTo("Presets");
    }
    PFont* headingFont = PFontManager::Get()->GetSmallMediumFont();
    column->AddChild(new UIString(heading.String(), headingFont, kHeadingColor, false));
    if (headingFont != nullptr)
        headingFont->Release();

    const TList<GenericPreset*> presets = store->GetPresets(group);
    if (presets.Count() == 0) {
        auto* none = new UIString("(No presets found)", nullptr, kHeadingColor, false);
        none->alignment = 1;
        column->AddChild(none);
    } else if (presets.Count() > kMaxPlainPresetRows) {
        auto* list = new UIList;
        list->margin = 0;
        const bool noIndent = (list->listFlags & kListFlagNoIndent) != 0;
        list->indent = noIndent ? 0 : 12;
        list->rowGap = noIndent ? 0 : 2;
        list->SetSpacing(2);
        state->list = list;
        for (int32 i = 0; i < presets.Count(); i++) {
            auto item = std::make_shared<UIListItem*>(nullptr);
            UIElement* row = MakePresetRow(state, presets.ItemAt(i), item);
            *item = list->AddItem(new UIListItem(list, row));
        }
        list->LayoutItems(true);
        list->SetLayoutProperty(0x100, 240);
        list->SetLayoutProperty(0x200, 232);
        column->AddChild(new UIScrollGroup(16, "scroller", 0, 2, list));
    } else {
        for (int32 i = 0; i < presets.Count(); i++)
            column->AddChild(MakePresetRow(state, presets.ItemAt(i), nullptr));
    }

    column->AddChild(new UIBorder(1));

    auto* saveRow = new UIElement(1, nullptr);
    auto* field = new UITextControl(nullptr, 0);
    auto* saveButton =
        new UIButton("Save as", [state, field](UIButton* button) { SaveAs(state, button, field); });
    saveButton->SetPopUpHelp("Save current state as a preset");
    saveButton->cornerRounding = 0;
    saveButton->selectedCornerRounding = 0;
    field->SetHint("Preset name");
    field->SetText("New Preset");
    int32 width = 0, lineHeight = 0;
    PFont* font = PFontManager::Get()->GetDefaultFont();
    PFontManager::Get()->MeasureString("Preset NameXXX", 14, font, &width, &lineHeight);
    if (font != nullptr)
        font->Release();
    field->SetLayoutProperty(0x400, float(width));
    field->SetLayoutProperty(0x3020, 0);
    saveRow->AddChild(saveButton);
    saveRow->AddChild(field);
    column->AddChild(saveRow);
    return column;
}

// The "Keyboard Shortcuts" page of the Settings tab, the prompt that takes the next key
// press as an action's shortcut, the import of a shortcut file, and the key messages of the
// window, which reach the prompt or the registry.
//
// The prompt's states:
//   event                      prompt closed                 prompt open (key capture)
//   a row's button pressed     opens the prompt for its row  (the prompt is modal)
//   a key pressed              Escape closes the top modal   closes the prompt; the key and
//                              layer; then dispatched        modifiers become the shortcut
//                                                            (a conflict is only a notice)
//   "Set <Unassigned>"         —                             unassigns; closes the prompt
// Both actions then share a shortcut that conflicted; the first in dispatch order fires.
#include <atomic>

#include "editor/app/KestrovaEditor.h"
#include "framework/PMessage.h"
#include "framework/Status.h"
#include "ui/core/PFontManager.h"
#include "ui/core/UIKeyboard.h"
#include "ui/core/UIWindowBase.h"
#include "ui/widgets/UIBackground.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UIList.h"
#include "ui/widgets/UIListItem.h"
#include "ui/widgets/UIMenuField.h"
#include "ui/widgets/UIPopUp.h"
#include "ui/widgets/UIRoundedBackground.h"
#include "ui/widgets/UIScrollGroup.h"
#include "ui/widgets/UIString.h"
#include "ui/widgets/UIStringItem.h"

namespace {

constexpr const char* kButtonWidthText = "<<<<Ctrl+Shift+Right>>>>";
constexpr const char* kNameWidthText =
    "Toggle Between Composition View And Last Part/Line, Start Playback XX";
constexpr float kMaxButtonWidth = 1024;
constexpr int32 kListRowsBeforeShortcuts = 2; // the heading and the menu row
constexpr uint32 kNoticeColor = 0xFFEE6688;
constexpr uint32 kPromptBorderColor = 0xFF00FF00;

// Measured once per process: the widths follow the interface font of the first page built.
std::atomic<int32> sButtonWidth{0};

int32 MeasuredWidth(const char* text)
{
    PFontManager* fonts = PFontManager::Existing();
    return fonts != nullptr ? fonts->GetStringWidth(text) : 0;
}

} // namespace

UIElement* KestrovaEditor::GenerateShortcutsPanel()
{
    auto* page = new UIBackground(kWorkspaceColor);
    page->SetLayoutMode(kLayoutColumn);
    page->SetInsets(8, 16, 8, 16);
    auto* list = new UIList();
    list->SetSizeLimits(400, 64000, 440, 64000, 1.0f);
    page->AddChild(new UIScrollGroup(0, "prefscroller", None, After, list));
    fShortcutList = list;

    UIStringItem* heading = list->AddStringItem("Shortcuts", -1, nullptr, fBoldFont);
    heading->SetUnselectable();
    auto* popUp = new UIPopUp();
    popUp->AddItem(new UIMenuItem("Import...", int32('ShCI')));
    popUp->AddItem(new UIMenuItem("Export...", int32('ShCE')));
    popUp->AddItem(new UIMenuItem("Export HTML...", int32('ShCH')));
    popUp->AddItem(new UIMenuItem("Open HTML In Browser (1 Column)", int32('ShCB')));
    popUp->AddItem(new UIMenuItem("Open HTML In Browser (2 Columns)", int32('ShC2')));
    auto* menu = new UIMenuField("Shortcuts:", "Select... ", -1, popUp, 0);
    menu->SetPopUpHelp("Import or export keyboard shortcuts.");
    list->AddElement(menu);
    AddShortcutsToList(list);
    return page;
}

void KestrovaEditor::AddShortcutsToList(UIList* list)
{
    if (list == nullptr)
        return;
    int32 buttonWidth = sButtonWidth.load(std::memory_order_relaxed);
    if (buttonWidth <= 0) {
        buttonWidth = MeasuredWidth(kButtonWidthText);
        sButtonWidth.store(buttonWidth, std::memory_order_relaxed);
    }
    const float width = buttonWidth < kMaxButtonWidth ? float(buttonWidth) : kMaxButtonWidth;
    const int32 nameWidth = MeasuredWidth(kNameWidthText);

    const uint32 shown[] = {kMainFocusGroup};
    for (const uint32 group : shown) {
        list->AddStringItem(fShortcuts->FocusGroupName(group).String(), -1, nullptr, fBoldFont)
            ->SetUnselectable();
        for (int32 i = 0; i < fShortcuts->CountActions(); i++) {
            const action_info* action = fShortcuts->ActionAt(i);
            if (action->focusID != group)
                continue;
            auto* row = new UIElement(kLayoutRow, nullptr);
            auto* name =
                new UIString(action->name.String(), fDefaultFont, UIString::kLabelColor, true);
            name->fixedWidth = nameWidth;
            row->AddChild(name);
            auto* button = new UIButton(
                KeyboardFocusHandler::GetShortcutText(*action).String(),
                UIButton::Action([this](UIButton* pressed) { OpenShortcutPrompt(pressed); }));
            button->UserValue().SetValue<int32>('LONG', i);
            button->SetSizeLimits(width, width, -1, -1);
            button->SetPopUpHelp("Click to assign a shortcut");
            row->AddChild(button);
            list->AddElement(row);
        }
    }
}

void KestrovaEditor::OpenShortcutPrompt(UIButton* button)
{
    UIWindowBase* window = GetWindow();
    if (button == nullptr || window == nullptr)
        return;
    ClosePrompt();
    fPromptButton = button;
    auto* panel = new UIRoundedBackground(kWorkspaceColor);
    panel->SetRadiusFromFont(8);
    panel->borderColor = kPromptBorderColor;
    panel->borderKind = kPanelBorderLine;
    panel->SetLayoutMode(kLayoutColumn);
    panel->SetInsets(10, 10, 10, 10);
    auto* text =
        new UIString("[b]Press a key (+modifier)[/b]", nullptr, UIString::kLabelColor, true);
    text->alignment = 1;
    panel->AddChild(text);
    auto* row = new UIElement(kLayoutRow, nullptr);
    row->SetSizeLimits(200, 600, -1, -1);
    row->AddChild(new UIButton("Set <Unassigned>",
                               UIButton::Action([this](UIButton*) { ClearPromptedShortcut(); })));
    panel->AddChild(row);

    const PRect bounds = window->Bounds();
    PPoint at{bounds.Width() / 2 - 100, bounds.Height() / 2 - 70};
    fPromptLayer = window->AddLayer(panel, at, 1.0f, kLayerModal, 0, true, window->LayerMask());
    window->InvalidateAll();
    fCapturingKey = fPromptLayer != 0;
}

void KestrovaEditor::ClosePrompt()
{
    UIWindowBase* window = GetWindow();
    if (window != nullptr && fPromptLayer != 0) {
        if (layer_info* layer = window->FindLayer(fPromptLayer))
            window->CloseLayer(layer, true, false);
    }
    fPromptLayer = 0;
    fCapturingKey = false;
}

void KestrovaEditor::OnShortcutKey(int32 key, int32 modifiers, int32 character)
{
    (void)character;
    if (const action_info* action = PromptedAction()) {
        const PString conflict = fShortcuts->AssignShortcut(action->focusID, key, modifiers);
        if (!conflict.IsEmpty())
            ShowNotice(kNoticeColor, 8, 10, conflict.String(), 20, 0xFF000000);
    }
    EndPrompt(key, modifiers); // a conflict is only a warning: both share the shortcut
}

void KestrovaEditor::ClearPromptedShortcut()
{
    EndPrompt(0, 0);
}

action_info* KestrovaEditor::PromptedAction() const
{
    return fPromptButton != nullptr
               ? fShortcuts->ActionAt(fPromptButton->UserValue().Value<int32>())
               : nullptr;
}

void KestrovaEditor::EndPrompt(int32 key, int32 modifiers)
{
    UIButton* button = fPromptButton;
    action_info* action = PromptedAction();
    ClosePrompt();
    if (action == nullptr)
        return;
    action->key = key;
    action->modifiers = modifiers;
    button->SetLabelString(KeyboardFocusHandler::GetShortcutText(*action));
}

void KestrovaEditor::RefillShortcutList()
{
    UIList* list = fShortcutList;
    if (list == nullptr)
        return;
    for (int32 i = list->CountItems() - 1; i >= kListRowsBeforeShortcuts; i--)
        list->RemoveItem(list->ItemAt(i), true);
    fPromptButton = nullptr; // its row is gone
    AddShortcutsToList(list);
    for (int32 i = 0; i < list->CountItems(); i++)
        list->ItemMatchesFilter(list->ItemAt(i));
    if (list->CountItems() > 0)
        list->LayoutItems(true);
}

int32 KestrovaEditor::ImportShortcuts(const char* path)
{
    UIWindowBase* window = GetWindow();
    if (window != nullptr && !window->LockWindow())
        return kFailed; // the window is being torn down
    const int32 status = fShortcuts->LoadShortcutFile(path);
    if (status == kOK && window != nullptr) {
        ClosePrompt();
        window->SuspendPainting();
        RefillShortcutList();
        window->ResumePainting();
        window->InvalidateAll();
    }
    if (window != nullptr)
        window->UnlockWindow();
    return status;
}

void KestrovaEditor::HandleKeyMessage(int32 key, int32 modifiers, int32 character)
{
    UIWindowBase* window = GetWindow();
    if (window != nullptr && !window->LockWindow())
        return;
    // The command a shortcut fires reads the press's modifiers (Ctrl makes a move chromatic),
    // not the keyboard as it is by the time the posted press is handled.
    const EventModifiersScope held(modifiers & kHeldModifiers);
    if (fCapturingKey) {
        OnShortcutKey(key, modifiers & kShortcutModifierMask, character);
    } else {
        if (key == kKeyEscape && window != nullptr)
            window->CloseTopModalLayer();
        fShortcuts->HandleKey(key, modifiers, character);
    }
    if (window != nullptr)
        window->UnlockWindow();
}

// EditorPages.h — what the tests of the Settings and Support pages share: holding the editor
// window's lock as its own threads do, finding the pages' controls, recording what reaches
// the desktop's opener, and posting a page's message straight to the window's handler.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "editor/app/KestrovaEditor.h"
#include "framework/PMessage.h"
#include "framework/Status.h"
#include "platform/shell/ShellOpener.h"
#include "ui/core/UIWindowBase.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UIList.h"
#include "ui/widgets/UIListItem.h"
#include "ui/widgets/UIMenuField.h"
#include "ui/widgets/UIPopUp.h"
#include "ui/widgets/UITabGroup.h"

namespace editor_test {

// The window lock for a scope; the window's looper runs in these tests.
class WindowHold {
public:
    explicit WindowHold(KestrovaEditor& editor) : fWindow(editor.GetWindow())
    {
        fLocked = fWindow != nullptr && fWindow->LockWindow();
    }
    ~WindowHold()
    {
        if (fLocked)
            fWindow->UnlockWindow();
    }
    WindowHold(const WindowHold&) = delete;
    WindowHold& operator=(const WindowHold&) = delete;

private:
    UIWindowBase* fWindow;
    bool fLocked = false;
};

// Depth first over the children and, for lists, the rows' elements.
inline UIElement* FindElement(UIElement* root, const std::function<bool(UIElement*)>& match)
{
    if (root == nullptr)
        return nullptr;
    if (match(root))
        return root;
    for (int32 i = 0; i < root->CountChildren(); i++) {
        if (UIElement* found = FindElement(root->ChildAt(i), match))
            return found;
    }
    if (auto* list = dynamic_cast<UIList*>(root)) {
        for (int32 i = 0; i < list->CountItems(); i++) {
            UIListItem* row = list->ItemAt(i);
            if (row->Shown() == row)
                continue;
            if (UIElement* found = FindElement(row->Shown(), match))
                return found;
        }
    }
    return nullptr;
}

inline UIMenuField* FindMenuField(UIElement* root, const char* caption)
{
    return static_cast<UIMenuField*>(FindElement(root, [caption](UIElement* element) {
        auto* field = dynamic_cast<UIMenuField*>(element);
        return field != nullptr && field->SubLabel() == caption;
    }));
}

inline UIButton* FindButton(UIElement* root, const char* label)
{
    return static_cast<UIButton*>(FindElement(root, [label](UIElement* element) {
        auto* button = dynamic_cast<UIButton*>(element);
        return button != nullptr && button->Label() == label;
    }));
}

// The label of a field's marked item; "" with none.
inline std::string MarkedLabel(UIMenuField* field)
{
    UIMenuItem* marked = field != nullptr ? field->GetPopUp()->FindMarkedItem() : nullptr;
    return marked != nullptr ? marked->Label().String() : "";
}

inline UIMenuItem* ItemLabelled(UIMenuField* field, const char* label)
{
    UIPopUp* popUp = field->GetPopUp();
    for (int32 i = 0; i < popUp->CountItems(); i++) {
        if (popUp->ItemAt(i)->Label() == label)
            return popUp->ItemAt(i);
    }
    return nullptr;
}

inline UIElement* Page(UITabGroup* tabs, int32 index)
{
    return tabs != nullptr && tabs->TabAt(index) != nullptr ? tabs->TabAt(index)->page : nullptr;
}

// A press and release of the left button on a control, as the window hands them on (a control
// of a page not shown has never been placed: it is given a frame of its own).
inline void Click(UIButton* button)
{
    if (button->Frame().Width() <= 0 || button->Frame().Height() <= 0)
        button->SetFrame(PRect{0, 0, 40, 20});
    const PRect frame = button->Frame();
    const PPoint at{frame.left + 1, frame.top + 1};
    button->MouseDown(at, 1, 1, 0);
    button->MouseUp(at);
}

// A message as the window's looper hands it to the editor's handler.
inline bool Deliver(KestrovaEditor& editor, PMessage& message)
{
    WindowHold hold(editor);
    return mainwindow_message_handler(&editor, &message);
}

inline bool Deliver(KestrovaEditor& editor, uint32 what)
{
    PMessage message(what);
    return Deliver(editor, message);
}

// What reaches the desktop's opener while it lives.
class RecordedOpener {
public:
    RecordedOpener()
    {
        SetShellLauncher([this](const std::vector<PString>& argv) {
            std::lock_guard<std::mutex> guard(fMutex);
            fCalls.emplace_back();
            for (const PString& arg : argv)
                fCalls.back().push_back(arg.String());
            return kOK;
        });
    }
    ~RecordedOpener() { SetShellLauncher(nullptr); }
    std::vector<std::vector<std::string>> Calls() const
    {
        std::lock_guard<std::mutex> guard(fMutex);
        return fCalls;
    }

private:
    mutable std::mutex fMutex;
    std::vector<std::vector<std::string>> fCalls;
};

} // namespace editor_test

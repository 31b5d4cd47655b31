// The in-place text editor.
//
// Editing states, guarded by the editing lock and told to both threads by the state value:
//
//   event                     | state 0 (none)       | 1 (editing)                 | 2 (closing)
//   StartEditing              | opens, -> 1          | ends the edit accepted, opens | kept; opened
//                             |                      |                             | at -> 0 (*)
//   EndEditing(accepted)      | drops a stale editor | -> 2, text read, editor    | nothing
//                             |                      | closed, -> 0, done(text)   |
//   Enter (EditingClosed)     | -                    | EndEditing(true)            | nothing
//   Escape (result callback)  | -                    | EndEditing(false)           | nothing
//
// (*) The close opens it right after its done callback, on the closing thread; no wait on the
// starting one. A second start kept meanwhile replaces the first, which ends accepted with its
// opening text, as an open edit ends when another starts.
//
// The state goes to 1 before the editor is opened, so an Escape that comes back at once (on
// the application thread) already finds the edit it ends; and the editor model holds its
// text from its creation, so the text can be read before the kit's editor exists.
#include "framework/PApplication.h"
#include "framework/PTime.h"
#include "ui/core/UIKeyboard.h"
#include "ui/core/UIWindowBase.h"

void UIWindowBase::StartEditing(const PRect& frame, const char* text, const char* defaultText,
                                EditDoneCallback done, EditKeyCallback key, bool unused,
                                PFont* font, bool flag, int32 options)
{
    UIInPlaceEditorSetup setup;
    setup.frame = frame;
    setup.text.SetTo(text != nullptr ? text : "");
    setup.defaultText.SetTo(defaultText != nullptr ? defaultText : "");
    setup.flags = (uint32(flag) << 12) | ((uint32(options) & 1) << 9) | uint32(options);
    setup.committed = &EditingClosed;
    setup.changed = &EditingTextChanged;
    setup.user = this;
    BeginEditing(setup, std::move(done), std::move(key));
}

void UIWindowBase::BeginEditing(const UIInPlaceEditorSetup& setup, EditDoneCallback done,
                                EditKeyCallback key)
{
    if (fEditingState == 1)
        EndEditing(true);
    bool deferred = false;
    std::unique_ptr<PendingEdit> replaced;
    {
        std::lock_guard<std::mutex> guard(fPendingEditMutex);
        if (fEditingState == 2) {
            // An edit is closing (on another thread, or this one further down the stack):
            // the close opens this one once it has finished, instead of a wait here.
            deferred = true;
            replaced = std::move(fPendingEdit);
            fPendingEdit.reset(new PendingEdit{setup, std::move(done), std::move(key)});
        }
    }
    if (!deferred) {
        OpenEditing(setup, std::move(done), std::move(key));
        return;
    }
    // A start it replaces ends as a new edit ends an open one: accepted, with its text.
    if (replaced != nullptr && replaced->done)
        replaced->done(replaced->setup.text, true);
}

void UIWindowBase::OpenEditing(const UIInPlaceEditorSetup& setup, EditDoneCallback done,
                               EditKeyCallback key)
{
    UIInPlaceEditor* editor = nullptr;
    if (fEditingLock.TryLock()) {
        fEditDone = std::move(done);
        fEditKey = std::move(key);
        fEditor.reset(CreateInPlaceEditor(setup));
        editor = fEditor.get();
        fEditingLock.Unlock();
    }
    fInTrackingLoop = true; // no pop-up help while typing
    fEditingState = 1;
    if (editor != nullptr)
        editor->GoNonBlocking([this](bool accepted) {
            EndEditing(accepted);
            return true;
        });
}

void UIWindowBase::EndEditing(bool accepted)
{
    int32 state = fEditingState;
    bool holdsEditor = false;
    if (fEditingLock.TryLock()) {
        holdsEditor = fEditor != nullptr;
        fEditingLock.Unlock();
    }
    if (state != 0 || holdsEditor)
        EndPlatformEditing(accepted);

    if (state == 1 && fEditingState.compare_exchange_strong(state, 2)) {
        PString text;
        EditDoneCallback done;
        std::unique_ptr<UIInPlaceEditor> editor;
        if (fEditingLock.TryLock()) {
            editor = std::move(fEditor);
            if (editor != nullptr) {
                text = editor->GetText();
                editor->ForceClose();
            }
            done = std::move(fEditDone);
            fEditDone = nullptr;
            fEditKey = nullptr;
            fEditingLock.Unlock();
        }
        editor.reset();
        fInTrackingLoop = false;
        std::unique_ptr<PendingEdit> pending;
        {
            std::lock_guard<std::mutex> guard(fPendingEditMutex);
            fEditingState = 0;
            pending = std::move(fPendingEdit);
        }
        if (done)
            done(text, accepted);
        // A start that came meanwhile opens now, as it would have after a wait.
        if (pending != nullptr)
            BeginEditing(pending->setup, std::move(pending->done), std::move(pending->key));
    } else if (state == 0 && holdsEditor && fEditingLock.TryLock()) {
        std::unique_ptr<UIInPlaceEditor> editor = std::move(fEditor);
        if (editor != nullptr)
            editor->ForceClose();
        fEditingLock.Unlock();
    }
}

PString UIWindowBase::GetEditedText()
{
    PString text;
    if (fEditingLock.TryLock()) {
        if (fEditingState == 1 && fEditor != nullptr)
            text = fEditor->GetText();
        fEditingLock.Unlock();
    }
    return text;
}

void UIWindowBase::EditingTextChanged(UIInPlaceEditor* editor, char key, void* user)
{
    UIWindowBase* window = static_cast<UIWindowBase*>(user);
    const PString text = editor->GetText();
    EditKeyCallback callback;
    if (window->fEditingLock.TryLock()) {
        if (window->fEditingState == 1)
            callback = window->fEditKey;
        window->fEditingLock.Unlock();
    }
    if (callback)
        callback(text, key);
}

void UIWindowBase::EditingClosed(UIInPlaceEditor* editor, char key, void* user)
{
    UIWindowBase* window = static_cast<UIWindowBase*>(user);
    bool current = false;
    if (window->fEditingLock.TryLock()) {
        current = window->fEditor.get() == editor;
        window->fEditingLock.Unlock();
    }
    if (current)
        window->EndEditing(true);
}

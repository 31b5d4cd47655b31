// UITextControl.h — the one-line text field: a box with the text (or a grey hint when the
// text is empty), an optional label at its left or above it and an optional border. It
// edits nothing itself: a press in the box opens the window's in-place editor over the box,
// and the result comes back when the edit ends; the owner hears of it through handlers or
// the control's message ("enterpressed", "element").
//
// Window looper thread, window lock held; the editor's callbacks arrive on that thread too.
#pragma once

#include <functional>

#include "framework/PString.h"
#include "framework/Types.h"
#include "ui/core/UIElement.h"

class Context;
class PMessage;
class PRichText;
class RecentItemsHandler;

enum UITextControlStyle : uint32 {
    kTextOneLine = 0x001,       // the box is exactly one line high
    kTextBorder = 0x040,        // a one-pixel border
    kTextLabelAbove = 0x100,
    kTextOpensAtFirstDraw = 0x400,
    kTextNoEditing = 0x800,     // presses do not open the editor
};

class UITextControl : public UIElement {
public:
    using Handler = std::function<void(UITextControl* control)>;

    // The four forms the interface uses.
    explicit UITextControl(float width);                // style 0xE3, label column 40
    UITextControl(const char* label, uint32 style);     // label column from the label
    static UITextControl* MakeModalEditor(float width); // style 0x6E3 (opens at once)
    static UITextControl* MakeOptionField(float width); // style 0xC3

    // Virtual operations in slot order, then the two a text field adds.
    ~UITextControl() override;
    void DetachedFromWindow() override; // closes an edit of ours, silently
    void Draw(PBitmap* target) override;
    void MouseDown(PPoint point, int32 buttons, int32 clicks, int32 modifiers) override;
    void MouseMoved(PPoint point, UITransitMode transit, PMessage* drag) override {}
    void ComputePreferredSize() override;
    virtual void MoveTo(PPoint point, bool invalidate);
    virtual void ResizeTo(float width, float height, bool invalidate);

    // A null text leaves the text; a non-null default replaces the editor's default text.
    UITextControl* SetText(const char* text, const char* editorDefault = nullptr);
    // This control's text: the editor's while this control's edit is open, else the shown
    // one. Valid until the next call on this control.
    const char* GetText();
    PString* CopyText(PString* out);
    void SetEditedHandler(Handler handler) { editedHandler = std::move(handler); }
    void SetMessage(PMessage* message); // takes ownership
    void SetHint(const char* text) { hint = text != nullptr ? text : ""; }
    // Posts the message; the one place a report leaves the control.
    virtual void Invoke(PMessage* message);
    const PRect& Box() const { return box; }
    bool IsEditing() const { return editing; }
    bool IsFocused() const { return focused; }
    PRichText* RichText() const { return richText; }
    uint32 Style() const { return style; }

    // When set (borrowed), the right end of the box opens the recent entries and every
    // accepted text is added to them.
    RecentItemsHandler* recentItems = nullptr;
    bool recentPressed = false;
    std::function<void(RecentItemsHandler* items)> recentChosenHandler;
    PString editorDefaultText;
    float labelWidth;
    PString hint;
    Handler editedHandler;
    Handler tabHandler;
    Handler changeHandler;

private:
    UITextControl(uint32 style, float labelWidth, float boxWidth, float boxHeight);
    void UpdateBox();
    void LabelSize(float* width, float* height) const;
    void EndOfEditing(const PString& text, bool accepted);
    void EditorChanged(const PString& text, char key);
    void Report(bool enterPressed);
    void StoreText(const char* text);

    PRichText* label = nullptr; // owned
    PRect box;
    PRect fBoxFrame; // the frame the box was computed for
    PPoint textInset{4, 0};
    PRichText* richText; // owned
    float labelHeight = 0;
    bool focused = false;
    bool destroying = false;
    bool endHandled = false;
    bool editing = false;
    PMessage* message = nullptr; // owned
    uint32 style;
    float boxWidth;
    float boxHeight;
    float lineHeight = 0;
    int32 labelAbove;
    PString fTextCopy; // what GetText last answered
};

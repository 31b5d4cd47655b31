// Text fields. The control never reads another control's edit: the editor's text is this
// control's only while this control opened the edit (`editing`), so pressing one field while
// another is being edited seeds the new edit with this field's own text. The end of an edit
// may be reported more than once (Enter, then the window closing the editor) and while the
// control is being destroyed; `endHandled` and `destroying` make the rest a no-op.
#include "ui/widgets/UITextControl.h"

#include <algorithm>
#include <cmath>

#include "framework/PMessage.h"
#include "ui/core/PBitmap.h"
#include "ui/core/PFontManager.h"
#include "ui/core/PRichText.h"
#include "ui/core/UIColor.h"
#include "ui/core/UIColorManager.h"
#include "ui/core/UIIcons.h"
#include "ui/core/UIWindowBase.h"
#include "ui/widgets/RecentItemsHandler.h"
#include "ui/widgets/WidgetsPrivate.h"

namespace {

using namespace widgets;

// Draws a labelled text box and passes its editing to the window's in-place editor. MouseDown
// hands the window this control's own text and two callbacks; EndOfEditing stores an accepted
// result, and EditorChanged passes on what happens during the edit. Both end in one owner handler
// or, without one, in Report, which fills the control's reusable message and posts it through
// Invoke. The frame, the label and the style together give the box, which drawing, hit testing and
// the editor's position share, so the box has to be recomputed when the frame changes.
constexpr uint32 kElementFlags = 0xC004A;
// The values from here to kButtonText look like plain RGB numbers but are passed to
// UIColorManager::Resolve at each draw, together with a fallback colour.
constexpr uint32 kLabelColor = 0xFF0000;
constexpr uint32 kFieldBackground = 0xE80000;
constexpr uint32 kFieldText = 0xEA0000;
constexpr uint32 kFieldBorder = 0xEC0000;
constexpr uint32 kSelectionActive = 0xF10000;
constexpr uint32 kButtonText = 0xB20000;
constexpr float kRecentButtonWidth = 16;

// GetLineHeight gets a place to write the offset on each call, so callers that need just the
// height pass null and the offset lands in a local.
float InterfaceLineHeight(float* offset)
{
    float unused = 0;
    return PFontManager::Get()->GetLineHeight(offset != nullptr ? offset : &unused, nullptr);
}

} // namespace

// A negative column means that the label's own width decides where the box starts. The label-above
// bit is kept as 0 or 1: 0x100 >> 8 is 1. A box height of 0, as three of the four forms pass,
// becomes one line here.
UITextControl::UITextControl(uint32 textStyle, float column, float width, float height)
    : UIElement(PRect{0, 0, 1, 1}, nullptr, kElementFlags, 1, 64000, 1, 64000, 0),
      labelWidth(column), richText(new PRichText("", nullptr, 0xFF000000)), style(textStyle),
      boxWidth(width), boxHeight(height), labelAbove(int32((textStyle & kTextLabelAbove) >> 8))
{
    const float line = InterfaceLineHeight(nullptr);
    if (line > boxHeight || (style & kTextOneLine) != 0)
        boxHeight = line;
    UpdateBox();
}

UITextControl::UITextControl(float width) : UITextControl(0xE3, 40, std::max(width, 32.0f), 0) {}

// The delegated constructor has already run UpdateBox, but without a label. The label is created
// afterwards, so the box is computed a second time. The frame is still the initial one, so the
// width comes out as the minimum of 10.
UITextControl::UITextControl(const char* text, uint32 textStyle)
    : UITextControl(textStyle, -1, 10, 0)
{
    if (text != nullptr && text[0] != '\0')
        label = new PRichText(text, nullptr, 0xFF000000);
    boxWidth = std::max(Frame().Width(), 10.0f);
    UpdateBox();
}

UITextControl* UITextControl::MakeModalEditor(float width)
{
    return new UITextControl(0x6E3, 0, std::max(width, 10.0f), 8);
}

UITextControl* UITextControl::MakeOptionField(float width)
{
    return new UITextControl(0xC3, -1, std::max(width, 10.0f), 0);
}

// `destroying` has to be set before EndEditing, and the rich text deleted after it, because the
// end callback may run inside that call.
UITextControl::~UITextControl()
{
    destroying = true;
    // An edit of ours still open would report into a deleted control: close it first. The
    // end callback sees `destroying` and does nothing.
    if (editing)
        if (auto* window = dynamic_cast<UIWindowBase*>(Window()))
            window->EndEditing(false);
    delete richText;
    delete label;
    delete message;
}

void UITextControl::DetachedFromWindow()
{
    // Leaving the window with our edit open: close it now, while the window is known, and
    // ignore its end (the control may be on its way to deletion).
    if (editing) {
        endHandled = true;
        editing = false;
        focused = false;
        if (auto* window = dynamic_cast<UIWindowBase*>(Window()))
            window->EndEditing(false);
    }
    UIElement::DetachedFromWindow();
}

// The control owns the message and deletes the previous one here. With a null message Report
// returns at once, so the owner hears only through handlers.
void UITextControl::SetMessage(PMessage* newMessage)
{
    delete message;
    message = newMessage;
}

// Gives 0 by 0 without a label, so callers can add up sizes without a test of their own.
void UITextControl::LabelSize(float* width, float* height) const
{
    int32 w = 0, h = 0;
    if (label != nullptr)
        label->GetSize(&w, &h);
    *width = float(w);
    *height = float(h);
}

// Computes the box in the same coordinates as the frame. For a frame 200 wide and 20 high at the
// origin with a border, a label and a label column of 40, the box runs from 41 to 199 across and
// from 1 to 19 down. Without a label the column is dropped and the box starts at 1.
void UITextControl::UpdateBox()
{
    float lw = 0, lh = 0;
    LabelSize(&lw, &lh);
    float a = labelWidth;
    float b = 0;
    if ((labelWidth < 0 || labelAbove == 1) && label != nullptr) {
        b = lh;
        a = lw + 8;
    }
    if (label == nullptr)
        a = 0;
    labelHeight = b;
    const float h = (style & kTextBorder) != 0 ? 1 : 0;
    float offset = 0;
    InterfaceLineHeight(&offset);
    // The border already moves the box down by one pixel, so the text offset gives that pixel back
    // and the baseline stays put with or without a border.
    textInset = PPoint{4, offset - ((style & kTextBorder) != 0 ? 1 : 0)};
    const PRect& f = Frame();
    // Remembers which frame this box belongs to; MouseDown compares it with the current one to
    // notice a move or resize that bypassed MoveTo and ResizeTo.
    fBoxFrame = f;
    if (labelAbove == 0) {
        box = PRect{f.left + a + h, f.top + h, f.right - h, f.bottom - h};
    } else {
        // With the label above, labelWidth is reused as a vertical distance: the label's height
        // plus a gap of 8. Draw then applies it to the top of the border instead of the left.
        labelWidth = label != nullptr ? b + 8 : 0;
        box = PRect{f.left + h, f.top + labelWidth + h, f.right - h, f.bottom - h};
    }
}

// Derives limits and preferred size from the label, the wanted box size and the line height. With
// an automatic column, a label 30 wide and a box 100 wide, c is 38 and the preferred width 138; if
// the minimum comes from the content it is 38 + 32 = 70.
void UITextControl::ComputePreferredSize()
{
    float lw = 0, lh = 0;
    LabelSize(&lw, &lh);
    const float a = label != nullptr ? lw + 8 : 0;
    const float b = label != nullptr ? lh : 0;
    const float c = std::max(labelWidth, a);
    const float d = InterfaceLineHeight(nullptr);
    lineHeight = d;
    float minWidth = MinWidth(), maxWidth = MaxWidth();
    float minHeight = MinHeight(), maxHeight = MaxHeight();
    // A one-line field pins minimum and maximum height to the line height; otherwise both are
    // raised to hold the box, which itself is at least one line high.
    if ((style & kTextOneLine) != 0) {
        boxHeight = d;
        minHeight = maxHeight = d;
    } else {
        boxHeight = std::max(boxHeight, d);
        minHeight = std::max(minHeight, boxHeight);
        maxHeight = std::max(maxHeight, boxHeight);
    }
    float preferredWidth = 0, preferredHeight = 0;
    if (labelAbove == 0) {
        preferredHeight = std::max(boxHeight, b);
        preferredWidth = c + boxWidth;
        if ((Flags() & kMinWidthFromContent) != 0)
            minWidth = c + 32;
        if ((Flags() & kMinHeightFromContent) != 0) {
            minHeight = std::max(d, b);
            maxHeight = std::max(maxHeight, minHeight);
        }
    } else {
        preferredWidth = std::max(boxWidth, c);
        preferredHeight = label != nullptr ? b + 8 + boxHeight : boxHeight;
        if ((Flags() & kMinWidthFromContent) != 0)
            minWidth = c;
        if ((Flags() & kMinHeightFromContent) != 0) {
            minHeight = label != nullptr ? b + 8 + d : d;
            maxHeight = std::max(maxHeight, minHeight);
        }
    }
    // A maximum taken from the content equals the preferred size; any other maximum is raised to
    // the minimum so the limits cannot cross.
    maxWidth = (Flags() & kMaxWidthFromContent) != 0 ? preferredWidth : std::max(maxWidth, minWidth);
    maxHeight =
        (Flags() & kMaxHeightFromContent) != 0 ? preferredHeight : std::max(maxHeight, minHeight);
    SetLiveLimits(minWidth, maxWidth, minHeight, maxHeight);
    SetPreferredSize(preferredWidth, preferredHeight);
    ClampSizes();
}

// The box is stored in absolute positions, so it has to follow each move; an unchanged position
// returns early and skips that work.
void UITextControl::MoveTo(PPoint point, bool invalidate)
{
    if (point.x == Frame().left && point.y == Frame().top)
        return;
    UIElement::MoveTo(point, invalidate);
    UpdateBox();
}

void UITextControl::ResizeTo(float width, float height, bool invalidate)
{
    if (width == Frame().Width() && height == Frame().Height())
        return;
    UIElement::ResizeTo(width, height, invalidate);
    UpdateBox();
}

// Leaves equal text alone, which keeps the measurement already made for it.
void UITextControl::StoreText(const char* text)
{
    if (richText->Text() != text)
        richText->SetText(text); // resets the measurement and the markup flag
}

// The default is stored even when the text is null. A different text also clears `editing`, so
// GetText answers the new text from then on and not the editor's. No handler or message is
// triggered from here.
UITextControl* UITextControl::SetText(const char* text, const char* editorDefault)
{
    if (editorDefault != nullptr)
        editorDefaultText = editorDefault;
    if (text == nullptr)
        return this;
    if (richText->Text() != text) {
        StoreText(text);
        editing = false;
        InvalidateFrame();
    }
    return this;
}

// The answer is copied into fTextCopy because the editor's text is handed over as a value; the
// returned pointer refers to that copy and changes with the next call.
const char* UITextControl::GetText()
{
    if (richText == nullptr)
        return "<error>";
    auto* window = dynamic_cast<UIWindowBase*>(Window());
    if (editing && window != nullptr && window->EditingState() == 1)
        fTextCopy = window->GetEditedText();
    else
        fTextCopy = richText->Text();
    return fTextCopy.String();
}

// Chooses its source as GetText does but writes to the caller's string, so a pointer obtained
// earlier from GetText stays valid. Returns null for a null `out`.
PString* UITextControl::CopyText(PString* out)
{
    if (out == nullptr)
        return nullptr;
    if (richText == nullptr) {
        *out = "<error>";
        return out;
    }
    auto* window = dynamic_cast<UIWindowBase*>(Window());
    if (editing && window != nullptr && window->EditingState() == 1)
        *out = window->GetEditedText();
    else
        *out = richText->Text();
    return out;
}

void UITextControl::Draw(PBitmap* target)
{
    const PRect& f = Frame();
    float lw = 0, lh = 0;
    LabelSize(&lw, &lh);
    float g = labelWidth;
    if (g < 0 && label != nullptr)
        g = lw + 8;
    const auto* window = dynamic_cast<const UIWindowBase*>(Window());
    const uint32 tint = window != nullptr ? window->DisabledTint() : 0;
    const int32 disabledAlpha = window != nullptr ? window->DisabledAlpha() : 128;
    const bool themed = UIColorManager::Get() != nullptr;
    uint32 labelColor = themed ? UIColorManager::Resolve(kLabelColor, 0xFF000000) : 0xFF000000;
    uint32 textColor = themed ? UIColorManager::Resolve(kFieldText, 0xFF000000) : 0xFF000000;
    const uint32 background =
        themed ? UIColorManager::Resolve(kFieldBackground, 0xFFFFFFFF) : 0xFFFFFFFF;
    const uint32 border = themed ? UIColorManager::Resolve(kFieldBorder, 0xFF0000FF) : 0xFF0000FF;
    if (!IsEnabled()) {
        labelColor = BlendWithAlpha(labelColor, tint, disabledAlpha);
        textColor = BlendWithAlpha(textColor, tint, disabledAlpha);
    }
    if (label != nullptr) {
        label->SetColor(labelColor);
        const PPoint at{f.left, f.top + ((style & kTextBorder) != 0 ? 4 : 3)};
        label->Draw(target, &at);
    } else {
        g = 0;
    }
    // An automatic column is swapped for its measured width just for this UpdateBox call. Putting
    // the old value back keeps the negative marker, so the column goes on following the label.
    const float saved = labelWidth;
    if (labelAbove == 0)
        labelWidth = g;
    UpdateBox();
    labelWidth = saved;
    target->FillRect(box, kDrawBlend, background);

    const PRect clip = target->clip;
    // Text longer than the box must not spill over the border or its neighbours. The old clip is
    // restored below before the border and the arrow are drawn.
    target->clip = box.Intersect(clip);
    const PPoint at{box.left + textInset.x, box.top + textInset.y};
    if (target->clip.IsValid()) {
        // The hint borrows the text object: it is set, drawn in a blended colour and removed again
        // at once. If it stayed, GetText would return the hint as the field's content.
        if (richText->Text().IsEmpty() && !hint.IsEmpty()) {
            richText->SetText(hint.String());
            richText->SetColor(BlendWithAlpha(textColor, 0, disabledAlpha));
            richText->Draw(target, &at);
            richText->SetText("");
        } else {
            richText->SetColor(textColor);
            richText->Draw(target, &at);
        }
    }
    target->clip = clip;

    if ((style & kTextBorder) != 0) {
        const PRect edge = labelAbove == 0 ? PRect{f.left + g, f.top, f.right, f.bottom}
                                           : PRect{f.left, f.top + g, f.right, f.bottom};
        // The top and bottom edges take the full width and the side edges leave out the corner
        // pixels, so no pixel is blended twice.
        target->FillRect(PRect{edge.left, edge.top, edge.right, edge.top + 1}, kDrawBlend, border);
        target->FillRect(PRect{edge.left, edge.bottom - 1, edge.right, edge.bottom}, kDrawBlend,
                         border);
        target->FillRect(PRect{edge.left, edge.top + 1, edge.left + 1, edge.bottom - 1},
                         kDrawBlend, border);
        target->FillRect(PRect{edge.right - 1, edge.top + 1, edge.right, edge.bottom - 1},
                         kDrawBlend, border);
    }
    if ((style & kTextOpensAtFirstDraw) != 0) {
        // The bit is cleared before the simulated press, so later draws do not open the editor
        // again and the editor gets the style without it: 0x6E3 becomes 0x2E3.
        style &= ~uint32(kTextOpensAtFirstDraw);
        MouseDown(PPoint{box.left, box.top}, 1, 1, 0);
    }
    if (recentItems != nullptr) {
        if (recentPressed)
            target->FillRect(PRect{box.right - kRecentButtonWidth, box.top, box.right, box.bottom},
                             kDrawBlend, UIColorManager::Resolve(kSelectionActive, 0xFF4080FF));
        const int32 size = int32(PFontManager::GetScaledFontSize(1.0f));
        if (PBitmap* arrow = GetIconBitmap('arrv', UIColorManager::Resolve(kButtonText, 0xFF000000),
                                           size)) {
            const float x = box.right - float(arrow->width);
            const float y = box.top + std::floor((box.Height() - float(arrow->height)) / 2);
            target->CopyRect(*arrow, PRect{x, y, x + float(arrow->width), y + float(arrow->height)},
                             kDrawBlend);
        }
    }
}

void UITextControl::MouseDown(PPoint point, int32 buttons, int32 clicks, int32 modifiers)
{
    // A layout pass moves and sizes the control through the element base, which does not
    // tell it: the box follows the frame here, as in Draw.
    if (fBoxFrame.Differs(Frame()))
        UpdateBox();
    if (!box.Contains(point) || (style & kTextNoEditing) != 0)
        return;
    auto* window = dynamic_cast<UIWindowBase*>(Window());
    if (window == nullptr)
        return;
    // Presses at the right end open the recent entries and never reach the editor. The callback
    // gets null when nothing was chosen, which only takes the pressed look away.
    // recentChosenHandler runs for a choice even if it equals the shown text.
    if (recentItems != nullptr && point.x > box.right - PFontManager::GetScaledFontSize(1.0f)) {
        recentPressed = true;
        window->Invalidate(Frame(), 1);
        recentItems->Go(PPoint{box.right, box.top}, window, this, [this](const char* chosen) {
            recentPressed = false;
            InvalidateFrame();
            if (chosen == nullptr)
                return;
            if (richText->Text() != chosen) {
                StoreText(chosen);
                editing = false;
                InvalidateFrame();
            }
            if (recentChosenHandler)
                recentChosenHandler(recentItems);
        });
        return;
    }
    // A press during our own edit ends it first, accepted, as any other edit would be.
    if (editing)
        window->EndEditing(true);
    focused = true;
    window->Invalidate(PRect{box.left - 2, box.top - 2, box.right + 2, box.bottom + 2});
    // Our own text seeds the edit: another control's open edit is not ours to read.
    const PString text = richText->Text();
    window->HidePopUpHelp();
    // Must be cleared for each new edit; otherwise EndOfEditing would take its end for a repeated
    // one and drop the result.
    endHandled = false;
    window->StartEditing(
        box, text.String(), editorDefaultText.String(),
        [this](PString result, bool accepted) { EndOfEditing(result, accepted); },
        [this](PString current, char key) { EditorChanged(current, key); }, false, nullptr,
        false, int32(style));
    editing = true;
}

// Only the first end of an edit gets through. The text and the flags are settled before the owner
// hears of it, so a handler that calls GetText or IsEditing sees the finished state. Cancelled
// edits are reported too, with the old text still in place. After editedHandler returns, the
// control is not touched again.
void UITextControl::EndOfEditing(const PString& text, bool accepted)
{
    auto* window = dynamic_cast<UIWindowBase*>(Window());
    if (window == nullptr || destroying || endHandled)
        return;
    endHandled = true;
    if (accepted) {
        StoreText(text.String());
        InvalidateFrame();
        if (recentItems != nullptr && !text.IsEmpty())
            recentItems->AddItem(text.String());
    }
    editing = false;
    focused = false;
    InvalidateFrame();
    window->InvalidateAll();
    if (editedHandler) {
        editedHandler(this);
        return;
    }
    Report(true);
}

// A tab goes to tabHandler alone when there is one; without it a tab counts as an ordinary change.
// The stored text is not updated here, but GetText reads the editor while the edit is open.
void UITextControl::EditorChanged(const PString& text, char key)
{
    if (destroying)
        return;
    if (key == '\t' && tabHandler) {
        tabHandler(this);
        return;
    }
    if (changeHandler) {
        changeHandler(this);
        return;
    }
    Report(false);
}

// The same message object serves every report, so the two fields of the last one are removed
// before they are added again. "enterpressed" is 1 for any end of an edit, cancelled ones
// included, and 0 for a change during it.
void UITextControl::Report(bool enterPressed)
{
    if (message == nullptr)
        return;
    message->RemoveName("enterpressed");
    message->RemoveName("element");
    const uint8 value = enterPressed ? 1 : 0;
    message->AddData("enterpressed", 'BOOL', 1, &value);
    message->AddPointer("element", this);
    Invoke(message);
}

// Without a window the report is dropped. The control goes on owning the message and uses it again
// for the next report.
void UITextControl::Invoke(PMessage* report)
{
    if (auto* window = dynamic_cast<UIWindowBase*>(Window()))
        window->PostMessage(report);
}

// The flying text control: the window's in-place editor over the kit's text editor.
//
// Three threads meet here. The kit editor lives on the application thread; the window ends
// the edit from its looper thread or, after Enter and Escape, from the application thread
// inside the kit editor's own callback; and the control may be deleted while a callback
// into it is queued. So everything the kit side touches lives in a shared record:
//   text      the latest text, under its own mutex; GetText answers from it, so the text
//             is there before the kit editor exists and never belongs to another edit;
//   owner     the control, cleared by its destructor under a recursive mutex that every
//             callback into the control holds (recursive: Enter ends the edit, and so
//             deletes the control, on the thread that holds it);
//   editor    the kit editor, made and deleted by queued application-thread calls only.
// The set-up copies what it needs from the control when it is queued, never later.
#include "ui/widgets/UIFlyingTextControl.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/window/KitTextEditor.h"
#include "platform/window/WindowKit.h"
#include "ui/core/PBitmap.h"
#include "ui/core/PFontManager.h"
#include "ui/core/UIApplicationWindow.h"
#include "ui/core/UIColorManager.h"
#include "ui/core/UICursor.h"
#include "ui/core/UIPlatformWindow.h"
#include "ui/core/UIWindowBase.h"

namespace {

constexpr int32 kLargestEditorSide = 4096; // px; a larger frame is not drawn
constexpr uint32 kEditorBackground = 0xFFFFFFFF;
constexpr uint32 kEditorText = 0xFF000000;
constexpr uint32 kEditorDefaultText = 0xFF808080;
constexpr uint32 kMediumStyle = 0x100;
constexpr float kInterfaceFontSize = 12;
constexpr int32 kTextInset = 3;

// What the set-up takes from the control when it is queued.
struct SetupRecord {
    PString text;
    PString defaultText;
    float points = kInterfaceFontSize;
    PRect frame;
    bool oneLine = true;
    uint32 border = 0xFF000000;
};

KitWindow* KitWindowOf(UIWindowBase* window)
{
    auto* platform = dynamic_cast<UIPlatformWindow*>(window);
    return platform != nullptr ? platform->KitWindow() : nullptr;
}

// The editor box: background, border, the text (or the default text while it is empty)
// and the caret, drawn into an image of the box and copied onto the kit canvas.
void DrawEditor(KitCanvas& canvas, const KitTextEditor& editor, uint32 border)
{
    const int32 width = editor.Width();
    const int32 height = editor.Height();
    if (width <= 0 || height <= 0 || width > kLargestEditorSide || height > kLargestEditorSide)
        return;
    std::vector<uint32> pixels(size_t(width) * size_t(height), kEditorBackground);
    PBitmap image(reinterpret_cast<uint8*>(pixels.data()), width, height, 4);
    image.FrameRect(PRect{0, 0, float(width - 1), float(height - 1)}, kDrawStore, border);

    PFontManager* fonts = PFontManager::Existing();
    PFont* font =
        fonts != nullptr ? fonts->GetFont(nullptr, kMediumStyle, editor.FontSize(), 0) : nullptr;
    if (font != nullptr) {
        const bool placeholder = editor.ShowsDefaultText();
        const PString shown = placeholder ? editor.DefaultText() : editor.Text();
        float offset = 0;
        const int32 line = int32(fonts->GetLineHeight(&offset, font));
        const bool top = editor.IsMultiLine() || (editor.Justification() & 0xF0) != 0;
        int32 y = top ? kTextInset : (height - line) / 2;
        const char* start = shown.String();
        while (start != nullptr) {
            const char* end = std::strchr(start, '\n');
            const int32 length = end != nullptr ? int32(end - start) : int32(std::strlen(start));
            fonts->DrawString(start, length, font, width - 2 * kTextInset, line,
                              placeholder ? kEditorDefaultText : kEditorText, &image, kTextInset,
                              y);
            y += line;
            start = end != nullptr ? end + 1 : nullptr;
        }
        if (!placeholder && !editor.IsMultiLine()) {
            std::u32string before = editor.Text32().substr(0, editor.Caret());
            const PString prefix = EncodeUTF8(before);
            int32 caretX = 0;
            int32 ignored = 0;
            fonts->MeasureString(prefix.String(), int32(std::strlen(prefix.String())), font,
                                 &caretX, &ignored);
            const float x = float(kTextInset + caretX);
            const float caretTop = float(top ? kTextInset : (height - line) / 2);
            image.FillRect(PRect{x, caretTop, x, caretTop + float(line) - 1}, kDrawStore,
                           UIFlyingTextControl::kEditorSelection);
        }
        font->Release();
    }
    canvas.DrawImage(pixels.data(), width, height, pixels.size() * 4, editor.X(), editor.Y());
}

} // namespace

struct UIFlyingTextControl::Shared {
    std::mutex textMutex;
    PString text; // textMutex

    std::recursive_mutex ownerMutex;
    UIFlyingTextControl* owner = nullptr; // ownerMutex
    ResultFunction result;                // set before the set-up is queued

    std::atomic<int32> status{0};
    std::atomic<bool> closed{false};

    // Application thread only.
    std::unique_ptr<KitTextEditor> editor;
    UIWindowBase* window = nullptr;

    void StoreText(const PString& latest)
    {
        std::lock_guard<std::mutex> lock(textMutex);
        text = latest;
    }
};

UIFlyingTextControl::UIFlyingTextControl() : fShared(std::make_shared<Shared>())
{
    fShared->owner = this;
}

UIFlyingTextControl::~UIFlyingTextControl()
{
    if (fShared->status.load() == -1)
        ForceClose();
    std::lock_guard<std::recursive_mutex> lock(fShared->ownerMutex);
    fShared->owner = nullptr;
}

float UIFlyingTextControl::EditorPointSize(float size, float scaleFactor)
{
    float points = std::fabs(size);
    if (points == 0) {
        const PFontManager* fonts = PFontManager::Existing();
        points = kInterfaceFontSize + float(fonts != nullptr ? fonts->SizeOffset() : 0);
    }
    return scaleFactor > 0 ? points / scaleFactor : points;
}

PString UIFlyingTextControl::GetText()
{
    std::lock_guard<std::mutex> lock(fShared->textMutex);
    return fShared->text;
}

int32 UIFlyingTextControl::Status() const
{
    return fShared->status.load();
}

bool UIFlyingTextControl::IsClosed() const
{
    return fShared->closed.load();
}

KitTextEditor* UIFlyingTextControl::KitEditor() const
{
    return fShared->editor.get();
}

void UIFlyingTextControl::GoNonBlocking(ResultCallback result)
{
    GoNonBlocking(static_cast<UIWindowBase*>(user),
                  [result = std::move(result)](bool accepted, UIFlyingTextControl*) {
                      return result ? result(accepted) : true;
                  });
}

void UIFlyingTextControl::GoNonBlocking(UIWindowBase* window, ResultFunction result)
{
    fWindow = window;
    fShared->result = std::move(result);
    fShared->window = window;
    fShared->StoreText(text);
    fShared->closed = false;
    fShared->status = -1;
    if (window == nullptr)
        return;
    SetupRecord record;
    record.text = text;
    record.defaultText = defaultText;
    record.points = EditorPointSize(fontSize, window->GetScaleFactor());
    record.frame = frame;
    record.oneLine = (flags & 1) != 0;
    record.border = UIColorManager::Resolve(kEditorBorderID, 0xFF000000);
    std::shared_ptr<Shared> shared = fShared;
    window->RunOnApplicationThread([shared, record] {
        if (shared->closed.load())
            return; // ended before the kit got to it
        auto editor = std::make_unique<KitTextEditor>("");
        editor->SetJustification(record.oneLine ? kKitJustifyLeftCentred : kKitJustifyTopLeft);
        editor->SetDefaultText(record.defaultText.String());
        editor->SetText(record.text.String());
        editor->SetBounds(int32(record.frame.left), int32(record.frame.top),
                          int32(record.frame.right - record.frame.left),
                          int32(record.frame.bottom - record.frame.top));
        editor->SetFontSize(record.points);
        editor->SetMultiLine(!record.oneLine);
        KitTextEditor* raw = editor.get();
        // The callbacks hold the record weakly: the record owns the editor that holds them.
        std::weak_ptr<Shared> weak = shared;
        editor->onChange = [weak, raw] {
            std::shared_ptr<Shared> s = weak.lock();
            if (s == nullptr)
                return;
            s->StoreText(raw->Text());
            if (KitWindow* kit = KitWindowOf(s->window))
                kit->Redraw();
            std::lock_guard<std::recursive_mutex> lock(s->ownerMutex);
            if (UIFlyingTextControl* owner = s->owner; owner != nullptr && owner->change)
                owner->change(owner, 0, owner->user);
        };
        editor->onEnter = [weak, raw] {
            std::shared_ptr<Shared> s = weak.lock();
            if (s == nullptr)
                return;
            s->StoreText(raw->Text());
            std::lock_guard<std::recursive_mutex> lock(s->ownerMutex);
            if (UIFlyingTextControl* owner = s->owner; owner != nullptr && owner->commit)
                owner->commit(owner, 0, owner->user);
        };
        editor->onEscape = [weak] {
            std::shared_ptr<Shared> s = weak.lock();
            if (s == nullptr)
                return;
            s->closed = true; // the text stays as the last change left it
            std::lock_guard<std::recursive_mutex> lock(s->ownerMutex);
            if (UIFlyingTextControl* owner = s->owner; owner != nullptr && s->result)
                s->result(false, owner);
        };
        const uint32 border = record.border;
        editor->draw = [border](KitCanvas& canvas, const KitTextEditor& e) {
            DrawEditor(canvas, e, border);
        };
        if (KitWindow* kit = KitWindowOf(shared->window)) {
            if (shared->editor != nullptr)
                kit->RemoveTextEditor(shared->editor.get());
            kit->AddTextEditor(raw);
            kit->FocusTextEditor(raw);
            kit->Redraw();
        }
        shared->editor = std::move(editor);
    });
}

void UIFlyingTextControl::ForceClose()
{
    fShared->status = 0;
    fShared->closed = true;
    if (fWindow == nullptr)
        return;
    std::shared_ptr<Shared> shared = fShared;
    fWindow->RunOnApplicationThread([shared] {
        if (shared->editor == nullptr)
            return;
        if (KitWindow* kit = KitWindowOf(shared->window)) {
            kit->RemoveTextEditor(shared->editor.get());
            kit->Redraw();
        }
        shared->editor.reset();
    });
    UICursor::SetTo(CursorArrow, fWindow);
    fWindow->SetInTrackingLoop(false);
}

UIInPlaceEditor* MakeFlyingTextControl(UIWindowBase* window, const UIInPlaceEditorSetup& setup)
{
    auto* control = new UIFlyingTextControl;
    control->text = setup.text;
    control->defaultText = setup.defaultText;
    control->fontSize = 0;
    control->frame = setup.frame;
    control->flags = setup.flags;
    control->commit = setup.committed;
    control->change = setup.changed;
    control->user = setup.user != nullptr ? setup.user : window;
    return control;
}

void RegisterFlyingTextControl()
{
    UIWindowBase::SetInPlaceEditorFactory(&MakeFlyingTextControl);
}

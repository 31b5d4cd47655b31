// UIGenericValueController.h — one whole number shown as one line of text made from a
// display format ("%d Bar" shows 1 Bar, 2 Bars), changed by a vertical drag, the wheel, or
// a value typed after a double-click. Every SetValue, the owner's included, is reported
// through onChange; a drag step and a typed value are reported twice (the owner stores the
// value it reads each time).
//
// The format is never handed to printf: its integer conversions are rendered one by one
// and anything else is kept as text. Window looper thread; a typed value is applied under
// the window lock.
#pragma once

#include <functional>
#include <memory>

#include "framework/PString.h"
#include "framework/Types.h"
#include "ui/core/PRichText.h"
#include "ui/core/UIElement.h"

class UIWindowBase;

class UIGenericValueController : public UIElement {
public:
    using ChangeFunction = std::function<void(UIGenericValueController* field)>;

    static constexpr float kDragPerPixel = 0.25f;      // 4 pixels a unit
    static constexpr float kShiftDragPerPixel = 0.05f; // 20 pixels a unit

    UIGenericValueController(int32 maximum, const char* format);

    // Element operations.
    ~UIGenericValueController() override;
    void Draw(PBitmap* target) override;
    void MouseDown(PPoint point, int32 buttons, int32 clicks, int32 modifiers) override;
    void MouseMoved(PPoint point, UITransitMode transit, PMessage* drag) override;
    void MouseWheel(PPoint point, float delta, int32 modifiers) override;
    void ComputePreferredSize() override;

    // Clamped into the range, shown, laid out again and reported.
    void SetValue(int32 value);
    int32 Value() const { return fValue; }
    void SetMinimum(int32 minimum) { fMinimum = minimum; } // applies at the next SetValue
    void SetStep(int32 step) { fStep = step; }             // of one wheel event
    int32 Minimum() const { return fMinimum; }
    int32 Maximum() const { return fMaximum; }
    const PString& Text() const { return fText.Text(); }
    PRect GetTextRect();
    // The text of `value` under `format`, with "s" added after a count other than 1.
    static PString FormatCount(const PString& format, int32 value);

    ChangeFunction onChange;
    bool hovered = false;

private:
    int32 Clamp(int64 value) const;
    bool InText(PPoint point);
    void Report();
    void Drag(UIWindowBase* window, PPoint press, int32 modifiers);
    void OpenTypedEntry(UIWindowBase* window);
    int32 TextWidth(int32 value);

    int32 fValue = 0;
    int32 fMinimum = 0;
    int32 fMaximum;
    int32 fStep = 1;
    PString fFormat;
    PRichText fText;
    // Cleared by the destructor; a drag or a typed entry that outlives the field checks it.
    std::shared_ptr<UIGenericValueController*> fSelf;
};

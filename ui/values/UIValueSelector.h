// UIValueSelector.h — the number field: a value of T between two bounds, shown either as a
// value-field button with up and down arrows (the button look) or as a bare line of text
// (the plain look), changed by arrows, drags, the wheel, the trackpad, a pop-up menu of
// values or a typed entry.
//
// The owner builds it with its style flags, calls SetRange, optionally SetTextConverters,
// binds its variable (SetVariable) and sets the first value, then assigns onChange (and
// onRelease, fillMenu where it wants them) and adds it to a parent, which owns it from then
// on. SetValue is the program's setting: it snaps, clamps, writes the binding and redraws,
// and never calls back. The user's changes go through the same SetValue and are reported
// afterwards. The bound variable (and data item) must outlive the selector; a typed entry
// still open when the selector goes away finds it gone and does nothing.
//
// Instances: int, float, short, signed char, unsigned char. Arithmetic on values is done in
// int64 (double for float), so no intermediate result wraps at the limits of T.
//
// Everything runs on the looper thread of the selector's window.
#pragma once

#include <atomic>
#include <functional>
#include <limits>
#include <memory>
#include <type_traits>

#include "framework/PString.h"
#include "framework/Types.h"
#include "ui/values/UIValueBinding.h"
#include "ui/widgets/UIButton.h"

class DataItem;
class PRichText;
class UIPopUp;
class UIWindowBase;

// Style flags of a selector, given to its constructor.
enum UIValueSelectorStyle : uint32 {
    kSelectorReportsEveryStep = 0x1, // arrow hold, button-look drag: onChange per step
    kSelectorDoubleClickEdits = 0x4, // button look: only a double click opens the entry
    kSelectorNoSecondaryDrag = 0x10, // button look: a non-primary press does nothing
    kSelectorConverters = 0x20,      // valueToText / textToValue in force
    kSelectorPlainLook = 0x40,       // a line of text, no box, no arrows
    kSelectorDefaultFont = 0x80,     // plain look: default font instead of the small one
    kSelectorPlural = 0x100,         // "s" after the unit unless the value is 1 or -1
    kSelectorLowered = 0x200,        // with 0x80: drawn lowered by the line offset
};

// What does not depend on T: the look, the geometry of the hit rectangle and the arrows,
// hover, and the typed entry's editor.
class UIValueSelectorBase : public UIButton {
public:
    static constexpr uint32 kButtonText = 0xB20000;      // "Button text"
    static constexpr uint32 kSelectionActive = 0xF10000; // "Global selection active"

    // Element operations.
    ~UIValueSelectorBase() override;
    void Draw(PBitmap* target) override;
    void MouseUp(PPoint point) override;
    void MouseMoved(PPoint point, UITransitMode transit, PMessage* drag) override;
    void ComputePreferredSize() override;

    uint32 StyleFlags() const { return fStyle; }
    bool IsPlainLook() const { return (fStyle & kSelectorPlainLook) != 0; }
    const PString& Format() const { return fFormat; }
    const PString& Unit() const { return fUnit; }
    PRichText* ValueText() const { return fValueText; }    // drawn by the plain look
    int32 PressedPart() const { return stepperHighlight; } // 0 none, 1 upper, 2 lower
    // The button look's active rectangle in window coordinates.
    PRect HitRect() const;
    // The widest text the field must make room for (see the template).
    virtual PString GetWidestText() = 0;

    // Plain-look colours: colour ids resolved at every draw.
    uint32 plainTextColor = kButtonText;
    uint32 plainHoverColor = kSelectionActive;
    bool hovered = false; // the pointer is over the plain-look text

protected:
    explicit UIValueSelectorBase(uint32 style);
    // The construction steps that measure; run by the template's constructor, once the
    // selector's own operations are in place.
    void FinishConstruction();

    // The typed entry: the text it starts with, and what an accepted text does.
    virtual PString EntryText() = 0;
    virtual void TakeTypedText(const PString& text) = 0;
    virtual void ReportChange() = 0;  // onChange, when set
    virtual void ReportRelease() = 0; // onRelease, when set

    UIWindowBase* WindowBase() const;
    bool IsShown() const; // still in its window's tree or layers
    void InvalidateWith(int32 mode);
    void InvalidateGrown(); // the frame grown by one pixel on each side
    void OpenTypedEntry();
    // Which arrow half a primary press hits: 1 upper, 2 lower, 0 not the arrows.
    int32 ArrowPartAt(PPoint point) const;
    void SetCursorShape(int32 shape);
    PFont* PlainFont() const; // a reference for the caller; may be null
    // The release a wheel or trackpad step owes, made kStepPause after the last step by a
    // task of `window` (queued once however many steps come first), so that the thread that
    // turned the wheel returns at once. `arrow`: the step lit an arrow, which the release
    // puts out. Window lock held.
    void ReleaseAfterStep(UIWindowBase* window, bool arrow);

    // Cleared by the destructor; the typed entry's handler and every road that calls out
    // to the owner keep a copy and look at it before touching the selector again.
    std::shared_ptr<UIValueSelectorBase*> fSelf;
    int64 fStepReleaseDue = 0; // PSystemTime of the release a step owes; window lock
    bool fStepReleaseQueued = false;
    bool fStepReleaseLitArrow = false;
    uint32 fStyle;
    PString fFormat = "%d";
    PString fUnit;
    PRichText* fValueText = nullptr; // owned
};

template <typename T> class UIValueSelector : public UIValueSelectorBase {
    static_assert(std::is_arithmetic_v<T>, "int, float, short, signed char, unsigned char");

public:
    // The range in which arithmetic on values is done.
    using Wide = std::conditional_t<std::is_floating_point_v<T>, double, int64>;
    using ChangeFunction = std::function<void(UIValueSelector* selector)>;
    using MenuFunction = std::function<void(UIPopUp* popUp)>;
    using ToTextFunction = std::function<PString(T value)>;
    using FromTextFunction = std::function<T(PString text)>;

    static constexpr int64 kTrackpadPause = 30; // milliseconds between accepted events

    explicit UIValueSelector(uint32 style = 0);

    // Element operations (the pointer roads in UIValueSelectorInteraction.cpp).
    ~UIValueSelector() override;
    void MouseDown(PPoint point, int32 buttons, int32 clicks, int32 modifiers) override;
    void MouseWheel(PPoint point, float delta, int32 modifiers) override;
    void Trackpad(PPoint point, float dx, float dy, int32 modifiers) override;

    // Setting up. Call SetRange (and SetTextConverters) before the first SetValue.
    void SetRange(T lower, T upper, T step, T largeStep, const char* format, const char* unit);
    void SetTextConverters(ToTextFunction toText, FromTextFunction fromText); // sets 0x20
    void SetVariable(T* variable);    // null unbinds; never writes the variable
    void SetDataItem(DataItem* item); // borrowed; null unbinds

    // The program's setting: snapped to the step, clamped, written through the binding and
    // shown. No callback runs.
    void SetValue(T value);
    // The current value: the data item's when one is bound, else the selector's own.
    T CurrentValue() const;
    T Lower() const { return fLower; }
    T Upper() const { return fUpper; }
    T Step() const { return fStep; }
    T LargeStep() const { return fLargeStep; }
    T* Variable() const { return fBinding.Variable(); }

    // `value` moved to the nearest multiple of `step` (halves away from zero); a step of 0
    // counts as 1; -0.0 comes back as +0.0. Integer values within +-2^60 (what the field
    // ever passes).
    static Wide SnapToStep(Wide value, Wide step);
    // The text SetValue shows for `value`: converter or formatted number, unit, plural.
    PString ValueString(Wide value);
    PString GetWidestText() override;

    // The owner's functions; none runs inside SetValue.
    ChangeFunction onChange;  // a change by the user
    ChangeFunction onRelease; // the user's action is over (drag, hold, step, typed entry)
    MenuFunction fillMenu;    // plain look: fills the menu of values (items with codes)
    ToTextFunction valueToText;
    FromTextFunction textToValue;

protected:
    PString EntryText() override;
    void TakeTypedText(const PString& text) override;
    void ReportChange() override;
    void ReportRelease() override;

private:
    // Snaps, clamps and stores a value computed in the wide range.
    void SetWideValue(Wide value);
    // A value computed in double (drags, typed numbers): truncated toward zero for the
    // integer instances; NaN gives the lower bound, or 0 clamped.
    void SetComputedValue(double value);
    Wide Clamp(Wide value) const;
    // The presses that follow the pointer: each captures it with one of the drags below and
    // returns (UIValueSelectorInteraction.cpp).
    class SecondaryDrag;
    class ArrowHold;
    class PlainDrag;
    void DragWithSecondaryButton(UIWindowBase* window, PPoint press);
    void HoldArrow(UIWindowBase* window, int32 part);
    void DragVertically(UIWindowBase* window, PPoint press, int32 modifiers);
    void OpenMenu(UIWindowBase* window);
    void StepByWheel(PPoint point, float delta);
    bool TrackpadEventAccepted();

    T fLower = T(0);
    T fUpper = T(1);
    T fStep = T(1);
    T fLargeStep = T(1);
    UIValueBinding<T> fBinding; // own copy and variable; the data item read apart
    DataItem* fItem = nullptr;  // borrowed

    // The last accepted trackpad event of every selector of this T, in milliseconds of the
    // monotonic clock; the lowest int64 until the first.
    static std::atomic<int64> sLastTrackpadEvent;
};

template <typename T>
std::atomic<int64> UIValueSelector<T>::sLastTrackpadEvent{std::numeric_limits<int64>::min()};

// A button-look int selector over `variable` (null: none) with pop-up help `help`.
UIValueSelector<int>* CreateValueSelector(int* variable, int lower, int upper, int step,
                                          int largeStep, const char* format, const char* unit,
                                          const char* help);

extern template class UIValueSelector<int>;
extern template class UIValueSelector<float>;
extern template class UIValueSelector<short>;
extern template class UIValueSelector<signed char>;
extern template class UIValueSelector<unsigned char>;

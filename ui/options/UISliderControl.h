// UISliderControl.h — the value slider: one float between a minimum and a maximum on a bar
// one text line high, with the label and value at its left, an optional second text at its
// right and the end texts. Besides one value it offers a range (lower and upper value) and a
// mirrored pair (the second value counted from the maximum end). The colour settings, the
// rhythm options and the colour selector layers use it in its one-value mode.
//
// Changes go to `onChange`, the plain `callback` and a posted copy of `message`, in that
// order. Runs on the looper thread of its window.
#pragma once

#include <functional>
#include <memory>

#include "framework/PString.h"
#include "ui/core/UIElement.h"
#include "ui/values/UIValueBinding.h"

class PBitmap;
class PMessage;
class UIWindowBase;

// Style bits.
constexpr uint32 kSliderNoThumbLine = 0x1;
constexpr uint32 kSliderTextAbove = 0x2;
constexpr uint32 kSliderReadOnly = 0x4;
constexpr uint32 kSliderNoValueText = 0x8;
constexpr uint32 kSliderAlwaysRelease = 0x80;
constexpr uint32 kSliderKeepTextCase = 0x100;

// Track styles.
enum UISliderTrack : uint8 {
    kTrackFill = 0,
    kTrackHueHSV = 1,
    kTrackGrey = 2,
    kTrackBevel = 3,
    kTrackTwoColors = 4,
    kTrackTrafficLight = 5,
    kTrackHueShift = 6,
    kTrackHueHCL = 10,
};

class UISliderControl : public UIElement {
public:
    using ChangeFunction = std::function<void(UISliderControl* slider, uint8 action)>;
    using Callback = void (*)(UISliderControl* slider, uint8 action, float value, int32 unused);

    static constexpr float kUnsetValue = -1234.5f;

    UISliderControl(float width, const char* label, const char* format, float minimum,
                    float maximum, const char* minimumText, const char* maximumText);
    explicit UISliderControl(const char* label); // 0 to 255, "%.0f"

    // Element operations.
    ~UISliderControl() override;
    void Draw(PBitmap* target) override;
    void MouseDown(PPoint point, int32 buttons, int32 clicks, int32 modifiers) override;
    void MouseWheel(PPoint point, float delta, int32 modifiers) override;
    void ComputePreferredSize() override;

    // Values; none of these notifies.
    void SetValue(float v);
    float GetValue() const;       // rounded half up under a "%.0f" format
    void SetSecondValue(float v); // mirrored: counted from the maximum end
    void SetMinMaxTexts(const char* minimumText, const char* maximumText);
    // Takes ownership; changes are posted to the window with a copy of it.
    void SetMessage(PMessage* message);

    PString ValueText();
    PString RightText();
    const PString& DisplayFormat() const { return fDisplayFormat; }
    const PString& MinText() const { return fMinText; }
    const PString& MaxText() const { return fMaxText; }
    float Position() const { return fPosition; }
    float Position2() const { return fPosition2; }
    float PreferredLength() const { return fPreferredLength; }
    float LineHeight() const { return fLineHeight; }

    // Settings the owner writes directly.
    PString rightFormat;
    uint32 fillColor = 0xE50000;    // "Slider selected range"
    uint32 trackColor = 0xE40000;   // "Slider background"
    uint32 endTextColor = 0xE70000; // "Slider min/max text"
    float resetValue = 0;
    Callback callback = nullptr;
    ChangeFunction onChange;
    bool mirroredMode = false;
    bool rangeMode = false;
    bool hasResetValue = false;
    uint32 notifyMask = 7; // two-value modes: 0x1 press, 0x2 drag, 0x4 release
    uint8 trackStyle = kTrackFill;
    uint32 trackParam1 = 0;
    uint32 trackParam2 = 0;
    float value = kUnsetValue;
    float value2 = 0;
    float minValue;
    float maxValue;
    float gap = 0; // range mode: least distance between the values
    bool fixedHeight = false;
    uint32 style = 0;

private:
    struct Press;

    float PositionOf(float v) const; // 1 for a range of no width
    float ValueAt(float p) const;
    float MirroredPositionOf(float v) const;
    bool IsSingle() const { return !rangeMode && !mirroredMode; }
    void NotifyAll(uint8 action, float x, int32 event, bool rounded); // every listener
    void NotifyFirst(uint8 action, float x, int32 event, bool rounded);
    void PostChange(int32 event, bool rounded);
    void PressStep(Press& press, float x);
    void DragStep(const Press& press, float x);
    // A press's drag, which follows the pointer from the press to its end and then finishes
    // the press (the release's reports).
    class Drag;
    void FinishPress(const Press& press);
    void MoveRange(bool upper, float p);
    void MoveMirrored(bool second, float p);
    void OpenTypedEntry(UIWindowBase* window, bool second);
    void AcceptTypedText(UIWindowBase* window, const PString& text, bool accepted, bool second);
    void DrawTrack(PBitmap* target, const PRect& frame, float v, float e, uint32 fill, uint32 track,
                   uint32 edge, float radius);
    void Redraw();

    PString fRawFormat;
    PString fDisplayFormat;
    PString fRangeFormat;
    PString fRightRangeFormat;
    PString fMinText;
    PString fMaxText;
    PString fTypedStart;
    PMessage* fMessage = nullptr; // owned
    float fPosition = 0;
    float fPosition2 = 0;
    float fPreferredLength;
    float fLineHeight = 20;
    float fTextOffset = 0;
    bool fTracking = false;                  // from the press until its drag ended
    std::shared_ptr<UISliderControl*> fSelf; // the typed entry's handle; cleared when gone
};

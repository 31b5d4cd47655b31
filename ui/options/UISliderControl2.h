// UISliderControl2.h — the horizontal slider of the option panels: one float value between a
// minimum and a maximum, or a pair of values with two thumbs.
//
// It draws a rounded bar filled up to the value, an end text at each side and the value as
// text in the middle ("Offset notes: 50 %" from the label "Offset notes:" and the format
// "%0F %%"). Clicks and drags on the bar, the wheel and a typed entry after a double-click
// change it; every change goes to `onChange` with a ui_action code. It writes no variable
// and sends no message. Runs on the looper thread of its window.
#pragma once

#include <functional>
#include <memory>

#include "framework/PString.h"
#include "ui/core/UIElement.h"
#include "ui/values/UIValueBinding.h"

class PBitmap;
class PFont;
class UIWindowBase;

// Style bit: two thumbs.
constexpr int32 kSliderTwoThumbs = 0x40;

class UISliderControl2 : public UIElement {
public:
    using ChangeFunction = std::function<void(UISliderControl2* slider, uint8 action)>;

    static constexpr float kUnsetValue = -1234.5f;

    UISliderControl2(const char* label, const char* format, float minimum, float maximum,
                     const char* minText, const char* maxText, int32 style);

    // Element operations.
    ~UISliderControl2() override;
    void Draw(PBitmap* target) override;
    void MouseDown(PPoint point, int32 buttons, int32 clicks, int32 modifiers) override;
    void MouseWheel(PPoint point, float delta, int32 modifiers) override;
    void ComputePreferredSize() override;

    // Values. SetValue clamps without snapping; SetPosition derives the value from a place
    // along the bar (0..1, clamped by the caller) and snaps it to `step`.
    void SetValue(float value);
    float GetValue() const;                        // rounded half up under a "%.0f" format
    void SetValueRange(float first, float second); // two-thumb mode from then on
    void SetPosition(float position);
    void SetMinMaxTexts(const char* minText, const char* maxText); // stored in upper case

    // The texts drawn on the bar.
    PString ValueText();
    const PString& DisplayFormat() const { return fDisplayFormat; }
    const PString& RawFormat() const { return fRawFormat; }
    const PString& MinText() const { return fMinText; }
    const PString& MaxText() const { return fMaxText; }
    float Position() const { return fPosition; }
    float Position2() const { return fPosition2; }
    bool IsTwoThumb() const { return (fStyle & kSliderTwoThumbs) != 0; }
    float LineHeight() const { return fLineHeight; }

    // Public settings, read and written directly.
    float value = kUnsetValue;
    float value2 = 0;
    float minValue;
    float maxValue;
    float step = 0; // above 0: presses, drags and the wheel snap to minValue + n * step
    float gap = 0;  // two thumbs: the smallest distance kept between the values
    uint32 fillColor = 0xE50000;  // "Slider selected range"
    uint32 trackColor = 0xE40000; // "Slider background"
    ChangeFunction onChange;

private:
    // Where value and position meet; a range of no width sits at 1.
    float PositionOf(float v) const;
    float ValueAt(float p) const;
    void SnapFromPosition(float p); // position and value from p, snapped to the step
    void Report(uint8 action);
    // The press's value, then a drag that follows the pointer until the release.
    class OneThumbDrag;
    class TwoThumbDrag;
    void TrackOne(UIWindowBase* window, PPoint press, int32 buttons, int32 modifiers);
    void TrackTwo(UIWindowBase* window, PPoint press, int32 buttons);
    void MoveThumb(bool second, float p);
    void OpenTypedEntry(UIWindowBase* window);
    void AcceptTypedText(UIWindowBase* window, const PString& text, bool accepted);
    const PString& RangeFormat();
    void Redraw();

    PString fRawFormat;
    PString fDisplayFormat;
    PString fRangeFormat;
    PString fMinText;
    PString fMaxText;
    PString fTypedStart; // the text the typed entry opened with
    float fPosition = 0;
    float fPosition2 = 0;
    float fLineHeight = 16;
    float fTextOffset = 0;
    float fPreferredLength = 100;
    // Between the frame's ends and the end texts, and between the texts.
    static constexpr int32 kTextInset = 4;
    static constexpr int32 kTextGap = 8;
    int32 TextsWidth(); // the width the end texts and the widest value text need
    void EndTextWidths(PFont* font, int32* minWidth, int32* maxWidth) const;
    int32 fStyle;
    bool fTracking = false; // from the press until its drag ended
    // Shared with the typed entry's handler, which may come back after the slider is gone;
    // cleared by the destructor.
    std::shared_ptr<UISliderControl2*> fSelf;
};

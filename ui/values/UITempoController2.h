// UITempoController2.h — a tempo shown as one line ("120.00 BPM"), changed by a vertical
// drag, the wheel, a typed value after a double-click, or by tapping with any other button.
// The owner sets it with SetTempo and hears of every user change through onChange. Runs on
// the looper thread of its window.
#pragma once

#include <functional>
#include <memory>

#include "framework/PString.h"
#include "ui/core/UIElement.h"

class UIWindowBase;

class UITempoController2 : public UIElement {
public:
    using ChangeFunction = std::function<void(UITempoController2* field)>;

    static constexpr float kLowest = 10.0f;
    static constexpr float kHighest = 360.0f;
    static constexpr int64 kTapSeriesPause = 3000000; // microseconds

    UITempoController2();

    // Element operations.
    ~UITempoController2() override;
    void Draw(PBitmap* target) override;
    void MouseDown(PPoint point, int32 buttons, int32 clicks, int32 modifiers) override;
    void MouseMoved(PPoint point, UITransitMode transit, PMessage* drag) override;
    void MouseWheel(PPoint point, float delta, int32 modifiers) override;
    void ComputePreferredSize() override;
    void GetPopUpHelp(PPoint point) override;

    // The program's setting: clamped, shown, not reported.
    void SetTempo(float bpm);
    const PString& Text() const { return fText; }
    bool IsHovered() const { return fHovered; }

    float tempo = 120.0f; // read by the owner in onChange
    ChangeFunction onChange;

private:
    void Drag(UIWindowBase* window, PPoint press, int32 modifiers);
    void Tap();
    void OpenTypedEntry(UIWindowBase* window);
    void Report();

    int64 fTapTimes[4] = {}; // latest first, microseconds of the monotonic clock
    int32 fTapCount = 0;
    PString fText;
    bool fHovered = false;
    std::shared_ptr<UITempoController2*> fSelf; // the typed entry's handle
};

// UIDropTarget.h — a box that invites a file drop: a filled rectangle with a thin frame, a
// diagonal hatch whose colour says whether the message dragged over it would be accepted,
// and the caption "Drop MIDI". File drops ('_DRP') go to the element's message handler; a
// click shows the pop-up help at once. Window looper thread.
#pragma once

#include "framework/Types.h"
#include "ui/core/UIElement.h"

class PRichText;

class UIDropTarget : public UIElement {
public:
    static constexpr uint32 kFileDrop = '_DRP';
    enum DragState : int32 { kIdle = 0, kAccepted = 1, kRefused = 2 };

    UIDropTarget();

    // Virtual operations in slot order.
    ~UIDropTarget() override;
    void Draw(PBitmap* target) override;
    void MouseDown(PPoint point, int32 buttons, int32 clicks, int32 modifiers) override;
    void MouseMoved(PPoint point, UITransitMode transit, PMessage* drag) override;
    void MessageReceived(PPoint point, PMessage* message) override;
    void ComputePreferredSize() override;

    int32 State() const { return fDragState; }
    uint32 HatchColor() const;
    // The caption; a text holding both '[' and ']' is laid out as markup. The owner lays the
    // target out again afterwards.
    void SetCaption(const char* text);
    const PRichText* Caption() const { return fCaption; }

    uint32 backgroundColor = 0xB00000;
    uint32 frameColor = 0xB40000;
    uint32 captionColor = 0xB20000;
    uint32 idleHatch = 0xFF999999;
    uint32 acceptHatch = 0xFF44FF44;
    uint32 refuseHatch = 0xFFFF4444;

private:
    int32 fDragState = kIdle;
    PRichText* fCaption; // owned
    int32 fCaptionWidth = 0;
    int32 fCaptionHeight = 0;
};

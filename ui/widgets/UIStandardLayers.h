// UIStandardLayers.h — the ready-made layers of a window: a modal dialog in a speech bubble
// pointing at an anchor, a message bubble pointing at a point, a status message that fades
// out by itself and a centred message panel that fades in, holds and fades out.
//
// Free functions over the window (the widgets they are built from sit above the window in
// the link order). Each takes the window lock inside AddLayer and the layout steps; callers
// are the window's looper thread and the screens. Fades run on the window's task thread.
#pragma once

#include <functional>

#include "framework/PString.h"
#include "framework/Types.h"
#include "ui/core/UIGeometry.h"

class UIElement;
class UIRoundedBackground;
class UIWindowBase;
using layer_id = uint32;

// Pointer side of a bubble (the side that carries the pointer); -1: no pointer, the bubble
// is centred on its anchor. For OpenStandardModalLayer 0x10 added to a side puts the
// pointer in the middle of its side.
constexpr int32 kModalSideCentred = 0x10;
constexpr int32 kModalNoSide = -1;

enum ModalButtons : int32 {
    kModalNoButtons = 0,
    kModalOK = 1,
    kModalCancel = 2,
    kModalOKCancel = 3,
};

constexpr uint32 kModalLayerFlags = 0x1584;   // modal, outside press closes, comes forward,
                                              // middle band, bubble
constexpr uint32 kMessageLayerFlags = 0x496;  // press closes, modal, passes on, outside press
                                              // closes, middle band
constexpr uint32 kCenteredLayerFlags = 0x818; // never hit, passes on, top band
constexpr uint64 kStatusFadeDuration = 1000000;
constexpr uint64 kCenteredFadeIn = 300000;
constexpr uint64 kCenteredFadeOut = 500000;

// The modal bubble. Takes ownership of `content` (null: none). "OK" calls onOK and then
// closes the layer; "Cancel" closes it. 0 when the window refused the layer (everything
// built is deleted then).
layer_id OpenStandardModalLayer(UIWindowBase* window, PRect anchor, int32 side,
                                UIElement* content, const char* title, int32 buttons,
                                std::function<void()> onOK);

// A one-line text entry in a centred modal bubble (an inverted anchor: the window). The
// text is delivered to onDone whenever the layer closes with notice: Enter, a press outside,
// CloseTopModalLayer.
layer_id OpenStandardModalTextEditingLayer2(UIWindowBase* window, const char* title,
                                            const char* text, PRect anchor,
                                            std::function<void(PString text)> onDone);

// A bubble with a text, pointing at `point` from `side`. Colour 0: the pop-up help
// background.
layer_id ShowMessageBubble(UIWindowBase* window, PPoint point, int32 side, const PString& text,
                           uint32 color);
// Wrap factors of message bubbles, in interface font sizes: the standing one, and one that
// applies to the next bubble only. 0 or less: no wrapping. Process-wide.
void SetMessageBubbleWrapFactor(float factor);
void SetNextMessageBubbleWrapFactor(float factor);

// A message bubble above the point (kind 0 with a check mark, kind 3 green, others blue).
// Timed: it holds `duration` us (0: 50 ms a byte, at least 3 s), then fades out over 1 s.
layer_id ShowStatusMessage(UIWindowBase* window, PPoint point, const PString& text, int32 kind,
                           bool timed, uint64 duration);
// How long a status message holds before its fade (us).
uint64 StatusMessageHoldTime(const PString& text, uint64 duration);

// Replaces the text of a message layer, keeping its horizontal centre.
void SetLayerText(UIWindowBase* window, layer_id id, const char* text);

// The panel of a centred message; 0 arguments take their defaults. The display time is 3 s
// for at most 100 bytes, else 6 s.
UIRoundedBackground* CreateCenteredMessagePanel(uint32 color, int32 radiusFactor, int32 padding,
                                                const char* text, uint32 textColor,
                                                int32* displayTime);
layer_id ShowCenteredMessage(UIWindowBase* window, uint32 color, int32 radiusFactor,
                             int32 padding, const char* text, uint32 textColor);
layer_id ShowErrorMessage(UIWindowBase* window, const char* text); // 0 for a null window

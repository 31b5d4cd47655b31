// UIPopUpHelp.h — the help bubble that appears beside the pointer when it rests over an
// element with pop-up help, and the per-window timer that decides when to look.
//
// The window keeps the help state (shown, the bubble's layer, the help point) and hides the
// bubble on presses, exits and moves away; this page makes the bubble. The timer fires on
// the window's timer-queue thread the help delay after the last pointer move and queues the
// help check to the application thread, which runs it under the window lock.
#pragma once

#include <atomic>
#include <memory>

#include "framework/Types.h"
#include "ui/core/UIGeometry.h"

class UIElement;
class UIWindowBase;
struct timer_data;
using layer_id = uint32;

constexpr uint32 kHelpBackground = 0xFD0000; // "Pop-up help background "
constexpr uint32 kHelpText = 0xFE0000;
constexpr uint32 kHelpBackgroundFallback = 0xFF91CCEA;
constexpr uint64 kHelpFadeDuration = 300000; // us
constexpr uint32 kHelpLayerFlags = 0x418;    // never hit, passes presses on, middle band

// The bubble for a text (or, without one, for a content element the bubble takes over) with
// its top-left corner at `position`, pulled inside the window; added as a layer that fades
// in to the background's alpha. Returns the layer, 0 when the window refused it (the bubble
// is then deleted, the content with it). Window lock held or takeable.
layer_id CreateHelpBubble(UIWindowBase* window, PPoint position, const char* text,
                          UIElement* content, PRect* bubbleRect);

// Shows the help for the point unless the window shows one already or help is off (mode 0);
// records it on the window. `element` is the element the help belongs to.
void ShowPopUpHelp(UIWindowBase* window, const char* text, PPoint point, UIElement* content,
                   UIElement* element);

// The help check: finds the element under the pointer, brings its help up to date and
// shows it. Application thread.
void RunPopUpHelpCheck(UIWindowBase* window);

// The user's help delay in milliseconds, shared by the process (the preference sets it).
void SetPopUpHelpDelay(int64 milliseconds);
int64 PopUpHelpDelay();

// The 'help' timer of one window. Each window remembers the delay it last applied, so a
// change of the shared delay re-times every window's timer at its next tick, not only the
// first window to notice.
class UIPopUpHelpTimer {
public:
    // Adds the timer to the window's timer queue; the queue owns the timer, the timer
    // shares this record. The window must outlive neither: its queue ends with it.
    static std::shared_ptr<UIPopUpHelpTimer> Install(UIWindowBase* window);

    // One firing (timer thread): queues the check when the window is idle and focused, and
    // re-times the timer when the shared delay changed. True when it re-timed.
    bool Tick();
    int64 AppliedDelay() const { return fAppliedDelay.load(); } // rounded, ms

private:
    explicit UIPopUpHelpTimer(UIWindowBase* window) : fWindow(window) {}
    void AddTimer(int64 roundedDelay);

    UIWindowBase* fWindow;
    std::atomic<int64> fAppliedDelay{0};
    std::atomic<timer_data*> fTimer{nullptr};
    std::weak_ptr<UIPopUpHelpTimer> fSelf;
};

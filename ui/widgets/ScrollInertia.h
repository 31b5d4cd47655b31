// ScrollInertia.h — the scrolling speed a wheel notch, a held arrow or an auto-scroll zone
// gives a view, and the process-wide settings it follows.
//
// The record lives inside its widget (scroll bar, list, piano roll). Impulse runs on the
// window's looper thread while an event is delivered; the widget's frame task runs on the
// window's task thread and calls Step once per pass. The record has no lock: the window lock
// serialises the two threads (the task thread holds it while it runs its tasks).
#pragma once

#include <atomic>
#include <functional>

#include "framework/Types.h"

class UIWindowBase;
struct UIWindowTask;

enum ScrollInertiaMode : int32 {
    kInertiaFree = 0,        // decays to rest
    kInertiaTowardStart = 1, // auto-scroll: accelerates toward smaller offsets
    kInertiaTowardEnd = 2,
};

// Shared by every window and plug-in object of the process; read at every impulse and step,
// so an edit in the preferences acts at once.
struct ScrollSettings {
    static constexpr float kDefaultMaxSpeed = 50;                  // px per frame
    static constexpr float kDefaultWheelAcceleration = 4;          // px per frame, per impulse
    static constexpr float kDefaultAutoScrollAcceleration = 0.25f; // px per frame, per frame
    static constexpr float kDefaultDeceleration = 0.5f;            // px per frame, per frame

    static std::atomic<float> maxSpeed;
    static std::atomic<float> wheelAcceleration;
    static std::atomic<float> autoScrollAcceleration;
    static std::atomic<float> deceleration;

    static void ResetToDefaults();
};

struct ScrollInertia {
    using FrameTask = std::function<bool(uint64 time)>;

    static constexpr int64 kImpulseGate = 12000; // notches closer than this count once (us)

    // One wheel notch or arrow-hold repeat; only the sign of `delta` counts (above 0 toward
    // the start). Queues `frameTask` on `window` when no task runs; otherwise it is dropped.
    void Impulse(float delta, UIWindowBase* window, FrameTask frameTask);
    // One frame of speed change; false: at rest, the frame task must end (task cleared).
    bool Step();
    // Back to rest; `lastImpulse` stays.
    void Clear();
    bool IsAtRest() const;

    UIWindowTask* task = nullptr;   // the queued frame task; null at rest
    UIWindowBase* window = nullptr; // whose task thread runs it
    int32 mode = kInertiaFree;
    float speed = 0;     // px per frame; negative toward the start
    float remainder = 0; // the part of a pixel moved but not yet applied
    int64 lastImpulse = 0;
};

// Frame-task step 3: moves `position` by speed plus remainder to the nearest whole pixel and
// keeps the rest in `remainder`. Returns the new whole position.
float AdvanceByInertia(ScrollInertia& inertia, float position);

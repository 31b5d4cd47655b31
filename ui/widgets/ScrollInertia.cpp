// Scroll inertia: wheel notches accelerate a per-widget speed, which then decays to rest or,
// in the two auto-scroll modes, grows steadily. The delicate parts are the 12 ms gate (a
// notch delivered twice by the platform counts once) and the stop rule of the free mode: a
// speed that crosses zero stops at once, one that lands exactly on zero runs a last frame.
#include "ui/widgets/ScrollInertia.h"

#include <cmath>

#include "framework/PTime.h"
#include "ui/core/UIWindowBase.h"

std::atomic<float> ScrollSettings::maxSpeed{kDefaultMaxSpeed};
std::atomic<float> ScrollSettings::wheelAcceleration{kDefaultWheelAcceleration};
std::atomic<float> ScrollSettings::autoScrollAcceleration{kDefaultAutoScrollAcceleration};
std::atomic<float> ScrollSettings::deceleration{kDefaultDeceleration};

void ScrollSettings::ResetToDefaults()
{
    maxSpeed.store(kDefaultMaxSpeed);
    wheelAcceleration.store(kDefaultWheelAcceleration);
    autoScrollAcceleration.store(kDefaultAutoScrollAcceleration);
    deceleration.store(kDefaultDeceleration);
}

void ScrollInertia::Impulse(float delta, UIWindowBase* targetWindow, FrameTask frameTask)
{
    const int64 now = PSystemTime();
    if (now - lastImpulse < kImpulseGate)
        return;
    lastImpulse = now;
    const float limit = ScrollSettings::maxSpeed.load();
    const float step = ScrollSettings::wheelAcceleration.load();
    if (delta > 0) {
        speed -= step;
        if (speed < -limit)
            speed = -limit;
    } else {
        speed += step;
        if (speed > limit)
            speed = limit;
    }
    if (task == nullptr && targetWindow != nullptr) {
        window = targetWindow;
        task = targetWindow->AddTask(std::move(frameTask));
    }
}

bool ScrollInertia::Step()
{
    switch (mode) {
    case kInertiaFree: {
        if (speed == 0) {
            task = nullptr;
            return false;
        }
        const float decay = ScrollSettings::deceleration.load();
        const float next = speed < 0 ? speed + decay : speed - decay;
        if ((speed < 0 && next > 0) || (speed > 0 && next < 0)) {
            speed = 0;
            remainder = 0;
            task = nullptr;
            return false;
        }
        speed = next;
        return true;
    }
    case kInertiaTowardStart: {
        const float limit = ScrollSettings::maxSpeed.load();
        speed -= ScrollSettings::autoScrollAcceleration.load();
        if (speed < -limit)
            speed = -limit;
        return true;
    }
    case kInertiaTowardEnd: {
        const float limit = ScrollSettings::maxSpeed.load();
        speed += ScrollSettings::autoScrollAcceleration.load();
        if (speed > limit)
            speed = limit;
        return true;
    }
    default:
        return true;
    }
}

void ScrollInertia::Clear()
{
    task = nullptr;
    window = nullptr;
    mode = kInertiaFree;
    speed = 0;
    remainder = 0;
}

bool ScrollInertia::IsAtRest() const
{
    return task == nullptr && window == nullptr && mode == kInertiaFree && speed == 0 &&
           remainder == 0;
}

float AdvanceByInertia(ScrollInertia& inertia, float position)
{
    const float value = position + inertia.speed + inertia.remainder;
    const float whole = std::floor(value + 0.5f);
    inertia.remainder = value - whole;
    return whole;
}

// PhraseEditorPrivate.h — the arithmetic the phrase editor's files share: the rounding rule
// of its pixel positions, tick conversions that cannot overflow, per-channel colour mixes
// and the two kinds of fill.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "framework/Types.h"
#include "ui/core/PBitmap.h"
#include "ui/core/UIColorManager.h"
#include "ui/core/UIGeometry.h"
#include "ui/core/UIWindowInterface.h"

namespace phrase_editor {

// round(v) = floor(v + 0.5): halves go up, for negative values too.
inline double RoundHalfUp(double value)
{
    return std::floor(value + 0.5);
}

// Truncation towards zero into the int32 range; NaN gives 0. Every pixel-to-tick conversion
// goes through it, so a tiny zoom or a point far outside cannot overflow.
inline int32 TruncateToInt32(double value)
{
    return value == value ? int32(std::clamp(value, -2147483648.0, 2147483647.0)) : 0;
}

inline int32 FloorToInt32(double value)
{
    return TruncateToInt32(std::floor(value));
}

// px(t): round(ticks x zoom / 256) in pixels.
inline double TicksToPixels(int64 ticks, float zoom)
{
    return RoundHalfUp(double(ticks) * double(zoom) / 256.0);
}

inline int32 PitchClassOf(int32 pitch)
{
    const int32 c = pitch % 12;
    return c < 0 ? c + 12 : c;
}

inline bool IsBlackKey(int32 pitch)
{
    const int32 c = PitchClassOf(pitch);
    return c == 1 || c == 3 || c == 6 || c == 8 || c == 10;
}

// (a x wa + b x wb) / 256 on each of red, green and blue; `alpha` becomes the alpha byte.
inline uint32 MixChannels(uint32 a, int32 wa, uint32 b, int32 wb, uint32 alpha)
{
    uint32 result = alpha << 24;
    for (int32 shift = 0; shift <= 16; shift += 8) {
        const int32 ca = int32((a >> shift) & 0xFF);
        const int32 cb = int32((b >> shift) & 0xFF);
        result |= uint32(((ca * wa + cb * wb) / 256) & 0xFF) << shift;
    }
    return result;
}

// Every channel times `numerator` / 256; `alpha` becomes the alpha byte.
inline uint32 ScaleChannels(uint32 color, int32 numerator, uint32 alpha)
{
    return MixChannels(color, numerator, 0, 0, alpha);
}

inline uint32 ThemeColor(uint32 id, uint32 fallback)
{
    return UIColorManager::Resolve(id, fallback);
}

// The two fills of the drawing: an opaque fill writes the colour as it is, a blend mixes it
// over the pixels by its alpha. Both go through the target's clip.
inline void FillOpaque(PBitmap* target, float left, float top, float right, float bottom,
                       uint32 color)
{
    if (right > left && bottom > top)
        target->FillRect(PRect{left, top, right, bottom}, kDrawStore, color);
}

inline void FillBlend(PBitmap* target, float left, float top, float right, float bottom,
                      uint32 color)
{
    if (right > left && bottom > top)
        target->FillRect(PRect{left, top, right, bottom}, kDrawBlend, color);
}

// The window lock for a scope, taken only when the window has it in service (a window being
// torn down refuses it: then nothing is held). Without a window nothing is held either.
class WindowLockScope {
public:
    explicit WindowLockScope(UIWindowInterface* window)
        : fWindow(window), fInService(window != nullptr && window->IsLockInService()),
          fHeld(fInService && window->LockWindow())
    {
    }
    ~WindowLockScope()
    {
        if (fHeld)
            fWindow->UnlockWindow();
    }
    WindowLockScope(const WindowLockScope&) = delete;
    WindowLockScope& operator=(const WindowLockScope&) = delete;
    // In service and refused: the window is going.
    bool IsRefused() const { return fInService && !fHeld; }

private:
    UIWindowInterface* fWindow;
    bool fInService;
    bool fHeld;
};

// The bitmap's clip, put back when the scope ends.
class ClipKeeper {
public:
    explicit ClipKeeper(PBitmap* target) : fTarget(target), fSaved(target->clip) {}
    ~ClipKeeper() { fTarget->clip = fSaved; }
    ClipKeeper(const ClipKeeper&) = delete;
    ClipKeeper& operator=(const ClipKeeper&) = delete;
    const PRect& Saved() const { return fSaved; }

private:
    PBitmap* fTarget;
    PRect fSaved;
};

} // namespace phrase_editor

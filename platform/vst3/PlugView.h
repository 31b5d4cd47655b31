// PlugView.h — the editor view a controller creates (IPlugView), the host's frame around it
// (IPlugFrame) and the view's optional content scaling (IPlugViewContentScaleSupport).
//
// All calls run on the host's UI thread. On Linux the parent handed to attached is an X11
// window id (platform type "X11EmbedWindowID"), and resizeView must be called on that thread
// too: a view whose window lives on another thread hands its request over through the
// host's run loop (RunLoop.h).
#pragma once

#include <cstddef>

#include "platform/vst3/Base.h"

namespace vst3 {

// createView names.
constexpr const char* kEditor = "editor";

// Platform types for isPlatformTypeSupported and attached.
constexpr const char* kPlatformTypeX11EmbedWindowID = "X11EmbedWindowID";
constexpr const char* kPlatformTypeHWND = "HWND";
constexpr const char* kPlatformTypeNSView = "NSView";

struct ViewRect {
    int32 left;
    int32 top;
    int32 right;
    int32 bottom;
};
static_assert(sizeof(ViewRect) == 16);
static_assert(offsetof(ViewRect, right) == 8);

class IPlugFrame;

class IPlugView : public FUnknown {
public:
    static constexpr Uid kIID = MakeUid(0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29);

    virtual tresult isPlatformTypeSupported(FIDString type) = 0;
    virtual tresult attached(void* parent, FIDString type) = 0;
    virtual tresult removed() = 0;
    virtual tresult onWheel(float distance) = 0;
    virtual tresult onKeyDown(char16 key, int16 keyCode, int16 modifiers) = 0;
    virtual tresult onKeyUp(char16 key, int16 keyCode, int16 modifiers) = 0;
    virtual tresult getSize(ViewRect* size) = 0;
    virtual tresult onSize(ViewRect* newSize) = 0;
    virtual tresult onFocus(TBool state) = 0;
    virtual tresult setFrame(IPlugFrame* frame) = 0; // borrowed; null before the view goes
    virtual tresult canResize() = 0;
    virtual tresult checkSizeConstraint(ViewRect* rect) = 0; // adjusts *rect in place

protected:
    ~IPlugView() = default;
};

class IPlugFrame : public FUnknown {
public:
    static constexpr Uid kIID = MakeUid(0x367FAF01, 0xAFA94693, 0x8D4DA2A0, 0xED0882A3);

    virtual tresult resizeView(IPlugView* view, ViewRect* newSize) = 0;

protected:
    ~IPlugFrame() = default;
};

class IPlugViewContentScaleSupport : public FUnknown {
public:
    static constexpr Uid kIID = MakeUid(0x65ED9690, 0x8AC44525, 0x8AADEF7A, 0x72EA703F);

    virtual tresult setContentScaleFactor(float factor) = 0;

protected:
    ~IPlugViewContentScaleSupport() = default;
};

} // namespace vst3

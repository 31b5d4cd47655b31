// HostWindow.h — kestrova-host's own window on an X display (--display): the top-level
// window a plug-in's editor embeds into, as into a workstation's plug-in window; the XEmbed
// embedder's side of the protocol; pointer clicks through the server's test extension
// (--click); and the window's pixels read back from the server (--screenshot).
//
// Host UI thread only. Whatever waits here (the window to show, a click to be handled) lets
// the caller serve the editor meanwhile: a host's UI thread that stopped serving its run loop
// would wait for an editor that cannot draw.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/Types.h"
#include "tools/host/HostOptions.h"

struct _XDisplay; // Xlib's Display

class HostWindow {
public:
    // Serves the editor for about `milliseconds` (the host's run loop).
    using ServeFunction = std::function<void(int32 milliseconds)>;

    // How long a redraw may take to appear, and how long the window must stay unchanged to
    // count as settled. A window that keeps changing (an animation) is taken as it is once
    // kSettleLimitMilliseconds have passed.
    static constexpr int32 kRedrawLimitMilliseconds = 10000;
    static constexpr int32 kQuietMilliseconds = 200;
    static constexpr int32 kSettleLimitMilliseconds = 5000;
    // A press this soon after the last one, in the same place, would be a double click to
    // most windows (ours count one within 400 ms): a --click is always a single click.
    static constexpr int32 kClickSpacingMilliseconds = 500;
    // How long the serving thread gets to come back from a menu after each way of closing it.
    static constexpr int32 kMenuCloseMilliseconds = 2000;

    HostWindow();
    ~HostWindow(); // Disconnect
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    // Connects to the display named `display` (the value of DISPLAY; null or empty: there is
    // none). `clicks`: the server must offer the test extension too. kOK, or kFailed with
    // `error` saying what is missing.
    int32 Connect(const char* display, bool clicks, std::string& error);
    void Disconnect(); // the window goes too
    bool IsConnected() const;
    const std::string& DisplayName() const { return fDisplayName; }

    // Makes the top-level window, maps it and waits until the server shows it. kOK, or
    // kFailed with `error`.
    int32 Create(int32 width, int32 height, const char* title, const ServeFunction& serve,
                 std::string& error);
    void Destroy();
    uintptr_t Handle() const; // the X window id a view is attached to; 0 without a window
    bool Resize(int32 width, int32 height);

    // After the view attached: finds the editor's window among the window's children and
    // embeds it as an XEmbed embedder does (the embedded notice, the mapping its
    // _XEMBED_INFO asks for, activation and focus), then waits until it is shown. A child
    // without _XEMBED_INFO is taken as a plain child window. kOK, or kFailed with `error`
    // when the view opened no window here.
    int32 EmbedClient(const ServeFunction& serve, std::string& error);
    bool IsClientEmbedded() const { return fClientUsesXEmbed; }
    uintptr_t ClientHandle() const { return fClient; }

    // Waits until the editor has drawn everything it has been asked so far (see the .cpp).
    // kOK, or kFailed with `error` when it did not draw within kRedrawLimitMilliseconds.
    int32 Settle(const ServeFunction& serve, std::string& error);
    // A click of the primary button at (x, y) in the editor's window, then Settle. kOK, or
    // kFailed with `error` (outside the editor, no test extension, no redraw).
    int32 Click(const HostClick& click, const ServeFunction& serve, std::string& error);
    // The clicks in order, each settled before the next, driven from a thread of their own
    // while this one serves the editor; `handled` hears of each once it is (on that thread).
    // A window a click opens (a pop-up menu) counts as the editor's drawing, and a menu still
    // open after the last click is closed (Escape, then a press beside it) before the call
    // returns. kOK, or kFailed with `error` at the first click that failed.
    using ClickHandled = std::function<void(const HostClick& click)>;
    int32 Clicks(const std::vector<HostClick>& clicks, const ServeFunction& serve,
                 const ClickHandled& handled, std::string& error);

    // Serves the editor until the host's window is asked to close (WM_DELETE_WINDOW, as a
    // window manager's close button asks) or goes, or `seconds` have passed; the window
    // stays. kOK when it was asked or went, kFailed when the time ran out.
    int32 HoldUntilClosed(int32 seconds, const ServeFunction& serve);
    // Asks `window` on `display` to close, as a window manager's close button asks (what ends
    // a hold, from another program's connection).
    static void AskToClose(_XDisplay* display, unsigned long window);

    // The window's pixels as the server shows them, 0xFFRRGGBB, row by row. kOK, or kFailed
    // with `error` (the window is not shown, or not wholly on the screen).
    int32 Capture(std::vector<uint32>& pixels, int32* width, int32* height, std::string& error);
    void ScreenSize(int32* width, int32* height) const; // 0 x 0 when not connected

private:
    struct Connection;

    bool CaptureWindow(unsigned long window, std::vector<uint32>& pixels, int32* width,
                       int32* height, std::string& reason);
    static bool CaptureOn(_XDisplay* display, unsigned long window, std::vector<uint32>& pixels,
                          int32* width, int32* height, std::string& reason,
                          bool clipToScreen = false);
    // The click driver's steps, on its own connection.
    int32 DriveClick(_XDisplay* own, const HostClick& click, std::string& error);
    int32 SettleAfterClick(_XDisplay* own, const std::vector<unsigned long>& before,
                           std::string& error);
    void LetServingReturn(_XDisplay* own, const std::atomic<bool>& serving);
    bool WaitUntilShown(unsigned long window, const ServeFunction& serve); // viewable in time
    void DrainEvents();

    std::unique_ptr<Connection> fX;
    std::string fDisplayName;
    unsigned long fWindow = 0;
    unsigned long fClient = 0;
    bool fClientUsesXEmbed = false;
    int64 fLastPressMicroseconds = 0; // steady clock; 0: no click yet
};

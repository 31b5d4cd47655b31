// WidgetTestSupport.h — what the widget tests share: the fonts as start-up loads them, and a
// button that keeps its reports instead of posting them.
#pragma once

#include <vector>

#include "framework/PMessage.h"
#include "ui/widgets/UIButton.h"

// Loads the embedded faces and the "system" alias once per test program.
void LoadWidgetFonts();
// The measured width of a text in the default font.
float TextWidth(const char* text);

// One report as the window would have received it.
struct ButtonReport {
    int32 state = 0;
    bool mousedown = false;
    bool hasButtons = false;
};

class RecordingButton : public UIButton {
public:
    RecordingButton(const char* label = "OK", uint32 what = 'test') : UIButton(label, what) {}
    void Invoke(PMessage* message) override;
    std::vector<ButtonReport> reports;
};

// A scripted window with an empty root, whose task thread waits on a manual clock until the
// fixture ends (then the clock runs free so the thread's last sleep ends).
#include "TestPlatformWindow.h"
#include "framework/PTime.h"

struct WidgetWindowFixture {
    WidgetWindowFixture(int32 width = 400, int32 height = 300);
    ~WidgetWindowFixture();
    UIElement* Root() const { return window->RootElement(); }
    // Adds an element to the root and attaches it.
    UIElement* AddToRoot(UIElement* element);

    PManualClock clock;
    ScopedClockForTesting useClock;
    TestWindowPtr window;
};

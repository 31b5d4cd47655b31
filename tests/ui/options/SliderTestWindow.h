// SliderTestWindow.h — a slider in the tree of a scripted test window on a manual clock,
// with every report it makes recorded. The interface fonts are loaded first, as a plug-in
// window always has them: the slider's line height comes from the process-wide font manager,
// and an earlier test in the same process may have left one without faces (line height 0).
#pragma once

#include <vector>

#include "TestPlatformWindow.h"
#include "framework/PTime.h"
#include "ui/core/PFontManager.h"

template <typename Slider> struct SliderOnWindow {
    static constexpr float kWidth = 200;

    SliderOnWindow(Slider* made, float width = kWidth)
        : useClock(&clock), window(new TestPlatformWindow(400, 100)), slider(made)
    {
        clock.SetAdvanceOnSleep(true);
        PFontManager* fonts = PFontManager::Get();
        fonts->LoadEmbeddedFonts();
        fonts->RegisterFontFiles("system", "Roboto");
        slider->ComputePreferredSize(); // it measured itself when it was made
        root = new UIElement(kLayoutLeaf, "root");
        window->SetRootElement(root, true, false);
        root->AddChild(slider);
        slider->SetFrame(PRect{0, 0, width, slider->LineHeight()});
        slider->onChange = [this](Slider* s, uint8 action) {
            actions.push_back(action);
            values.push_back(s->value);
        };
    }
    // A press at x with the pointer released where it is.
    void Click(float x, int32 buttons = 1, int32 modifiers = 0, int32 clicks = 1)
    {
        Gesture(x, {}, buttons, modifiers, clicks);
    }
    // A press at `from` dragged to `to` and released there.
    void Drag(float from, float to, int32 buttons = 1, int32 modifiers = 0)
    {
        Gesture(from, {to}, buttons, modifiers);
    }
    // A press at x through the window's event road, the button held through `path` and let
    // go where it ends. A slider whose press captured the pointer hears the path as motion
    // events.
    void Gesture(float x, const std::vector<float>& path, int32 buttons = 1, int32 modifiers = 0,
                 int32 clicks = 1)
    {
        const float last = path.empty() ? x : path.back();
        if (clicks > 1) {
            // A double-click alone (the window's road would count it from its own last press).
            slider->MouseDown(PPoint{x, 2}, buttons, clicks, modifiers);
            return;
        }
        SendPress(window.get(), PPoint{x, 2}, buttons, modifiers, clicks);
        if (!window->HasPointerCapture())
            return;
        for (const float at : path)
            SendMove(window.get(), PPoint{at, 2}, buttons, modifiers);
        SendRelease(window.get(), PPoint{last, 2}, modifiers);
    }

    PManualClock clock;
    ScopedClockForTesting useClock;
    TestWindowPtr window;
    UIElement* root = nullptr;
    Slider* slider;
    std::vector<uint8> actions;
    std::vector<float> values;
};

// FieldTestWindow.h — a value field in the tree of a scripted test window on a manual
// clock, with the embedded fonts loaded so that its texts have widths.
#pragma once

#include "TestPlatformWindow.h"
#include "framework/PTime.h"
#include "ui/core/PFontManager.h"

template <typename Field> struct FieldOnWindow {
    // `arguments` go to the field's constructor.
    template <typename... Arguments>
    explicit FieldOnWindow(Arguments... arguments)
        : useClock(&clock), window(new TestPlatformWindow(400, 100))
    {
        PFontManager* fonts = PFontManager::Get();
        if (fonts->FaceCount() == 0) {
            fonts->LoadEmbeddedFonts();
            fonts->RegisterFontFiles("system", "Roboto");
        }
        clock.SetAdvanceOnSleep(true);
        root = new UIElement(kLayoutLeaf, "root");
        window->SetRootElement(root, true, false);
        field = new Field(arguments...);
        root->AddChild(field);
        field->SetFrame(PRect{0, 0, 120, 20});
        field->onChange = [this](Field*) { changes++; };
    }
    // A press at `from` through the window's event road, dragged to `to` and released there:
    // a field whose press captured the pointer hears the motion as an event.
    void Drag(PPoint from, PPoint to, int32 modifiers = 0)
    {
        SendPress(window.get(), from, 1, modifiers);
        if (!window->HasPointerCapture())
            return;
        SendMove(window.get(), to, 1, modifiers);
        SendRelease(window.get(), to, modifiers);
    }

    PManualClock clock;
    ScopedClockForTesting useClock;
    TestWindowPtr window;
    UIElement* root = nullptr;
    Field* field = nullptr;
    int32 changes = 0;
};

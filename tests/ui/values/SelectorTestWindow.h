// SelectorTestWindow.h — a number field of one instance and style in the tree of a scripted
// test window on a manual clock, counting the owner's two callbacks.
#pragma once

#include <algorithm>
#include <initializer_list>
#include <vector>

#include "FieldTestWindow.h"
#include "ui/values/UIValueSelector.h"

template <typename T> struct SelectorOnWindow : FieldOnWindow<UIValueSelector<T>> {
    using Selector = UIValueSelector<T>;
    using Base = FieldOnWindow<Selector>;

    explicit SelectorOnWindow(uint32 style) : Base(style), selector(Base::field)
    {
        // The button look's box may stand taller than the field's line: the frame takes it
        // in, so that a press on the lower arrow reaches the field.
        const PRect frame = selector->Frame();
        selector->SetFrame(PRect{frame.left, frame.top, frame.right,
                                 std::max(frame.bottom, selector->HitRect().bottom)});
        selector->onChange = [this](Selector*) {
            Base::changes++;
            changeTimes.push_back(PSystemTime());
        };
        selector->onRelease = [this](Selector*) { releases++; };
    }
    // A press at `from` with `buttons` through the window's event road, the pointer then at
    // each of `path` with the button held (motion events to a press that captured the
    // pointer), released at the last.
    void Press(PPoint from, std::initializer_list<PPoint> path, int32 buttons = 1, int32 clicks = 1,
               int32 modifiers = 0)
    {
        UIWindowBase* window = Base::window.get();
        SendPress(window, from, buttons, modifiers, clicks);
        PPoint last = from;
        for (PPoint point : path) {
            if (window->HasPointerCapture())
                SendMove(window, point, buttons, modifiers);
            last = point;
        }
        SendRelease(window, last, modifiers);
    }
    void Delete() // the selector leaves the tree and is destroyed
    {
        Base::root->DeleteChild(selector, false);
        selector = nullptr;
    }
    int32 Changes() const { return Base::changes; }

    Selector* selector;
    int32 releases = 0;
    std::vector<int64> changeTimes;
};

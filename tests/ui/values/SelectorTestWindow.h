// SelectorTestWindow.h — a number field of one instance and style in the tree of a scripted
// test window on a manual clock, counting the owner's two callbacks.
#pragma once

#include <initializer_list>
#include <vector>

#include "FieldTestWindow.h"
#include "ui/values/UIValueSelector.h"

template <typename T> struct SelectorOnWindow : FieldOnWindow<UIValueSelector<T>> {
    using Selector = UIValueSelector<T>;
    using Base = FieldOnWindow<Selector>;

    explicit SelectorOnWindow(uint32 style) : Base(style), selector(Base::field)
    {
        selector->onChange = [this](Selector*) {
            Base::changes++;
            changeTimes.push_back(PSystemTime());
        };
        selector->onRelease = [this](Selector*) { releases++; };
    }
    // A press at `from` with `buttons`, the pointer then at each of `path` with the button
    // held, released at the last.
    void Press(PPoint from, std::initializer_list<PPoint> path, int32 buttons = 1, int32 clicks = 1,
               int32 modifiers = 0)
    {
        Base::window->AddSample(from, buttons);
        PPoint last = from;
        for (PPoint point : path) {
            Base::window->AddSample(point, buttons);
            last = point;
        }
        Base::window->AddSample(last, 0);
        selector->MouseDown(from, buttons, clicks, modifiers);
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

// UISizeSwitch.h — the optional block that hides, swaps or re-orients elements when the room
// given to a container crosses a threshold.
//
// The switch remembers which side of the threshold it saw last, so it acts only when the
// size crosses it, not on every layout pass.
#pragma once

#include "framework/Types.h"

class UIElement;

struct UISizeSwitch {
    enum Kind : int32 {
        kShowHideFirst = 1,  // above: show the first element; at or below: hide it
        kSwapElements = 2,   // above: show the first, hide the second; below: the reverse
        kRowWhenWide = 3,    // above: the first element becomes a row; below: a column
        kColumnWhenWide = 4, // above: the first element becomes a column; below: a row
    };
    enum State : int32 {
        kAtOrBelow = 1,
        kAbove = 2, // any other value: not evaluated yet
    };
    // Threshold values that are not pixels.
    static constexpr float kOwnMinimum = -1;   // the element's own minimum along the axis
    static constexpr float kOwnPreferred = -2; // its own preferred size along the axis

    bool enabled = false;
    bool horizontal = false; // true: compare the width; false: the height
    float threshold = 0;     // any other negative value counts as 0
    int32 kind = 0;
    int32 state = 0;
    UIElement* first = nullptr;  // borrowed
    UIElement* second = nullptr; // borrowed
};

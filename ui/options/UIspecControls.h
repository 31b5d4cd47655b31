// UIspecControls.h — the control factory: one option descriptor (phrase/UIspec.h) and the
// caller's variable become one working control, wrapped in a label row when the descriptor
// asks for one.
//
// The caller passes its variable by reference, the descriptor and an on-change function.
// The variable is read once, for the control's first value; afterwards the control's
// callbacks write every change the user makes into it and then call the on-change function,
// never during the call itself. The control keeps no link to the descriptor, but it does
// keep the variable's address: the variable must outlive the control. The returned element
// (the label row or the control) belongs to the caller until it is added to a parent.
//
// A kind the overload does not build gives an empty element (no children, label or
// callback). Everything runs on the looper thread of the window that will hold the control.
#pragma once

#include <functional>

#include "framework/PString.h"
#include "framework/Types.h"
#include "phrase/UIspec.h"

class UIElement;

using UIspecChangeFunction = std::function<void()>;
using UIspecButtonFunction = std::function<void(UIElement* button)>;

// Bindings, with the kinds each builds:
//   int            10 11 20 21 30 31 40 41 50 51 70 90
//   short          10 11 30 31 40 41 50 51 60 61 90 (61: the first of two shorts, low, high)
//   signed char    10 11 30 31 40 41 50 51 90       (menus without custom entries)
//   unsigned char  10 11 30 31 40 41 50 51 90       (menus without custom entries)
//   float          10 11 20 21 22 30 31 40 41 50 90 (22: the first of two floats, low, high)
//   PString        40 41 50 90
UIElement* CreateUIElementFor(int& variable, const UIspec& spec, UIspecChangeFunction onChange);
UIElement* CreateUIElementFor(short& variable, const UIspec& spec, UIspecChangeFunction onChange);
UIElement* CreateUIElementFor(signed char& variable, const UIspec& spec,
                              UIspecChangeFunction onChange);
UIElement* CreateUIElementFor(unsigned char& variable, const UIspec& spec,
                              UIspecChangeFunction onChange);
UIElement* CreateUIElementFor(float& variable, const UIspec& spec, UIspecChangeFunction onChange);
UIElement* CreateUIElementFor(PString& variable, const UIspec& spec, UIspecChangeFunction onChange);
// Buttons (80, 81, and any kind whose flags hold kUIspecIconLabel, built as 80); the
// function receives the clicked button.
UIElement* CreateUIElementFor(const UIspec& spec, UIspecButtonFunction onChange);
// A note range over two separate variables (kind 61 only; UIspecNoteSelectors.h).
UIElement* CreateUIElementFor(short& low, short& high, const UIspec& spec,
                              UIspecChangeFunction onChange);

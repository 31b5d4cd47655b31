// UIElementServices.h — what the element base takes from layers above it, registered at
// start-up.
//
// The font manager and the label groups sit above the element base in the link order (the
// label groups are widgets), so they register a plain function here; until one is
// registered the element base uses a safe stand-in. Any thread may read these; register
// before the first window opens.
#pragma once

class UIElement;
class UIWindowBase;

// The interface font size times a factor (exactly the size for factor 1, else rounded to the
// nearest pixel). Without a registered source the base size is 12.
using UIFontSizeFunction = float (*)(float factor);
void SetUIFontSizeFunction(UIFontSizeFunction function); // null: back to the base 12
float UIScaledFontSize(float factor);

// Gives the label-group rows among a column's children a common label width, before the
// column is measured. Without one registered, columns are measured as they are.
using UILabelAlignFunction = void (*)(UIElement* column);
void SetUILabelAlignFunction(UILabelAlignFunction function);
void UIAlignLabels(UIElement* column);

// Runs once for every platform window at the end of its construction, on the constructing
// thread: the widget set installs the window's pop-up help timer here. Without one registered
// a window opens without it.
using UIWindowStartFunction = void (*)(UIWindowBase* window);
void SetUIWindowStartFunction(UIWindowStartFunction function); // null: nothing runs
void UIRunWindowStart(UIWindowBase* window);

// UIspecLayout.h — what the interface adds to the option descriptor of phrase/UIspec.h:
// turning its size hints into a built element's limits.
#pragma once

#include "phrase/UIspec.h"

class UIElement;

// Applies the descriptor's size hints (font units), weight and alignment to `element`.
void UIspecApplySizeLimits(UIElement* element, const UIspec& spec);

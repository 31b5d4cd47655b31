// The registered services of the element base and their stand-ins. The pointers are read on
// every window's looper thread and written once at start-up, so they are atomics; the
// stand-ins keep elements usable before (and without) the font manager and the widgets.
#include "ui/core/UIElementServices.h"

#include <atomic>
#include <cmath>

namespace {

constexpr float kBaseFontSize = 12;

std::atomic<UIFontSizeFunction> sFontSizeFunction{nullptr};
std::atomic<UILabelAlignFunction> sLabelAlignFunction{nullptr};
std::atomic<UIWindowStartFunction> sWindowStartFunction{nullptr};

} // namespace

void SetUIFontSizeFunction(UIFontSizeFunction function)
{
    sFontSizeFunction.store(function, std::memory_order_release);
}

float UIScaledFontSize(float factor)
{
    if (const UIFontSizeFunction function = sFontSizeFunction.load(std::memory_order_acquire))
        return function(factor);
    if (factor == 1)
        return kBaseFontSize;
    return std::floor(kBaseFontSize * factor + 0.5f);
}

void SetUILabelAlignFunction(UILabelAlignFunction function)
{
    sLabelAlignFunction.store(function, std::memory_order_release);
}

void UIAlignLabels(UIElement* column)
{
    if (const UILabelAlignFunction function = sLabelAlignFunction.load(std::memory_order_acquire))
        function(column);
}

void SetUIWindowStartFunction(UIWindowStartFunction function)
{
    sWindowStartFunction.store(function, std::memory_order_release);
}

void UIRunWindowStart(UIWindowBase* window)
{
    if (const UIWindowStartFunction function = sWindowStartFunction.load(std::memory_order_acquire))
        function(window);
}

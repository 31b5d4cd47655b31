// The size rule of option descriptors. Hints are in font units and scale with the interface
// font; a maximum given as 1000000 is unbounded. Only a width gives a fixed-width element
// that stretches in height; a width range, or all four, leave the weight at 0 unless the
// range is a single size, which makes the element fixed.
#include "ui/options/UIspecLayout.h"

#include "ui/core/PFontManager.h"
#include "ui/core/UIElement.h"

namespace {

float ScaledMaximum(float given)
{
    return given == kUIspecUnbounded ? UIElement::kDefaultMaxSize
                                     : PFontManager::GetScaledFontSize(given);
}

} // namespace

void UIspecApplySizeLimits(UIElement* element, const UIspec& spec)
{
    if (element == nullptr)
        return;
    if ((spec.flags & kUIspecClearLayout) != 0)
        element->ClearLayoutProperties();
    if (spec.minWidth >= 0) {
        if (spec.maxWidth < 0) {
            const float width = PFontManager::GetScaledFontSize(spec.minWidth);
            element->SetSizeLimits(width, width, UIElement::kDefaultMinSize,
                                   UIElement::kDefaultMaxSize, 1.0f, 0.5f);
        } else if (spec.minHeight < 0 || spec.maxHeight < 0) {
            const float weight = spec.minWidth >= spec.maxWidth ? kWeightFixed
                                                                : kWeightProportional;
            element->SetSizeLimits(PFontManager::GetScaledFontSize(spec.minWidth),
                      ScaledMaximum(spec.maxWidth), -1, -1, weight);
        } else {
            const bool fixed = spec.minWidth >= spec.maxWidth && spec.minHeight >= spec.maxHeight;
            element->SetSizeLimits(PFontManager::GetScaledFontSize(spec.minWidth),
                      ScaledMaximum(spec.maxWidth),
                      PFontManager::GetScaledFontSize(spec.minHeight),
                      ScaledMaximum(spec.maxHeight), fixed ? kWeightFixed : kWeightProportional);
        }
    }
    if (spec.weight != kUIspecNotGiven)
        element->SetSizeLimits(-1, -1, -1, -1, spec.weight);
    if (spec.alignment != kUIspecNotGiven)
        element->SetSizeLimits(-1, -1, -1, -1, -4, spec.alignment);
}

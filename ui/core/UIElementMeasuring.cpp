// The measuring pass of layout: every element ends with a minimum, maximum and preferred
// width and height. Leaves size themselves; rows, columns and grids add up their children,
// insets and spacing. After every measurement ClampSizes re-applies what the element's owner
// asked for (the requested limits) and then the small program of layout properties, so an
// owner's wishes survive any number of passes.
//
// A container without children is left at the sizes it has: taking its own values as the
// children's sums and adding its insets again would grow it by the insets on every pass.
#include "ui/core/UIElement.h"

#include "ui/core/UIElementServices.h"

#include <algorithm>
#include <cmath>

namespace {

// Layout property ids: bits 0-3 the operation, 4-7 the source, 8-13 the destinations.
enum PropertyOperation : int32 {
    kStore = 0,
    kNothing = 1,
    kAdd = 2,
    kScaleFloor = 3,
    kSmaller = 4,
    kLarger = 5,
    kSmallestOfAll = 6,
    kLargestOfAll = 7,
};

enum PropertyField : uint32 {
    kFieldPreferredWidth = 0x01,
    kFieldPreferredHeight = 0x02,
    kFieldMinWidth = 0x04,
    kFieldMaxWidth = 0x08,
    kFieldMinHeight = 0x10,
    kFieldMaxHeight = 0x20,
};

constexpr uint16 kPinWidthToPreferred = 0x0C10;
constexpr uint16 kPinHeightToPreferred = 0x3020;

} // namespace

UIElement* UIElement::SetSizeLimits(float minWidth, float maxWidth, float minHeight,
                                    float maxHeight, float weight, float alignment)
{
    if (minWidth >= 0)
        fMinWidth = fRequestedMinWidth = minWidth;
    if (maxWidth >= 0)
        fMaxWidth = fRequestedMaxWidth = maxWidth;
    if (minHeight >= 0)
        fMinHeight = fRequestedMinHeight = minHeight;
    if (maxHeight >= 0)
        fMaxHeight = fRequestedMaxHeight = maxHeight;
    if (weight >= kWeightTab)
        fWeight = weight;
    if (alignment >= 0)
        fAlignment = alignment;
    NoteMeasureChanged();
    return this;
}

UIElement* UIElement::SetLayoutMode(int32 mode)
{
    if (mode != fLayoutMode)
        NoteMeasureChanged();
    fLayoutMode = mode;
    return this;
}

UIElement* UIElement::SetLayoutProperty(uint16 id, float value)
{
    if (id == 0)
        return this; // id 0 marks the end of the table
    NoteMeasureChanged();
    int32 empty = -1;
    for (int32 i = 0; i < kLayoutProperties; i++) {
        if (fPropertyIDs[i] == id) {
            fPropertyValues[i] = value;
            return this;
        }
        if (fPropertyIDs[i] == 0 && empty < 0)
            empty = i;
    }
    if (empty >= 0) {
        fPropertyIDs[empty] = id;
        fPropertyValues[empty] = value;
    }
    return this;
}

void UIElement::ClearLayoutProperties()
{
    NoteMeasureChanged();
    for (int32 i = 0; i < kLayoutProperties; i++) {
        fPropertyIDs[i] = 0;
        fPropertyValues[i] = 0;
    }
}

UIElement* UIElement::FixToPreferredSize()
{
    SetLayoutProperty(kPinWidthToPreferred, 0);
    SetLayoutProperty(kPinHeightToPreferred, 0);
    return this;
}

uint16 UIElement::LayoutPropertyID(int32 index) const
{
    return index >= 0 && index < kLayoutProperties ? fPropertyIDs[index] : 0;
}

float UIElement::LayoutPropertyValue(int32 index) const
{
    return index >= 0 && index < kLayoutProperties ? fPropertyValues[index] : 0;
}

void UIElement::SetPreferredSize(float width, float height)
{
    fPreferredWidth = width;
    fPreferredHeight = height;
}

void UIElement::SetLiveLimits(float minWidth, float maxWidth, float minHeight, float maxHeight)
{
    fMinWidth = minWidth;
    fMaxWidth = maxWidth;
    fMinHeight = minHeight;
    fMaxHeight = maxHeight;
}

UIElement* UIElement::SetSpacing(float spacing)
{
    fSpacing = spacing;
    NoteMeasureChanged();
    return this;
}

UIElement* UIElement::SetInsets(float left, float top, float right, float bottom)
{
    fInsets[0] = left;
    fInsets[1] = top;
    fInsets[2] = right;
    fInsets[3] = bottom;
    NoteMeasureChanged();
    return this;
}

void UIElement::ComputePreferredSize()
{
    fPreferredWidth = fMinWidth;
    fPreferredHeight = fMinHeight;
    ClampSizes();
}

void UIElement::ClampSizes()
{
    if (fWeight == kWeightFixed) {
        fMinWidth = fMaxWidth = fPreferredWidth;
        fMinHeight = fMaxHeight = fPreferredHeight;
    }
    fMinWidth = std::min(std::max(fMinWidth, fRequestedMinWidth), fRequestedMaxWidth);
    fMinHeight = std::min(std::max(fMinHeight, fRequestedMinHeight), fRequestedMaxHeight);
    fMaxWidth = std::max(std::min(fMaxWidth, fRequestedMaxWidth), fRequestedMinWidth);
    fMaxHeight = std::max(std::min(fMaxHeight, fRequestedMaxHeight), fRequestedMinHeight);
    fPreferredWidth = std::min(std::max(fPreferredWidth, fMinWidth), fMaxWidth);
    fPreferredHeight = std::min(std::max(fPreferredHeight, fMinHeight), fMaxHeight);
    RunLayoutProperties();
}

void UIElement::RunLayoutProperties()
{
    for (int32 i = 0; i < kLayoutProperties && fPropertyIDs[i] != 0; i++) {
        const uint32 id = fPropertyIDs[i];
        const float value = fPropertyValues[i];
        const int32 operation = int32(id & 0xF);
        const uint32 destinations = (id >> 8) & 0x3F;

        float source = value;
        switch ((id >> 4) & 0xF) {
        case 1:
            source = fPreferredWidth;
            break;
        case 2:
            source = fPreferredHeight;
            break;
        case 3:
            source = fMinWidth;
            break;
        case 4:
            source = fMaxWidth;
            break;
        case 5:
            source = fMinHeight;
            break;
        case 6:
            source = fMaxHeight;
            break;
        default:
            break; // 0 and 7-15: the entry's value
        }

        float result = 0;
        switch (operation) {
        case kStore:
            result = source;
            break;
        case kAdd:
            result = source + value;
            break;
        case kScaleFloor:
            result = std::floor(source * value);
            break;
        case kSmaller:
            result = std::min(value, source);
            break;
        case kLarger:
            result = std::max(value, source);
            break;
        case kSmallestOfAll:
        case kLargestOfAll: {
            const float fields[] = {fPreferredWidth, fPreferredHeight, fMinWidth,
                                    fMaxWidth,       fMinHeight,       fMaxHeight};
            result = source;
            for (int32 bit = 0; bit < 6; bit++) {
                if ((destinations & (1u << bit)) == 0)
                    continue;
                result = operation == kSmallestOfAll ? std::min(result, fields[bit])
                                                     : std::max(result, fields[bit]);
            }
            break;
        }
        default:
            continue; // 1 and 8-15 do nothing
        }

        if (destinations & kFieldPreferredWidth)
            fPreferredWidth = result;
        if (destinations & kFieldPreferredHeight)
            fPreferredHeight = result;
        if (destinations & kFieldMinWidth) {
            fMinWidth = result;
            fMaxWidth = std::max(fMaxWidth, result);
            fPreferredWidth = std::max(fPreferredWidth, result);
        }
        if (destinations & kFieldMaxWidth) {
            fMaxWidth = result;
            fMinWidth = std::min(fMinWidth, result);
            fPreferredWidth = std::min(fPreferredWidth, result);
        }
        if (destinations & kFieldMinHeight)
            fMinHeight = result;
        if (destinations & kFieldMaxHeight)
            fMaxHeight = result;
    }
}

bool UIElement::IsCountedChild(const UIElement* child) const
{
    if (child->fFlags & kElementExcludedFromLayout)
        return false;
    return !((child->fFlags & kElementCollapsesWhenHidden) && child->fHideLevel > fHideLevel);
}

// Measures this element as a child of a container whose pass asked for `remeasure`, then
// bounds its preferred size by its live limits with the requested ones re-applied.
void UIElement::MeasureChild(bool remeasure)
{
    if (fLayoutMode != kLayoutLeaf) {
        MeasureChildren();
    } else if (remeasure || !(fPreferredWidth > 0)) {
        ComputePreferredSize();
        ClampSizes();
        if (!remeasure && fPreferredWidth < 0) {
            ComputePreferredSize();
            ClampSizes();
        }
    }
    fMinWidth = std::max(fMinWidth, fRequestedMinWidth);
    fMaxWidth = std::min(fMaxWidth, fRequestedMaxWidth);
    fMinHeight = std::max(fMinHeight, fRequestedMinHeight);
    fMaxHeight = std::min(fMaxHeight, fRequestedMaxHeight);
    fPreferredWidth = std::min(std::max(fPreferredWidth, fMinWidth), fMaxWidth);
    fPreferredHeight = std::min(std::max(fPreferredHeight, fMinHeight), fMaxHeight);
}

UIChildBounds UIElement::ComputeChildBounds(bool remeasure)
{
    UIChildBounds bounds;
    if (CountChildren() == 0) {
        bounds.largestMinWidth = bounds.sumMinWidth = fMinWidth;
        bounds.largestMinHeight = bounds.sumMinHeight = fMinHeight;
        bounds.largestMaxWidth = bounds.sumMaxWidth = bounds.smallestMaxWidth = fMaxWidth;
        bounds.largestMaxHeight = bounds.sumMaxHeight = bounds.smallestMaxHeight = fMaxHeight;
        bounds.largestPreferredWidth = bounds.sumPreferredWidth = fPreferredWidth;
        bounds.largestPreferredHeight = bounds.sumPreferredHeight = fPreferredHeight;
        return bounds;
    }

    const int32 count = CountChildren();
    for (int32 i = 0; i < count; i++) {
        UIElement* child = ChildAt(i);
        if (child == nullptr)
            break;
        child->MeasureChild(remeasure);

        float minWidth = child->fMinWidth;
        float maxWidth = child->fMaxWidth;
        float minHeight = child->fMinHeight;
        float maxHeight = child->fMaxHeight;
        if (child->fWeight == kWeightFixed) {
            minWidth = maxWidth = child->fPreferredWidth;
            minHeight = maxHeight = child->fPreferredHeight;
        }
        if (!IsCountedChild(child))
            continue;
        bounds.counted++;
        bounds.largestMinWidth = std::max(bounds.largestMinWidth, minWidth);
        bounds.largestMinHeight = std::max(bounds.largestMinHeight, minHeight);
        bounds.largestMaxWidth = std::max(bounds.largestMaxWidth, maxWidth);
        bounds.largestMaxHeight = std::max(bounds.largestMaxHeight, maxHeight);
        bounds.largestPreferredWidth =
            std::max(bounds.largestPreferredWidth, child->fPreferredWidth);
        bounds.largestPreferredHeight =
            std::max(bounds.largestPreferredHeight, child->fPreferredHeight);
        bounds.smallestMaxWidth = std::min(bounds.smallestMaxWidth, maxWidth);
        bounds.smallestMaxHeight = std::min(bounds.smallestMaxHeight, maxHeight);
        bounds.sumMinWidth += minWidth;
        bounds.sumMinHeight += minHeight;
        bounds.sumMaxWidth += maxWidth;
        bounds.sumMaxHeight += maxHeight;
        bounds.sumPreferredWidth += child->fPreferredWidth;
        bounds.sumPreferredHeight += child->fPreferredHeight;
        bounds.sumWeight += child->fWeight;
    }
    return bounds;
}

void UIElement::MeasureChildren()
{
    const bool remeasure = fPreferredWidth < 0; // Relayout reset this element

    if (fLayoutMode == kLayoutLeaf) {
        ComputePreferredSize();
        ClampSizes();
        if (CountChildren() > 0)
            ComputeChildBounds(remeasure);
        return;
    }
    if (fLayoutMode == kLayoutColumn && CountChildren() > 0)
        UIAlignLabels(this);

    const UIChildBounds bounds = ComputeChildBounds(remeasure);
    const bool container =
        fLayoutMode == kLayoutRow || fLayoutMode == kLayoutColumn || fLayoutMode == kLayoutGrid;
    if (!container || CountChildren() == 0) {
        ClampSizes();
        return;
    }

    const float horizontal = fInsets[0] + fInsets[2];
    const float vertical = fInsets[1] + fInsets[3];
    const float gaps = bounds.counted > 1 ? float(bounds.counted - 1) * fSpacing : 0;

    if (fLayoutMode == kLayoutRow) {
        fMinWidth = bounds.sumMinWidth + horizontal + gaps;
        fMaxWidth = bounds.sumMaxWidth + horizontal + gaps;
        fPreferredWidth = bounds.sumPreferredWidth + horizontal + gaps;
        fMinHeight = bounds.largestMinHeight + vertical;
        fPreferredHeight = bounds.largestPreferredHeight + vertical;
        if (fFlags & kElementSmallestMaxHeight)
            fMaxHeight = std::max(bounds.smallestMaxHeight + vertical, fMinHeight);
        else
            fMaxHeight = bounds.largestMaxHeight + vertical;
    } else if (fLayoutMode == kLayoutColumn) {
        fMinHeight = bounds.sumMinHeight + vertical + gaps;
        fMaxHeight = bounds.sumMaxHeight + vertical + gaps;
        fPreferredHeight = bounds.sumPreferredHeight + vertical + gaps;
        fMinWidth = bounds.largestMinWidth + horizontal;
        fPreferredWidth = bounds.largestPreferredWidth + horizontal;
        if (fFlags & kElementSmallestMaxWidth)
            fMaxWidth = std::max(bounds.smallestMaxWidth + horizontal, fMinWidth);
        else
            fMaxWidth = bounds.largestMaxWidth + horizontal;
    } else {
        // Grid: a column of rows whose cells line up into columns.
        const int32 count = CountChildren();
        int32 columns = 0;
        float columnGap = 0;
        bool gapFound = false;
        for (int32 i = 0; i < count; i++) {
            const UIElement* row = ChildAt(i);
            if (row == nullptr || row->fLayoutMode != kLayoutRow)
                continue;
            columns = std::max(columns, row->CountChildren());
            if (!gapFound && row->fSpacing != 0) {
                columnGap = row->fSpacing;
                gapFound = true;
            }
        }
        float total = 0;
        for (int32 j = 0; j < columns; j++) {
            float minWidth = 0;
            float preferredWidth = 0;
            for (int32 i = 0; i < count; i++) {
                const UIElement* row = ChildAt(i);
                if (row == nullptr || row->fLayoutMode != kLayoutRow)
                    continue;
                if (const UIElement* cell = row->ChildAt(j)) {
                    minWidth = std::max(minWidth, cell->fMinWidth);
                    preferredWidth = std::max(preferredWidth, cell->fPreferredWidth);
                }
            }
            for (int32 i = 0; i < count; i++) {
                const UIElement* row = ChildAt(i);
                if (row == nullptr || row->fLayoutMode != kLayoutRow)
                    continue;
                if (UIElement* cell = row->ChildAt(j)) {
                    cell->fMinWidth = minWidth;
                    cell->fPreferredWidth = preferredWidth;
                }
            }
            total += minWidth;
        }
        fMinWidth = fPreferredWidth = float(columns - 1) * columnGap + total;
        if (fFlags & kElementSmallestMaxWidth)
            fMaxWidth = std::max(bounds.smallestMaxWidth + horizontal, fMinWidth);
        else
            fMaxWidth = bounds.largestMaxWidth + horizontal;
        fMinHeight = bounds.sumMinHeight + vertical + gaps;
        fMaxHeight = bounds.sumMaxHeight + vertical + gaps;
        fPreferredHeight = bounds.sumPreferredHeight + vertical;
    }
    ClampSizes();
}

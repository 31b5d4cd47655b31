// String rows. Heights follow each text's font: the text height plus four tenths of the
// font's ascent + descent + gap, the text itself starting two tenths down.
#include "ui/widgets/UIStringItem.h"

#include <algorithm>
#include <cmath>

#include "ui/core/PBitmap.h"
#include "ui/core/PFontManager.h"
#include "ui/core/PRichText.h"
#include "ui/core/UIColorManager.h"
#include "ui/core/UIScrollState.h"
#include "ui/widgets/UIList.h"
#include "ui/widgets/WidgetsPrivate.h"

namespace {

using namespace widgets;

constexpr uint32 kStringItemFlags = 0xC0050;

struct TextMetrics {
    float width = 0;
    float height = 0;
    float line = 0; // ascent + descent + gap (gap at least 2)
};

// A null text gives zeros, so the second text can be measured without asking whether the row has
// one.
TextMetrics MetricsOf(PRichText* text)
{
    TextMetrics metrics;
    if (text == nullptr)
        return metrics;
    int32 w = 0, h = 0;
    text->GetSize(&w, &h);
    int32 ascent = 0, descent = 0, gap = 0;
    PFontManager::Get()->GetFontMetrics(text->Font(), &ascent, &descent, &gap);
    metrics.width = float(w);
    metrics.height = float(h);
    metrics.line = float(ascent + descent + std::max(gap, 2));
    return metrics;
}

// Pulls each colour channel towards middle grey, to about 7/8 of itself plus 16, and keeps the
// alpha. The fallback background 0xFF202020 gives 0xFF2C2C2C (32 * 224 + 4096 = 11264, shifted
// right by 8: 44), while 255 falls to 239, so no channel overflows.
uint32 Shaded(uint32 c)
{
    uint32 result = c & 0xFF000000;
    for (int32 shift : {16, 8, 0})
        result |= ((((c >> shift) & 0xFF) * 224 + 4096) >> 8) << shift;
    return result;
}

// Measures and sizes the element while one of its preferred sizes is still negative; once both are
// known it returns at once and leaves the frame alone.
void FitElement(UIElement* element)
{
    if (element->PreferredWidth() >= 0 && element->PreferredHeight() >= 0)
        return;
    if (element->LayoutMode() != kLayoutLeaf) {
        element->MeasureChildren();
        element->LayoutChildren(element->PreferredWidth(), element->PreferredHeight());
    } else {
        element->ComputePreferredSize();
    }
    element->ResizeTo(element->PreferredWidth(), element->PreferredHeight(), false);
}

} // namespace

UIStringItem::UIStringItem(const char* label, PFont* font)
    : UIListItem(nullptr, nullptr),
      richText(new PRichText(label != nullptr ? label : "", font, 0xF90000))
{
    SetFlags(Flags() | kStringItemFlags);
    text.SetTo(label);
}

UIStringItem::~UIStringItem()
{
    delete richText;
    delete secondText;
}

// Depth 2 with an indent of 10 and a margin of 4 gives 24; a row outside a list starts at 0.
float UIStringItem::Indentation() const
{
    return list != nullptr ? float(depth) * list->indent + list->margin : 0;
}

void UIStringItem::ComputePreferredSize()
{
    const TextMetrics main = MetricsOf(richText);
    const TextMetrics second = MetricsOf(secondText);
    // In a list the scrolled content sets the width, and -1 stays when there is no scroll state.
    // Outside a list the texts decide: a main text 80 wide with secondOffset -30 starts at 30, so
    // the width is 110.
    float width = -1;
    if (list != nullptr) {
        const UIScrollState* state = list->ScrollState();
        if ((list->Flags() & kElementScrollStateInParent) != 0 && list->Parent() != nullptr)
            state = list->Parent()->ScrollState();
        if (state != nullptr)
            width = state->content.Width();
    } else if (secondText == nullptr) {
        width = main.width;
    } else if (secondOffset < 0) {
        width = main.width - secondOffset;
    } else if (secondOffset == 0) {
        width = std::max(main.width, second.width);
    } else {
        width = second.width + secondOffset;
    }
    // A text 15 high with ascent 12, descent 3 and gap 2 has a line of 17: the row is 15 + 6 + 1 =
    // 22 high and textTop is 3 + 1 = 4.
    const float mainHeight = main.height + std::floor(0.4f * main.line) + 1;
    textTop = std::floor(0.2f * main.line) + 1;
    float height = mainHeight;
    if (secondText != nullptr && secondOffset != 0) {
        height = std::max(mainHeight, second.height + std::floor(0.4f * second.line) + 1);
        secondTextTop = std::floor(0.2f * second.line) + 1;
    } else if (secondText != nullptr) {
        // Two such texts, one above the other, need 15 + 15 + 6 + 6 - 4 = 38; the second starts at
        // 15 + 6 + 3 - 4 = 20, just below the main text's 4 to 19.
        height = main.height + second.height + std::floor(0.4f * main.line) +
                 std::floor(0.4f * second.line) - 4;
        secondTextTop = main.height + std::floor(0.4f * main.line) + std::floor(0.2f * second.line) - 4;
    }
    if (attachedElement != nullptr) {
        // This position is relative to the row; Draw moves the element into the list's
        // coordinates.
        const float x = Indentation() + attachedOffset.x;
        const float y = attachedOffset.y;
        FitElement(attachedElement);
        PPoint at{x, y};
        attachedElement->MoveTo(at, false);
        width = std::max(width, x + attachedElement->PreferredWidth());
        height = std::max(height, y + attachedElement->PreferredHeight());
    }
    SetPreferredSize(width, height);
    float minWidth = MinWidth(), maxWidth = MaxWidth();
    float minHeight = MinHeight(), maxHeight = MaxHeight();
    if ((Flags() & kMinWidthFromContent) != 0)
        minWidth = width;
    if ((Flags() & kMinHeightFromContent) != 0)
        minHeight = height;
    // Without the from-content flag, a maximum below the minimum is raised to it, so the range is
    // not inverted.
    maxWidth = (Flags() & kMaxWidthFromContent) != 0 ? width : std::max(maxWidth, minWidth);
    maxHeight = (Flags() & kMaxHeightFromContent) != 0 ? height : std::max(maxHeight, minHeight);
    SetLiveLimits(minWidth, maxWidth, minHeight, maxHeight);
    ClampSizes();
}

void UIStringItem::Draw(PBitmap* target)
{
    const PRect& f = Frame();
    const PRect listFrame = list != nullptr ? list->Frame() : f;
    const PRect visiblePart = f.Intersect(listFrame);
    if (!visiblePart.IsValid() || visiblePart.Width() <= 0 || visiblePart.Height() <= 0)
        return;
    // From here on the target's clip is changed and has to be put back on every way out, or later
    // drawing into the same bitmap would be cut to this row.
    const PRect saved = target->clip;
    target->clip = visiblePart.Intersect(saved);
    if (!target->clip.IsValid()) {
        target->clip = saved;
        return;
    }
    // Background and decorations span the list from edge to edge; the texts start at the row's
    // left plus the indentation.
    PRect row{listFrame.left, f.top, listFrame.right, f.bottom};
    const float x0 = Indentation();
    if (attachedElement != nullptr) {
        FitElement(attachedElement);
        PPoint at{x0 + listFrame.left + attachedOffset.x, f.top + attachedOffset.y};
        attachedElement->MoveTo(at, false);
    }
    if (selected)
        target->FillRect(row, kDrawStore, ColorOf(selectionColor, 0xFF3060A0));
    else {
        const uint32 background = ColorOf(backgroundColor, 0xFF202020);
        target->FillRect(row, kDrawStore, oddRow ? Shaded(background) : background);
    }
    DrawDropHighlight(target);
    richText->SetColor(ColorOf(selected ? selectedTextColor : textColor, 0xFFFFFFFF));
    if (secondText != nullptr)
        secondText->SetColor(ColorOf(
            selected ? selectedSecondTextColor : secondTextColor, 0xFFFFFFFF));
    const float x = x0 + f.left;
    const float top = f.top;
    if (secondText == nullptr || secondOffset >= 0) {
        const PPoint at{x, top + textTop};
        richText->Draw(target, &at);
        if (secondText != nullptr) {
            const PPoint second{x + secondOffset, top + secondTextTop};
            secondText->Draw(target, &second);
        }
    } else {
        const PPoint second{x, top + secondTextTop};
        secondText->Draw(target, &second);
        const PPoint at{x - secondOffset, top + textTop};
        richText->Draw(target, &at);
    }
    DrawDecorations(target, row);
    target->clip = saved;
}

// With an indentation of 24, a main text 80 wide in a list from 0 to 100 would end at 104 and
// counts as cut. When the text fits, an empty string is set in place of the full text.
void UIStringItem::GetPopUpHelp(PPoint point)
{
    if (richText == nullptr || list == nullptr)
        return;
    const TextMetrics main = MetricsOf(richText);
    const bool cut = list->Frame().right < Indentation() + list->Frame().left + main.width;
    SetPopUpHelp(cut ? richText->Text().String() : "");
}

void UIStringItem::Refit()
{
    if ((Flags() & (kFollowsWidth | kFollowsHeight)) != 0) {
        ComputePreferredSize();
        const TextMetrics main = MetricsOf(richText);
        ResizeTo((Flags() & kFollowsWidth) != 0 ? main.width : Frame().Width(),
                 (Flags() & kFollowsHeight) != 0 ? main.height : Frame().Height(), true);
        if (list != nullptr) {
            // A row of a new size shifts its neighbours, so the whole list is measured and laid
            // out again.
            list->MeasureChildren();
            list->LayoutChildren(list->PreferredWidth(), list->PreferredHeight());
        }
    }
    InvalidateFrame();
}

// Null counts as an empty string and does not remove the second text. secondOffset returns to 0,
// so a caller who wants the texts side by side sets it after this call.
void UIStringItem::SetSecondText(const char* label)
{
    if (secondText == nullptr)
        secondText = new PRichText(label != nullptr ? label : "", nullptr, 0xFF000000);
    else
        secondText->SetText(label != nullptr ? label : "");
    secondOffset = 0;
    Refit();
}

void UIStringItem::SetFont(PFont* font)
{
    richText->SetFont(font);
    Refit();
}

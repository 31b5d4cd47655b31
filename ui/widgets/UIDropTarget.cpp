// Drop targets.
#include "ui/widgets/UIDropTarget.h"

#include <algorithm>
#include <cmath>

#include "framework/PMessage.h"
#include "ui/core/PBitmap.h"
#include "ui/core/PFontManager.h"
#include "ui/core/PRichText.h"
#include "ui/core/UIColorManager.h"
#include "ui/core/UIWindowBase.h"
#include "ui/widgets/UIPopUpHelp.h"
#include "ui/widgets/WidgetsPrivate.h"

namespace {

using namespace widgets;

// Paints a captioned box whose hatch follows the drag state. MouseMoved sets that state when a
// drag enters or leaves, MessageReceived clears it when a message arrives, and Draw reads it
// through HatchColor. Changes to the state or the caption only invalidate the frame, so the new
// look appears at the next Draw.
constexpr uint32 kDropTargetFlags = 0x4A;

} // namespace

UIDropTarget::UIDropTarget()
    : UIElement(PRect{0, 0, 32, 32}, nullptr, kDropTargetFlags, 1, 64000, 1, 64000, 0),
      fCaption(new PRichText("Drop MIDI", nullptr, 0xFF000000))
{
    // Registers the type that MouseMoved later tests through AcceptsDropType.
    AddAcceptedDropType(kFileDrop);
    SetPopUpHelp("Drop Target");
}

UIDropTarget::~UIDropTarget()
{
    delete fCaption;
}

void UIDropTarget::SetCaption(const char* text)
{
    // Null is taken as an empty caption.
    fCaption->SetText(text != nullptr ? text : "");
    InvalidateFrame();
}

uint32 UIDropTarget::HatchColor() const
{
    return fDragState == kIdle ? idleHatch : fDragState == kAccepted ? acceptHatch : refuseHatch;
}

void UIDropTarget::Draw(PBitmap* target)
{
    const PRect& f = Frame();
    const uint32 background = ColorOf(backgroundColor, 0xFF404040);
    target->FillRect(f, kDrawStore, background);
    target->FrameRect(f, kDrawStore, ColorOf(frameColor, 0xFF808080));
    const PRect inner{f.left + 1, f.top + 1, f.right - 1, f.bottom - 1};
    const uint8 density = PFontManager::GetScaledFontSize(1.0f) > 22 ? 1 : 0;
    target->FillRectPattern(inner, kDrawBlend, HatchColor(), density);

    fCaption->GetSize(&fCaptionWidth, &fCaptionHeight);
    // Centres the caption: a width of 100 and a caption of 61 give 19.5, floored to 19. A caption
    // too wide starts at the left edge, and one too tall rises at most 2 above the top.
    const float x = std::max(0.0f, std::floor((f.Width() - float(fCaptionWidth)) / 2));
    const float y = std::max(-2.0f, std::floor((f.Height() - float(fCaptionHeight)) / 2));
    fCaption->SetColor(ColorOf(captionColor, 0xFFFFFFFF));
    const PRect saved = target->clip;
    // Keeps the caption off the one-pixel frame and within the caller's clip, which is put back
    // below even when nothing is left to draw.
    target->clip = inner.Intersect(saved);
    if (target->clip.IsValid()) {
        // Covers the hatch behind the caption so that the lines do not run through the text.
        target->FillRect(PRect{f.left + x, f.top + y, f.left + x + float(fCaptionWidth),
                               f.top + y + float(fCaptionHeight)},
                         kDrawStore, background);
        const PPoint at{f.left + x, f.top + y};
        fCaption->Draw(target, &at);
    }
    target->clip = saved;
}

void UIDropTarget::MouseMoved(PPoint point, UITransitMode transit, PMessage* drag)
{
    // Moves inside the box change nothing, so they cause no redraw.
    if (drag == nullptr || (transit != kTransitEntered && transit != kTransitExited))
        return;
    fDragState = transit == kTransitExited           ? kIdle
                 : AcceptsDropType(drag->What()) ? kAccepted
                                                    : kRefused;
    InvalidateFrame();
}

void UIDropTarget::MessageReceived(PPoint point, PMessage* message)
{
    // Ends the drag display here, so the hatch does not keep its accepted or refused colour after
    // the drop.
    fDragState = kIdle;
    InvalidateFrame();
    UIElement::MessageReceived(point, message); // the owner's message handler
}

void UIDropTarget::MouseDown(PPoint point, int32 buttons, int32 clicks, int32 modifiers)
{
    GetPopUpHelp(point);
    if (PopUpHelp().IsEmpty() && PopUpHelpElement() == nullptr)
        return;
    auto* window = dynamic_cast<UIWindowBase*>(Window());
    // Taking the element makes this method responsible for it: it is deleted when there is no
    // window, otherwise handed to ShowPopUpHelp.
    UIElement* content = TakePopUpHelpElement();
    if (window == nullptr) {
        delete content;
        return;
    }
    ShowPopUpHelp(window, PopUpHelp().IsEmpty() ? nullptr : PopUpHelp().String(), point, content,
                  this);
}

void UIDropTarget::ComputePreferredSize()
{
    fCaption->GetSize(&fCaptionWidth, &fCaptionHeight);
    float offset = 0;
    const float height = PFontManager::Get()->GetLineHeight(&offset, nullptr);
    const float width = PFontManager::GetScaledFontSize(2.5f) + float(fCaptionWidth);
    SetPreferredSize(width, height);
    // The preferred size is also the minimum, and a smaller maximum is raised to it: a preferred
    // width of 90 turns a maximum of 80 into 90.
    SetLiveLimits(width, std::max(MaxWidth(), width), height, std::max(MaxHeight(), height));
    ClampSizes();
}

// The timeline view: the main screen's scrolling column of the chords header, the options row
// and the phrase editor, with the ruler drawn over the band between the header and the
// editor.
//
// Layout of the content, run by every layout pass and every scroll (K the key column width, m the
// editor's margin, z its zoom, w = round((end - start) x z / 256) the tick range in pixels):
//
//   scroll content   w + K + 6 wide, as high as the editor
//   editor           at the view's left minus the scroll offset, w + K + 6 wide
//   with the fit flag the zoom first becomes (view width - K - 2m - 6) / whole quarters of
//                    the range (at least one), and the editor w + K + 2m + 6 wide
//   ruler            from the editor's left to its right, from the chords row's bottom to
//                    the editor's top; left offset K + 1
//
// The column layout of the base places the children afresh whenever the window lays out; the
// content's layout right after it puts the editor back where the scroll offset wants it, so
// the frames a layout leaves are the ones drawn.
#include "editor/harmony/UITimelineView.h"

#include <algorithm>

#include "editor/harmony/UITimelinePrivate.h"
#include "editor/phrase/PhraseEditorElement2.h"
#include "ui/core/UIScrollState.h"

using namespace timeline;

UITimelineView::UITimelineView()
    : UIElement(kLayoutColumn, "timelineview"), fTimeline(std::make_unique<UITimeline>())
{
    SetFlags(kElementFlags);
    SetSpacing(0);
    MakeScrollState();
    fTimeline->SetView(this);
    SetKeyColumnWidth(kDefaultKeyColumnWidth);
    fTimeline->SetModeFlags(RulerModeFlags());
}

UITimelineView::~UITimelineView()
{
    // The ruler's poller reaches the editor: it goes while the editor (a child) still exists.
    fTimeline.reset();
}

void UITimelineView::AttachedToWindow()
{
    UIElement::AttachedToWindow();
    UIElement::AttachToWindow(fTimeline.get(), Window());
}

void UITimelineView::DetachedFromWindow()
{
    UIElement::DetachFromWindow(fTimeline.get());
    UIElement::DetachedFromWindow();
}

// ---- wiring ----

void UITimelineView::SetEditor(PhraseEditorElement2* editor)
{
    fEditor = editor;
    fTimeline->SetEditor(editor);
}

void UITimelineView::SetKeyColumnWidth(float width)
{
    fKeyColumnWidth = width;
    fTimeline->SetLeftOffset(width + 1);
}

int32 UITimelineView::RulerModeFlags() const
{
    uint32 flags = UITimeline::kModeShowsPlayhead;
    if ((fViewFlags & kViewShowsRange) != 0)
        flags |= UITimeline::kModeShowsRange;
    if ((fViewFlags & kViewFitsZoomToWidth) != 0)
        flags |= UITimeline::kModePressesMovePlayhead;
    return int32(flags);
}

void UITimelineView::SetViewFlags(int32 flags)
{
    fViewFlags = flags;
    fTimeline->SetModeFlags(uint32(RulerModeFlags()));
}

void UITimelineView::SetPositionCallback(UITimeline::PositionCallback callback)
{
    fTimeline->SetPositionCallback(std::move(callback));
}

void UITimelineView::SetPlaybackStart(int32 tick, int64 time)
{
    fPlaybackStartTick = tick;
    fPlaybackStartTime = time;
}

// ---- layout ----

float UITimelineView::ContentWidth() const
{
    const UIScrollState* state = ScrollState();
    return state != nullptr && state->content.IsValid() ? state->content.Width() : 0;
}

float UITimelineView::HorizontalScroll()
{
    const PRect visible = GetScrollState();
    return visible.IsValid() ? visible.left : 0;
}

void UITimelineView::ScrollHorizontallyTo(float offset)
{
    const UIScrollState* state = ScrollState();
    ScrollTo(PPoint{offset, state != nullptr ? state->offset.y : 0}, true);
}

void UITimelineView::ScrollTo(PPoint offset, bool clamp)
{
    UIElement::ScrollTo(offset, clamp);
    LayOutContent();
    InvalidateFrame();
}

bool UITimelineView::LayoutChildren(float width, float height)
{
    const bool again = UIElement::LayoutChildren(width, height);
    LayOutContent();
    return again;
}

void UITimelineView::LayOutContent()
{
    if (fEditor == nullptr) {
        fTimeline->SetFrame(PRect{});
        return;
    }
    const float key = fKeyColumnWidth;
    const float margin = fEditor->Margin();
    // A range that ends before it starts is shown as an empty one.
    const int64 span = std::max<int64>(0, int64(fEditor->EndTick()) - fEditor->StartTick());
    const bool fits = (fViewFlags & kViewFitsZoomToWidth) != 0;
    if (fits) {
        const int64 quarters = std::max<int64>(1, span / 256);
        const float zoom = (Frame().Width() - key - 2 * margin - kContentExtra) / float(quarters);
        fEditor->SetHorizontalZoom(std::min(zoom, float(fEditor->MaximumZoom())));
    }
    const float rangeWidth = float(TicksToPixels(span, fEditor->Zoom()));
    const float contentWidth = rangeWidth + key + kContentExtra;
    const float viewWidth = Frame().Width();
    if (!fits && !fRefitting && viewWidth > 1 && viewWidth != fLaidOutWidth) {
        const float oldWidth = fLaidOutWidth;
        fLaidOutWidth = viewWidth;
        // The first width is the owner's to fit (the zoom it set stays); a later one follows.
        const bool wasWhole = contentWidth <= oldWidth + 1;
        if (span > 0 && oldWidth > 0 && (contentWidth < viewWidth || wasWhole)) {
            fRefitting = true;
            fTimeline->ZoomOutAllNow();
            fRefitting = false;
            LayOutContent(); // at the new zoom (the same width: no refit again)
            return;
        }
    }
    const float editorWidth = fits ? contentWidth + 2 * margin : contentWidth;
    const PRect editorFrame = fEditor->Frame();
    SetScrollContent(PRect{0, 0, contentWidth, editorFrame.Height()}, false);

    PPoint corner{Frame().left - HorizontalScroll(), editorFrame.top};
    fEditor->MoveTo(corner, false);
    fEditor->ResizeTo(editorWidth, editorFrame.Height(), false);

    const PRect placed = fEditor->Frame();
    const float top = Frame().top + (fChordsRow != nullptr ? fChordsRow->Frame().Height() : 0);
    fTimeline->SetLeftOffset(key + 1);
    fTimeline->SetFrame(PRect{placed.left, top, placed.right, std::max(top, placed.top)});
    fLaidOutStart = fEditor->StartTick();
    fLaidOutEnd = fEditor->EndTick();
    fLaidOutZoom = fEditor->Zoom();
    fLaidOutKeyWidth = fKeyColumnWidth;
    fLaidOutFlags = fViewFlags;
}

bool UITimelineView::ContentIsStale() const
{
    return fEditor != nullptr &&
           (fEditor->StartTick() != fLaidOutStart || fEditor->EndTick() != fLaidOutEnd ||
            fEditor->Zoom() != fLaidOutZoom || fKeyColumnWidth != fLaidOutKeyWidth ||
            fViewFlags != fLaidOutFlags);
}

PRect UITimelineView::RulerBand() const
{
    if (fEditor == nullptr)
        return PRect{};
    const PRect& frame = Frame();
    const PRect& editor = fEditor->Frame();
    const float top = frame.top + (fChordsRow != nullptr ? fChordsRow->Frame().Height() : 0);
    const PRect band{std::max(frame.left, editor.left), top, std::min(frame.right, editor.right),
                     editor.top};
    return band.Width() > 0 && band.Height() > 0 ? band : PRect{};
}

// ---- drawing and events ----

void UITimelineView::Draw(PBitmap* target)
{
    // The layout placed the content; only a range, zoom or key column set since then (by
    // someone who did not lay out again) moves it here.
    if (ContentIsStale())
        LayOutContent();
    fTimeline->Draw(target);
}

void UITimelineView::MouseDown(PPoint point, int32 buttons, int32 clicks, int32 modifiers)
{
    LayOutContent();
    if (RulerBand().Contains(point))
        fTimeline->MouseDown(point, buttons, clicks, modifiers);
}

void UITimelineView::MouseMoved(PPoint point, UITransitMode transit, PMessage* drag)
{
    if (transit != kTransitExited && RulerBand().Contains(point)) {
        fRulerHovered = true;
        fTimeline->MouseMoved(point, transit, drag);
        return;
    }
    if (fRulerHovered) {
        fRulerHovered = false;
        fTimeline->MouseMoved(point, kTransitExited, drag);
    }
    UIElement::MouseMoved(point, transit, drag);
}

void UITimelineView::MouseWheel(PPoint point, float delta, int32 modifiers)
{
    LayOutContent();
    if (RulerBand().Contains(point)) {
        fTimeline->MouseWheel(point, delta, modifiers);
        return;
    }
    UIElement::MouseWheel(point, delta, modifiers);
}

void UITimelineView::GetPopUpHelp(PPoint point)
{
    if (RulerBand().Contains(point))
        SetPopUpHelpString(fTimeline->PopUpHelp());
    else
        SetPopUpHelp(nullptr);
}

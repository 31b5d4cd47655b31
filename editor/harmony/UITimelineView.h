// UITimelineView.h — the scrolling container of the main screen that holds the phrase editor
// as its content, with the ruler (UITimeline) above it.
//
// The view is a column (spacing 0) of what the main screen adds to it: the chords header's
// column, the options row and the phrase editor. It is the content of a scroll group, whose
// bars read and move the view's own scroll state (the viewport model): the horizontal offset
// is the first content pixel shown. Whenever it draws or scrolls, the view lays its content
// out again: the content is as wide as the editor's tick range at its zoom plus the key
// column, the editor is moved left by the scroll offset and sized to its range (or, with the
// fit flag, its zoom is refitted to the view's width first), and the ruler gets the band
// between the chords header and the editor. The view draws the ruler and hands it the pointer
// events that land in that band. Window looper thread, window lock held.
#pragma once

#include <memory>

#include "editor/harmony/UITimeline.h"
#include "framework/Types.h"
#include "ui/core/UIElement.h"

class PhraseEditorElement2;

class UITimelineView : public UIElement {
public:
    enum ViewFlag : int32 {
        kViewFitsZoomToWidth = 0x1, // the zoom always fills the view's width
        kViewShowsRange = 0x2,      // the ruler shows and edits the playback range
    };

    // Hover, clicks, pop-up help, draws itself, clips its children.
    static constexpr uint32 kElementFlags = 0xDA;
    static constexpr int32 kDefaultViewFlags = kViewShowsRange;
    static constexpr float kDefaultKeyColumnWidth = 32;
    static constexpr float kContentExtra = 6; // pixels past the key column and the range

    UITimelineView(); // builds its ruler
    ~UITimelineView() override;

    // Element operations.
    void AttachedToWindow() override;
    void DetachedFromWindow() override;
    void Draw(PBitmap* target) override;
    void MouseDown(PPoint point, int32 buttons, int32 clicks, int32 modifiers) override;
    void MouseMoved(PPoint point, UITransitMode transit, PMessage* drag) override;
    void MouseWheel(PPoint point, float delta, int32 modifiers) override;
    void GetPopUpHelp(PPoint point) override;
    void ScrollTo(PPoint offset, bool clamp) override; // lays the content out and repaints
    // The column's layout, then the content's: a layout leaves the editor and the ruler where
    // the scroll offset and the zoom want them, so a pass that moved nothing repaints nothing.
    bool LayoutChildren(float width, float height) override;

    // Wiring. The editor and the chords row are children the main screen adds; the view
    // only borrows the pointers (and hands the editor to its ruler).
    UITimeline* Timeline() const { return fTimeline.get(); }
    void SetEditor(PhraseEditorElement2* editor);
    PhraseEditorElement2* Editor() const { return fEditor; }
    void SetChordsRow(UIElement* row) { fChordsRow = row; }
    UIElement* ChordsRow() const { return fChordsRow; }
    // Also gives the ruler its left offset, the width + 1.
    void SetKeyColumnWidth(float width);
    float KeyColumnWidth() const { return fKeyColumnWidth; }
    void SetViewFlags(int32 flags); // ViewFlag bits; sets the ruler's mode flags to match
    int32 ViewFlags() const { return fViewFlags; }
    // Replaces the ruler's position callback (see UITimeline::SetPositionCallback).
    void SetPositionCallback(UITimeline::PositionCallback callback);
    // Where and when preview playback started (microseconds of the system clock).
    void SetPlaybackStart(int32 tick, int64 time);
    int32 PlaybackStartTick() const { return fPlaybackStartTick; }
    int64 PlaybackStartTime() const { return fPlaybackStartTime; }

    // Layout of the content: the scroll content, the editor's place and width, the ruler's
    // frame. Every layout and every scroll run it; the ruler runs it after it changed the
    // zoom. A draw runs it only when the editor's range or zoom changed since it last ran
    // (a change made outside a layout); otherwise drawing leaves the layout as it is. When
    // the view's width changed and the range showed whole before, or no longer fills the
    // view, the ruler zooms out to the whole range at the new width first: the roll and its
    // ruler fill the width they are given.
    void LayOutContent();
    float ContentWidth() const; // the editor's range at its zoom, plus the key column and 6
    float HorizontalScroll();   // the scroll offset, clamped to the content
    void ScrollHorizontallyTo(float offset); // keeps the vertical offset
    // The band the ruler takes its events from: within the editor's columns and the view,
    // from the chords row's bottom down to the editor's top. Empty without an editor.
    PRect RulerBand() const;

private:
    int32 RulerModeFlags() const;
    bool ContentIsStale() const; // the editor's range, zoom or the key column moved since

    std::unique_ptr<UITimeline> fTimeline;   // owned; not a child
    PhraseEditorElement2* fEditor = nullptr; // borrowed; a child
    UIElement* fChordsRow = nullptr;         // borrowed; a child
    float fKeyColumnWidth = kDefaultKeyColumnWidth;
    int32 fViewFlags = kDefaultViewFlags;
    int32 fPlaybackStartTick = 0;
    int64 fPlaybackStartTime = 0;
    bool fRulerHovered = false;
    float fLaidOutWidth = 0; // the view's width at the last layout of its content
    // The editor's range and zoom at the last layout of the content.
    int32 fLaidOutStart = 0;
    int32 fLaidOutEnd = 0;
    float fLaidOutZoom = -1;
    float fLaidOutKeyWidth = -1;
    int32 fLaidOutFlags = -1;
    bool fRefitting = false; // inside the zoom that a new width asked for
};

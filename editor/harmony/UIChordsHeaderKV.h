// UIChordsHeaderKV.h — the chords row above the main phrase editor: the label "CHORDS:" and
// one box per chord of the document's progression, each as wide as its chord lasts, each
// holding a chord controller through which its chord is chosen.
//
// The edge between two boxes drags the boundary between their chords (the notes under it
// follow); Alt-click inside a box splits it at the snapped point, Alt-click on an edge or at
// a point that snaps onto the chord's end (start) joins it with the next (previous) chord.
// Every change is written straight into the document's progression; the header then has the
// document re-render its preview song and refresh its views.
//
// Who does what: the main screen builds the header inside the timeline view, hands it the
// phrase editor (whose zoom the drags convert with), the scale controller's scale and the
// element whose scroll state governs the view; the document regenerates it after every change
// of phrase, scale or chords. Regenerate keeps the boxes whose chords show as before and
// renews only the others; while a box's handler runs (or the pointer rests on a box, or what
// every box shows has changed: the scale's spelling, the preferences, the fonts) it makes all
// boxes anew and retires the old ones, and a box whose pointer handler led to the
// regeneration is deleted only once that handler has returned.
//
// Window looper thread, window lock held (an edge's drag is held by the window and fed its
// motion events, UIDrag.h).
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "framework/TArray.h"
#include "framework/Types.h"
#include "phrase/PhraseNoteList.h"
#include "ui/core/UIElement.h"

class BasicChord;
class ChordProgression;
class KestrovaContext;
class PFont;
class PhraseEditorElement2;
class Scale;
class UIChordController2;
class UIChordsHeaderKV;

class UIChordBoxKV : public UIElement {
public:
    using ChordEditedFunction =
        std::function<void(int32 index, const BasicChord* old, const BasicChord* edited)>;
    using ChangeFunction = std::function<void()>;
    using TickFunction = std::function<void(int32 tick)>;

    static constexpr uint32 kElementFlags = 0x4A; // hover, clicks, draws itself
    static constexpr float kEdgeZone = 8;         // pixels on each side that drag the edge
    static constexpr float kLabelClipWidth = 70;  // no box paints over the label's start
    static constexpr uint32 kShortNamesOptions = 0x30;
    static constexpr uint32 kFullNamesOptions = 0x10;

    // `progression` and `scale` are borrowed (a null scale leaves the controller its own).
    // `model`, when given, is the controller of a box made with the same scale and names
    // that shows a chord of the same texts: this box takes its measured texts.
    UIChordBoxKV(ChordProgression* progression, int32 index, const Scale* scale, int32 shortNames,
                 const UIChordController2* model = nullptr);

    // Element operations.
    ~UIChordBoxKV() override;
    void Draw(PBitmap* target) override;
    void MouseDown(PPoint point, int32 buttons, int32 clicks, int32 modifiers) override;
    void MouseMoved(PPoint point, UITransitMode transit, PMessage* drag) override;
    void GetPopUpHelp(PPoint point) override;

    // The drag of the boundary that ends chord `index`: `left` shows that chord, `right` the
    // next. Handed to the window, which feeds it the pointer's motion until its end; nothing
    // for the last chord or without a window or a zoom to convert with.
    void ResizeHorizontally(int32 index, UIChordBoxKV* left, UIChordBoxKV* right);

    // The header that placed it (null: a box on its own, which only shows its chord). Set by
    // the header; it outlives its boxes.
    void SetHeader(UIChordsHeaderKV* header) { fHeader = header; }
    int32 Index() const { return fIndex; }
    void SetIndex(int32 index) { fIndex = index; } // the header, when chords before it change
    UIChordController2* Controller() const { return fController; }
    // The pointer zones, frame-relative as the Part of the press handler says: a right edge
    // only while a chord follows, a left edge only while one precedes.
    bool InRightEdgeZone(PPoint point) const;
    bool InLeftEdgeZone(PPoint point) const;
    // The fill colour of a box at `index`: the window background lightened for even and more
    // so for odd indexes.
    static uint32 FillColor(int32 index, uint32 background);

    // Set by the header; empty ones are not called.
    ChordEditedFunction ChordEdited;
    ChangeFunction ProgressionChanged; // the box touches nothing of its own after it
    TickFunction EdgeMoved;
    TickFunction EditBegins;

private:
    class EdgeDrag;
    BasicChord* Chord() const; // null when the index names no chord
    UIChordBoxKV* Neighbour(int32 step) const;
    void Split(int32 tick);
    void JoinWithNext();
    void JoinWithPrevious();
    void SetCursor(int32 shape);

    ChordProgression* fProgression; // borrowed
    int32 fIndex;
    const Scale* fScale;                 // borrowed
    UIChordController2* fController;     // its child
    UIChordsHeaderKV* fHeader = nullptr; // borrowed
    bool fEdgeCursor = false;            // it set the resize shape
};

class UIChordsHeaderKV : public UIElement {
public:
    static constexpr uint32 kHeaderFlags = 0x4000050; // help, draws itself, collapses
    static constexpr uint32 kLabelColor = 0xF50000;   // "Text on inactive selection"
    static constexpr int32 kChordEdgeOperation = 15;  // the edge drag's place in the history

    // `context` is borrowed and outlives the header. The left margin is the view's left
    // column plus 6, the row height the small font's line.
    UIChordsHeaderKV(KestrovaContext* context, float leftMargin, float rowHeight);
    ~UIChordsHeaderKV() override; // deletes retired boxes too

    // Element operations.
    // The layout places the boxes by the zoom, scroll and phrase length it finds; the drawing
    // places them again (a zoom or scroll set since moves them) and paints nothing of its own.
    bool LayoutChildren(float width, float height) override;
    void Draw(PBitmap* target) override;
    void GetPopUpHelp(PPoint point) override;

    // Brings the label and the boxes in line with the document's progression, which is first
    // fitted to the phrase: afterwards they are what a header built anew would hold.
    void Regenerate();

    // Wiring (all borrowed; null: none).
    void SetPhraseEditor(PhraseEditorElement2* editor) { fEditor = editor; }
    void SetScale(const Scale* scale) { fScale = scale; }
    // The element whose scroll state (its own or its parent's) governs the boxes' offset.
    void SetScrollView(UIElement* view) { fScrollView = view; }

    // What the boxes use.
    KestrovaContext* Context() const { return fContext; }
    float EditorZoom() const; // pixels per quarter note; 0 without an editor
    int32 Snap() const;       // me_snap
    float LeftMargin() const { return fLeftMargin; }
    float RowHeight() const { return fRowHeight; }
    int32 CountBoxes() const { return fBoxes.Count(); }
    UIChordBoxKV* BoxAt(int32 index) const;
    // The boundary seen last during an edge drag.
    int32 chordEdgeTick = 0;

    // A box's pointer or chord handler in progress: boxes retired meanwhile are deleted only
    // when the outermost scope ends.
    class HandlerScope {
    public:
        explicit HandlerScope(UIChordsHeaderKV* header);
        ~HandlerScope();
        HandlerScope(const HandlerScope&) = delete;
        HandlerScope& operator=(const HandlerScope&) = delete;

    private:
        UIChordsHeaderKV* fHeader;
    };
    int32 CountRetired() const { return int32(fRetired.size()); }

    // The box callbacks, as Regenerate installs them.
    void ChordEdited(int32 index, const BasicChord* old, const BasicChord* edited);
    void ProgressionChanged();
    void EditBegins(int32 tick);
    void EdgeMoved(int32 tick);

private:
    // What every box's texts depend on beside its own chord; boxes made under another face
    // are all made anew.
    struct BoxFace {
        const Scale* scale = nullptr;
        int32 usesFlats = 0;
        int32 glyphs = 0;
        int32 notation = 0;
        int32 shortNames = 0;
        float spaceWidth = 0;
        float lineHeight = 0;
        friend bool operator==(const BoxFace&, const BoxFace&) = default;
    };
    BoxFace CurrentFace() const;
    bool CanKeepBoxes(const BoxFace& face, const PFont* labelFont) const;
    void Rebuild(ChordProgression* progression, PFont* labelFont, int32 shortNames);
    // Keeps the boxes whose chords show as before; false when every box shows what it did,
    // where it did (nothing to lay out or draw).
    bool UpdateBoxes(ChordProgression* progression);
    class MeasuredTexts;
    UIChordBoxKV* NewBox(ChordProgression* progression, int32 index, int32 shortNames,
                         MeasuredTexts& measured);
    void RetireBoxes();
    void DeleteRetired();
    void PlaceBoxes(); // each box as wide as its chord lasts, at the view's zoom and scroll
    // The left and right edge PlaceBoxes gives each box now, in order; returns the right end.
    float WalkBoxPlaces(
        const std::function<void(UIChordBoxKV* box, float left, float right)>& place) const;
    bool BoxesInPlace() const; // every box measured and where PlaceBoxes would put it

    KestrovaContext* fContext;               // borrowed
    PhraseEditorElement2* fEditor = nullptr; // borrowed
    const Scale* fScale = nullptr;           // borrowed
    UIElement* fScrollView = nullptr;        // borrowed
    float fLeftMargin;
    float fRowHeight;
    TArray<UIChordBoxKV*> fBoxes;      // growth 128; borrowed: children of fContainer
    UIElement* fContainer = nullptr;   // a child
    BoxFace fFace;                     // the boxes' face when they were made
    const PFont* fLabelFont = nullptr; // the label's (it holds a reference); identity only
    std::vector<std::unique_ptr<UIElement>> fRetired; // old containers, out of the tree
    int32 fHandlerDepth = 0;

    // The edge drag: the notes as they were when it began, and that boundary.
    PhraseNoteList fDragBase;
    int32 fDragStart = 0;
    bool fDragging = false;
};

// The zoom callback of the timeline view's horizontal scroll bar (`view` is the
// UITimelineView): the editor's zoom made to fit its range into `extent` pixels of content
// (clamped to 1 .. 1024 and the editor's maximum), keeping the visible start in place when
// the thumb's far end is dragged (mode 0), the visible end for its near end (mode 1), or
// scrolled to `ratio` of the content (mode 2, a double click). Nothing for a range of no
// length.
void ZoomFromScrollbar(float extent, float ratio, void* view, int32 mode);

// PhraseEditorElement2.h — the piano roll: an element that shows the notes of phrase
// instances, time running left to right (256 ticks per quarter note) and pitch bottom to top,
// one row per MIDI pitch, with a piano-key column, chord and scale rows, a grid and a
// playhead.
//
// The element edits either its own list of phrase instances or the instances of a list of
// song tracks (the track list wins when it is not empty). The editing mode, fixed at
// construction, chooses the note list of each instance that is shown and edited:
//   mode 2  the main screen's editor      workingNotes, its own length
//   mode 3  the option tabs' previews     definition.notes, the definition's length
//   mode 6  the velocity-shading sample   renderedNotes, its own length
//
// Who fills what: the owner (the main screen, a tab, a settings page) sets the lists, the
// tick range, the view values and the callbacks; the document context refreshes the chord
// and scale rows and refits the pitch range after every operation; the timeline follows the
// tick range and zoom and writes the playhead; the element's mouse handling writes the
// rubber band, the hover marker and the selection. Whoever
// changes the lists or the notes calls NotesChanged, so that the next Draw lays the
// overlapping notes out in sub-lanes again.
//
// Threads: the window's looper thread, under the window lock. The one exception is the
// timeline's poller, which writes the playhead (SetPlayheadTick, CallPlayheadMoved) while it
// holds the window lock. Draw takes the song lock of each listed track while it draws that
// track's instances. The element has no lock of its own.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "framework/TArray.h"
#include "framework/TList.h"
#include "framework/TObjectList.h"
#include "framework/Types.h"
#include "music/BasicChord.h"
#include "music/Scale.h"
#include "ui/core/PRichText.h"
#include "ui/core/UIElement.h"

class InstrumentDef;
class KestrovaContext;
class PBitmap;
class PFont;
class PMessage;
class PhraseInstance;
class PhraseNoteList;
class RTMidiOutput;
class RTSongRendererHandler;
class Track;
class UIDrag;
class UIWindowBase;
class UIWindowInterface;
struct PhraseNoteEvent;

// The editing flags: a 64-bit set fixed at construction (bits 8, 9 and 36 follow the main
// screen's background shading; bit 22 is set exactly in mode 2).
using EditingFlags2 = uint64;
enum EditingFlag2 : uint64 {
    kEditorNoteAreaGap = 1ull << 0, // 6 pixels before the first tick
    kEditorDrawsGrid = 1ull << 1,
    kEditorPinnedKeys = 1ull << 4,    // the key column stays at the parent's left edge
    kEditorOwnsInstances = 1ull << 5, // the listed instances are deleted with the element
    kEditorFramed = 1ull << 7,        // a 1-pixel margin and frame
    kEditorShadesBlackKeys = 1ull << 8,
    kEditorShadesByScale = 1ull << 9,
    kEditorFillsHeight = 1ull << 14,     // spare height becomes rows above and below
    kEditorFitsZoomToWidth = 1ull << 15, // refitted on every frame change
    kEditorFitsRowsToHeight = 1ull << 16,
    kEditorShowsKeys = 1ull << 17,
    kEditorGreysGeneratedNotes = 1ull << 18,
    kEditorHitsGeneratedNotes = 1ull << 19,
    kEditorSingleRow = 1ull << 20,       // every note in one row (rhythm previews)
    kEditorSecondList = 1ull << 22,      // set by the constructor in mode 2
    kEditorNoKeysOrShading = 1ull << 24, // also: deleting removes nothing
    kEditorSecondSubLaneByte = 1ull << 26,
    kEditorKeysTakeClicks = 1ull << 28, // a press in the key column scrolls or resets the rows
    kEditorShowsPlayhead = 1ull << 29,
    kEditorSingleRowLengths = 1ull << 31,
    kEditorNoSubLanesOrShading = 1ull << 32,
    kEditorShadesWhiteKeys = 1ull << 36,
    kEditorUsesInstanceEncoding = 1ull << 37, // drags encode pitches in the instance's mode
    kEditorFixedBlockColor = 1ull << 41,      // also: the mouse edits nothing
    kEditorKeepsEmptyInstances = 1ull << 43,  // deleting leaves emptied instances on their track
};

enum EditingMode2 : int32 {
    kEditingModeMain = 2,
    kEditingModePreview = 3,
    kEditingModeSample = 6,
};

// The flag sets the system builds its editors with.
constexpr EditingFlags2 kMainEditorFlags = 0x1c6030074393ull;
constexpr EditingFlags2 kRhythmPreviewFlags = 0xc81080a2ull;
constexpr EditingFlags2 kVelocitySampleFlags = (1ull << 1) | (1ull << 5) | (1ull << 6) |
                                               (1ull << 7) | (1ull << 15) | (1ull << 16) |
                                               (1ull << 41);

// Theme entries the drawing reads (the editor window registers them with their names).
constexpr uint32 kWorkspaceColor = 0x200000;          // "Workspace"
constexpr uint32 kWorkspaceGridColor = 0x210000;      // "Workspace Grid"
constexpr uint32 kWorkspaceGridBeatColor = 0x220000;  // "Workspace Grid Beat"
constexpr uint32 kWorkspaceShadedKeyColor = 0x230000; // "Workspace Shaded Key"
constexpr uint32 kSelectionOutlineColor = 0x240000;
constexpr uint32 kChordNoteColor = 0x250000;           // "Workspace Chord Note"
constexpr uint32 kChordRootNoteColor = 0x260000;       // "Workspace Chord Root Note"
constexpr uint32 kChordNoteTransposedColor = 0x270000; // "... Chord Note Transposed"
constexpr uint32 kChordRootTransposedColor = 0x280000; // "... Chord Root Note Transposed"
constexpr uint32 kRubberBandColor = 0x290000;          // "Workspace Rubberbox Selection"
constexpr uint32 kScaleToneNoteColor = 0x2C0000;       // notes in the scale (scheme 13)
constexpr uint32 kOtherNoteColor = 0x2D0000;           // other notes (scheme 13)
constexpr uint32 kNoteUnselectedLabelColor = 0x2E0000; // "Note Unselected Label"
constexpr uint32 kNoteSelectedLabelColor = 0x2F0000;   // "Note Selected Label"
constexpr uint32 kSelectedNoteColor = 0x0D0000;        // "Phrase Selected Note"
constexpr uint32 kKeyLabelColor = 0x0F0000;
constexpr uint32 kPlayheadColor = 0x1C0000;    // "Timeline Vertical Bar Selected Color"
constexpr uint32 kHoverMarkerColor = 0xF10000; // "Global selection active"

// The mark a phrase definition gets when its generated notes were changed by hand (the
// document context sets it; the "Edited" badge shows it).
constexpr uint32 kDefEditedByHand = 0x200000;
// Generator controller: the "Rest" generator, drawn as a bar instead of notes.
constexpr uint32 kControllerRest = 0x100000;
// Note flags the editor reads beside the phrase model's own.
constexpr uint32 kNoteWrittenByGenerator = 0x800;
constexpr uint32 kNoteShownGrey = 0x1000000;

// A chord row: where a chord holds and which pitch classes it marks.
struct ChordRange {
    static constexpr int32 kMaxNotes = 24;
    int32 start = 0;
    int32 length = 0;
    int32 noteCount = 0;         // at most 24
    int16 notes[kMaxNotes] = {}; // the chord's resolved MIDI notes
    uint8 marks[12] = {};        // by pitch class: 0 none, 1 tone, 2 tone > 12 above the first
    int16 lowestNote = -1;       // -1: no chord
    int16 firstNote = -1;
};

// A scale row.
struct ScaleRange {
    static constexpr int32 kMaxDegrees = 24;
    int32 start = 0;
    int32 length = 0;
    int32 degreeCount = 0;
    int16 pitchClasses[kMaxDegrees] = {}; // (root + degree) mod 12
    uint8 inScale[12] = {};
    int16 root = -1; // -1: no scale
};

// The sub-lane word of a note (one of PhraseNoteEvent::editorMarks): 0 for a note alone on
// its pitch, else the number of lanes of its overlap group in the high byte and the note's
// lane (0 at the top) in the low byte. Groups list at most 31 members, so nothing wraps.
constexpr uint16 MakeSubLaneWord(int32 count, int32 index)
{
    return uint16((count & 0xFF) << 8 | (index & 0xFF));
}
constexpr int32 SubLaneCount(uint16 word)
{
    return word >> 8;
}
constexpr int32 SubLaneIndex(uint16 word)
{
    return word & 0xFF;
}

// What the element asks of the editor object that owns its window. The main screen sets one
// on every editor it builds; an element without one behaves as one outside the editor (a
// grid of quarter notes, for instance) and edits nothing by mouse.
class PhraseEditorOwner {
public:
    virtual ~PhraseEditorOwner() = default;
    virtual UIWindowInterface* EditorWindow() = 0; // may be null
    // The document whose phrase the element shows (the main screen's editor); null for
    // editors that edit no document. With one, every finished edit is recorded in the
    // document's undo history by the element itself (see FinishEdit).
    virtual KestrovaContext* Document() { return nullptr; }
    // The editor object's preview output, which the scrub preview sounds through; may be null.
    virtual RTMidiOutput* PreviewOutput() { return nullptr; }
};

// The phrase-block rectangle's header: two square boxes, a bar and a small tab above the
// block's top edge (the mouse code hit-tests them).
struct PhraseHeaderBoxes {
    PRect tab;
    PRect firstBox;
    PRect secondBox;
    PRect topBar;
};

struct NoteHit {
    bool found = false;
    PhraseInstance* instance = nullptr;
    int32 index = -1;
    bool onRightEdge = false;
};

struct SelectedNoteRecord {
    PhraseInstance* instance = nullptr;
    PhraseNoteList* notes = nullptr;
    int32 index = -1;
    int32 initialValue = 0; // drags: the absolute start (move) or the length (resize)
    int16 initialPitch = 0; // drags: the first pitch field at the start
};

// Cursor shapes the phrase editor sets (values of CursorShape in ui/core/UICursor.h).
enum PhraseEditorCursor : int32 {
    kPhraseCursorArrow = 0,
    kPhraseCursorResize = 1,
    kPhraseCursorRowDrag = 2,
    kPhraseCursorPencil = 4,
    kPhraseCursorHand = 6,
    kPhraseCursorScissors = 9,
    kPhraseCursorGlue = 10,
};

// The id under which the element's edits enter the document's operation frame.
constexpr int32 kPhraseEditorEditOperation = 7;

class PhraseEditorElement2 : public UIElement {
public:
    using EditFinishedCallback = std::function<void()>;
    using SectionCallback = std::function<void(int32 noteIndex)>; // -1: extend only
    using ContextMenuCallback = std::function<void(bool, PPoint)>;
    using PreviewInstrumentCallback =
        std::function<void(InstrumentDef** instrument, int32* channel, float* tempo)>;
    using FileDroppedCallback = std::function<void(const char* path)>;
    using PlayheadMovedCallback = std::function<void(PhraseEditorElement2* editor)>;

    static constexpr int32 kLabelFontCount = 48;
    // The smallest text a piano key is labelled with, in pixels: the main screen's smallest
    // row height. The glyphs of a 9 pixel font stand about 5 pixels tall, too small to read.
    static constexpr int32 kLegibleLabelSize = 11;
    // The size of the label a key of `pitch` gets on rows of `rowHeight` (0: none). Rows tall
    // enough for legible text are labelled as the display asks (every key with `allNames`,
    // else the C keys); thinner rows label their C keys only, at the legible size, over
    // their unlabelled neighbours, while an octave of them holds that text.
    static int32 KeyLabelSize(float rowHeight, int32 pitch, bool allNames);
    static constexpr int32 kMaxOverlapMembers = 31;

    // Life cycle. `handler` is borrowed and may be null (previews).
    PhraseEditorElement2(RTSongRendererHandler* handler, EditingFlags2 flags, EditingMode2 mode);
    ~PhraseEditorElement2() override; // deletes the listed instances with kEditorOwnsInstances

    // UIElement.
    void Draw(PBitmap* target) override;
    void MouseDown(PPoint point, int32 buttons, int32 clicks, int32 modifiers) override;
    void MouseMoved(PPoint point, UITransitMode transit, PMessage* drag) override;
    void MouseWheel(PPoint point, float delta, int32 modifiers) override;
    void Trackpad(PPoint point, float dx, float dy, int32 modifiers) override;
    void MessageReceived(PPoint point, PMessage* message) override; // '_DRP' drops
    void ComputePreferredSize() override;

    // What is edited. The lists are borrowed unless kEditorOwnsInstances; changing them (and
    // changing notes) marks the sub-lanes for recomputation.
    void AddPhraseInstance(PhraseInstance* instance);
    void ClearPhraseInstances(); // deletes them with kEditorOwnsInstances
    const TList<PhraseInstance*>& PhraseInstances() const { return fInstances; }
    void AddTrack(Track* track);
    void ClearTracks();
    const TList<Track*>& Tracks() const { return fTracks; }
    // Shows one song track alone (null shows nothing): both lists emptied, the track added.
    void ShowTrack(Track* track);
    void NotesChanged(); // both sub-lane words are stale
    // The note list and length the mode edits in an instance.
    PhraseNoteList& EditedNotes(PhraseInstance& instance) const;
    int32 EditedLength(const PhraseInstance& instance) const;
    // Calls `visit(instance)` for every edited instance in order (the tracks' instances when
    // there are tracks); a false return stops the walk.
    void ForEachEditedInstance(const std::function<bool(PhraseInstance*)>& visit) const;
    PhraseInstance* FirstEditedInstance() const;

    // Construction values.
    EditingFlags2 Flags2() const { return fEditingFlags; }
    bool HasFlag(EditingFlag2 flag) const { return (fEditingFlags & flag) != 0; }
    EditingMode2 Mode() const { return fMode; }
    RTSongRendererHandler* RendererHandler() const { return fRendererHandler; }
    // Bits 8, 9 and 36 only ("Background shading:"); other bits are fixed.
    void SetShadingFlags(EditingFlags2 bits);

    // The tick range, zoom and mapping (the timeline follows them).
    void SetTickRange(int32 start, int32 end);
    int32 StartTick() const { return fStartTick; }
    int32 EndTick() const { return fEndTick; }
    void SetHorizontalZoom(float pixelsPerQuarter); // clamped to 0.0001..1024, then the maximum
    void ZoomToWidth(float width);
    float Zoom() const { return fZoom; }
    void SetMaximumZoom(int32 zoom) { fMaximumZoom = zoom; }
    int32 MaximumZoom() const { return fMaximumZoom; }
    float FitWidth() const { return fFitWidth; }
    float TickToX(int32 tick) const;
    int32 XToTick(float x, int32 snap, bool down) const;
    float NoteAreaOrigin() const; // x0: frame left + margin + key column inset + gap
    float Margin() const { return fMargin; }
    float KeyColumnInset() const;
    float Gap() const { return HasFlag(kEditorNoteAreaGap) ? 6.0f : 0.0f; }
    void GetNoteAreaSpan(float* left, float* width) const;
    PRect GetPlayheadRect() const;

    // The pitch rows.
    void SetNoteHeight(float height);
    void FitPitchRangeToNotes();
    float RowHeight() const { return fRowHeight; }
    void SetRowHeight(float height) { fRowHeight = height; }
    int16 ShownHighPitch() const { return fShownHigh; }
    int16 ShownLowPitch() const { return fShownLow; }
    void SetShownRange(int16 low, int16 high);
    int16 FittedHighPitch() const { return fFittedHigh; }
    int16 FittedLowPitch() const { return fFittedLow; }
    void SetFittedRange(int16 low, int16 high);
    int32 VerticalOffset() const { return fVerticalOffset; }
    void SetVerticalOffset(int32 offset) { fVerticalOffset = offset; }
    void SetMinimumRows(int16 rows) { fMinimumRows = rows; }
    int16 MinimumRows() const { return fMinimumRows; }
    void SetMaximumRowHeight(int32 height) { fMaximumRowHeight = height; }
    int32 MaximumRowHeight() const { return fMaximumRowHeight; }
    void SetMinimumRowHeight(int32 height) { fMinimumRowHeight = height; }
    int32 MinimumRowHeight() const { return fMinimumRowHeight; }
    void SetFixedLowPitch(int16 pitch) { fFixedLowPitch = pitch; }
    int16 FixedLowPitch() const { return fFixedLowPitch; }
    void SetFixedRowHeight(float height) { fFixedRowHeight = height; }
    float FixedRowHeight() const { return fFixedRowHeight; }
    void SetPitchHeadroom(int32 rows) { fPitchHeadroom = rows; }
    int32 PitchHeadroom() const { return fPitchHeadroom; }
    void SetViewHeight(float height) { fViewHeight = height; }
    float ViewHeight() const { return fViewHeight; }
    void SetRefitPending() { fRefitPending = true; }
    bool IsRefitPending() const { return fRefitPending; }
    void SetKeyColumnWidth(float width) { fKeyColumnWidth = width; }
    float KeyColumnWidth() const { return fKeyColumnWidth; }
    float DrawnKeyWidth() const { return fDrawnKeyWidth; }
    // y(p): the top of a pitch's row; its bottom is that plus floor(row height), at least 1.
    float PitchToY(int32 pitch) const;

    // Chord and scale rows.
    void ClearChordAndScaleRanges();
    void AddChordRange(int32 start, int32 length, const BasicChord* chord, const Scale& scale);
    void AddScaleRange(int32 start, int32 length, const Scale* scale);
    bool IsInScaleAt(int32 tick, int32 pitch) const;
    int32 CountChordRanges() const { return fChordRanges.Count(); }
    const ChordRange* ChordRangeAt(int32 index) const { return fChordRanges.ItemAt(index); }
    int32 CountScaleRanges() const { return fScaleRanges.Count(); }
    const ScaleRange* ScaleRangeAt(int32 index) const { return fScaleRanges.ItemAt(index); }
    const Scale& GetScale() const { return fScale; }
    void SetScale(const Scale& scale) { fScale = scale; }
    const BasicChord& GetChord() const { return fChord; }
    void SetChord(const BasicChord& chord) { fChord = chord; }

    // Display settings.
    void SetNoteColorMode(int32 mode) { fNoteColorMode = mode; }
    int32 NoteColorMode() const { return fNoteColorMode; }
    void SetShowNoteInformation(int32 value) { fShowNoteInformation = value; } // 0, 2, 3
    int32 ShowNoteInformation() const { return fShowNoteInformation; }
    void SetShowNoteNamesOnKeyboard(int32 value) { fShowKeyNames = value; }
    void SetShowScaleDegreesOnKeyboard(int32 value) { fShowKeyDegrees = value; }
    void SetBackgroundShadingMode(int32 mode) { fShadingMode = mode; } // 1 scale, 2 non-scale
    int32 BackgroundShadingMode() const { return fShadingMode; }
    void SetShadeChordNotes(int32 value) { fShadeChordNotes = value; }
    int32 ShadeChordNotes() const { return fShadeChordNotes; }
    // 0 off, 1 lanes share the row, other values: each lane offset downwards. Set once.
    void SetSubLaneLayout(int32 layout);
    int32 SubLaneLayout() const { return fSubLaneLayout; }
    void SetSnap(int32 ticks) { fSnap = ticks; }
    int32 Snap() const { return fSnap; }
    void SetGrid(int32 ticks) { fGrid = ticks; }
    int32 Grid() const { return fGrid; }
    int32 HandleSize() const { return fHandleSize; }
    void SetFixedColors(uint32 block, uint32 greyNote, uint32 fixedBlock);
    void ClearHighlightedNotes();
    TArray<int32>& HighlightedNotes() { return fHighlightedNotes; }
    int32 HighlightedIndex() const { return fHighlightedIndex; }
    void SetHighlightedIndex(int32 index) { fHighlightedIndex = index; }

    // The window used for locking and pop-ups: the override, else the owner editor's window,
    // else the element's own. The owner marks that window as an editor's.
    void SetWindowOverride(UIWindowInterface* window) { fWindowOverride = window; }
    void SetOwnerEditor(PhraseEditorOwner* owner) { fOwnerEditor = owner; }
    PhraseEditorOwner* OwnerEditor() const { return fOwnerEditor; }
    UIWindowInterface* EditorWindow() const;
    bool HasEditorObject() const { return fOwnerEditor != nullptr && EditorWindow() != nullptr; }
    void Invalidate(); // repaints the element's frame

    // The playhead (the timeline's poller writes it under the window lock).
    void SetPlayheadTick(int32 tick) { fPlayheadTick = tick; }
    int32 PlayheadTick() const { return fPlayheadTick; }
    void CallPlayheadMoved();

    // Callbacks; an empty one is skipped.
    void SetEditFinishedCallback(EditFinishedCallback callback);
    void SetSectionCallback(SectionCallback callback);
    void SetContextMenuCallback(ContextMenuCallback callback);
    void SetPreviewInstrumentCallback(PreviewInstrumentCallback callback);
    void SetFileDroppedCallback(FileDroppedCallback callback);
    void SetPlayheadMovedCallback(PlayheadMovedCallback callback);
    void CallEditFinished();
    void CallSectionCallback(int32 noteIndex);
    void CallContextMenu(bool flag, PPoint point);
    bool CallPreviewInstrument(InstrumentDef** instrument, int32* channel, float* tempo);
    void CallFileDropped(const char* path);

    // Selection.
    bool DeselectAllNotes(); // true when anything was selected
    void SelectAllNotes();
    void SelectNote(PhraseInstance* instance, int32 index);
    // Appends one record per selected, unlocked note (for tracks skipping linked
    // instances); the number appended.
    int32 CollectSelectedNotes(TArray<SelectedNoteRecord>& out) const;

    // State of the mouse code that the drawing shows. The rubber band's x values are
    // relative to the element's left edge, y values in window pixels; x1 < 0 is none.
    void SetRubberBand(float x1, float y1, float x2, float y2);
    void ClearRubberBand() { fRubberX1 = -1; }
    // Drawn while top and bottom are both non-zero and top < bottom.
    void SetHoverMarker(float top, float bottom, float left, float right, bool dashed);
    void ClearHoverMarker();

    // Geometry and hit testing (PhraseEditorGeometry.cpp).
    PRect GetPhraseRect(PhraseInstance* instance) const;
    PRect GetNoteRect(const PhraseInstance& instance, const PhraseNoteEvent& note) const;
    static PhraseHeaderBoxes GetHeaderBoxes(const PRect& block, int32 handleSize);
    NoteHit FindNoteAt(PPoint point) const;
    bool FindPhraseAt(PPoint point, const PhraseInstance* excluded, PhraseInstance** found) const;
    int32 SingleRowHeight() const; // S: the UI font size times 1.3, whole

    // Colours (PhraseEditorColors.cpp).
    uint32 GetPhraseBlockColor(const PhraseInstance* instance) const;
    uint32 GetNoteColor(uint32 base, const PhraseInstance& instance, const PhraseNoteEvent& note,
                        uint32* outline) const;
    // Resolves the selection colours (Draw does it first; GetNoteColor reads them).
    void CacheSelectionColors();
    uint32 SelectionColor() const { return fSelectionColor; }
    uint32 SelectionOutlineColor() const { return fSelectionOutlineColor; }

    // Drawing parts (PhraseEditorDrawing.cpp, PhraseEditorKeys.cpp, PhraseInstanceDrawing.cpp).
    void DrawPianoKeys(PBitmap* target, float x, float top, float widestKey, uint32 labelColor);
    void SelectBoldLabelFont();
    void SelectLabelFont();
    void DrawGrid(PBitmap* target, const PRect& area);
    void DrawPhraseInstance(PBitmap* target, PhraseInstance* instance);
    const PRichText& LabelText() const { return fLabel; } // the last label drawn
    int32 FirstVisibleTick() const { return fFirstVisibleTick; }
    int32 LastVisibleTick() const { return fLastVisibleTick; }

    // Sub-lanes (PhraseEditorSubLanes.cpp).
    struct OverlapGroup {
        int32 count = 0;
        PhraseNoteEvent* members[32] = {};
        int32 starts[32] = {}; // absolute start ticks of the members
    };
    void UpdateSubLanes();
    void UpdateSubLanesAsDrawn(); // UpdateSubLanes where the drawing lanes the notes
    void CollectOverlaps(TList<OverlapGroup*>& groups, PhraseInstance* instance);
    void MergeOverlapGroups(OverlapGroup* from, OverlapGroup* into, TList<OverlapGroup*>& groups);
    void AssignSubLanes(TList<OverlapGroup*>& groups);
    bool IsSubLaneDirty(int32 which) const { return fSubLaneDirty[which & 1]; }
    int32 SubLaneByteInUse() const { return HasFlag(kEditorSecondSubLaneByte) ? 1 : 0; }
    uint16 SubLaneWordOf(const PhraseNoteEvent& note) const;

    // ---- Editing by mouse (PhraseEditorMouse.cpp). The window's event road, lock held. ----
    // A press decides and returns; the drags it starts (the notes', the rubber band's, the key
    // column's) follow the window's motion events until the release.
    // Only mode 2 edits, and only without kEditorFixedBlockColor; without a window or an
    // editor object nothing happens.
    void PhraseEditor_HandleLeftRightClick(PPoint point, int32 button, int32 clicks,
                                           int32 modifiers);
    // The rubber band from `start`, handed to the window as a drag (its end reports the
    // section -1); false when no window took it (the section is reported at once then).
    using RubberCallback = void (*)(PhraseEditorElement2* editor, int32 phase, float x1, float y1,
                                    float x2, float y2);
    bool HandleRubberSelection(PPoint start, RubberCallback callback);
    static void RubberSelectionCallback(PhraseEditorElement2* editor, int32 phase, float x1,
                                        float y1, float x2, float y2);
    // Selects exactly the notes of the first edited instance that the rubber band covers
    // (absolute ticks: the instance's position counts); notes with a negative pitch keep
    // their state.
    void SelectNotesInRubberBand(int32 phase);
    // Scrolls the drag scroll view when x nears its edges; whether it scrolled.
    bool AutoScrollWhileDragging(float x);
    // The view the rubber band scrolls while it is dragged near its left or right edge (the
    // timeline's scroll group), with the width of the key column that covers its left side.
    // Borrowed; null: nothing scrolls.
    void SetDragScrollView(UIElement* view, float keyColumnWidth);
    // 1 while Shift is held; 256 without a window or editor object; else the snap (0: 64,
    // negative: 256).
    int32 GetSnap() const;
    // The pitch row at window y: -1 outside the rows when `rangeChecked`; 16-bit.
    int16 PitchAtY(float y, bool rangeChecked) const;
    // The commit of one edited instance: definition flag or fit, the definition's copy of
    // the notes, rendering against the element's chord and scale (or its owner track).
    void CommitInstance(PhraseInstance* instance);
    // A track's instances keep no pitches in the list this editor shows (the track computes
    // the list it plays): this computes them against the song's chords and scales, window by
    // window. The commit does it for the tracks it renders; the owner does it for a track it
    // has just shown.
    void UpdateTrackNotePitches(Track* track);
    // After an edit: with a document, the edited notes become the document's working notes
    // and the edit enters its operation frame (snapshot, finish, commit: one undo step);
    // then the edit-finished callback. The document may show a new song's track before this
    // returns, so the caller touches no instance afterwards.
    void FinishEdit();
    int32 HoverTick() const { return fHoverTick; }
    int16 HoverPitch() const { return fHoverPitch; }
    bool IsHoverMarkerDashed() const { return fHoverDashed; }
    PRect HoverMarker() const { return PRect{fHoverLeft, fHoverTop, fHoverRight, fHoverBottom}; }
    bool IsRubberBandActive() const { return fRubberX1 >= 0; }
    bool IsMouseOperationRunning() const { return fMouseOperation; }
    bool HasPencilCursor() const { return fPencilCursor; }

    // ---- Note commands (PhraseEditorCommands.cpp); the document context forwards its
    //      editing commands here. Window looper thread. ----
    // Moves the selected unlocked notes by `ticks` and by `steps` note bytes (chromatic:
    // semitone offsets). The selection moves as a block: it stops at tick 0 and where a note
    // would leave the pitches 0..127.
    void MoveSelectedNotes(int32 ticks, int32 steps, bool chromatic);
    void QuantizeSelectedNotes(int32 gridIndex); // 0..13; every note when none is selected
    void DeleteSelectedNotes();                  // locked notes stay
    void RemoveSelectedNotes();
    // The clipboard becomes one note list: copies of the first edited instance's selected
    // notes (locked ones too), its length that of the source list.
    void CopySelectedNotes(std::vector<PhraseNoteList>& clipboard);

    // ---- Wheel, row scrolling and scrub preview (PhraseEditorWheel.cpp) ----
    void ScrollPitchBy(int32 pixels); // positive: higher pitches come into view
    void ZoomRows(int32 steps);       // positive: taller rows
    void StartScrollingAnimation(float amount);
    bool AnimationTick(); // task thread; false ends the task
    bool IsScrollAnimationRunning() const;
    float ScrollVelocity() const;
    // Sounds the notes that start in [min(a, b), max(a, b)) through the preview output.
    void PreviewNotesBetween(int32 a, int32 b);
    void PreviewInstanceNotes(PhraseInstance* instance, int32 low, int32 high,
                              const BasicChord* chord, const Scale* scale);

    // ---- Note drags (PhraseEditorDrags.cpp) ----
    // The drags a press hands its window (CapturePointer): the move of the selection from
    // `start` (`pressed`: the list sorted at its end), null when no selected note may move;
    // the resize of the selection's lengths (the clicked note's, with Ctrl), right after a
    // creation its pitch too. Null without a window or an editor object.
    std::unique_ptr<UIDrag> MakeNoteMove(PPoint start, PhraseNoteList* pressed);
    std::unique_ptr<UIDrag> MakeNoteResize(PPoint start, PhraseInstance* clickedInstance,
                                           int32 clickedIndex, bool justCreated);

private:
    struct DrawContext;
    struct ScrollAnimation;
    class NoteDrag;
    class NoteMoveDrag;
    class NoteResizeDrag;
    class NotePressDrag;
    class KeyColumnDrag;
    class RubberBandDrag;
    struct NotePress;

    PFont* LabelFont(bool bold, float rowHeight);
    void DrawBackgroundRows(PBitmap* target, const DrawContext& context);
    void DrawChordRows(PBitmap* target, const DrawContext& context);
    void DrawPlayhead(PBitmap* target, const DrawContext& context);
    void DrawInstances(PBitmap* target);
    void DrawFrame(PBitmap* target, const DrawContext& context);
    void DrawHoverMarker(PBitmap* target);
    void DrawEditedBadge(PBitmap* target, uint32 workspace);
    void DrawNotes(PBitmap* target, PhraseInstance* instance);
    void DrawNoteLabel(PBitmap* target, const PhraseNoteEvent& note, const PRect& rect,
                       float labelRight);
    void DrawRestMarker(PBitmap* target, PhraseInstance* instance, uint32 base);
    void DrawEnvelope(PBitmap* target, PhraseInstance* instance);
    float NoteVelocityFactor(const PhraseNoteEvent& note) const;
    bool NoteTakesPart(const PhraseInstance& instance, const PhraseNoteEvent& note) const;

    // Editing helpers.
    UIWindowBase* TrackingWindow() const;
    void SetCursor(int32 shape);
    void RestoreCursor();
    void InvalidateEditorArea(); // the element's area of the window
    void ClearHoverMarkerAndRepaint();
    bool KeyColumnContains(float x) const;
    void HandleKeyColumnPress(PPoint point, int32 button, int32 clicks);
    void PressOnNote(PPoint point, int32 button, int32 clicks, int32 modifiers, const NoteHit& hit);
    // What a press on a note does once it is known whether it was dragged (a Ctrl press waits
    // for that): the selection, then the drag it starts (null: none, or it was done at once).
    std::unique_ptr<UIDrag> ContinueNotePress(const NotePress& press, bool dragged);
    void PressOnEmptySpace(PPoint point, int32 button, int32 modifiers);
    struct ShownNotes; // PhraseEditorShownNotes.cpp
    struct ShownNotesDeleter {
        void operator()(ShownNotes* shown) const;
    };
    using ShownNotesRecord = std::unique_ptr<ShownNotes, ShownNotesDeleter>;
    // `shown`: what the roll showed before the press changed notes; only those it changes
    // then are drawn again.
    void CreateNoteAt(PPoint point, ShownNotesRecord shown);
    ShownNotesRecord RecordShownNotes();
    // Asks for the places of the notes that changed since `before` (the whole frame when
    // more than its notes changed); returns what the roll shows now.
    ShownNotesRecord InvalidateChangedNotes(const ShownNotes& before);
    void SplitOrJoin(PhraseInstance* instance, int32 index, float x);
    void HoverAt(PPoint point);
    void ForwardWheel(PPoint point, float delta, int32 modifiers);
    void ReencodePitch(PhraseInstance& instance, PhraseNoteEvent& note, int32 pitch) const;
    // The chord (resolved) and the scale in force at a tick of the instance, as its track's
    // song plays them there; the element's own chord and scale without a song.
    BasicChord ChordInForceAt(PhraseInstance& instance, int32 tick, const Scale** scale) const;
    void CommitDraggedInstances(const TList<PhraseInstance*>& instances);
    int32 CollectDraggedNotes(TArray<SelectedNoteRecord>& records, TList<PhraseInstance*>& distinct,
                              bool forMove);
    uint32 HintColor(float x, int32 pitch) const;
    bool EditedListsChangedSince(uint32 generation) const { return fListGeneration != generation; }
    void LeaveScrollAnimation();
    Track* OwnerTrackOf(PhraseInstance* instance) const; // null without one
    static bool RunScrollTask(const std::shared_ptr<ScrollAnimation>& state);

    // Callbacks.
    EditFinishedCallback fEditFinished;
    SectionCallback fSectionCallback;
    ContextMenuCallback fContextMenu;
    PreviewInstrumentCallback fPreviewInstrument;
    FileDroppedCallback fFileDropped;
    PlayheadMovedCallback fPlayheadMoved;

    RTSongRendererHandler* fRendererHandler; // borrowed
    EditingFlags2 fEditingFlags;
    EditingMode2 fMode;
    int32 fShowNoteInformation = 0;
    int32 fNoteColorMode = 139;
    int32 fShowKeyNames = 0;
    int32 fShowKeyDegrees = 0;
    int32 fPitchHeadroom = 0;
    TList<PhraseInstance*> fInstances; // borrowed unless kEditorOwnsInstances
    TList<Track*> fTracks;             // borrowed
    BasicChord fChord;
    Scale fScale;
    int32 fStartTick = 0;
    int32 fEndTick = 0;
    int16 fShownHigh = 60;
    int16 fShownLow = 48;
    int16 fFittedHigh = 60;
    int16 fFittedLow = 48;
    int32 fVerticalOffset = 0;
    int16 fMinimumRows = 12;
    int32 fMaximumRowHeight = 16;
    int32 fMinimumRowHeight = 3;
    float fRowHeight = 1.0f;
    int16 fFixedLowPitch = -1;
    float fFixedRowHeight = -1.0f;
    bool fRefitPending = false;
    int32 fMaximumZoom = 1024;
    float fZoom = 1.0f;
    float fFitWidth = 0;
    float fViewHeight = 0;
    float fKeyColumnWidth = 0;
    uint32 fBlockColor = 0xff78c2ff;
    uint32 fGreyNoteColor = 0xffbebebe;
    uint32 fFixedBlockColor = 0xff0055aa;
    UIWindowInterface* fWindowOverride = nullptr; // borrowed
    PhraseEditorOwner* fOwnerEditor = nullptr;    // borrowed
    float fMargin = 0;
    int32 fSnap = 0;
    int32 fGrid = 0;
    TArray<int32> fHighlightedNotes;
    int32 fHighlightedIndex = -1;
    TObjectList<ChordRange*> fChordRanges; // owns its ranges
    TObjectList<ScaleRange*> fScaleRanges; // owns its ranges
    int32 fShadingMode = 0;
    int32 fShadeChordNotes = 0;
    int32 fSubLaneLayout = 0;
    bool fSubLaneDirty[2] = {true, true};
    float fDrawnKeyWidth = 0;
    int32 fPlayheadTick = 0;
    int32 fHandleSize = 2;

    // Drawing state.
    PRect fCachedFrame;
    int32 fFirstVisibleTick = 0;
    int32 fLastVisibleTick = 0;
    uint32 fSelectionOutlineColor = 0;
    uint32 fSelectionColor = 0;
    PFont* fLabelFonts[2][kLabelFontCount] = {}; // bold, plain; one reference each
    PRichText fLabel;                            // the note and key labels

    // Mouse state shown by the drawing.
    float fRubberX1 = -1;
    float fRubberY1 = 0;
    float fRubberX2 = 0;
    float fRubberY2 = 0;
    float fHoverTop = 0;
    float fHoverBottom = 0;
    float fHoverLeft = 0;
    float fHoverRight = 0;
    bool fHoverDashed = false;

    // Editing state.
    int32 fHoverTick = -1;
    int16 fHoverPitch = -1;
    bool fMouseOperation = false;
    bool fPencilCursor = false;
    uint32 fListGeneration = 0;           // counts changes of what is edited (drags watch it)
    UIElement* fDragScrollView = nullptr; // borrowed
    float fDragScrollKeyWidth = 0;

    // The scroll animation, shared with the window task that runs it; guarded by the window
    // lock. The element's destructor leaves it, so a tick that comes later finds no element.
    std::shared_ptr<ScrollAnimation> fScroll;

    // Sub-lane scratch, valid while UpdateSubLanes runs.
    TList<PhraseInstance*> fLaneInstances; // borrowed
    TArray<int32> fPartnersByPitch;        // mode 2: the first instance's notes by pitch
};

// A note colour shaded by velocity (`factor` 0..1): the colour's hue with the saturation and
// brightness of the velocity-shading preferences at that factor, opaque.
uint32 VelocityShade(uint32 color, float factor);

// The vertical grid lines of `area` for a grid of `gridTicks` at `zoom` pixels per quarter:
// lines at least 8 pixels apart, every beat-group line in "Workspace Grid Beat", the others
// in "Workspace Grid". Draws only what lies inside the target's clip.
void DrawGridLines(PBitmap* target, const PRect& area, float zoom, int32 gridTicks);

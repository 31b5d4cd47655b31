// The phrase editor's model and view: what it edits, its settings and callbacks, the tick
// and pitch mappings, the zoom and row-height fits, the chord and scale rows and the
// selection.
//
// The delicate parts are the fits. SetNoteHeight turns a requested row height into a usable
// one and then either spreads spare height into extra rows (fill-height editors) or centres
// the rows it has; FitPitchRangeToNotes finds the pitches of the notes in view, pads them
// with the headroom and the minimum row count, and hands the rest to SetNoteHeight. Both
// ends of the pitch range are clamped on their own, so notes far out on both sides still give
// a range the rows can show.
#include "editor/phrase/PhraseEditorElement2.h"

#include <algorithm>
#include <cmath>

#include "editor/phrase/PhraseEditorPrivate.h"
#include "phrase/GridSnap.h"
#include "phrase/PhraseInstance.h"
#include "song/Track.h"
#include "ui/core/PFontManager.h"
#include "ui/core/UIWindowInterface.h"

using namespace phrase_editor;

namespace {

// Zoom is in pixels per quarter, a quarter being 256 ticks. It stays above zero because XToTick
// divides by it.
constexpr float kMinimumZoom = 0.0001f;
constexpr float kZoomCeiling = 1024.0f;
// A start value with no meaning as a pitch: FitPitchRangeToNotes goes by its found flag and
// replaces both ends when no note turned up.
constexpr int16 kNoPitchYet = 255;
// These bounds apply to the notes' own extremes, before headroom and minimum rows are added, so
// the fitted range can still reach past them.
constexpr int16 kLowestFittedPitch = -12;
constexpr int16 kHighestFittedPitch = 140;
constexpr EditingFlags2 kShadingBits =
    kEditorShadesBlackKeys | kEditorShadesByScale | kEditorShadesWhiteKeys;

// Sizes the handle as the default font's ascent plus 2 pixels. Without a font it is 2, the same as
// for an ascent of 0 or less.
int32 DefaultHandleSize()
{
    PFontManager* manager = PFontManager::Get();
    PFont* font = manager->GetDefaultFont();
    if (font == nullptr)
        return 2;
    int32 ascent = 0, descent = 0, gap = 0;
    manager->GetStoredMetrics(font, &ascent, &descent, &gap);
    // The font came with a reference, which has to be given back once the metrics are read.
    font->Release();
    return std::max(ascent, 0) + 2;
}

// The lowest and highest pitch of a note list's sounding notes (free slots, uncomputed and
// cut pitches left out); false for a list without any.
bool NotePitchExtremes(const PhraseNoteList& notes, int16* low, int16* high)
{
    // The first counted note sets both ends, so the caller's starting values do not matter. When
    // the result is false, low and high have not been written.
    bool any = false;
    for (const PhraseNoteEvent& event : notes.events) {
        if (event.IsFree() || event.pitch == kNoPitch || event.pitch == kCutPitch)
            continue;
        *low = any ? std::min(*low, event.pitch) : event.pitch;
        *high = any ? std::max(*high, event.pitch) : event.pitch;
        any = true;
    }
    return any;
}

} // namespace

// ---- life cycle ----

PhraseEditorElement2::PhraseEditorElement2(RTSongRendererHandler* handler, EditingFlags2 flags,
                                           EditingMode2 mode)
    : UIElement(kElementDrawsItself | kElementReceivesClicks | kElementReceivesHover, 0),
      fRendererHandler(handler),
      fEditingFlags(mode == kEditingModeMain ? (flags | kEditorSecondList)
                                             : (flags & ~EditingFlags2(kEditorSecondList))),
      fMode(mode)
{
    SetName("phraseeditorelement");
    SetSizeLimits(64, 64000, 16, 64000);
    fChord.ResetToMajor();
    fScale.SetToMajor();
    // The flags are read from fEditingFlags, which the initializer list has already adjusted:
    // kEditorSecondList is forced on in the main mode and off in the others, whatever the caller
    // passed.
    fMargin = HasFlag(kEditorFramed) ? 1.0f : 0.0f;
    fHandleSize = DefaultHandleSize();
    // The range lists own their items, which AddChordRange and AddScaleRange allocate with new and
    // hand over.
    fChordRanges.SetOwning(true);
    fScaleRanges.SetOwning(true);
    // This has to be the same code that MessageReceived compares with, or the drop goes to the
    // base class instead.
    AddAcceptedDropType('_DRP');
}

// Deletes the instances only under kEditorOwnsInstances and leaves tracks to whoever made them. A
// label font slot may be empty; a filled one holds a reference that is released here.
PhraseEditorElement2::~PhraseEditorElement2()
{
    LeaveScrollAnimation();
    ClearPhraseInstances();
    for (auto& list : fLabelFonts) {
        for (PFont*& font : list) {
            if (font != nullptr)
                font->Release();
            font = nullptr;
        }
    }
}

// ---- what is edited ----

void PhraseEditorElement2::AddPhraseInstance(PhraseInstance* instance)
{
    // Adding to or clearing either list moves the generation on, so a value remembered from before
    // no longer matches.
    fListGeneration++;
    fInstances.AddItem(instance);
    NotesChanged();
}

// Ownership is decided by the flag as it stands now, not when an instance was added. With the flag
// set, callers must drop their pointers to the listed instances, and an instance may be listed
// only once, since each entry is deleted.
void PhraseEditorElement2::ClearPhraseInstances()
{
    if (HasFlag(kEditorOwnsInstances)) {
        for (PhraseInstance* instance : fInstances)
            delete instance;
    }
    fInstances.FreeStorage();
    fListGeneration++;
    NotesChanged();
}

void PhraseEditorElement2::AddTrack(Track* track)
{
    fListGeneration++;
    fTracks.AddItem(track);
    NotesChanged();
}

void PhraseEditorElement2::ClearTracks()
{
    fTracks.FreeStorage();
    fListGeneration++;
    NotesChanged();
}

// Both lists are emptied first, because a listed track would hide plain instances from
// ForEachEditedInstance. A null track therefore just leaves the editor empty.
void PhraseEditorElement2::ShowTrack(Track* track)
{
    ClearPhraseInstances();
    ClearTracks();
    if (track == nullptr)
        return;
    // A track keeps no piano-roll view of its own (its row height is the song view's lane),
    // so the element's fixed row height, fixed low pitch and offset stay as they are.
    AddTrack(track);
}

// Only marks both sub-lanes as out of date; nothing is recomputed here. Code that changes the
// lists or the sub-lane layout has to come through here.
void PhraseEditorElement2::NotesChanged()
{
    fSubLaneDirty[0] = true;
    fSubLaneDirty[1] = true;
}

// Returns the instance's own list, not a copy, so changes through the reference land in the
// phrase. In preview mode that is the definition's list. EditedLength must choose by the same
// modes, or notes would be measured against another list's length.
PhraseNoteList& PhraseEditorElement2::EditedNotes(PhraseInstance& instance) const
{
    switch (fMode) {
    case kEditingModeMain:
        return instance.workingNotes;
    case kEditingModePreview:
        return instance.definition.notes;
    default:
        return instance.renderedNotes;
    }
}

int32 PhraseEditorElement2::EditedLength(const PhraseInstance& instance) const
{
    switch (fMode) {
    case kEditingModeMain:
        return instance.workingNotes.length;
    case kEditingModePreview:
        return instance.definition.length;
    default:
        return instance.renderedNotes.length;
    }
}

// Tracks take precedence: once one is listed, plain instances are not visited, even if the tracks
// hold nothing. A visitor returning false ends the whole walk, not just the current track. Null
// entries are skipped, so visitors get a valid pointer.
void PhraseEditorElement2::ForEachEditedInstance(
    const std::function<bool(PhraseInstance*)>& visit) const
{
    if (!fTracks.IsEmpty()) {
        for (Track* track : fTracks) {
            if (track == nullptr)
                continue;
            for (PhraseInstance* instance : track->instances) {
                if (instance != nullptr && !visit(instance))
                    return;
            }
        }
        return;
    }
    for (PhraseInstance* instance : fInstances) {
        if (instance != nullptr && !visit(instance))
            return;
    }
}

// Looks at plain instances before tracks, the reverse of ForEachEditedInstance, so the two are
// sure to start from the same place only while one of the lists is empty.
PhraseInstance* PhraseEditorElement2::FirstEditedInstance() const
{
    if (!fInstances.IsEmpty())
        return fInstances.ItemAt(0);
    for (Track* track : fTracks) {
        if (track != nullptr && !track->instances.IsEmpty())
            return track->instances.ItemAt(0);
    }
    return nullptr;
}

// Replaces the three shading bits as a group: a shading bit missing from the argument is switched
// off, and other bits in it are ignored.
void PhraseEditorElement2::SetShadingFlags(EditingFlags2 bits)
{
    fEditingFlags = (fEditingFlags & ~kShadingBits) | (bits & kShadingBits);
}

void PhraseEditorElement2::SetSubLaneLayout(int32 layout)
{
    fSubLaneLayout = layout;
    NotesChanged();
}

void PhraseEditorElement2::SetFixedColors(uint32 block, uint32 greyNote, uint32 fixedBlock)
{
    fBlockColor = block;
    fGreyNoteColor = greyNote;
    fFixedBlockColor = fixedBlock;
}

void PhraseEditorElement2::ClearHighlightedNotes()
{
    fHighlightedNotes.MakeEmpty();
    // The index goes with the list just emptied, so it is reset to -1, which is no valid position.
    fHighlightedIndex = -1;
}

// ---- window and callbacks ----

UIWindowInterface* PhraseEditorElement2::EditorWindow() const
{
    // An explicit override wins, then the owner editor's window, which is looked up by these same
    // rules, then the element's own. An owner without a window does not end the search.
    if (fWindowOverride != nullptr)
        return fWindowOverride;
    if (fOwnerEditor != nullptr) {
        if (UIWindowInterface* window = fOwnerEditor->EditorWindow())
            return window;
    }
    return Window();
}

void PhraseEditorElement2::Invalidate()
{
    InvalidateFrame();
}

// Callbacks are optional, and calling an empty std::function throws, so this and the other Call
// methods test first.
void PhraseEditorElement2::CallPlayheadMoved()
{
    if (fPlayheadMoved)
        fPlayheadMoved(this);
}

// Passing an empty function removes the callback, here as in the other setters.
void PhraseEditorElement2::SetEditFinishedCallback(EditFinishedCallback callback)
{
    fEditFinished = std::move(callback);
}

void PhraseEditorElement2::SetSectionCallback(SectionCallback callback)
{
    fSectionCallback = std::move(callback);
}

void PhraseEditorElement2::SetContextMenuCallback(ContextMenuCallback callback)
{
    fContextMenu = std::move(callback);
}

void PhraseEditorElement2::SetPreviewInstrumentCallback(PreviewInstrumentCallback callback)
{
    fPreviewInstrument = std::move(callback);
}

void PhraseEditorElement2::SetFileDroppedCallback(FileDroppedCallback callback)
{
    fFileDropped = std::move(callback);
}

void PhraseEditorElement2::SetPlayheadMovedCallback(PlayheadMovedCallback callback)
{
    fPlayheadMoved = std::move(callback);
}

void PhraseEditorElement2::CallEditFinished()
{
    if (fEditFinished)
        fEditFinished();
}

void PhraseEditorElement2::CallSectionCallback(int32 noteIndex)
{
    if (fSectionCallback)
        fSectionCallback(noteIndex);
}

void PhraseEditorElement2::CallContextMenu(bool flag, PPoint point)
{
    if (fContextMenu)
        fContextMenu(flag, point);
}

// False means there was no callback and the three outputs are untouched, so the caller needs
// values of its own in them. True says only that the callback ran.
bool PhraseEditorElement2::CallPreviewInstrument(InstrumentDef** instrument, int32* channel,
                                                 float* tempo)
{
    if (!fPreviewInstrument)
        return false;
    fPreviewInstrument(instrument, channel, tempo);
    return true;
}

void PhraseEditorElement2::CallFileDropped(const char* path)
{
    if (fFileDropped)
        fFileDropped(path);
}

// ---- tick range, zoom and horizontal mapping ----

void PhraseEditorElement2::SetTickRange(int32 start, int32 end)
{
    // The zoom is not refitted here. ZoomToWidth reads this range, so set the range before
    // fitting.
    fStartTick = start;
    fEndTick = end;
}

void PhraseEditorElement2::SetHorizontalZoom(float pixelsPerQuarter)
{
    float zoom = pixelsPerQuarter;
    // Written as a negated comparison so that NaN, which fails every ordered comparison, also ends
    // up at the minimum.
    if (!(zoom >= kMinimumZoom))
        zoom = kMinimumZoom;
    if (zoom > kZoomCeiling)
        zoom = kZoomCeiling;
    if (zoom > float(fMaximumZoom))
        zoom = float(fMaximumZoom);
    // A maximum below the floor must not make the mappings divide by zero.
    fZoom = std::max(zoom, kMinimumZoom);
}

void PhraseEditorElement2::ZoomToWidth(float width)
{
    fFitWidth = width;
    // The difference is taken in 64 bits so that far-apart ends cannot overflow. A range under 256
    // ticks counts as a full quarter, which keeps the divisor at 1 or more. Example: 1024 ticks
    // are 4 quarters, so a width of 402 with a margin of 1 gives 100 pixels per quarter.
    const float quarters = std::max(float(int64(fEndTick) - fStartTick) / 256.0f, 1.0f);
    SetHorizontalZoom((width - 2 * fMargin) / quarters);
}

float PhraseEditorElement2::KeyColumnInset() const
{
    if (!HasFlag(kEditorShowsKeys))
        return 0;
    return HasFlag(kEditorSingleRow) ? 14.0f : fKeyColumnWidth;
}

float PhraseEditorElement2::NoteAreaOrigin() const
{
    return Frame().left + fMargin + KeyColumnInset() + Gap();
}

float PhraseEditorElement2::TickToX(int32 tick) const
{
    return float(std::floor(TicksToPixels(int64(tick) - fStartTick, fZoom) + NoteAreaOrigin()));
}

int32 PhraseEditorElement2::XToTick(float x, int32 snap, bool down) const
{
    // The frame and the view fields are the window thread's: read them under its lock when
    // the lock can be had.
    float x0;
    {
        const WindowLockScope lock(EditorWindow());
        x0 = NoteAreaOrigin();
    }
    // Positions left of the notes, such as over the key column, give the start tick without any
    // snapping.
    if (x < x0 + fMargin)
        return fStartTick;
    // Reverses the zoom: at 64 pixels per quarter with a start tick of 0, a point 32 pixels into
    // the notes gives 32 * 256 / 64 = tick 128.
    const double scaled = double(TruncateToInt32((double(x) - x0 - fMargin) * 256.0));
    int32 tick = TruncateToInt32(scaled / double(fZoom) + double(fStartTick));
    if (snap > 0)
        tick = down ? SnapToGridFloor(tick, snap) : SnapToGrid(tick, snap);
    // The cap comes after snapping, so rounding up to a grid line cannot lead past the end of the
    // range.
    return std::min(tick, fEndTick);
}

void PhraseEditorElement2::GetNoteAreaSpan(float* left, float* width) const
{
    const PRect& frame = Frame();
    float l = frame.left + fMargin + KeyColumnInset();
    float w = frame.Width() - 2 * fMargin - KeyColumnInset();
    if (HasFlag(kEditorNoteAreaGap)) {
        // The gap moves the left edge and shortens the width by the same amount, so the right edge
        // stays put. With a frame from 0 to 200, margin 1 and keys 20 wide, the left is 27 and the
        // width 172, ending at 199 as it does without the gap.
        l += 6;
        w -= 6;
    }
    if (left != nullptr)
        *left = l;
    if (width != nullptr)
        *width = w;
}

PRect PhraseEditorElement2::GetPlayheadRect() const
{
    if (!HasFlag(kEditorShowsPlayhead))
        return PRect{};
    const float x =
        NoteAreaOrigin() + float(TicksToPixels(int64(fPlayheadTick) - fStartTick, fZoom));
    // Without a view height the line spans the shown rows, but no fewer than the minimum row
    // count.
    const float height =
        fViewHeight > 0
            ? fViewHeight - 2 * fMargin
            : float(std::max<int32>(fShownHigh - fShownLow + 1, fMinimumRows)) * fRowHeight;
    const float top = Frame().top + fMargin;
    return PRect{x - 1, top, x + 1, top + height};
}

// ---- pitch rows ----

float PhraseEditorElement2::PitchToY(int32 pitch) const
{
    // Rows are counted upwards from the bottom, and the + 1 makes the result the top edge of the
    // pitch's row. With a low pitch of 60, rows of 10, no offset or margin and a bottom of 200,
    // pitch 60 gives 190 and 61 gives 180.
    const double rows = std::floor(double(pitch - fShownLow + 1) * fRowHeight + fVerticalOffset);
    return float(std::floor(double(Frame().bottom) - fMargin - rows));
}

// Outside single-row editors this lasts only until the next SetNoteHeight, which starts again from
// the fitted range.
void PhraseEditorElement2::SetShownRange(int16 low, int16 high)
{
    fShownLow = low;
    fShownHigh = high;
}

void PhraseEditorElement2::SetFittedRange(int16 low, int16 high)
{
    fFittedLow = low;
    fFittedHigh = high;
}

void PhraseEditorElement2::SetNoteHeight(float height)
{
    // A single row takes its height from the font; the requested height and both pitch ranges play
    // no part.
    if (HasFlag(kEditorSingleRow)) {
        fRowHeight = float(int32(PFontManager::GetScaledFontSize(1.3f)));
        return;
    }
    float usable;
    // Single precision throughout, as the row height is kept: 120 / 0.2 is 600 rows.
    if (height >= 1)
        usable = std::floor(height);
    else if (height >= 0.5f)
        usable = 0.5f;
    else if (height >= 0.25f)
        usable = 0.25f;
    else
        usable = 0.2f; // NaN too

    // Starting from the fitted range each time keeps rows added by an earlier call from piling up.
    fShownHigh = fFittedHigh;
    fShownLow = fFittedLow;
    const int32 rows = std::max<int32>(fFittedHigh - fFittedLow + 1, 1);
    fRowHeight = std::min(usable, float(fMaximumRowHeight));
    if (!(fRowHeight > 0))
        fRowHeight = usable; // a maximum of 0 or less would leave no rows at all
    const int32 available = TruncateToInt32(fViewHeight);

    int32 shown = rows;
    // The minimum row count is used only when that many rows would not fit at this height. With 5
    // rows, a minimum of 12 and rows of 10, a height of 100 holds 10 rows, so 12 is used; a height
    // of 200 holds 20, so it stays 5.
    if (rows<fMinimumRows&& float(fMinimumRows)> float(available) / fRowHeight)
        shown = fMinimumRows;

    if (HasFlag(kEditorFillsHeight)) {
        // Half of the spare height goes below the rows. It is negative when they do not fit, which
        // shifts them down so that both ends are cut about equally.
        const int32 spare = TruncateToInt32(float(available) - float(shown) * fRowHeight) >> 1;
        fVerticalOffset = spare;
        const int32 whole = int32(fRowHeight);
        // Turns spare height into whole rows on both sides. Pitches 60 to 72 at 10 pixels in a
        // height of 200 leave 35 a side: 3 more rows each way, 57 to 75, and an offset of 5. Rows
        // under 1 pixel must stay out, as whole is then 0 and would be divided by.
        if (fRowHeight >= 1 && spare >= whole) {
            const int32 extra = spare / whole;
            fShownLow = int16(std::clamp<int32>(fShownLow - extra, INT16_MIN, INT16_MAX));
            fShownHigh = int16(std::clamp<int32>(fShownHigh + extra, INT16_MIN, INT16_MAX));
            fVerticalOffset = spare % whole;
        }
        return;
    }
    // Centres by moving the low end alone, since PitchToY counts from it. For 60 to 72 at 10
    // pixels in a height of 200, 20 rows fit, 7 more than the 13 shown, so the low end drops by 3
    // to 57. If fewer fit, it rises instead.
    if (fRowHeight != std::floor(float(available) / float(shown))) {
        const int32 fit = TruncateToInt32(float(available) / fRowHeight);
        fShownLow =
            int16(std::clamp<int32>(fShownLow - ((fit - shown) >> 1), INT16_MIN, INT16_MAX));
    }
}

void PhraseEditorElement2::FitPitchRangeToNotes()
{
    // The extremes come from the notes themselves: the cached pairs of an instance are not
    // kept up to date by every edit of its notes.
    int16 low = kNoPitchYet;
    int16 high = kNoPitchYet;
    bool found = false;
    ForEachEditedInstance([&](PhraseInstance* instance) {
        const int64 position = instance->position;
        // An instance that merely touches either end of the range is out. One that overlaps counts
        // with all its sounding notes, including those outside the tick range.
        if (!(position < fEndTick && position + instance->GetRootLength() > fStartTick))
            return true;
        int16 l = 0, h = 0;
        if (NotePitchExtremes(EditedNotes(*instance), &l, &h)) {
            low = found ? std::min(low, l) : l;
            high = found ? std::max(high, h) : h;
            found = true;
        }
        return true;
    });
    if (!found || high < low) {
        // No notes: the octave from middle C, at rows that can be read.
        low = 60;
        high = 72;
    } else {
        // Each end on its own: notes far out on both sides are clamped on both.
        low = std::clamp(low, kLowestFittedPitch, kHighestFittedPitch);
        high = std::clamp(high, kLowestFittedPitch, kHighestFittedPitch);
    }

    // This unpadded range is what stays shown with a fixed row height or in a single-row editor;
    // otherwise SetNoteHeight replaces it with the fitted one.
    fShownLow = low;
    fShownHigh = high;
    int32 fittedLow = low - fPitchHeadroom;
    int32 fittedHigh = high + fPitchHeadroom;
    // A low pitch of 0 or more pins the bottom row, and the notes then decide only how many rows
    // there are. Notes 60 to 67 with a headroom of 2 and a low pitch of 48 give 48 to 59, the same
    // 12 rows as 58 to 69.
    if (fFixedLowPitch >= 0) {
        fittedLow = fFixedLowPitch;
        fittedHigh = fFixedLowPitch + (high - low) + 2 * fPitchHeadroom;
        fShownLow = int16(fittedLow);
        fShownHigh = int16(std::clamp<int32>(fittedHigh, INT16_MIN, INT16_MAX));
    }
    // Grows by a row at both ends, so the result can be one over the minimum: 60 to 64 with a
    // minimum of 12 becomes 56 to 68, 13 rows. A pinned low pitch is moved down as well.
    while (fittedHigh - fittedLow + 1 < fMinimumRows) {
        fittedLow--;
        fittedHigh++;
    }
    fFittedLow = int16(std::clamp<int32>(fittedLow, INT16_MIN, INT16_MAX));
    fFittedHigh = int16(std::clamp<int32>(fittedHigh, INT16_MIN, INT16_MAX));

    // A fixed height is taken as it is, without the rounding and centring of SetNoteHeight.
    if (fFixedRowHeight > 0) {
        fRowHeight = fFixedRowHeight;
        return;
    }
    const int32 rows = fFittedHigh - fFittedLow + 1;
    SetNoteHeight((fViewHeight - 2 * fMargin) / float(std::max<int32>(rows, fMinimumRows)));
}

// ---- chord and scale rows ----

void PhraseEditorElement2::ClearChordAndScaleRanges()
{
    fChordRanges.MakeEmpty();
    fScaleRanges.MakeEmpty();
}

void PhraseEditorElement2::AddChordRange(int32 start, int32 length, const BasicChord* chord,
                                         const Scale& scale)
{
    ChordRange* range = new ChordRange;
    range->start = start;
    range->length = length;
    // Without a chord the range is still added, with no notes filled in, so its stretch of time is
    // kept.
    if (chord != nullptr) {
        // Resolving works on a copy, so the caller's chord keeps its state.
        BasicChord resolved(*chord);
        resolved.ResolveNotes(&scale);
        const int32 count = std::clamp<int32>(resolved.fResolvedCount, 0, BasicChord::kMaxNotes);
        range->noteCount = std::min(count, ChordRange::kMaxNotes);
        for (int32 i = 0; i < range->noteCount; i++)
            range->notes[i] = resolved.fResolvedNotes[i];
        // Marks are made from all resolved notes, even those beyond what the range can store. A
        // note more than 12 above the first gets a 2: over a first note of 60, 72 gives 1 and 74
        // gives 2. When two notes share a pitch class, the later one decides.
        for (int32 i = 0; i < count; i++) {
            const int16 note = resolved.fResolvedNotes[i];
            const int32 pitchClass = PitchClassOf(note);
            range->marks[pitchClass] = 1;
            if (note > resolved.fResolvedNotes[0] + 12)
                range->marks[pitchClass] = 2;
        }
        range->lowestNote = resolved.GetLowestNote(&scale);
        range->firstNote = count > 0 ? resolved.fResolvedNotes[0] : int16(-1);
    }
    fChordRanges.AddItem(range);
}

void PhraseEditorElement2::AddScaleRange(int32 start, int32 length, const Scale* scale)
{
    ScaleRange* range = new ScaleRange;
    range->start = start;
    range->length = length;
    if (scale != nullptr) {
        range->degreeCount = std::clamp<int32>(scale->noteCount, 0, Scale::kMaxNotes);
        for (int32 i = 0; i < range->degreeCount; i++) {
            // Scale notes are offsets from the root and can pass the octave: a root of 7 and an
            // offset of 11 make 18, which is pitch class 6.
            const int32 pitchClass = PitchClassOf(scale->root + scale->notes[i]);
            range->pitchClasses[i] = int16(pitchClass);
            range->inScale[pitchClass] = 1;
        }
        range->root = scale->root;
    }
    fScaleRanges.AddItem(range);
}

bool PhraseEditorElement2::IsInScaleAt(int32 tick, int32 pitch) const
{
    for (const ScaleRange* range : fScaleRanges) {
        // The start belongs to a range and its end does not, so of two adjoining ranges the later
        // one has the shared tick. The end is computed in 64 bits because start plus length may
        // exceed 32.
        if (range == nullptr || tick < range->start ||
            int64(tick) >= int64(range->start) + range->length)
            continue;
        // The first range holding the tick decides, even if a later one overlaps it. A root of -1
        // means no scale, so no pitch is in it.
        return range->root != -1 && range->inScale[PitchClassOf(pitch)] != 0;
    }
    return false;
}

// ---- selection ----

bool PhraseEditorElement2::DeselectAllNotes()
{
    bool any = false;
    ForEachEditedInstance([&](PhraseInstance* instance) {
        // The marker is read before it is cleared, so the result is also true when an instance was
        // marked but none of its notes were selected.
        any = any || instance->marker;
        instance->marker = false;
        for (PhraseNoteEvent& event : EditedNotes(*instance).events) {
            if (event.IsFree() || !event.IsSelected())
                continue;
            event.flags &= ~kNoteSelected;
            any = true;
        }
        return true;
    });
    return any;
}

void PhraseEditorElement2::SelectAllNotes()
{
    // The notes the phrase plays: those kept past its end (a shorter length) sound nothing
    // and wait there for a longer one, so an edit of the selection leaves them as they are
    // (a note there could otherwise refuse a step the user cannot see the cause of).
    ForEachEditedInstance([&](PhraseInstance* instance) {
        instance->marker = true;
        const int32 end = EditedLength(*instance);
        for (PhraseNoteEvent& event : EditedNotes(*instance).events) {
            if (!event.IsFree() && event.position < end)
                event.flags |= kNoteSelected;
        }
        return true;
    });
}

// Adds to the selection without clearing it and leaves the instance's marker alone. An index out
// of range or on a free slot is ignored.
void PhraseEditorElement2::SelectNote(PhraseInstance* instance, int32 index)
{
    if (instance == nullptr)
        return;
    TArray<PhraseNoteEvent>& events = EditedNotes(*instance).events;
    if (index >= 0 && index < events.Count() && !events[index].IsFree())
        events[index].flags |= kNoteSelected;
}

// Appends to out without emptying it and returns just the number added. Locked notes are left out
// even when selected. A record holds a list pointer and an index, so it is good only until notes
// are added to or removed from that list.
int32 PhraseEditorElement2::CollectSelectedNotes(TArray<SelectedNoteRecord>& out) const
{
    int32 added = 0;
    const bool fromTracks = !fTracks.IsEmpty();
    ForEachEditedInstance([&](PhraseInstance* instance) {
        // Linked instances are passed over only when the walk comes from tracks; one added
        // directly is collected like any other.
        if (fromTracks && instance->linked != nullptr)
            return true;
        PhraseNoteList& notes = EditedNotes(*instance);
        for (int32 i = 0; i < notes.events.Count(); i++) {
            const PhraseNoteEvent& event = notes.events[i];
            if (event.IsFree() || !event.IsSelected() || event.IsLocked())
                continue;
            out.Add(SelectedNoteRecord{instance, &notes, i});
            added++;
        }
        return true;
    });
    return added;
}

// ---- mouse state shown by the drawing ----

void PhraseEditorElement2::SetRubberBand(float x1, float y1, float x2, float y2)
{
    // The corners are kept as given, unsorted, so the second may lie above or left of the first.
    fRubberX1 = x1;
    fRubberY1 = y1;
    fRubberX2 = x2;
    fRubberY2 = y2;
}

// Takes the vertical edges first, unlike PRect, which starts with the left.
void PhraseEditorElement2::SetHoverMarker(float top, float bottom, float left, float right,
                                          bool dashed)
{
    fHoverTop = top;
    fHoverBottom = bottom;
    fHoverLeft = left;
    fHoverRight = right;
    fHoverDashed = dashed;
}

void PhraseEditorElement2::ClearHoverMarker()
{
    // An empty area at 0 stands for no marker; there is no separate flag for it.
    SetHoverMarker(0, 0, 0, 0, false);
}

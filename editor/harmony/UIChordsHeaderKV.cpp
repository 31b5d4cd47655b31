// The chords header and its chord boxes: the rebuild from the document's progression, the
// placement of the boxes along time at every draw, and the presses that drag the edges or
// split and join chords.
//
// A box's presses, told apart in this order (Alt is modifier bit 4):
//
//   where                          without Alt                   with Alt
//   right edge zone (a next chord) drag the boundary to the next join with the next chord
//   left edge zone (a previous)    drag the boundary before it   join with the previous
//   elsewhere (the controller      nothing                       split at the snapped tick;
//   takes its own presses)                                       at the end: join next; at
//                                                                the start: join previous
//
// Delicate: a split, a join and the end of a drag change the progression's structure, and the
// document answers by regenerating the header, which while a box handler runs (HandlerScope)
// replaces every box, the pressed one included. So ProgressionChanged is the last thing a
// press does, and Regenerate retires the old boxes then instead of deleting them; they go when
// the outermost handler returns. Outside a handler, Regenerate keeps every box whose chord
// shows as before and deletes only boxes nothing points at (none is hovered or pressed).
//
// The edge drag moves notes: the ones lying wholly between the boundary's old and new place
// disappear, those reaching into that stretch end or start at the new place. Each step is
// made from the notes as they were when the drag began, so dragging back within the same drag
// brings back what an earlier step took away, and the drag as a whole enters the undo history
// once, when it ends.
#include "editor/harmony/UIChordsHeaderKV.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <unordered_map>

#include "editor/harmony/HarmonyPrivate.h"
#include "editor/harmony/UIChordController2.h"
#include "editor/harmony/UITimelineView.h"
#include "editor/phrase/PhraseEditorElement2.h"
#include "music/BasicChord.h"
#include "music/ChordProgression.h"
#include "music/MusicPreferences.h"
#include "music/Scale.h"
#include "phrase/GridSnap.h"
#include "phrase/PhraseInstance.h"
#include "plugin/KestrovaContext.h"
#include "ui/core/PBitmap.h"
#include "ui/core/PFontManager.h"
#include "ui/core/UICursor.h"
#include "ui/core/UIDrag.h"
#include "ui/core/UIKeyboard.h"
#include "ui/core/UIScrollState.h"
#include "ui/core/UIWindowBase.h"
#include "ui/values/ValueFieldText.h"
#include "ui/widgets/UIString.h"

namespace {

using namespace harmony;

constexpr const char* kBoxHelp =
    "[b]Chords[/b]\n\nMove the edges, or use Alt-click to split/join the chord boxes.";
constexpr const char* kLabelText = "CHORDS:";
constexpr const char* kLabelFitText = "VARIATION:"; // the widest label the row takes
constexpr uint32 kFallbackBackground = 0xFF303030;

// The window lock and painting suspension around a rebuild, when the element has a window
// whose lock is in service.
class RebuildScope {
public:
    explicit RebuildScope(UIElement* element) : fWindow(element->Window()), fElement(element)
    {
        if (fWindow == nullptr || !fWindow->IsLockInService())
            fWindow = nullptr;
        else if (!fWindow->LockWindow())
            fWindow = nullptr, fRefused = true;
        if (fWindow != nullptr)
            fWindow->SuspendPainting();
    }
    ~RebuildScope()
    {
        if (fWindow == nullptr)
            return;
        fWindow->ResumePainting();
        // Only the header changed: its row (the parent holds the label's column too) is drawn
        // again, not the window.
        const UIElement* row = fElement->Parent() != nullptr ? fElement->Parent() : fElement;
        if (fChanged)
            fWindow->Invalidate(row->Frame().Join(fElement->Frame()));
        fWindow->UnlockWindow();
    }
    RebuildScope(const RebuildScope&) = delete;
    RebuildScope& operator=(const RebuildScope&) = delete;
    bool Refused() const { return fRefused; }
    // The header shows what it showed: the row need not be drawn again.
    void ShowsAsBefore() { fChanged = false; }

private:
    UIWindowInterface* fWindow;
    UIElement* fElement;
    bool fRefused = false;
    bool fChanged = true;
};

int32 PhraseLength(const KestrovaContext* context)
{
    const PhraseInstance* phrase = context != nullptr ? context->Phrase() : nullptr;
    return phrase != nullptr ? phrase->definition.length : 0;
}

int32 TruncateToTick(double value)
{
    if (!(value > -2147483648.0)) // also NaN
        return INT32_MIN;
    if (value >= 2147483647.0)
        return INT32_MAX;
    return int32(value);
}

} // namespace

// ---- the box ----

UIChordBoxKV::UIChordBoxKV(ChordProgression* progression, int32 index, const Scale* scale,
                           int32 shortNames, const UIChordController2* model)
    : UIElement(kElementFlags, 0), fProgression(progression), fIndex(index), fScale(scale)
{
    const uint32 options = shortNames != 0 ? kShortNamesOptions : kFullNamesOptions;
    const BasicChord* chord = Chord();
    if (chord != nullptr && model != nullptr)
        fController = new UIChordController2(options, *chord, *model);
    else
        fController = new UIChordController2(options);
    SetPopUpHelp(kBoxHelp);
    // The controller places the chord in the given scale; its texts follow that scale.
    if (scale != nullptr)
        fController->SetExternalScale(scale);
    if (chord != nullptr && model == nullptr)
        fController->SetChord(chord, false);
    fController->ChordChanged = [this](UIChordController2* controller) {
        const BasicChord* current = Chord();
        if (current == nullptr)
            return;
        UIChordsHeaderKV::HandlerScope scope(fHeader);
        const BasicChord old(*current);
        if (ChordEdited)
            ChordEdited(fIndex, &old, &controller->GetChord());
    };
    // An Alt-press on the controller is the box's: split or join.
    fController->OutsideClick = [this](UIChordController2*, PPoint point, int32 modifiers) {
        if ((modifiers & kModifierAlt) != 0)
            MouseDown(point, 1, 1, modifiers);
    };
    AddChild(fController);
    fController->ComputePreferredSize();
}

UIChordBoxKV::~UIChordBoxKV() = default;

BasicChord* UIChordBoxKV::Chord() const
{
    if (fProgression == nullptr || fIndex < 0 || fIndex >= fProgression->CountChords())
        return nullptr;
    return fProgression->ChordAt(fIndex);
}

uint32 UIChordBoxKV::FillColor(int32 index, uint32 background)
{
    const uint32 weight = (index & 1) == 0 ? 240 : 224;
    const uint32 white = (index & 1) == 0 ? 4080 : 8160;
    auto lighten = [&](int32 shift) {
        return (((background >> shift) & 0xFF) * weight + white) >> 8;
    };
    return (background & 0xFF000000) | lighten(16) << 16 | lighten(8) << 8 | lighten(0);
}

void UIChordBoxKV::Draw(PBitmap* target)
{
    const uint32 color = FillColor(fIndex, ColorOf(kWindowBackground, kFallbackBackground));
    const PRect saved = target->clip;
    if (fHeader != nullptr)
        target->clip.left = std::max(saved.left, fHeader->Frame().left + kLabelClipWidth);
    const PRect frame = Frame();
    target->FillRect(frame, kDrawStore, color);
    const uint32 edge = (color & 0xFF000000) | (((color >> 16) & 0xFF) * 192 >> 8) << 16 |
                        (((color >> 8) & 0xFF) * 192 >> 8) << 8 | ((color & 0xFF) * 192 >> 8);
    target->FillRect(PRect{frame.left, frame.bottom - 1, frame.right, frame.bottom}, kDrawStore,
                     edge);
    target->clip = saved;
}

bool UIChordBoxKV::InRightEdgeZone(PPoint point) const
{
    const PRect& f = Frame();
    return fProgression != nullptr && fIndex < fProgression->CountChords() - 1 &&
           point.x >= f.right - kEdgeZone && point.x < f.right && point.y >= f.top &&
           point.y < f.bottom;
}

bool UIChordBoxKV::InLeftEdgeZone(PPoint point) const
{
    const PRect& f = Frame();
    return fIndex >= 1 && point.x >= f.left && point.x < f.left + kEdgeZone && point.y >= f.top &&
           point.y < f.bottom;
}

UIChordBoxKV* UIChordBoxKV::Neighbour(int32 step) const
{
    UIElement* parent = Parent();
    if (parent == nullptr)
        return nullptr;
    for (int32 i = 0; i < parent->CountChildren(); i++) {
        if (parent->ChildAt(i) == this)
            return dynamic_cast<UIChordBoxKV*>(parent->ChildAt(i + step));
    }
    return nullptr;
}

void UIChordBoxKV::SetCursor(int32 shape)
{
    UICursor::SetTo(CursorShape(shape), WindowOf(this));
}

void UIChordBoxKV::MouseMoved(PPoint point, UITransitMode transit, PMessage* drag)
{
    (void)drag;
    UIWindowBase* window = WindowOf(this);
    const bool dragging = window != nullptr && window->HasPointerCapture();
    if (transit == kTransitExited) {
        if (!dragging && fEdgeCursor)
            SetCursor(CursorArrow);
        fEdgeCursor = false;
        InvalidateFrame();
        return;
    }
    if (transit != kTransitInside && transit != kTransitEntered)
        return;
    if (dragging)
        return;
    const bool edge = InRightEdgeZone(point) || InLeftEdgeZone(point);
    if (edge != fEdgeCursor) {
        SetCursor(edge ? CursorSizeWE : CursorArrow);
        fEdgeCursor = edge;
    }
}

void UIChordBoxKV::GetPopUpHelp(PPoint point)
{
    (void)point;
    SetPopUpHelp(kBoxHelp);
}

void UIChordBoxKV::MouseDown(PPoint point, int32 buttons, int32 clicks, int32 modifiers)
{
    (void)buttons, (void)clicks;
    // The header outlives this box; the scope ends after the box's last step.
    UIChordsHeaderKV::HandlerScope scope(fHeader);
    const bool alt = (modifiers & kModifierAlt) != 0;
    if (InRightEdgeZone(point)) {
        if (!alt)
            ResizeHorizontally(fIndex, this, Neighbour(1));
        else
            JoinWithNext();
        return;
    }
    if (InLeftEdgeZone(point)) {
        if (!alt)
            ResizeHorizontally(fIndex - 1, Neighbour(-1), this);
        else
            JoinWithPrevious();
        return;
    }
    const BasicChord* chord = Chord();
    if (!alt || chord == nullptr || fHeader == nullptr)
        return;
    const float zoom = fHeader->EditorZoom();
    if (!(zoom > 0))
        return; // nothing to convert the point with
    const int64 raw =
        int64(chord->fStart) + TruncateToTick(double(point.x - Frame().left) * 256.0 / zoom);
    const int32 tick = SnapToGrid(ClampTick(raw), fHeader->Snap());
    const int64 end = int64(chord->fStart) + chord->fLength;
    if (tick > chord->fStart && tick < end)
        Split(tick);
    else if (tick >= end && fIndex < fProgression->CountChords() - 1)
        JoinWithNext();
    else if (tick <= chord->fStart && fIndex >= 1)
        JoinWithPrevious();
}

void UIChordBoxKV::Split(int32 tick)
{
    BasicChord* chord = Chord();
    const int32 oldLength = chord->fLength;
    chord->fLength = tick - chord->fStart;
    BasicChord second(*chord);
    second.fStart = tick;
    second.fLength = oldLength - chord->fLength;
    fProgression->InsertChord(second, fIndex + 1);
    if (ProgressionChanged)
        ProgressionChanged();
}

void UIChordBoxKV::JoinWithNext()
{
    BasicChord* chord = Chord();
    if (chord == nullptr || fIndex + 1 >= fProgression->CountChords())
        return;
    if (EditBegins)
        EditBegins(0);
    chord->fLength += fProgression->ChordAt(fIndex + 1)->fLength;
    fProgression->Chords().RemoveItemAt(fIndex + 1); // deletes it
    SetCursor(CursorArrow);
    fEdgeCursor = false;
    if (ProgressionChanged)
        ProgressionChanged();
}

void UIChordBoxKV::JoinWithPrevious()
{
    BasicChord* chord = Chord();
    if (chord == nullptr || fIndex < 1)
        return;
    if (EditBegins)
        EditBegins(0);
    fProgression->ChordAt(fIndex - 1)->fLength += chord->fLength;
    fProgression->Chords().RemoveItemAt(fIndex); // deletes it
    if (ProgressionChanged)
        ProgressionChanged();
}

// The boundary's drag, held by the window from the press on the edge: each motion moves the
// boundary to the snapped tick under the pointer (within the two chords), resizes both boxes
// and has the header move the notes; the end, whichever ends it, keeps the last step and
// reports the changed progression, which regenerates the header. Every call runs as a box
// handler does (HandlerScope), so the boxes the regeneration replaces outlive the call.
// Between two events a command may have changed the chords: a step that finds the two chords
// no longer where the press found them lets go (and the end reports what stands).
class UIChordBoxKV::EdgeDrag : public UIDrag {
public:
    EdgeDrag(UIChordBoxKV* box, int32 index, UIChordBoxKV* left, UIChordBoxKV* right, float zoom)
        : fBox(box), fHeader(box->fHeader), fProgression(box->fProgression), fIndex(index),
          fLeft(left), fRight(right), fZoom(zoom), fChord(fProgression->ChordAt(index)),
          fNext(fProgression->ChordAt(index + 1)), fStart(fChord->fStart),
          fBoth(int64(fChord->fLength) + fNext->fLength), fSnap(fHeader->Snap()),
          fPrevious(fChord->fLength)
    {
    }

    void Moved(const UIPointerSample& sample) override
    {
        const UIChordsHeaderKV::HandlerScope scope(fHeader);
        if (fIndex + 1 >= fProgression->CountChords() || fProgression->ChordAt(fIndex) != fChord ||
            fProgression->ChordAt(fIndex + 1) != fNext || fChord->fLength != fPrevious ||
            int64(fNext->fLength) != fBoth - fPrevious) {
            Window()->EndPointerCapture(UIDragEnd::kCancelled); // not the chords it moved
            return;
        }
        const int32 n = SnapToGrid(
            TruncateToTick(double(sample.point.x - fLeft->Frame().left) / fZoom * 256.0), fSnap);
        if (n == fPrevious || n < 0 || n > fBoth)
            return;
        fChord->fLength = n;
        fNext->fLength = int32(fBoth - n);
        fPrevious = n;
        fLeft->ResizeTo(std::floor(float(n) * fZoom / 256.0f + 0.5f), -1, true);
        fRight->ResizeTo(std::floor(float(fBoth - n) * fZoom / 256.0f + 0.5f), -1, true);
        if (fBox->EdgeMoved)
            fBox->EdgeMoved(ClampTick(int64(fStart) + n));
    }

    void Ended(const UIPointerSample&, UIDragEnd) override
    {
        const UIChordsHeaderKV::HandlerScope scope(fHeader);
        fBox->SetCursor(CursorArrow);
        fBox->fEdgeCursor = false;
        if (fBox->ProgressionChanged)
            fBox->ProgressionChanged(); // last: it may retire this box
    }

private:
    UIChordBoxKV* fBox; // the pressed box: the window drops the drag when it leaves
    UIChordsHeaderKV* fHeader;
    ChordProgression* fProgression;
    const int32 fIndex;
    UIChordBoxKV* fLeft;
    UIChordBoxKV* fRight;
    const float fZoom;
    BasicChord* fChord;
    BasicChord* fNext;
    const int32 fStart;
    const int64 fBoth;
    const int32 fSnap;
    int32 fPrevious; // the chord's length as the last step left it
};

void UIChordBoxKV::ResizeHorizontally(int32 index, UIChordBoxKV* left, UIChordBoxKV* right)
{
    if (fProgression == nullptr || index < 0 || index >= fProgression->CountChords() - 1 ||
        left == nullptr || right == nullptr)
        return;
    UIWindowBase* window = WindowOf(this);
    const float zoom = fHeader != nullptr ? fHeader->EditorZoom() : 0;
    if (window == nullptr || !(zoom > 0))
        return;
    SetCursor(CursorSizeWE);
    auto drag = std::make_unique<EdgeDrag>(this, index, left, right, zoom);
    const BasicChord* chord = fProgression->ChordAt(index);
    if (EditBegins)
        EditBegins(ClampTick(int64(chord->fStart) + chord->fLength));
    window->CapturePointer(this, std::move(drag));
}

// ---- the header ----

UIChordsHeaderKV::HandlerScope::HandlerScope(UIChordsHeaderKV* header) : fHeader(header)
{
    if (fHeader != nullptr)
        fHeader->fHandlerDepth++;
}

UIChordsHeaderKV::HandlerScope::~HandlerScope()
{
    if (fHeader != nullptr && --fHeader->fHandlerDepth == 0)
        fHeader->DeleteRetired();
}

UIChordsHeaderKV::UIChordsHeaderKV(KestrovaContext* context, float leftMargin, float rowHeight)
    : UIElement(kLayoutRow, "chordsheader"), fContext(context), fLeftMargin(leftMargin),
      fRowHeight(rowHeight)
{
    SetFlags(Flags() | kHeaderFlags);
    SetSpacing(0);
    SetSizeLimits(1, 64000, rowHeight, rowHeight);
}

UIChordsHeaderKV::~UIChordsHeaderKV()
{
    fRetired.clear();
}

UIChordBoxKV* UIChordsHeaderKV::BoxAt(int32 index) const
{
    return index >= 0 && index < fBoxes.Count() ? fBoxes[index] : nullptr;
}

float UIChordsHeaderKV::EditorZoom() const
{
    return fEditor != nullptr ? fEditor->Zoom() : 0;
}

int32 UIChordsHeaderKV::Snap() const
{
    return fContext != nullptr ? fContext->me_snap : 64;
}

void UIChordsHeaderKV::RetireBoxes()
{
    fBoxes.MakeEmpty();
    if (fContainer == nullptr)
        return;
    UIElement* container = fContainer;
    fContainer = nullptr;
    if (UIWindowInterface* window = Window()) {
        // The window must not keep a hovered box it would later tell of the pointer leaving.
        if (container->HasDescendant(window->HoverElement()))
            window->ClearHoverElement();
        // A pressed one it forgets by itself once the press handler returns. An edge's drag
        // held for a box that goes is dropped untold: its boxes and chords are gone with it.
        if (UIElement* captor = window->CaptureElement(); container->HasDescendant(captor))
            window->DropPointerCapture();
    }
    RemoveChild(container);
    fRetired.emplace_back(container);
    if (fHandlerDepth == 0)
        DeleteRetired();
}

void UIChordsHeaderKV::DeleteRetired()
{
    fRetired.clear();
}

void UIChordsHeaderKV::Regenerate()
{
    RebuildScope scope(this);
    if (scope.Refused())
        return; // the window is being torn down
    ChordProgression* progression = fContext != nullptr ? &fContext->Chords() : nullptr;
    if (progression != nullptr)
        progression->RecalcPositions(PhraseLength(fContext));
    const int32 shortNames = fContext != nullptr ? fContext->me_short_chord_names : 1;
    PFont* font = PFontManager::Get()->GetFontToFit(kLabelFitText, int32(fLeftMargin),
                                                    int32(fRowHeight), "system", 0);
    BoxFace face = CurrentFace();
    face.shortNames = shortNames;
    if (CanKeepBoxes(face, font)) {
        if (!UpdateBoxes(progression))
            scope.ShowsAsBefore();
    } else {
        Rebuild(progression, font, shortNames);
        fFace = face;
    }
    if (font != nullptr)
        font->Release(); // the label keeps its own reference
}

UIChordsHeaderKV::BoxFace UIChordsHeaderKV::CurrentFace() const
{
    BoxFace face;
    face.scale = fScale;
    face.usesFlats = fScale != nullptr ? fScale->UsesFlats() : -2;
    face.glyphs = GetUseUTF8ForSharpFlat();
    face.notation = GetChordNotation();
    face.spaceWidth = float(value_field::TextWidth(" "));
    face.lineHeight = value_field::LineHeight();
    return face;
}

bool UIChordsHeaderKV::CanKeepBoxes(const BoxFace& face, const PFont* labelFont) const
{
    if (fContainer == nullptr || fHandlerDepth > 0 || !(face == fFace) || labelFont != fLabelFont)
        return false;
    // A box under the pointer or pressed carries state of its own (its lit word, its edge
    // cursor): it is made anew, as the window then forgets it.
    if (const UIWindowInterface* window = Window()) {
        if (fContainer->HasDescendant(window->HoverElement()) ||
            fContainer->HasDescendant(window->PressedElement()))
            return false;
    }
    return true;
}

// The controllers of one regeneration's boxes by the texts they show, one for each: a box
// for a chord that shows as one of them takes that one's measured texts. The chords of a long
// phrase repeat a few names, and measuring a text costs as much as the rest of a box.
class UIChordsHeaderKV::MeasuredTexts {
public:
    const UIChordController2* Find(const BasicChord& chord) const
    {
        const auto [first, last] = fByKey.equal_range(KeyOf(chord));
        for (auto at = first; at != last; ++at) {
            if (UIChordController2::SameTexts(at->second->GetChord(), chord))
                return at->second;
        }
        return nullptr;
    }
    void Add(const UIChordController2* controller)
    {
        if (Find(controller->GetChord()) == nullptr)
            fByKey.emplace(KeyOf(controller->GetChord()), controller);
    }

private:
    // FNV-1a over the fields SameTexts compares.
    static uint64 KeyOf(const BasicChord& chord)
    {
        uint64 key = 14695981039346656037ull;
        auto mix = [&key](uint8 byte) { key = (key ^ byte) * 1099511628211ull; };
        for (const PString* text : {&chord.fName, &chord.fShortName}) {
            const char* bytes = text->String();
            const int32 length = text->Length();
            for (int32 i = 0; i < length; i++)
                mix(uint8(bytes[i]));
            mix(0);
        }
        mix(uint8(chord.fRoot));
        mix(uint8(chord.fRoot >> 8));
        mix(uint8(chord.fRootAlteration));
        mix(chord.fIsScaleDegree ? 1 : 0);
        return key;
    }

    std::unordered_multimap<uint64, const UIChordController2*> fByKey;
};

UIChordBoxKV* UIChordsHeaderKV::NewBox(ChordProgression* progression, int32 index, int32 shortNames,
                                       MeasuredTexts& measured)
{
    const UIChordController2* model = measured.Find(*progression->ChordAt(index));
    auto* box = new UIChordBoxKV(progression, index, fScale, shortNames, model);
    // Of no size until the boxes are placed: where a new box and its controller lay before
    // (the window's corner) was never drawn, and the layout that places them need not draw
    // it again.
    box->SetFrame(PRect{0, 0, 0, 0});
    box->Controller()->SetFrame(PRect{0, 0, 0, 0});
    if (model == nullptr)
        measured.Add(box->Controller());
    box->SetHeader(this);
    box->ChordEdited = [this](int32 at, const BasicChord* old, const BasicChord* edited) {
        ChordEdited(at, old, edited);
    };
    box->ProgressionChanged = [this] { ProgressionChanged(); };
    box->EditBegins = [this](int32 tick) { EditBegins(tick); };
    box->EdgeMoved = [this](int32 tick) { EdgeMoved(tick); };
    return box;
}

void UIChordsHeaderKV::Rebuild(ChordProgression* progression, PFont* labelFont, int32 shortNames)
{
    RetireBoxes();
    DeleteAllChildren(false);

    auto* label = new UIString(kLabelText, labelFont, kLabelColor, false);
    fLabelFont = labelFont;
    label->SetLayoutProperty(0x0D00, fLeftMargin);
    label->SetLayoutProperty(0x3200, fRowHeight);
    AddChild(new UIElement(PRect{0, 0, 1, 1}, nullptr, 0, 1, 1, 2, 2, kWeightFixed));
    AddChild(label);

    auto* container = new UIElement(0, 1);
    container->SetName("chordboxes");
    const int32 count = progression != nullptr ? progression->CountChords() : 0;
    MeasuredTexts measured;
    for (int32 i = 0; i < count; i++) {
        UIChordBoxKV* box = NewBox(progression, i, shortNames, measured);
        container->AddChild(box);
        fBoxes.Add(box);
    }
    AddChild(container);
    container->SetLayoutProperty(0x3200, fRowHeight);
    fContainer = container;
}

// The boxes before the first chord whose texts changed and after the last one keep their
// elements (those after it take their new indexes); the stretch between is shown again in
// the boxes it had, with boxes added or deleted for chords added or removed there. A note
// edit of a long phrase changes a few chords: its regeneration costs a comparison a chord
// and the making of the few, not the making of every box.
bool UIChordsHeaderKV::UpdateBoxes(ChordProgression* progression)
{
    const int32 count = progression != nullptr ? progression->CountChords() : 0;
    const int32 had = fBoxes.Count();
    auto shows = [&](int32 box, int32 chord) {
        return UIChordController2::SameTexts(fBoxes[box]->Controller()->GetChord(),
                                             *progression->ChordAt(chord));
    };
    int32 head = 0;
    while (head < had && head < count && shows(head, head))
        head++;
    if (head == had && head == count && BoxesInPlace()) {
        // Every box shows its chord's texts where the chords' lengths and the phrase's put
        // it: only the chords' other fields (voicing, start) are taken over, and nothing is
        // laid out or drawn again.
        for (int32 i = 0; i < count; i++)
            fBoxes[i]->Controller()->ReplaceChordOfSameTexts(*progression->ChordAt(i));
        return false;
    }
    int32 tail = 0;
    while (tail < had - head && tail < count - head && shows(had - 1 - tail, count - 1 - tail))
        tail++;
    const int32 oldMiddle = had - head - tail;
    const int32 newMiddle = count - head - tail;
    const int32 reused = std::min(oldMiddle, newMiddle);

    // Every kept box measured its texts under the face of now: the stretch's new chords take
    // theirs where they can.
    MeasuredTexts measured;
    if (newMiddle > 0) {
        for (int32 i = 0; i < head; i++)
            measured.Add(fBoxes[i]->Controller());
        for (int32 i = had - tail; i < had; i++)
            measured.Add(fBoxes[i]->Controller());
    }

    TArray<UIChordBoxKV*> boxes;
    boxes.Reserve(count);
    for (int32 i = 0; i < head; i++)
        boxes.Add(fBoxes[i]);
    for (int32 k = 0; k < reused; k++) {
        UIChordBoxKV* box = fBoxes[head + k];
        UIChordController2* controller = box->Controller();
        const BasicChord* chord = progression->ChordAt(head + k);
        box->SetIndex(head + k);
        if (UIChordController2::SameTexts(controller->GetChord(), *chord)) {
            controller->ReplaceChordOfSameTexts(*chord);
        } else if (const UIChordController2* model = measured.Find(*chord)) {
            controller->SetChordShownAs(*chord, *model);
        } else {
            controller->SetChord(chord, false);
            measured.Add(controller);
        }
        controller->ComputePreferredSize();
        boxes.Add(box);
    }
    for (int32 k = reused; k < oldMiddle; k++) {
        UIChordBoxKV* box = fBoxes[head + k];
        fContainer->RemoveChild(box);
        delete box;
    }
    for (int32 k = reused; k < newMiddle; k++) {
        UIChordBoxKV* box = NewBox(progression, head + k, fFace.shortNames, measured);
        fContainer->AddChild(box, head + k);
        boxes.Add(box);
    }
    for (int32 i = had - tail; i < had; i++)
        boxes.Add(fBoxes[i]);
    // The kept boxes take the chords as they are now (their place, voicing and the rest),
    // and their sizes where a chord chosen in the box since left them to the next layout.
    for (int32 i = 0; i < count; i++) {
        if (i < head || i >= count - tail) {
            UIChordController2* controller = boxes[i]->Controller();
            boxes[i]->SetIndex(i);
            controller->ReplaceChordOfSameTexts(*progression->ChordAt(i));
            if (controller->PreferredWidth() < 0 || controller->PreferredHeight() < 0)
                controller->ComputePreferredSize();
        }
    }
    fBoxes = std::move(boxes);
    // As a container made anew would, the boxes wait for the next layout.
    fContainer->Relayout(0, PPoint{0, 0});
    return true;
}

bool UIChordsHeaderKV::LayoutChildren(float width, float height)
{
    const bool again = UIElement::LayoutChildren(width, height);
    PlaceBoxes();
    return again;
}

void UIChordsHeaderKV::Draw(PBitmap* target)
{
    (void)target;
    PlaceBoxes();
}

float UIChordsHeaderKV::WalkBoxPlaces(
    const std::function<void(UIChordBoxKV* box, float left, float right)>& place) const
{
    float contentWidth = -1;
    float scrollX = 0;
    if (fScrollView != nullptr) {
        const UIScrollState* state = fScrollView->ScrollState();
        if (state == nullptr && (fScrollView->Flags() & kElementScrollStateInParent) != 0 &&
            fScrollView->Parent() != nullptr)
            state = fScrollView->Parent()->ScrollState();
        if (state != nullptr) {
            contentWidth = state->content.right - state->content.left;
            scrollX = state->offset.x;
        }
    }
    const int32 length = PhraseLength(fContext);
    // A phrase of no length has nothing to spread the chords over: every box is empty.
    float perQuarter = 0;
    if (length > 0) {
        const float room = contentWidth - PFontManager::GetScaledFontSize(6.0f) - 6;
        perQuarter = std::max(0.0f, room * 256.0f / float(length));
    }
    float x = Frame().left + fLeftMargin - scrollX;
    const ChordProgression* progression = fContext != nullptr ? &fContext->Chords() : nullptr;
    for (UIChordBoxKV* box : fBoxes) {
        if (progression == nullptr || box->Index() >= progression->CountChords())
            continue;
        const BasicChord* chord = progression->ChordAt(box->Index());
        const float x1 = std::floor(x + 0.5f);
        x += float(chord->fLength) / 256.0f * perQuarter;
        place(box, x1, std::floor(x + 0.5f));
    }
    return x;
}

void UIChordsHeaderKV::PlaceBoxes()
{
    const PRect frame = Frame();
    const float end = WalkBoxPlaces([&](UIChordBoxKV* box, float x1, float x2) {
        box->SetFrame(PRect{x1, frame.top, x2, frame.top + fRowHeight});
        box->Controller()->SetFrame(PRect{x1 + UIChordBoxKV::kEdgeZone, frame.top,
                                          x2 - UIChordBoxKV::kEdgeZone, frame.top + fRowHeight});
    });
    if (fContainer != nullptr) {
        // The boxes draw inside the container: it spans the row from the label on.
        PRect room = fContainer->Frame();
        room.right = std::max(room.right, end);
        fContainer->SetFrame(room);
    }
    if (UIElement* parent = Parent()) {
        PRect own = Frame();
        own.right = parent->Frame().right;
        SetFrame(own);
    }
}

bool UIChordsHeaderKV::BoxesInPlace() const
{
    const PRect frame = Frame();
    bool inPlace = true;
    int32 placed = 0;
    const float end = WalkBoxPlaces([&](UIChordBoxKV* box, float x1, float x2) {
        placed++;
        const PRect& at = box->Frame();
        const PRect& inner = box->Controller()->Frame();
        // A controller whose measure was dropped (a chord set in it) waits for a layout.
        inPlace = inPlace && box->Controller()->PreferredWidth() >= 0 && at.left == x1 &&
                  at.right == x2 && at.top == frame.top && at.bottom == frame.top + fRowHeight &&
                  inner.left == x1 + UIChordBoxKV::kEdgeZone &&
                  inner.right == x2 - UIChordBoxKV::kEdgeZone && inner.top == at.top &&
                  inner.bottom == at.bottom;
    });
    return inPlace && placed == fBoxes.Count() &&
           (fContainer == nullptr || fContainer->Frame().right >= end) &&
           (Parent() == nullptr || frame.right == Parent()->Frame().right);
}

void UIChordsHeaderKV::GetPopUpHelp(PPoint point)
{
    UIWindowBase* window = WindowOf(this);
    if (window == nullptr)
        return;
    UIElement* under = window->FindElement(point, false, false);
    if (under == nullptr || under == this)
        return;
    under->GetPopUpHelp(point);
    SetPopUpHelpString(under->PopUpHelp());
}

// ---- what the boxes report ----

void UIChordsHeaderKV::ChordEdited(int32 index, const BasicChord* old, const BasicChord* edited)
{
    (void)old;
    if (fContext == nullptr || edited == nullptr)
        return;
    ChordProgression& progression = fContext->Chords();
    if (index < 0 || index >= progression.CountChords())
        return;
    // The notes are held as chord tones while the chord changes, then sound its new tones.
    fContext->MakeNotesChordRelative();
    BasicChord chord(*edited);
    if (chord.fOctave >= 0)
        chord.fOctave = -1;
    progression.ChordAt(index)->CopyDefinition(chord);
    fContext->RebuildPreviewSong();
    fContext->MakeNotesAbsolute();
    fContext->RepairOverlaps(); // two notes the new chord put on one key
    // The roll shows the preview song's copy of the notes, and the host plays its own: both
    // take the notes as they now sound.
    fContext->RebuildPreviewSong();
    fContext->PrepareHostSong();
    fContext->RefreshEditor();
    fContext->CommitToHistory(); // the chord and the notes that follow it: one step
}

void UIChordsHeaderKV::ProgressionChanged()
{
    if (fContext == nullptr)
        return;
    fDragging = false;
    fDragBase.RemoveAll();
    fContext->RebuildPreviewSong();
    fContext->MakeNotesAbsolute();
    fContext->RepairOverlaps();               // two notes the chords put on one key
    fContext->SyncScaleAndChords(true, true); // regenerates this header
}

void UIChordsHeaderKV::EditBegins(int32 tick)
{
    if (fContext == nullptr)
        return;
    fContext->MakeNotesChordRelative();
    chordEdgeTick = tick;
    PhraseInstance* phrase = fContext->Phrase();
    if (phrase == nullptr)
        return;
    fContext->TakeSnapshot(kChordEdgeOperation, 0, 0);
    CopyNoteList(phrase->workingNotes, fDragBase);
    fDragStart = tick;
    fDragging = true;
}

void UIChordsHeaderKV::EdgeMoved(int32 tick)
{
    PhraseInstance* phrase = fContext != nullptr ? fContext->Phrase() : nullptr;
    if (phrase == nullptr)
        return;
    PhraseNoteList& notes = phrase->workingNotes;
    // From the notes at the drag's start to the boundary's place now, in one step.
    if (fDragging)
        CopyNoteList(fDragBase, notes);
    const int32 a = tick;
    const int32 b = fDragging ? fDragStart : chordEdgeTick;
    if (a <= b) {
        notes.DeleteTime(a, b - a);
        notes.InsertTime(a, b - a);
    } else {
        notes.DeleteTime(b, a - b);
        notes.InsertTime(b - 1, a - b);
    }
    CopyNoteList(notes, phrase->definition.notes);
    fContext->RebuildPreviewSong();
    fContext->RefreshEditor();
    chordEdgeTick = a;
    if (fEditor != nullptr) {
        fEditor->NotesChanged();
        fEditor->Invalidate();
    }
}

// ---- the zoom from the scroll bar ----

void ZoomFromScrollbar(float extent, float ratio, void* view, int32 mode)
{
    auto* timeline = static_cast<UITimelineView*>(view);
    PhraseEditorElement2* editor = timeline != nullptr ? timeline->Editor() : nullptr;
    if (editor == nullptr)
        return;
    // A range of no length has no zoom that fits it: nothing changes.
    const int64 range = int64(editor->EndTick()) - editor->StartTick();
    if (range <= 0)
        return;
    const float column = timeline->KeyColumnWidth();
    const float shown = timeline->Frame().Width() - column;
    const UIScrollState* state = timeline->ScrollState();
    const float scroll = state != nullptr ? state->offset.x : 0;
    const float zoom = editor->Zoom();
    // The anchor, in quarter notes: the visible start (the far end dragged) or end.
    double anchor = 0;
    if (zoom > 0 && mode == 0)
        anchor = double(scroll) / zoom;
    else if (zoom > 0 && mode == 1)
        anchor = double(scroll + shown - 6) / zoom;
    float fitted = float(256.0 / double(range) * double(extent - column - 6));
    fitted = std::clamp(fitted, 1.0f, 1024.0f);
    fitted = std::min(fitted, float(editor->MaximumZoom()));
    editor->SetHorizontalZoom(fitted);
    double offset = 0;
    if (mode == 0)
        offset = fitted * anchor;
    else if (mode == 1)
        offset = fitted * anchor + 6 - shown;
    else
        offset = double(extent - column) * ratio;
    offset = std::max(0.0, offset);
    PRect content{0, 0, 0, -1};
    if (state != nullptr && state->content.IsValid())
        content = state->content;
    content.right = std::floor(float(range) * fitted / 256.0f + 0.5f) + 10 + column;
    timeline->SetScrollContent(content, false);
    timeline->ScrollTo(PPoint{float(offset), state != nullptr ? state->offset.y : 0}, true);
    if (UIWindowInterface* window = timeline->Window())
        window->Invalidate(timeline->Frame());
}

// The timing editor: geometry of one bar, the handles' hit test, drawing, the pointer and the
// timing presets.
//
// Geometry. With n beats of u ticks each (BeatTiming::BeatUnit) and q quarter notes per beat,
// one bar fills the width: P = width / (n q) pixels per quarter note and tick p lies at
// x(p) = floor(p / 256 P + 0.5) + left. Beat i (1 <= i < n) has its handle in row n - i - 1
// from the top, so the handles climb from the bottom left to the top right; beat 0 (the bar
// start) has none. Positions come from documents and preset files, so every product of a
// position is taken in double precision and nothing assumes that positions rise.
//
// Pointer, by where the press lands and how:
//
//   press                      | outcome
//   presets square (a store)   | the preset menu in a modal bubble; the square shows it open
//   handle, left button        | drag: EditBegins, Changed at each accepted motion, Committed
//                              | at its end (the window's drag: the release, Escape, ...)
//   handle, other button, Ctrl | reset to the grid: EditBegins, Changed, Committed at once
//   anywhere else              | nothing
//
// A drag accepts pointer positions between the two neighbouring beats' lines (both included)
// and ignores the others. The beat lands where the pointer is, less where on the handle it
// was grabbed, kept between its neighbours' positions: the pixel grid rounds, so a pointer on a
// neighbour's line could otherwise pass that neighbour by a tick or two.
#include "editor/harmony/UITimingEditor.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>

#include "database/GenericPresetDB.h"
#include "framework/PBuffer.h"
#include "framework/Status.h"
#include "ui/core/PBitmap.h"
#include "ui/core/PFontManager.h"
#include "ui/core/UIColorManager.h"
#include "ui/core/UICursor.h"
#include "ui/core/UIDrag.h"
#include "ui/core/UIIcons.h"
#include "ui/core/UIKeyboard.h"
#include "ui/core/UIWindowBase.h"
#include "ui/values/ValueFieldText.h"
#include "ui/widgets/PresetMenu.h"
#include "ui/widgets/UIRoundedBackground.h"
#include "ui/widgets/UIStandardLayers.h"

namespace {

constexpr uint32 kLabelColor = 0xFF0000;       // "Label color"
constexpr uint32 kIconColor = 0xA00000;        // "SVG button color (restart)"
constexpr uint32 kIconHoverColor = 0xA30000;   // "SVG button hover color"
constexpr uint32 kIconOpenColor = 0xF10000;    // "Global selection active"
constexpr int32 kChunkHeaderBytes = 4 + 2 + 4; // tag, version, signature word
constexpr float kRowHeightFactor = 8.0f;       // interface font sizes for the whole bar
constexpr float kLeastRowFactor = 1.0f;
constexpr float kMostRowFactor = 1.6f;
constexpr double kTicksPerQuarter = 256;
constexpr double kMillisecondsFactor = 1875.0 / 8.0; // ms of a 1/1024 step at 1 BPM

bool IsEditableMeter(int32 numerator)
{
    return numerator >= 1 && numerator <= BeatTiming::kMaxBeats;
}

float QuarterNotesPerBeat(int32 denominator)
{
    switch (denominator) {
    case 1:
        return 4.0f;
    case 2:
        return 2.0f;
    case 8:
        return 0.5f;
    case 16:
        return 0.25f;
    default:
        return 1.0f;
    }
}

uint32 Resolve(uint32 color, uint32 fallback)
{
    return UIColorManager::Resolve(color, fallback);
}

// Whole pixels only: positions far outside the bar give coordinates far outside the target,
// which the clip rule cuts away.
void FillRun(PBitmap* target, float left, float top, float right, uint32 color)
{
    if (right > left)
        target->FillRect(PRect{left, top, right, top + 1}, kDrawStore, color);
}

void DrawVerticalLine(PBitmap* target, float x, const PRect& frame, uint32 color)
{
    target->FillRect(PRect{x, frame.top, x + 1, frame.bottom}, kDrawStore, color);
}

} // namespace

UITimingEditor::UITimingEditor(const BeatTiming& timing, float tempo, GenericPresetDB* presets)
    : UIElement(kElementFlags, 0), fTiming(timing), fTempo(tempo), fPresets(presets),
      fSelf(std::make_shared<UITimingEditor*>(this))
{
    PFontManager* fonts = PFontManager::Existing();
    float offset = 0;
    cornerSize = fonts != nullptr ? fonts->GetLineHeight(&offset, nullptr) : 0;
    if (!(cornerSize > 0))
        cornerSize = kDefaultIconSize; // the line of the 12-pixel default font
}

UITimingEditor::~UITimingEditor()
{
    *fSelf = nullptr;
}

// ---- timing ----

void UITimingEditor::SetSignature(const Signature& signature)
{
    // A preset brings its signature to the document through TimingChanged; the document's
    // change then comes back here and must not undo the preset's beats.
    if (signature == fTiming.signature)
        return;
    fTiming.signature = signature;
    fTiming.Reset();
    std::fill(std::begin(fHovered), std::end(fHovered), false);
    SignatureChanged();
}

void UITimingEditor::SignatureChanged()
{
    MeasureRows();
    Relayout(0, PPoint{});
    InvalidateFrame();
}

bool UITimingEditor::Report(const TimingFunction& function)
{
    if (!function)
        return true;
    const std::shared_ptr<UITimingEditor*> self = fSelf;
    const TimingFunction call = function; // the member goes with the editor
    call(fTiming);
    return *self != nullptr;
}

int64 UITimingEditor::Offset(int32 beat) const
{
    return int64(fTiming.positions[beat]) - int64(fTiming.BeatUnit()) * beat;
}

// ---- geometry ----

int32 UITimingEditor::BeatCount() const
{
    return IsEditableMeter(fTiming.signature.numerator) ? fTiming.signature.numerator : 1;
}

void UITimingEditor::MeasureRows()
{
    const float row = std::floor(PFontManager::GetScaledFontSize(kRowHeightFactor) / BeatCount());
    fRowHeight = std::clamp(row, PFontManager::GetScaledFontSize(kLeastRowFactor),
                            PFontManager::GetScaledFontSize(kMostRowFactor));
}

void UITimingEditor::ComputePreferredSize()
{
    MeasureRows();
    const float height = BeatCount() * fRowHeight;
    SetLiveLimits(kDefaultMinSize, kDefaultMaxSize, height, height);
    SetPreferredSize(kPreferredWidth, height);
    ClampSizes();
}

float UITimingEditor::PixelsPerQuarter() const
{
    return Frame().Width() / (BeatCount() * QuarterNotesPerBeat(fTiming.signature.denominator));
}

float UITimingEditor::TickToX(int64 tick) const
{
    return float(std::floor(double(tick) / kTicksPerQuarter * PixelsPerQuarter() + 0.5) +
                 Frame().left);
}

PRect UITimingEditor::RowRect(int32 beat) const
{
    const PRect& frame = Frame();
    const float top = frame.top + float(BeatCount() - beat - 1) * fRowHeight;
    return PRect{frame.left, top, frame.right, top + fRowHeight};
}

PRect UITimingEditor::PresetCorner() const
{
    if (fPresets == nullptr)
        return PRect{};
    const PRect& frame = Frame();
    return PRect{frame.right - cornerSize, frame.bottom - cornerSize, frame.right, frame.bottom};
}

int32 UITimingEditor::HitTestBeat(PPoint point) const
{
    const float half = std::floor(fRowHeight / 2);
    for (int32 beat = 1; beat < BeatCount(); beat++) {
        const float x = TickToX(fTiming.positions[beat]);
        const PRect row = RowRect(beat);
        if (x - half <= point.x && point.x < x + half && row.top <= point.y && point.y < row.bottom)
            return beat;
    }
    return -1;
}

bool UITimingEditor::IsBeatHovered(int32 beat) const
{
    return beat >= 0 && beat <= BeatTiming::kMaxBeats && fHovered[beat];
}

// ---- texts ----

PString UITimingEditor::OffsetLabel(int32 beat) const
{
    if (beat < 0 || beat >= BeatCount())
        return PString();
    const int64 offset = Offset(beat);
    if (offset == 0)
        return PString();
    PString label = PString::Format("%+lld/1024", static_cast<long long>(offset));
    if (fTempo > 0)
        label += PString::Format(" (%+.0f ms)", double(offset) * kMillisecondsFactor / fTempo);
    return label;
}

void UITimingEditor::GetPopUpHelp(PPoint point)
{
    const int32 beat = HitTestBeat(point);
    if (beat >= 0) {
        const uint32 denominator = uint8(fTiming.signature.denominator);
        const int64 offset = Offset(beat);
        const long long size = static_cast<long long>(offset < 0 ? -offset : offset);
        const char* direction = offset > 0 ? "later" : "earlier";
        if (offset == 0)
            SetPopUpHelpString(
                PString::Format("Position %u/%u: exactly on grid", uint32(beat), denominator));
        else if (fTempo > 0)
            SetPopUpHelpString(PString::Format(
                "Position %u/%u: %lld/1024th (%+.0f ms) %s", uint32(beat), denominator, size,
                double(size) * kMillisecondsFactor / fTempo, direction));
        else
            SetPopUpHelpString(PString::Format("Position %u/%u: %lld/1024th %s", uint32(beat),
                                               denominator, size, direction));
        return;
    }
    if (PresetCorner().Contains(point))
        SetPopUpHelp("Click to save and load timing presets.\n");
    else
        SetPopUpHelp("Drag the beats to change timing.\nRight-click to reset head position.\n");
}

// ---- drawing ----

void UITimingEditor::Draw(PBitmap* target)
{
    const PRect& frame = Frame();
    const uint32 grid = Resolve(gridColor, 0xFF6A6A6A);
    const uint32 accent = Resolve(accentColor, 0xFF089EFD);
    target->FillRect(frame, kDrawStore, Resolve(backgroundColor, 0xFF171717));

    const int32 beats = BeatCount();
    const int32 unit = fTiming.BeatUnit();
    for (int32 beat = 0; beat < beats; beat++)
        DrawVerticalLine(target, TickToX(int64(beat) * unit), frame, grid);
    DrawVerticalLine(target, frame.right - 1, frame, grid);
    for (int32 beat = 0; beat < beats; beat++) {
        if (Offset(beat) != 0)
            DrawVerticalLine(target, TickToX(fTiming.positions[beat]), frame, accent);
    }
    for (int32 beat = 1; beat < beats; beat++) {
        uint32 color = beat == fDraggedBeat ? accent
                       : fHovered[beat]     ? Resolve(hoverColor, 0xFF089EFD)
                                            : Resolve(handleColor, 0xFFFFFFFF);
        DrawHandle(target, beat, color);
    }
    DrawTexts(target);
    DrawPresetIcon(target);
}

// A diamond of the row's height around the beat line; the centre column is the line's.
void UITimingEditor::DrawHandle(PBitmap* target, int32 beat, uint32 color) const
{
    const float x = TickToX(fTiming.positions[beat]);
    const PRect row = RowRect(beat);
    const int32 half = int32(std::floor(fRowHeight / 2));
    for (int32 k = 0; k < half; k++) {
        for (const float line : {row.top + float(k), row.bottom - 1 - float(k)}) {
            FillRun(target, x + 1, line, x + float(k) + 2, color);
            FillRun(target, x - 1 - float(k), line, x, color);
        }
    }
}

void UITimingEditor::DrawTexts(PBitmap* target) const
{
    PFontManager* fonts = PFontManager::Existing();
    if (fonts == nullptr)
        return;
    const HeldFont font(fonts->GetDefaultFont());
    if (font.Get() == nullptr)
        return;
    const PRect& frame = Frame();
    const int32 beats = BeatCount();
    const uint32 denominator = uint8(fTiming.signature.denominator);

    int32 digitsWidth = 0;
    int32 digitsHeight = 0;
    fonts->MeasureString("123", 3, font.Get(), &digitsWidth, &digitsHeight);
    const uint32 labelColor = Resolve(kLabelColor, 0xFFCCCCCC);
    for (int32 beat = 0; beat < beats; beat++) {
        const PString text = PString::Format("%u/%u", uint32(beat + 1), denominator);
        int32 width = 0;
        int32 height = 0;
        fonts->MeasureString(text.String(), text.Length(), font.Get(), &width, &height);
        const float x = TickToX(int64(beat) * fTiming.BeatUnit()) + 3;
        fonts->DrawString(text.String(), text.Length(), font.Get(), width + 2, height, labelColor,
                          target, int32(x), int32(frame.bottom - float(digitsHeight) - 1));
    }

    const uint32 accent = Resolve(accentColor, 0xFF089EFD);
    const float half = std::floor(fRowHeight / 2);
    for (int32 beat = 1; beat < beats; beat++) {
        const PString text = OffsetLabel(beat);
        if (text.IsEmpty())
            continue;
        int32 width = 0;
        int32 height = 0;
        fonts->MeasureString(text.String(), text.Length(), font.Get(), &width, &height);
        const float x = TickToX(fTiming.positions[beat]);
        const float left =
            x + half + float(width) <= frame.right ? x + half + 2 : x - half - float(width) - 2;
        const PRect row = RowRect(beat);
        const float top = std::floor(row.top + fRowHeight / 2 - float(height) / 2 + 0.5f);
        // Far outside the bar the coordinates leave int32: such a label is off the target.
        if (std::fabs(left) < 1e9f)
            fonts->DrawString(text.String(), text.Length(), font.Get(), width + 2, height, accent,
                              target, int32(left), int32(top));
    }
}

void UITimingEditor::DrawPresetIcon(PBitmap* target) const
{
    if (fPresets == nullptr)
        return;
    const uint32 color = fPanelOpen       ? kIconOpenColor
                         : fCornerHovered ? kIconHoverColor
                                          : kIconColor;
    const PRect corner = PresetCorner();
    PBitmap* icon = GetIconBitmap(kPresetIcon, Resolve(color, 0xFFFFFFFF), int32(cornerSize));
    if (icon != nullptr)
        target->CopyRect(*icon, corner, kDrawBlend);
}

// ---- pointer ----

void UITimingEditor::MouseMoved(PPoint point, UITransitMode transit, PMessage* drag)
{
    const bool anyBeat =
        std::find(std::begin(fHovered), std::end(fHovered), true) != std::end(fHovered);
    if (transit == 0 || transit == kTransitExited) {
        if (anyBeat || fCornerHovered) {
            std::fill(std::begin(fHovered), std::end(fHovered), false);
            fCornerHovered = false;
            InvalidateFrame();
        }
        return;
    }
    const int32 beat = HitTestBeat(point);
    bool changed = false;
    for (int32 i = 0; i <= BeatTiming::kMaxBeats; i++) {
        if (fHovered[i] != (i == beat)) {
            fHovered[i] = i == beat;
            changed = true;
        }
    }
    if (changed)
        InvalidateFrame();
    if (fPresets != nullptr) {
        const bool over = PresetCorner().Contains(point);
        if (over != fCornerHovered) {
            fCornerHovered = over;
            InvalidateFrame();
        }
    }
}

void UITimingEditor::MouseDown(PPoint point, int32 buttons, int32 clicks, int32 modifiers)
{
    UIWindowBase* window = dynamic_cast<UIWindowBase*>(Window());
    if (fPresets != nullptr && PresetCorner().Contains(point)) {
        OpenPresetPanel(window);
        return;
    }
    const int32 beat = HitTestBeat(point);
    if (beat < 0)
        return;
    if (buttons == 1 && (modifiers & kModifierControl) == 0)
        DragBeat(window, beat, point);
    else
        ResetBeat(beat);
}

// A handle's drag, held by the window from the press: each motion between the neighbours'
// lines moves the beat and reports the change; the end, however it comes, commits what the
// last motion left. The editor may go away inside any report: the drag then touches it no more
// (and the window drops it with the element).
class UITimingEditor::BeatDrag : public UIDrag {
public:
    BeatDrag(UITimingEditor* editor, int32 beat, PPoint press)
        : fSelf(editor->fSelf), fBeat(beat), fPrevious(editor->fTiming.positions[beat - 1]),
          fNext(editor->fTiming.positions[beat + 1]), fLowest(editor->TickToX(fPrevious)),
          fHighest(editor->TickToX(fNext)),
          fGrab(press.x - editor->TickToX(editor->fTiming.positions[beat]))
    {
    }

    void Moved(const UIPointerSample& sample) override
    {
        UITimingEditor* e = *fSelf;
        if (e == nullptr)
            return;
        const PPoint at = sample.point;
        const float perQuarter = e->PixelsPerQuarter();
        if (at.x < fLowest || at.x > fHighest || !(perQuarter > 0))
            return;
        const double tick =
            std::trunc(double((at.x - e->Frame().left - fGrab) / perQuarter * 256.0f));
        e->fTiming.positions[fBeat] = int32(std::clamp(tick, double(std::min(fPrevious, fNext)),
                                                       double(std::max(fPrevious, fNext))));
        e->InvalidateFrame();
        e->Report(e->TimingChanged); // false: gone, and the window drops this drag
    }

    void Ended(const UIPointerSample&, UIDragEnd) override
    {
        UICursor::SetTo(CursorArrow, Window());
        UITimingEditor* e = *fSelf;
        if (e == nullptr)
            return;
        e->fDraggedBeat = -1;
        if (!e->Report(e->TimingCommitted))
            return;
        e->InvalidateFrame();
    }

private:
    const std::shared_ptr<UITimingEditor*> fSelf;
    const int32 fBeat;
    const int32 fPrevious;
    const int32 fNext;
    const float fLowest;
    const float fHighest;
    const float fGrab;
};

void UITimingEditor::DragBeat(UIWindowBase* window, int32 beat, PPoint press)
{
    if (window == nullptr)
        return; // no pointer to follow
    UICursor::SetTo(CursorSizeWE, window);
    fDraggedBeat = int16(beat);
    InvalidateFrame();
    if (!Report(TimingEditBegins)) {
        UICursor::SetTo(CursorArrow, window);
        return;
    }
    window->CapturePointer(this, std::make_unique<BeatDrag>(this, beat, press));
}

void UITimingEditor::ResetBeat(int32 beat)
{
    if (!Report(TimingEditBegins))
        return;
    fTiming.positions[beat] = fTiming.BeatUnit() * beat;
    fHovered[beat] = false;
    InvalidateFrame();
    if (Report(TimingChanged))
        Report(TimingCommitted);
}

// ---- presets ----

void UITimingEditor::OpenPresetPanel(UIWindowBase* window)
{
    if (window == nullptr)
        return;
    const std::shared_ptr<UITimingEditor*> self = fSelf;
    UIElement* menu = BuildPresetMenu(
        fPresets, PString(), kPresetMenuTitle,
        [self](const PString& group, const PString& name) {
            UITimingEditor* editor = *self;
            return editor != nullptr && editor->LoadPreset(group, name);
        },
        [self](const PString&, PBuffer& data) {
            if (UITimingEditor* editor = *self)
                editor->SavePreset(data);
        });
    fPanelOpen = true;
    InvalidateFrame();
    const layer_id layer = OpenStandardModalLayer(window, PresetCorner(), kSideTop, menu, nullptr,
                                                  kModalNoButtons, nullptr);
    if (layer == 0) {
        fPanelOpen = false;
        InvalidateFrame();
        return;
    }
    window->SetLayerCloseHandler(layer, [self](layer_id) {
        if (UITimingEditor* editor = *self) {
            editor->fPanelOpen = false;
            editor->InvalidateFrame();
        }
    });
}

bool UITimingEditor::LoadPreset(const PString& group, const PString& name)
{
    GenericPreset* preset = fPresets != nullptr ? fPresets->FindPreset(group, name) : nullptr;
    if (preset != nullptr)
        ApplyPreset(preset->data);
    return false;
}

int32 UITimingEditor::ApplyPreset(PBuffer& data)
{
    data.SetPosition(0);
    UIWindowInterface* window = Window();
    // Refused only while the window is torn down; the load then goes on without it.
    const bool locked = window != nullptr && window->IsLockInService() && window->LockWindow();
    const auto unlock = [window, locked] {
        if (locked)
            window->UnlockWindow();
    };
    if (!Report(TimingEditBegins)) {
        unlock();
        return kFailed;
    }
    BeatTiming loaded;
    if (ReadTimingPreset(data, loaded) != kOK) {
        ShowErrorMessage(dynamic_cast<UIWindowBase*>(window), kPresetLoadError);
        unlock();
        return kFailed;
    }
    const bool newSignature = !(loaded.signature == fTiming.signature);
    fTiming = loaded;
    if (newSignature)
        SignatureChanged();
    else
        InvalidateFrame();
    if (Report(TimingChanged))
        Report(TimingCommitted);
    unlock();
    return kOK;
}

void UITimingEditor::SavePreset(PBuffer& data) const
{
    fTiming.Save(data);
}

// A preset is one "gnmT" chunk (BeatTiming.cpp has the layout). BeatTiming::Load reads
// positions cut off by the end as 0 and takes any numerator up to 16; a preset file is always
// written whole by SavePreset, so here the chunk must be complete and its numerator a meter.
int32 ReadTimingPreset(PBuffer& data, BeatTiming& timing)
{
    const int32 start = data.Position();
    BeatTiming parsed;
    if (parsed.Load(data) != kOK)
        return kFailed;
    const int32 beats = parsed.signature.numerator;
    if (!IsEditableMeter(beats) ||
        int64(data.Size()) - start < kChunkHeaderBytes + 4 * int64(beats + 1)) {
        data.SetPosition(start);
        return kFailed;
    }
    timing = parsed;
    return kOK;
}

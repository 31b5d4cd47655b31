// The on-screen keyboard: geometry, hit testing and drawing.
//
// Keys are filled opaquely (the colour written as it is); only the black keys' bevel is a
// gradient. A white key's position within its octave is fixed by its pitch class, and each
// black key sits centred on the boundary between the two white keys around it.
#include "editor/harmony/UIKeyboard.h"

#include <algorithm>
#include <cmath>

#include "editor/harmony/HarmonyPrivate.h"
#include "ui/core/PBitmap.h"
#include "ui/core/UIColor.h"

namespace {

// Limits handed to the UIElement constructor as the allowed width and height. The two minimums
// also make the first frame, which lasts only until the constructor calls SetKeyHeight.
constexpr float kMinWidth = 32;
constexpr float kMaxWidth = 64000;
constexpr float kMinHeight = 20;
constexpr float kMaxHeight = 400;
constexpr float kBlackDrawnShare = 0.66f;
constexpr uint32 kWhite = 0xFFFFFFFF;
constexpr uint32 kBlack = 0xFF000000;
// Fallbacks while there is no theme: the dark theme's selection colour and its two forms.
constexpr uint32 kSelectionFallback = 0xFF089EFD;

struct WhiteKey {
    int32 pitchClass;
    int32 index; // 0..6 from the octave's left edge
};
// Drawing stops an octave at the first note past the highest, so the entries must stay in rising
// pitch order. NoteAt also looks a key up by its position, so entry i must be the key with index
// i.
constexpr WhiteKey kWhiteKeys[] = {{0, 0}, {2, 1}, {4, 2}, {5, 3}, {7, 4}, {9, 5}, {11, 6}};

struct BlackKey {
    int32 pitchClass;
    int32 boundary; // white keys left of it
};
// Boundary 3 (E to F) and the octave's own edges carry no black key. Here too the order must rise,
// for the same early stop in Draw.
constexpr BlackKey kBlackKeys[] = {{1, 1}, {3, 2}, {6, 4}, {8, 5}, {10, 6}};

// Each channel moved towards white by amount / 256; alpha kept.
uint32 TowardWhite(uint32 color, uint32 amount)
{
    // Amount 48 turns a channel of 0 into 255 * 48 / 256 = 47 and leaves 255 as it is; amounts up
    // to 256 cannot carry into the next channel.
    uint32 result = color & 0xFF000000;
    for (int32 shift : {16, 8, 0}) {
        const uint32 c = (color >> shift) & 0xFF;
        result |= ((c + (255 - c) * amount / 256) & 0xFF) << shift;
    }
    return result;
}

// (c + 255) / 2 per channel.
uint32 HalfWhite(uint32 color)
{
    uint32 result = color & 0xFF000000;
    for (int32 shift : {16, 8, 0})
        result |= ((((color >> shift) & 0xFF) + 255) / 2) << shift;
    return result;
}

// There is no test against the lowest note: the octave is drawn and hit from its C, so a keyboard
// whose lowest note is 62 still shows and accepts 60.
bool IsDrawable(int32 note, int32 highest)
{
    return note <= highest && note < UIKeyboard::kNoteCount;
}

} // namespace

// The highest note is clamped against fLowest, so fLowest must stay declared before it. A request
// for 60 to 50 becomes 60 to 60.
UIKeyboard::UIKeyboard(int32 lowest, int32 highest, int32 keyHeight, bool editable)
    : UIElement(PRect{0, 0, kMinWidth, kMinHeight}, "UIKeyboard", kElementFlags, kMinWidth,
                kMaxWidth, kMinHeight, kMaxHeight, kWeightFixed),
      fLowest(std::clamp<int32>(lowest, 0, kNoteCount - 1)),
      fHighest(std::clamp<int32>(highest, fLowest, kNoteCount - 1)), fEditable(editable)
{
    SetKeyHeight(keyHeight);
    ClearNotes();
}

UIKeyboard::~UIKeyboard() = default;

// The divisions drop remainders: a height of 90 gives white keys 22 wide, black keys 16 wide and a
// hit height of 60. Below 4 the white width is 0, which NoteAt and Draw both check for. The widths
// must be set before ComputePreferredSize, and that must run before the frame takes its new right
// edge.
void UIKeyboard::SetKeyHeight(int32 keyHeight)
{
    fKeyHeight = std::max<int32>(keyHeight, 0);
    fWhiteWidth = fKeyHeight / 4;
    fBlackWidth = fWhiteWidth * 3 / 4;
    fBlackHitHeight = 2 * fKeyHeight / 3;
    ComputePreferredSize();
    PRect frame = Frame();
    frame.right = frame.left + PreferredWidth();
    SetFrame(frame);
    InvalidateFrame();
}

// Leaves the root key alone and does not call NoteToggled.
void UIKeyboard::ClearNotes()
{
    std::fill(std::begin(selection), std::end(selection), uint8(0));
    InvalidateFrame();
}

void UIKeyboard::ComputePreferredSize()
{
    // Counts octaves touched, not notes: 60 to 72 makes 6 - 5 + 1 = 2 octaves, so room for 14
    // white keys is kept although only the C of the second is drawn.
    const int32 octaves = fHighest / 12 - fLowest / 12 + 1;
    SetPreferredSize(float(octaves * 7 * fWhiteWidth), float(fKeyHeight));
    ClampSizes();
}

int32 UIKeyboard::NoteAt(PPoint point) const
{
    const PRect& frame = Frame();
    const float x = point.x - frame.left;
    const float y = point.y - frame.top;
    // Must come before the divisions below, since a white width of 0 would divide by zero.
    if (fWhiteWidth <= 0 || x < 0 || y < 0 || y >= float(fKeyHeight))
        return -1;
    const int32 octaveWidth = 7 * fWhiteWidth;
    // With height 80, white width 20 and lowest note 60, x = 175 lies in octave 1 at 35 within it,
    // base 72. At y = 10 the black key around 40 (33 to 47) gives 75; at y = 60, 35 / 20 = 1 gives
    // 74.
    const int32 octave = int32(x) / octaveWidth;
    const int32 within = int32(x) - octave * octaveWidth;
    const int32 base = (fLowest / 12 + octave) * 12;
    int32 note = -1;
    if (y < float(fBlackHitHeight)) {
        for (const BlackKey& key : kBlackKeys) {
            const int32 boundary = key.boundary * fWhiteWidth;
            if (within >= boundary - fBlackWidth / 2 && within <= boundary + fBlackWidth / 2)
                note = base + key.pitchClass;
        }
    }
    if (note < 0)
        note = base + kWhiteKeys[std::min(within / fWhiteWidth, 6)].pitchClass;
    // Points right of the last octave also end here, because their note exceeds the highest.
    return IsDrawable(note, fHighest) ? note : -1;
}

// ---- pointer ----

void UIKeyboard::MouseDown(PPoint point, int32 buttons, int32 clicks, int32 modifiers)
{
    if (!fEditable)
        return;
    const int32 note = NoteAt(point);
    if (note < 0)
        return;
    // Changed before the callback runs, so the owner already reads the new state there.
    selection[note] = selection[note] != 0 ? 0 : 1;
    InvalidateFrame();
    if (NoteToggled)
        NoteToggled(this, note);
}

void UIKeyboard::MouseWheel(PPoint point, float delta, int32 modifiers) {}

// ---- drawing ----

void UIKeyboard::Draw(PBitmap* target)
{
    if (target == nullptr || fWhiteWidth <= 0)
        return;
    const float left = Frame().left;
    const float top = Frame().top;
    const float height = float(fKeyHeight);
    const float blackBottom = top + std::floor(kBlackDrawnShare * height);
    const uint32 selectedWhite = harmony::ColorOf(selectedWhiteColor, kSelectionFallback);
    const uint32 selectedBlack =
        harmony::ColorOf(selectedBlackColor, ApplyColorModifier(kSelectionFallback, 0x280));
    const uint32 rootWhite = harmony::ColorOf(rootWhiteColor, ShiftHue(kSelectionFallback, 0xF0));
    const uint32 rootBlack = harmony::ColorOf(rootBlackColor, ShiftHue(kSelectionFallback, 0xF0));
    const float w = float(fWhiteWidth);
    // A black key 15 wide has half = 7 and q = 3, the bevel's inset from its sides.
    const int32 half = fBlackWidth / 2;
    const int32 q = fBlackWidth / 4;

    for (int32 octave = fLowest / 12; octave <= fHighest / 12; octave++) {
        const float x0 = left + 7 * w * float(octave - fLowest / 12);
        for (const WhiteKey& key : kWhiteKeys) {
            const int32 note = octave * 12 + key.pitchClass;
            if (!IsDrawable(note, fHighest))
                break;
            // The root colour wins over the selection. kNoRootKey (255) lies above every note, so
            // it matches none.
            const uint32 color = note == rootKey        ? rootWhite
                                 : selection[note] != 0 ? selectedWhite
                                                        : kWhite;
            const float x = x0 + w * float(key.index);
            target->FillRect(PRect{x, top, x + w, top + height}, kDrawStore, color);
            target->FillRect(PRect{x, top, x + 1, top + height}, kDrawStore, kKeyLine);
        }
        // Black keys overlap two white ones and so need their own pass afterwards. None crosses an
        // octave's edge, so the next octave's white keys cannot paint over them.
        for (const BlackKey& key : kBlackKeys) {
            const int32 note = octave * 12 + key.pitchClass;
            if (!IsDrawable(note, fHighest))
                break;
            const bool root = note == rootKey;
            const uint32 color = root ? rootBlack : selection[note] != 0 ? selectedBlack : kBlack;
            const float boundary = x0 + w * float(key.boundary);
            // The extra pixel gives 2 * half + 1 columns, the same ones NoteAt accepts with its
            // inclusive bounds.
            const PRect face{boundary - float(half), top, boundary + float(half) + 1, blackBottom};
            target->FillRect(face, kDrawStore, color);
            // Black keys under 4 pixels wide, from key heights below 24, stay flat.
            if (q <= 0)
                continue;
            const float bevelTop = top + float(q / 2);
            const float bevelBottom = blackBottom - float(2 * q);
            // A root key keeps a flat face with a slightly lighter line. Other keys fade downwards
            // from half white to nearly their own colour: plain black runs from 0x7F to 0x2F per
            // channel.
            const uint32 lineColor = root ? TowardWhite(color, 48) : HalfWhite(color);
            const uint32 faceTop = root ? color : HalfWhite(color);
            const uint32 faceBottom = root ? color : TowardWhite(color, 48);
            const float lineX = face.left + float(q);
            target->FillLinearGradient(PRect{lineX, bevelTop, lineX + 1, bevelBottom},
                                       PPoint{lineX, bevelTop}, lineColor,
                                       PPoint{lineX, bevelBottom}, lineColor);
            const PRect bevel{lineX + 1, bevelTop, face.right - float(q), bevelBottom};
            target->FillLinearGradient(bevel, PPoint{bevel.left, bevelTop}, faceTop,
                                       PPoint{bevel.left, bevelBottom}, faceBottom);
        }
    }
}

// UIKeyboard.h — a piano keyboard drawn over a range of MIDI notes, showing which notes are
// selected and which key is the root.
//
// The keyboard draws whole octaves from the C of the lowest note's octave and stops after the
// highest note; all sizes follow from the white key height H. It keeps one selection byte per
// MIDI note (0: not selected). Owners set the selection, the root key and the colours directly
// and then invalidate. A keyboard that is not editable ignores clicks; every keyboard takes
// the wheel and does nothing with it, so a wheel over it never scrolls what holds it.
//
// Window looper thread, like every element.
#pragma once

#include <functional>

#include "framework/Types.h"
#include "ui/core/UIElement.h"

class PBitmap;

class UIKeyboard : public UIElement {
public:
    using NoteFunction = std::function<void(UIKeyboard* keyboard, int32 note)>;

    static constexpr uint32 kElementFlags = 0x48; // clicks, draws itself
    static constexpr uint8 kNoRootKey = 255;
    static constexpr int32 kNoteCount = 128;
    // Default key colours: theme ids (see UIColor.h).
    static constexpr uint32 kSelectedWhite = 0xF10000; // "Global selection active"
    static constexpr uint32 kSelectedBlack = 0xF10280; // the same darkened by 128/256
    static constexpr uint32 kRootKey = 0xF10BF0;       // the same, hue shifted by 240
    static constexpr uint32 kKeyLine = 0xFFAAAAAA;     // left edge of every white key

    // Notes are clamped into 0..127, the highest to the lowest at least. Then the key height,
    // and an empty selection.
    UIKeyboard(int32 lowest, int32 highest, int32 keyHeight, bool editable);

    // Element operations.
    ~UIKeyboard() override;
    void Draw(PBitmap* target) override;
    void MouseDown(PPoint point, int32 buttons, int32 clicks, int32 modifiers) override;
    void MouseWheel(PPoint point, float delta, int32 modifiers) override; // taken, unused
    void ComputePreferredSize() override;

    // Geometry. W = H / 4, black keys 3/4 of W wide; black keys are hit within 2/3 of H and
    // drawn floor(0.66 H) high. The frame's right edge follows the new preferred width.
    void SetKeyHeight(int32 keyHeight);
    int32 KeyHeight() const { return fKeyHeight; }
    int32 WhiteKeyWidth() const { return fWhiteWidth; }
    int32 BlackKeyWidth() const { return fBlackWidth; }
    int32 BlackKeyHitHeight() const { return fBlackHitHeight; }
    int32 Lowest() const { return fLowest; }
    int32 Highest() const { return fHighest; }
    bool IsEditable() const { return fEditable; }

    // The note under a point of the frame (black keys first), -1 for none.
    int32 NoteAt(PPoint point) const;

    void ClearNotes(); // and invalidates

    // What owners set. The selection and root key are read at every draw.
    uint8 selection[kNoteCount] = {};
    uint8 rootKey = kNoRootKey;
    uint32 selectedWhiteColor = kSelectedWhite;
    uint32 selectedBlackColor = kSelectedBlack;
    uint32 rootWhiteColor = kRootKey;
    uint32 rootBlackColor = kRootKey;
    // An editable keyboard toggles the clicked note's selection, then calls this.
    NoteFunction NoteToggled;

private:
    int32 fLowest;
    int32 fHighest;
    int32 fKeyHeight = 0;
    int32 fWhiteWidth = 0;
    int32 fBlackWidth = 0;
    int32 fBlackHitHeight = 0;
    bool fEditable;
};

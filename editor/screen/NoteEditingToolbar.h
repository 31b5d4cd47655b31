// NoteEditingToolbar.h — the row above the timeline: the phrase editor's snap and grid, the
// quantize division and amount, lock and unlock, the three automatic-selection switches,
// mirroring, and the transposition, velocity and length drags.
//
// The buttons work on the document's working notes (the list the phrase editor shows): on
// the unlocked selected notes, or on every unlocked note when none is selected. Every change
// goes through the document's operation frame (snapshot, finish, commit), so each click, drag
// or wheel step is one undo step. The main screen builds the row once and owns this object;
// the elements belong to the window's tree.
//
// The four drag buttons share one gesture: a press shows a bubble above the button and hands
// the window a drag; the pointer's height above the press sets the amount at every motion
// event while the button is held, and the drag's end (the release, or whatever else ends it)
// commits. Each step starts again from the notes as they were
// at the press, so moving back undoes what moving on did.
//
// Window looper thread, window lock held.
#pragma once

#include <functional>
#include <memory>

#include "framework/PString.h"
#include "framework/Types.h"
#include "ui/core/UIGeometry.h"

class KestrovaMainScreen;
class PhraseNoteList;
class UIButton;
class UIElement;
template <typename T> class UIUniversalController2T;
using layer_id = uint32;

class NoteEditingToolbar {
public:
    explicit NoteEditingToolbar(KestrovaMainScreen& screen);
    ~NoteEditingToolbar();

    UIElement* Build(); // the row, for the caller to add

    // The controls (the tree owns them).
    UIUniversalController2T<int>* snap = nullptr;
    UIUniversalController2T<int>* grid = nullptr;
    UIUniversalController2T<int>* division = nullptr;
    UIButton* quantize = nullptr;
    UIButton* lock = nullptr;
    UIButton* unlock = nullptr;
    UIButton* select[3] = {};
    UIButton* mirrorH = nullptr;
    UIButton* mirrorV = nullptr;
    UIButton* transpose = nullptr;
    UIButton* velocity = nullptr;
    UIButton* lengths = nullptr;

    // Handlers, as the controls call them. `y0` and `y` are pointer heights in the window;
    // a drag gesture calls its step for every pointer move.
    void SnapChanged();
    void GridChanged();
    void DivisionChanged();
    void LockClicked(bool lock, int32 clicks, int32 modifiers);
    void SelectClicked(int32 bit);
    void MirrorClicked(bool vertically, int32 modifiers);
    void QuantizeClicked(float y0);
    void TransposeClicked(float y0, int32 modifiers);
    void VelocityClicked(float y0, int32 clicks, int32 modifiers);
    void LengthClicked(float y0, int32 clicks, int32 modifiers);
    void QuantizeWheel(float delta);
    void TransposeWheel(float delta, int32 modifiers);
    void VelocityWheel(float delta);
    void LengthWheel(float delta);

    // The steps of the drags, and the text each shows. A step changes the notes only when
    // its value differs from the last one; the chords and the host's song follow at the
    // release, which makes the whole drag one operation and one undo step.
    void QuantizeStep(float y);
    void TransposeStep(float y);
    void VelocityStep(float y);
    void LengthStep(float y);
    const PString& BubbleText() const { return fBubbleText; }

private:
    struct Drag;
    class ButtonDrag;
    // Starts the drag of `button` set up in fDrag: the pointer shape, the bubble with `text`
    // (a status message when `status`) and the window's drag calling `step` at each motion;
    // returns at once. EndDrag, at the drag's end (at once without a window): the bubble
    // closed, the button released and the operation finished and committed.
    void StartDrag(UIButton* button, const PString& text, bool status,
                   std::function<void(float y)> step);
    void EndDrag();
    void SetBubbleText(const PString& text);
    void ShowStepNotes(); // what a step changed, in the roll and its song
    // The press of Change velo or Change length: a double click applies `whole` to the notes
    // (the selected ones when there are) at once; a single press runs the drag with `step`.
    void PressAmountButton(UIButton* button, int32 operation, float y0, int32 clicks,
                           int32 modifiers, const char* setText, const char* adjustText,
                           const std::function<void(PhraseNoteList&, bool)>& whole,
                           const std::function<void(float y)>& step);
    // A wheel step: the button shown pressed, the work posted to run after the wheel's
    // message, then the button released. `work` commits its step as one of the button's
    // burst, which ends when the pause after the burst's last step has passed.
    void PostWheelStep(UIButton* button, std::function<void()> work);
    void EndBurstAfterPause(UIButton* button);
    bool HasSelection() const;
    void Redraw();

    KestrovaMainScreen& fScreen;
    std::unique_ptr<Drag> fDrag; // the drag in progress; null between drags
    uint32 fWheelSteps = 0;      // wheel steps run; the pause's task of an older one ends nothing
    PString fBubbleText;
    layer_id fBubble = 0;
};
